/*
 * Checks GetFileTimes and SetFileTimes against stamps that test helpers store and inspect, rather
 * than testing the pair only against itself. The usual path is to pin a time zone, create a file,
 * store known stamps, call the function under test and compare with what StoredStamps reports. The
 * stored side counts in ticks and the tested side in whole seconds, with TicksOf and UtcOf
 * converting between them. Where a zone is pinned, that comes before any conversion, because
 * reading depends on the local offset. Tests that need more than the file system or C run-time
 * offers skip themselves instead of failing.
 */
#include "timestores/file_times.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/errors.h"
#include "platform/platform.h"
#include "tests/support/stamp_support.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using platform::EntryStamps;
using platform::FileTicks;
using test::kJanuary;
using test::kJuly;
using test::kTicksPerSecond;
using test::StoredStamps;
using test::TicksOf;
using test::TryStoreStamps;
using test::UtcOf;

// A refused store is recorded as a failure but the test runs on. Tests that must cope with a file
// system that refuses a date call TryStoreStamps directly.
void StoreStamps(const std::wstring& path, FileTicks lastAccess, FileTicks lastWrite) {
  EXPECT_TRUE(TryStoreStamps(path, lastAccess, lastWrite));
}

// Local time minus UTC in force now, as the file-time conversions use it.
std::int64_t OffsetNowSeconds() {
  // Converting tick 0 leaves nothing but the offset in the result. The cast to a signed type comes
  // before the division so that a zone west of UTC keeps its sign: five hours behind gives -18000.
  FileTicks local = 0;
  EXPECT_TRUE(platform::UtcTicksToLocalTicks(0, local));
  return static_cast<std::int64_t>(local) / kTicksPerSecond;
}

struct Zone {
  const char* name;
  std::int64_t standardOffset;  // seconds east of UTC
  std::int64_t daylightOffset;
  bool summerInJanuary;
};

// Covers no daylight saving, an offset on either side of UTC, and a southern zone whose summer
// falls in January.
const Zone kZones[] = {
    {"UTC", 0, 0, false},
    {"Europe/Berlin", 3600, 7200, false},
    {"America/New_York", -18000, -14400, false},
    {"Australia/Sydney", 36000, 39600, true},
};

// Valid for kJanuary and kJuly alone, since any other stamp is treated as July. Sydney in January
// compares true with true and gives 39600; Berlin in January compares true with false and gives
// 3600.
std::int64_t OffsetAt(const Zone& zone, TimeValue stamp) {
  const bool summer = (stamp == kJanuary) == zone.summerInJanuary;
  return summer ? zone.daylightOffset : zone.standardOffset;
}

class FileTimesTest : public ::testing::Test {
 protected:
  std::wstring MakeFile(const wchar_t* name) {
    const std::wstring path = dir_.Join(name);
    test::WriteBytes(path, "content");
    return path;
  }

  // GoogleTest builds a new fixture object for each test, so the same file name in two tests does
  // not collide.
  test::TempDir dir_;
};

TEST_F(FileTimesTest, ReadsTheThreeStampsInTheirOwnFields) {
  QM_PIN_TIME_ZONE("UTC");
  const std::wstring path = MakeFile(L"a.txt");
  StoreStamps(path, TicksOf(kJanuary), TicksOf(kJuly));
  const EntryStamps stored = StoredStamps(path);
  FileTimes times;
  ASSERT_TRUE(GetFileTimes(path, times));
  EXPECT_EQ(times.lastAccess, kJanuary);
  EXPECT_EQ(times.lastWrite, kJuly);
  EXPECT_EQ(times.creation, UtcOf(stored.creation));
}

TEST_F(FileTimesTest, ReadsAndWritesAFolderThroughItsFolderEntry) {
  QM_PIN_TIME_ZONE("UTC");
  const std::wstring folder = dir_.Join(L"sub");
  test::MakeFolder(folder);
  const std::wstring entry = platform::FolderEntry(folder);
  // The two stamps differ by a minute so that swapped fields would show. They are stored under the
  // plain folder path but read through the folder entry, which proves that both name the same
  // thing.
  StoreStamps(folder, TicksOf(kJanuary), TicksOf(kJanuary + 60));

  FileTimes times;
  ASSERT_TRUE(GetFileTimes(entry, times));
  EXPECT_EQ(times.lastAccess, kJanuary);
  EXPECT_EQ(times.lastWrite, kJanuary + 60);

  times.lastAccess = kJuly;
  times.lastWrite = kJuly + 60;
  ASSERT_TRUE(SetFileTimes(entry, times));
  const EntryStamps stored = StoredStamps(folder);
  EXPECT_EQ(stored.lastAccess, TicksOf(kJuly));
  EXPECT_EQ(stored.lastWrite, TicksOf(kJuly + 60));
}

