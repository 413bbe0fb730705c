// Creation times on a real NTFS volume: ntfs-3g stores them, so here a
// creation time is written and read back like on Windows. Needs mkntfs,
// ntfs-3g and a usable /dev/fuse (root); skipped with the reason otherwise.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "tests/support/fuse_volume_posix.h"
#include "tests/support/stamp_support.h"
#include "tests/support/test_support.h"
#include "timestores/file_times.h"

namespace qm {
namespace {

using test::kJanuary;
using test::kJuly;
using test::kTicksPerSecond;
using test::TicksOf;

// A 64 MB NTFS image mounted through ntfs-3g.
test::FuseVolumeRecipe NtfsRecipe() {
  return {"mkntfs", "-F -f -q", "ntfs-3g", "", "64M"};
}

TEST(NtfsCreationTimeTest, SetsAndReadsBackTheCreationTime) {
  QM_PIN_TIME_ZONE("UTC");
  test::FuseVolume volume(NtfsRecipe());
  if (!volume.Mounted()) GTEST_SKIP() << volume.Reason();

  const std::wstring file = volume.Join(L"photo.jpg");
  test::WriteBytes(file, "x");
  const std::wstring folder = volume.Join(L"album");
  test::MakeFolder(folder);

  for (const std::wstring& entry : {file, platform::FolderEntry(folder)}) {
    const std::string name = platform::NativeFromText(entry);
    FileTimes times{kJanuary, kJuly, kJuly + 7};
    ASSERT_TRUE(SetFileTimes(entry, times)) << name;
    FileTimes read;
    ASSERT_TRUE(GetFileTimes(entry, read)) << name;
    EXPECT_EQ(read, times) << name;

    platform::EntryStamps stamps;
    ASSERT_TRUE(platform::ReadEntryStamps(platform::OpenablePath(entry), stamps));
    EXPECT_EQ(stamps.creation, TicksOf(kJanuary)) << name;
  }
}

TEST(NtfsCreationTimeTest, RoundTripWithTheBiasCorrectionKeepsAllThree) {
  QM_PIN_TIME_ZONE("Europe/Berlin");
  test::FuseVolume volume(NtfsRecipe());
  if (!volume.Mounted()) GTEST_SKIP() << volume.Reason();
  const std::wstring file = volume.Join(L"a.txt");
  test::WriteBytes(file, "x");
  platform::EntryStamps stored;
  ASSERT_TRUE(platform::ReadEntryStamps(file, stored));
  stored.creation = TicksOf(kJanuary);
  stored.lastWrite = stored.lastAccess = stored.creation;
  ASSERT_TRUE(platform::WriteEntryStamps(file, stored));

  FileTimes read;
  ASSERT_TRUE(GetFileTimes(file, read));
  ASSERT_TRUE(SetFileTimes(file, read));
  platform::EntryStamps after;
  ASSERT_TRUE(platform::ReadEntryStamps(file, after));
  EXPECT_EQ(after.creation, stored.creation);
  EXPECT_EQ(after.lastWrite, stored.lastWrite);
  EXPECT_EQ(after.lastAccess, stored.lastAccess);
}

}  // namespace
}  // namespace qm
