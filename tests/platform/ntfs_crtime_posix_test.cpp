// Creation times on a real NTFS volume: ntfs-3g stores them, so here a
// creation time is written and read back like on Windows. Needs mkntfs,
// ntfs-3g and a usable /dev/fuse (root); skipped with the reason otherwise.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/test_support.h"
#include "timestores/file_times.h"

namespace qm {
namespace {

constexpr TimeValue kJanuary = 1358251200;  // 2013-01-15 12:00:00 UTC
constexpr TimeValue kJuly = 1373889600;     // 2013-07-15 12:00:00 UTC
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A 64 MB NTFS image mounted through ntfs-3g for the life of the object.
class NtfsVolume {
 public:
  NtfsVolume() {
    if (!Run("command -v mkntfs") || !Run("command -v ntfs-3g")) {
      reason_ = "mkntfs or ntfs-3g is not installed";
      return;
    }
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) {
      reason_ = "FUSE is not usable here (needs root and /dev/fuse)";
      return;
    }
    const std::string image = platform::NativeFromText(dir_.Join(L"ntfs.img"));
    mountPoint_ = platform::NativeFromText(dir_.Join(L"mnt"));
    std::filesystem::create_directory(mountPoint_);
    if (!Run("truncate -s 64M " + Quoted(image)) || !Run("mkntfs -F -f -q " + Quoted(image))) {
      reason_ = "mkntfs could not make an image";
      return;
    }
    if (!Run("ntfs-3g " + Quoted(image) + " " + Quoted(mountPoint_))) {
      reason_ = "ntfs-3g could not mount the image (FUSE refused)";
      return;
    }
    mounted_ = true;
  }

  ~NtfsVolume() {
    if (mounted_ && !Run("fusermount -u " + Quoted(mountPoint_))) {
      Run("umount " + Quoted(mountPoint_));
    }
  }

  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }
  std::wstring Join(const wchar_t* name) const {
    return platform::TextFromNative(mountPoint_) + L"/" + name;
  }

 private:
  test::TempDir dir_;
  std::string mountPoint_;
  bool mounted_ = false;
  std::string reason_;
};

TEST(NtfsCreationTimeTest, SetsAndReadsBackTheCreationTime) {
  QM_PIN_TIME_ZONE("UTC");
  NtfsVolume volume;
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
    EXPECT_EQ(stamps.creation, static_cast<platform::FileTicks>(
                                   (kJanuary + kSecondsFrom1601To1970) * kTicksPerSecond))
        << name;
  }
}

TEST(NtfsCreationTimeTest, RoundTripWithTheBiasCorrectionKeepsAllThree) {
  QM_PIN_TIME_ZONE("Europe/Berlin");
  NtfsVolume volume;
  if (!volume.Mounted()) GTEST_SKIP() << volume.Reason();
  const std::wstring file = volume.Join(L"a.txt");
  test::WriteBytes(file, "x");
  platform::EntryStamps stored;
  ASSERT_TRUE(platform::ReadEntryStamps(file, stored));
  stored.creation =
      static_cast<platform::FileTicks>((kJanuary + kSecondsFrom1601To1970) * kTicksPerSecond);
  stored.lastWrite = stored.lastAccess = stored.creation;
  ASSERT_TRUE(platform::WriteEntryStamps(file, stored));

  FileTimes read;
  ASSERT_TRUE(GetFileTimes(file, read));
  const std::int64_t bias = platform::DaylightBiasMinutes() * 60;
  FileTimes corrected{read.creation + bias, read.lastWrite + bias, read.lastAccess + bias};
  ASSERT_TRUE(SetFileTimes(file, corrected));
  platform::EntryStamps after;
  ASSERT_TRUE(platform::ReadEntryStamps(file, after));
  EXPECT_EQ(after.creation, stored.creation);
  EXPECT_EQ(after.lastWrite, stored.lastWrite);
  EXPECT_EQ(after.lastAccess, stored.lastAccess);

  ASSERT_TRUE(SetFileTimes(file, read));  // without the correction: one hour later
  ASSERT_TRUE(platform::ReadEntryStamps(file, after));
  EXPECT_EQ(after.creation, stored.creation + 3600 * kTicksPerSecond);
}

}  // namespace
}  // namespace qm
