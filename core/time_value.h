// Instants, file stamps and their local calendar form.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/local_time.h"

namespace qm {

// Seconds since 1970-01-01 00:00:00 UTC.
using TimeValue = std::int64_t;

// The last instant the local-time conversions accept: 3001-01-01 07:59:59 UTC.
inline constexpr TimeValue kLastTimeValue = 32535244799;

// The three file-system stamps of a file or folder, in the order the change
// log records them.
struct FileTimes {
  TimeValue creation = 0;
  TimeValue lastWrite = 0;
  TimeValue lastAccess = 0;
  friend bool operator==(const FileTimes&, const FileTimes&) = default;
};

// Local calendar fields: year, month 1-12, day 1-31, hour, minute, second,
// day of week 0-6 (0 = Sunday).
using LocalFields = platform::CalendarFields;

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

}  // namespace qm
