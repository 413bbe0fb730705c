// Stored stamps for the file-time tests: instants as FILETIME ticks, and
// direct reads and writes through the platform layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/time_value.h"
#include "platform/platform.h"

namespace qm::test {

inline constexpr std::int64_t kTicksPerSecond = 10'000'000;
inline constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

inline constexpr TimeValue kJanuary = 1358251200;  // 2013-01-15 12:00:00 UTC
inline constexpr TimeValue kJuly = 1373889600;     // 2013-07-15 12:00:00 UTC

inline platform::FileTicks TicksOf(TimeValue utc) {
  return static_cast<platform::FileTicks>((utc + kSecondsFrom1601To1970) * kTicksPerSecond);
}

inline TimeValue UtcOf(platform::FileTicks ticks) {
  return static_cast<TimeValue>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
}

inline platform::EntryStamps StoredStamps(const std::wstring& path) {
  platform::EntryStamps stamps;
  EXPECT_TRUE(platform::ReadEntryStamps(path, stamps));
  return stamps;
}

// Stores last access and last write directly, keeping the creation time.
inline bool TryStoreStamps(const std::wstring& path, platform::FileTicks lastAccess,
                           platform::FileTicks lastWrite) {
  platform::EntryStamps stamps = StoredStamps(path);
  stamps.lastAccess = lastAccess;
  stamps.lastWrite = lastWrite;
  return platform::WriteEntryStamps(path, stamps);
}

}  // namespace qm::test
