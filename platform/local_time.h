// Instants as file-system ticks, broken-down fields and local calendar time.
#pragma once

#include <cstdint>

namespace qm::platform {

// FILETIME: 100-nanosecond intervals since 1601-01-01 00:00:00, UTC or local.
using FileTicks = std::uint64_t;

inline constexpr std::int64_t kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
inline constexpr std::int64_t kEpochDifference = 11'644'473'600;
// The last tick a broken-down conversion accepts (the sign bit must be clear).
inline constexpr FileTicks kLastTick = 0x7FFF'FFFF'FFFF'FFFF;

// SYSTEMTIME: a broken-down time without zone.
struct SystemFields {
  std::uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0;
  std::uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
};

// FileTimeToLocalFileTime / LocalFileTimeToFileTime: shift by the offset in
// force at the moment of the call, whatever the date converted.
bool UtcTicksToLocalTicks(FileTicks utc, FileTicks& local);
bool LocalTicksToUtcTicks(FileTicks local, FileTicks& utc);
// FileTimeToSystemTime / SystemTimeToFileTime (day of week ignored).
bool TicksToSystemFields(FileTicks ticks, SystemFields& fields);
bool SystemFieldsToTicks(const SystemFields& fields, FileTicks& ticks);

// GetTimeZoneInformation's DaylightBias, in minutes (-60 for most zones with
// daylight saving, 0 for zones without).
std::int32_t DaylightBiasMinutes();

// Local calendar fields under the machine's time-zone rules.
struct CalendarFields {
  std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int32_t dayOfWeek = 0;  // 0 = Sunday; ignored by MakeLocalTime
};
// mktime with tm_isdst = -1 (days beyond the month's end roll over). False
// when the library cannot represent the result.
bool MakeLocalTime(const CalendarFields& fields, std::int64_t& seconds);
// localtime. False when the library cannot break the instant down.
bool BreakDownLocalTime(std::int64_t seconds, CalendarFields& fields);

}  // namespace qm::platform