TEST_F(FileTimesTest, MissingEntryIsAResultNotAnError) {
  // Recognisable values show that a failed read leaves the caller's struct untouched.
  FileTimes times{1, 2, 3};
  EXPECT_FALSE(GetFileTimes(dir_.Join(L"missing"), times));
  EXPECT_EQ(times, (FileTimes{1, 2, 3}));
  EXPECT_FALSE(SetFileTimes(dir_.Join(L"missing"), times));
  EXPECT_FALSE(GetFileTimes(platform::FolderEntry(dir_.Join(L"missing")), times));
}

TEST_F(FileTimesTest, DropsTheFractionOfASecond) {
  QM_PIN_TIME_ZONE("UTC");
  const std::wstring path = MakeFile(L"a.txt");
  // The write stamp lies one tick short of the next second, so rounding instead of cutting off
  // would read as kJuly + 1.
  StoreStamps(path, TicksOf(kJanuary) + 5'000'000, TicksOf(kJuly) + kTicksPerSecond - 1);
  const EntryStamps before = StoredStamps(path);
  // Without a stored fraction there is nothing to drop, and the checks below would pass without
  // proving anything.
  if (before.lastWrite % kTicksPerSecond == 0) {
    GTEST_SKIP() << "this file system keeps whole seconds only";
  }
  FileTimes times;
  ASSERT_TRUE(GetFileTimes(path, times));
  EXPECT_EQ(times.lastAccess, kJanuary);
  EXPECT_EQ(times.lastWrite, kJuly);

  // Writing the values just read stores whole seconds, so the fraction is lost from the file as
  // well.
  ASSERT_TRUE(SetFileTimes(path, times));
  const EntryStamps after = StoredStamps(path);
  EXPECT_EQ(after.lastAccess, TicksOf(kJanuary));
  EXPECT_EQ(after.lastWrite, TicksOf(kJuly));
}

// Reading goes through the offset in force now, so a stamp whose date has
// the other daylight-saving state than today reads off by the difference
// (a winter stamp read in summer reads one hour later).
TEST_F(FileTimesTest, ReadsThroughTheOffsetInForceNow) {
  for (const Zone& zone : kZones) {
    QM_PIN_TIME_ZONE_OR_NEXT(zone.name);
    // Measured after the zone is pinned, since the result belongs to the zone in force.
    const std::int64_t offsetNow = OffsetNowSeconds();
    ASSERT_TRUE(offsetNow == zone.standardOffset || offsetNow == zone.daylightOffset) << zone.name;
    // With one stamp from each half of the year, one of them has the other daylight-saving state
    // than today, whatever the date of the run, in each zone that has such a state.
    for (const TimeValue stamp : {kJanuary, kJuly}) {
      const std::wstring path = MakeFile(L"a.txt");
      StoreStamps(path, TicksOf(stamp), TicksOf(stamp));
      FileTimes times;
      ASSERT_TRUE(GetFileTimes(path, times));
      // For Berlin in summer, a January stamp gives 7200 - 3600, so it reads 3600 seconds late.
      // For New York in winter, a July stamp gives -18000 + 14400, so it reads 3600 seconds early.
      const TimeValue expected = stamp + offsetNow - OffsetAt(zone, stamp);
      EXPECT_EQ(times.lastWrite, expected) << zone.name << " stamp " << stamp;
      EXPECT_EQ(times.lastAccess, expected) << zone.name << " stamp " << stamp;
    }
  }
}

// What GetFileTimes reads, SetFileTimes writes back as it was, in either
// daylight-saving state of the stored date.
TEST_F(FileTimesTest, WritesBackWhatItReads) {
  for (const Zone& zone : kZones) {
    QM_PIN_TIME_ZONE_OR_NEXT(zone.name);
    for (const TimeValue stamp : {kJanuary, kJuly}) {
      const std::wstring path = MakeFile(L"a.txt");
      StoreStamps(path, TicksOf(stamp), TicksOf(stamp + 1));
      FileTimes read;
      ASSERT_TRUE(GetFileTimes(path, read));
      EXPECT_TRUE(SetFileTimes(path, read)) << zone.name;
      const EntryStamps stored = StoredStamps(path);
      EXPECT_EQ(UtcOf(stored.lastAccess), stamp) << zone.name << " " << stamp;
      EXPECT_EQ(UtcOf(stored.lastWrite), stamp + 1) << zone.name << " " << stamp;
    }
  }
}

