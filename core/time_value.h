// Instants, file stamps and their local calendar form.
#pragma once

#include <cstdint>
#include <optional>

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
struct LocalFields {
  std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int32_t dayOfWeek = 0;  // 0 = Sunday; ignored when fields name an instant
};

}  // namespace qm
