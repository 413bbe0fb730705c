// Stamps on a FAT volume, as on a camera's memory card: FAT keeps the
// last-write time in steps of two seconds and the last-access time as a date,
// and a write it rounds so is still a write that worked. Needs mkfs.fat,
// fusefat and a usable /dev/fuse (root); skipped with the reason otherwise.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "tests/support/fuse_volume_posix.h"
#include "tests/support/test_support.h"
#include "timestores/file_times.h"

namespace qm {
namespace {

using test::ScopedTimeZone;

constexpr TimeValue kOddSecond = 1373889601;  // 2013-07-15 12:00:01 UTC

// A 16 MB FAT image mounted through fusefat.
test::FuseVolumeRecipe FatRecipe() {
  return {"mkfs.fat", "", "fusefat", "-o rw+", "16M"};
}

TEST(FatVolume, RoundedStampsCountAsWritten) {
  ScopedTimeZone utc("UTC");
  test::FuseVolume volume(FatRecipe());
  if (!volume.Mounted()) GTEST_SKIP() << volume.Reason();
  const std::wstring path = volume.Join(L"photo.jpg");
  test::WriteBytes(path, "x");

  // fusefat reports no creation time, so the last-write time stands in for
  // it: ask for the creation time it will read back as, and put the other two
  // on an odd second that FAT cannot hold.
  const FileTimes asked{kOddSecond - 1, kOddSecond, kOddSecond};
  EXPECT_TRUE(SetFileTimes(path, asked));

  FileTimes after;
  ASSERT_TRUE(GetFileTimes(path, after));
  EXPECT_LE(kOddSecond - after.lastWrite, 2);
  EXPECT_LT(kOddSecond - after.lastAccess, 86'400);
}

// fusefat ignores a stamp write that leaves one of the two stamps out; the
// last-write time asked for alone is still stored. (fusefat itself then
// gives the last-access date the last-write date.)
TEST(FatVolume, ALastWriteTimeAloneIsStored) {
  ScopedTimeZone utc("UTC");
  test::FuseVolume volume(FatRecipe());
  if (!volume.Mounted()) GTEST_SKIP() << volume.Reason();
  const std::wstring path = volume.Join(L"photo.jpg");
  test::WriteBytes(path, "x");
  FileTimes before;
  ASSERT_TRUE(GetFileTimes(path, before));
  FileTimes asked = before;
  asked.lastWrite = kOddSecond + 1;
  EXPECT_TRUE(SetFileTimes(path, asked, {false, false, true}));
  FileTimes after;
  ASSERT_TRUE(GetFileTimes(path, after));
  EXPECT_EQ(after.lastWrite, kOddSecond + 1);
}

}  // namespace
}  // namespace qm
