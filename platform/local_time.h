// Instants as file-system ticks, broken-down fields and local calendar time.
#pragma once

#include <cstdint>
#include <optional>

#include "core/errors.h"
#include "core/time_value.h"

namespace qm::platform {

// A file-system instant: 100-nanosecond intervals since 1601-01-01 00:00:00,
// UTC or local as the name of the value says.
using FileTicks = std::uint64_t;

inline constexpr std::int64_t kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
inline constexpr std::int64_t kEpochDifference = 11'644'473'600;
// The last tick a broken-down conversion accepts (the sign bit must be clear).
inline constexpr FileTicks kLastTick = 0x7FFF'FFFF'FFFF'FFFF;

// An instant broken down into calendar fields, without a zone.
struct SystemFields {
  std::uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0;
  std::uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
};

// Shift between UTC and local ticks by the zone offset in force at the moment
// of the call, whatever the date converted (as the dialog has always shown
// stamps). False when the system cannot convert.
bool UtcTicksToLocalTicks(FileTicks utc, FileTicks& local);
bool LocalTicksToUtcTicks(FileTicks local, FileTicks& utc);
// Break ticks into calendar fields and back (the day of the week is filled in
// one way and ignored the other). False when the ticks or a field are out
// of the range the conversion accepts.
bool TicksToSystemFields(FileTicks ticks, SystemFields& fields);
bool SystemFieldsToTicks(const SystemFields& fields, FileTicks& ticks);

// How many minutes the machine's zone adds to UTC offset in daylight-saving
// time, negated: -60 for most zones with daylight saving, 0 for zones without.
std::int32_t DaylightBiasMinutes();

// Local calendar fields under the machine's time-zone rules (on POSIX the
// zone TZ names when the call is made: a change of TZ is followed by the
// next conversion). Every conversion here may be called from several
// threads at once.
using CalendarFields = qm::LocalFields;
// The instant (seconds since 1970) that local fields name, the zone's rules
// deciding whether daylight saving applies; days beyond the month's end roll
// over. False when the instant cannot be represented.
bool MakeLocalTime(const CalendarFields& fields, std::int64_t& seconds);
// The local fields of an instant. False when it cannot be broken down.
bool BreakDownLocalTime(std::int64_t seconds, CalendarFields& fields);

}  // namespace qm::platform

namespace qm {

// Local calendar fields to an instant, as mktime with tm_isdst = -1 (a day
// beyond the month's end rolls into the next month). Throws DateRangeError
// when a field is outside its range (year >= 1900, month 1-12, day 1-31,
// hour 0-23, minute 0-59, second 0-59) and DateNotRepresentable when the
// year lies outside 1969..3001 or the instant outside 0..kLastTimeValue.
TimeValue LocalTimeFromFields(std::int32_t year, std::int32_t month, std::int32_t day,
                              std::int32_t hour, std::int32_t minute, std::int32_t second);

// An instant to local calendar fields, as localtime. Accepts exactly
// 0..kLastTimeValue; anything else gives no value.
std::optional<LocalFields> LocalFieldsFromTime(TimeValue value);

// The time conversions' errors, described in the system's own words.
DateRangeError SystemDateRangeError();
DateNotRepresentable SystemDateNotRepresentable();

}  // namespace qm