TEST_F(FileTimesTest, RefusesValuesWithoutLocalFieldsAndWritesNothing) {
  // A value outside 0..kLastTimeValue, in a zone with and one without
  // daylight saving.
  struct Case {
    const char* zone;
    TimeValue value;
  };
  const Case cases[] = {
      {"UTC", -1},
      {"UTC", kLastTimeValue + 1},
      {"Europe/Berlin", kLastTimeValue + 1},
      {"Europe/Berlin", -1},
  };
  for (const Case& c : cases) {
    QM_PIN_TIME_ZONE_OR_NEXT(c.zone);
    const TimeValue value = c.value;
    const std::wstring path = MakeFile(L"a.txt");
    StoreStamps(path, TicksOf(kJanuary), TicksOf(kJanuary));
    FileTimes times;
    ASSERT_TRUE(GetFileTimes(path, times));
    FileTimes changed = times;
    // The write stamp is valid and differs from the stored one, while the access stamp is not
    // valid. If the values were applied one by one, July would reach the file before the refusal.
    changed.lastWrite = kJuly;
    changed.lastAccess = value;
    EXPECT_FALSE(SetFileTimes(path, changed)) << c.zone << " " << value;
    EXPECT_EQ(StoredStamps(path).lastWrite, TicksOf(kJanuary)) << c.zone << " " << value;
  }
}

TEST_F(FileTimesTest, AcceptsTheEdgesOfTheRange) {
  QM_PIN_TIME_ZONE("UTC");
  const std::wstring path = MakeFile(L"a.txt");
  FileTimes times;
  ASSERT_TRUE(GetFileTimes(path, times));
  times.lastAccess = 0;
  times.lastWrite = kLastTimeValue;
  const bool written = SetFileTimes(path, times);
  const EntryStamps stored = StoredStamps(path);
  // The stored stamp decides whether the file system can hold the date; the return value is judged
  // separately.
  if (UtcOf(stored.lastWrite) != kLastTimeValue) {
#ifndef _WIN32
    // The POSIX backend reads back what the file system kept; Windows'
    // SetFileTime reports only whether the stamps were taken (under Wine the
    // Unix file system clamps them unreported).
    EXPECT_FALSE(written) << "a clamped stamp must not be reported as written";
#endif
    GTEST_SKIP() << "this file system cannot hold a stamp in the year 3001";
  }
  EXPECT_TRUE(written);
  EXPECT_EQ(UtcOf(stored.lastAccess), 0);
  // The write has been checked by now; just the read back depends on the C run-time.
  if (!test::LocalTimeTakesYears1969And3001()) {
    GTEST_SKIP() << "this C run-time's mktime refuses the year 3001 (Wine's msvcrt), so the "
                    "last instant cannot be read back";
  }
  FileTimes read;
  ASSERT_TRUE(GetFileTimes(path, read));
  EXPECT_EQ(read.lastAccess, 0);
  EXPECT_EQ(read.lastWrite, kLastTimeValue);
}

// A stamp before local year 1900 reads as 0; from 1900 up to 1970 it cannot
// be represented.
TEST_F(FileTimesTest, ReadsVeryOldStampsAsZeroAndRefusesOldOnes) {
  QM_PIN_TIME_ZONE("UTC");
  const std::wstring path = MakeFile(L"a.txt");
  // These are 1850-01-01 and 1960-06-01 at midnight UTC, one on each side of the 1900 limit.
  constexpr TimeValue k1850 = -3786825600;
  constexpr TimeValue k1960 = -302486400;
  // A file system may refuse the old date or quietly keep another one, so both the result and the
  // stored value are checked.
  if (!TryStoreStamps(path, TicksOf(k1850), TicksOf(kJanuary)) ||
      UtcOf(StoredStamps(path).lastAccess) != k1850) {
    GTEST_SKIP() << "this file system cannot hold a stamp in the year 1850";
  }
  FileTimes times;
  ASSERT_TRUE(GetFileTimes(path, times));
  EXPECT_EQ(times.lastAccess, 0);
  EXPECT_EQ(times.lastWrite, kJanuary);

  StoreStamps(path, TicksOf(k1960), TicksOf(kJanuary));
  EXPECT_THROW(GetFileTimes(path, times), DateNotRepresentable);
}

// Read-only: the Windows read-only attribute (set by std::filesystem) or
// missing write permission. Where the process may write anyway (root on
// Linux, root under Wine) the posix test uses an immutable file instead.
TEST_F(FileTimesTest, ReadOnlyFileCannotHaveItsTimesSet) {
  QM_PIN_TIME_ZONE("UTC");
  const std::wstring path = MakeFile(L"a.txt");
  StoreStamps(path, TicksOf(kJanuary), TicksOf(kJanuary));
  namespace fs = std::filesystem;
  fs::permissions(test::FsPath(path),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // Opening for append tests the permission without truncating the file.
  const bool writable = std::ofstream(test::FsPath(path), std::ios::app).is_open();
  if (!writable) {
    FileTimes times;
    EXPECT_TRUE(GetFileTimes(path, times));
    times.lastWrite = kJuly;
    EXPECT_FALSE(SetFileTimes(path, times));
    EXPECT_EQ(StoredStamps(path).lastWrite, TicksOf(kJanuary));
  }
  // GTEST_SKIP returns from the test at once, so write permission has to be restored first.
  fs::permissions(test::FsPath(path), fs::perms::owner_write, fs::perm_options::add);
  if (writable) GTEST_SKIP() << "this process may write a file without write permission";
}

}  // namespace
}  // namespace qm
