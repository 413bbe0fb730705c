// File times where Linux differs: immutable files, file systems without a
// settable creation time, names Windows cannot have, and tmpfs, which holds
// stamps far outside the range of ext4.
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <linux/magic.h>

#include "core/errors.h"
#include "platform/platform.h"
#include "tests/support/stamp_support.h"
#include "tests/support/test_support.h"
#include "timestores/file_times.h"

namespace qm {
namespace {

using platform::EntryStamps;
using platform::FileTicks;
using test::kJanuary;
using test::kJuly;
using test::kTicksPerSecond;
using test::StoredStamps;
using test::TicksOf;
using test::UtcOf;

bool StoreStamps(const std::wstring& path, FileTicks lastAccess, FileTicks lastWrite) {
  return test::TryStoreStamps(path, lastAccess, lastWrite);
}

std::string Quoted(const std::wstring& path) {
  return "'" + platform::NativeFromText(path) + "'";
}

bool IsTmpfs(const char* folder) {
  struct statfs info;
  return ::statfs(folder, &info) == 0 && info.f_type == TMPFS_MAGIC;
}

TEST(FileTimesPosixTest, TmpfsHoldsTheWholeRange) {
  if (!IsTmpfs("/dev/shm")) GTEST_SKIP() << "/dev/shm is not a tmpfs here";
  QM_PIN_TIME_ZONE("UTC");
  test::TempDir dir(L"/dev/shm");
  const std::wstring path = dir.Join(L"a");
  test::WriteBytes(path, "x");

  FileTimes times;
  ASSERT_TRUE(GetFileTimes(path, times));
  times.lastWrite = kLastTimeValue;
  times.lastAccess = 0;
  ASSERT_TRUE(SetFileTimes(path, times));
  FileTimes read;
  ASSERT_TRUE(GetFileTimes(path, read));
  EXPECT_EQ(read.lastAccess, 0);
  EXPECT_EQ(read.lastWrite, kLastTimeValue);

  struct Case {
    TimeValue stamp;
    bool representable;
    TimeValue expected;
  };
  const Case cases[] = {
      {-3786825600, true, 0},   // 1850: before 1900 reads as 0
      {-2208988801, true, 0},   // 1899-12-31 23:59:59
      {-2208988800, false, 0},  // 1900-01-01: not representable
      {-302486400, false, 0},   // 1960
      {-1, false, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(StoreStamps(path, TicksOf(c.stamp), TicksOf(kJanuary))) << c.stamp;
    FileTimes old;
    if (c.representable) {
      ASSERT_TRUE(GetFileTimes(path, old)) << c.stamp;
      EXPECT_EQ(old.lastAccess, c.expected) << c.stamp;
      EXPECT_EQ(old.lastWrite, kJanuary) << c.stamp;
    } else {
      EXPECT_THROW(GetFileTimes(path, old), DateNotRepresentable) << c.stamp;
    }
  }
}

TEST(FileTimesPosixTest, StampBeforeSixteenHundredOneReadsAsZero) {
  if (!IsTmpfs("/dev/shm")) GTEST_SKIP() << "/dev/shm is not a tmpfs here";
  QM_PIN_TIME_ZONE("Europe/Berlin");
  test::TempDir dir(L"/dev/shm");
  const std::wstring path = dir.Join(L"a");
  test::WriteBytes(path, "x");
  ASSERT_EQ(std::system(("touch -a -d '1500-01-01 00:00:00Z' " + Quoted(path)).c_str()), 0);
  FileTimes times;
  ASSERT_TRUE(GetFileTimes(path, times));
  EXPECT_EQ(times.lastAccess, 0);
}

// Root writes files whatever their permission bits, so the file is made
// immutable with chattr +i, which stops root as well; the flag is removed
// before the folder goes.
TEST(FileTimesPosixTest, ImmutableFileCannotHaveItsTimesSet) {
  QM_PIN_TIME_ZONE("UTC");
  test::TempDir dir;
  const std::wstring path = dir.Join(L"locked");
  test::WriteBytes(path, "x");
  ASSERT_TRUE(StoreStamps(path, TicksOf(kJanuary), TicksOf(kJanuary)));
  if (std::system(("chattr +i " + Quoted(path) + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "chattr +i is not available here (needs CAP_LINUX_IMMUTABLE and ext4 or "
                    "similar), and permission bits do not stop root";
  }
  struct Unlock {
    std::string command;
    ~Unlock() { (void)std::system(command.c_str()); }
  } unlock{"chattr -i " + Quoted(path)};

  FileTimes times;
  ASSERT_TRUE(GetFileTimes(path, times));
  EXPECT_EQ(times.lastWrite, kJanuary);
  times.lastWrite = kJuly;
  times.lastAccess = kJuly;
  EXPECT_FALSE(SetFileTimes(path, times));
  const EntryStamps stored = StoredStamps(path);
  EXPECT_EQ(stored.lastWrite, TicksOf(kJanuary));
  EXPECT_EQ(stored.lastAccess, TicksOf(kJanuary));
}

// The owner of a file may set its times on Linux even without write
// permission; Windows refuses a read-only file, so the write open must fail
// first. Run as the file's unprivileged owner (a child process drops root).
TEST(FileTimesPosixTest, FileWithoutWritePermissionCannotHaveItsTimesSet) {
  QM_PIN_TIME_ZONE("UTC");
  test::TempDir dir;
  const std::wstring path = dir.Join(L"readonly");
  test::WriteBytes(path, "x");
  ASSERT_TRUE(StoreStamps(path, TicksOf(kJanuary), TicksOf(kJanuary)));
  const std::string native = platform::NativeFromText(path);
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chmod(platform::NativeFromText(dir.Path()).c_str(), 0755), 0);
    ASSERT_EQ(::chown(native.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chmod(native.c_str(), 0444), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(2);
    FileTimes times;
    if (!GetFileTimes(path, times)) ::_exit(3);
    times.lastWrite = kJuly;
    ::_exit(SetFileTimes(path, times) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written, 2: cannot drop root, 3: cannot read";
  EXPECT_EQ(StoredStamps(path).lastWrite, TicksOf(kJanuary));
}

// ext4 reports a birth time but offers no way to set it: the other two
// stamps are written, and the result says the creation time was not.
TEST(FileTimesPosixTest, UnsettableCreationTimeIsReportedAsNotWritten) {
  QM_PIN_TIME_ZONE("UTC");
  test::TempDir dir;
  const std::wstring path = dir.Join(L"a");
  test::WriteBytes(path, "x");
  FileTimes times;
  ASSERT_TRUE(GetFileTimes(path, times));
  const TimeValue created = times.creation;

  FileTimes sameCreation = times;
  sameCreation.lastWrite = kJanuary;
  sameCreation.lastAccess = kJanuary + 1;
  ASSERT_TRUE(SetFileTimes(path, sameCreation));

  FileTimes newCreation = sameCreation;
  newCreation.creation = kJuly;
  newCreation.lastWrite = kJuly + 2;
  newCreation.lastAccess = kJuly + 3;
  const bool written = SetFileTimes(path, newCreation);
  FileTimes read;
  ASSERT_TRUE(GetFileTimes(path, read));
  EXPECT_EQ(read.lastWrite, kJuly + 2);
  EXPECT_EQ(read.lastAccess, kJuly + 3);
  EXPECT_EQ(written, read.creation == kJuly);
  if (!written) {
    EXPECT_EQ(read.creation, created);
  }
}

// A zone with the offsets of Berlin or New York whose daylight saving runs
// from ten days before today to ten days after, so that whatever the date of
// the test a stamp from the other half of the year is a winter stamp read in
// summer.
std::string ZoneInSummerNow(const char* standard, const char* daylight, int hoursWest) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  const int today = std::min(utc.tm_yday + 1, 365);  // Jn counts 1..365 without 29 February
  const int first = std::max(today - 10, 1);
  const int last = std::min(today + 10, 365);
  return std::string(standard) + std::to_string(hoursWest) + daylight + ",J" +
         std::to_string(first) + "/0,J" + std::to_string(last) + "/23";
}

TEST(FileTimesPosixTest, WinterStampReadInSummerReadsOneHourLater) {
  const std::string zones[] = {ZoneInSummerNow("CET", "CEST", -1),
                               ZoneInSummerNow("EST", "EDT", 5)};
  for (const std::string& zone : zones) {
    QM_PIN_TIME_ZONE(zone.c_str());
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    ASSERT_GT(local.tm_isdst, 0) << zone;
    // The same day of the year in 2013 lies in daylight saving; half a year
    // away lies in standard time.
    const TimeValue summer =
        1356998400 + std::int64_t{std::min(local.tm_yday, 364)} * 86400 + 43200;
    const TimeValue winter = summer + (local.tm_yday < 182 ? 182 : -182) * 86400;

    test::TempDir dir;
    for (const TimeValue stamp : {summer, winter}) {
      const std::wstring path = dir.Join(L"a");
      test::WriteBytes(path, "x");
      ASSERT_TRUE(StoreStamps(path, TicksOf(stamp), TicksOf(stamp)));
      FileTimes read;
      ASSERT_TRUE(GetFileTimes(path, read));
      const TimeValue expected = stamp == winter ? stamp + 3600 : stamp;
      EXPECT_EQ(read.lastWrite, expected) << zone << (stamp == winter ? " winter" : " summer");

      SetFileTimes(path, read);
      EXPECT_EQ(UtcOf(StoredStamps(path).lastWrite), stamp) << zone;
    }
  }
}

// "*" and "\" are ordinary characters in Linux names: such files are read as
// files, never as the folder they are in.
TEST(FileTimesPosixTest, NamesWithAsterisksAreFiles) {
  QM_PIN_TIME_ZONE("UTC");
  test::TempDir dir;
  ASSERT_TRUE(StoreStamps(dir.Path(), TicksOf(kJanuary), TicksOf(kJanuary)));
  for (const wchar_t* name : {L"*", L"a\\*", L"b*"}) {
    const std::wstring path = dir.Join(name);
    test::WriteBytes(path, "x");
    ASSERT_TRUE(StoreStamps(path, TicksOf(kJuly), TicksOf(kJuly)));
    EXPECT_FALSE(platform::IsFolderEntry(path));
    FileTimes times;
    ASSERT_TRUE(GetFileTimes(path, times)) << platform::NativeFromText(name);
    EXPECT_EQ(times.lastWrite, kJuly) << platform::NativeFromText(name);
  }
  FileTimes folder;
  ASSERT_TRUE(GetFileTimes(platform::FolderEntry(dir.Path()), folder));
  EXPECT_EQ(folder.lastAccess, kJanuary);
}

// A symbolic link is read and set as itself (touch -h); its target keeps
// its stamps.
TEST(FileTimesPosixTest, SymbolicLinkIsNotFollowed) {
  QM_PIN_TIME_ZONE("UTC");
  test::TempDir dir;
  const std::wstring target = dir.Join(L"target");
  test::WriteBytes(target, "x");
  ASSERT_TRUE(StoreStamps(target, TicksOf(kJanuary), TicksOf(kJanuary)));
  const std::wstring link = dir.Join(L"link");
  std::filesystem::create_symlink(test::FsPath(target), test::FsPath(link));
  ASSERT_TRUE(StoreStamps(link, TicksOf(kJuly), TicksOf(kJuly)));
  FileTimes times;
  ASSERT_TRUE(GetFileTimes(link, times));
  EXPECT_EQ(times.lastWrite, kJuly);
  times.lastWrite = kJuly + 60;
  EXPECT_TRUE(SetFileTimes(link, times));
  EXPECT_EQ(UtcOf(StoredStamps(link).lastWrite), kJuly + 60);
  EXPECT_EQ(UtcOf(StoredStamps(target).lastWrite), kJanuary);
  EXPECT_EQ(UtcOf(StoredStamps(target).lastAccess), kJanuary);
}

// The read-back compares at the file system's resolution: ext4 and tmpfs
// store seconds exactly, so a stamp that reads back a second off (ext4
// clamps 2446-05-10 22:38:56 UTC to :55) was not stored as asked. The
// temporary folder's file system decides; the case is skipped elsewhere.
TEST(FileTimesPosixTest, AClampedStampIsNotReportedAsWritten) {
  QM_PIN_TIME_ZONE("UTC");
  test::TempDir dir;
  struct statfs info {};
  ASSERT_EQ(::statfs(platform::NativeFromText(dir.Path()).c_str(), &info), 0);
  if (info.f_type != 0xEF53) GTEST_SKIP() << "the temporary folder is not on ext4";
  const std::wstring file = dir.Join(L"file");
  test::WriteBytes(file, "x");
  constexpr TimeValue kBeyond = 15032385536;  // 2446-05-10 22:38:56 UTC
  FileTimes times;
  ASSERT_TRUE(GetFileTimes(file, times));
  times.lastWrite = kBeyond;
  EXPECT_FALSE(SetFileTimes(file, times));
  times.lastWrite = kBeyond - 1;
  EXPECT_TRUE(SetFileTimes(file, times));
}

}  // namespace
}  // namespace qm
