// Stamps on a FAT volume, as on a camera's memory card: FAT keeps the
// last-write time in steps of two seconds and the last-access time as a date,
// and a write it rounds so is still a write that worked. Needs mkfs.fat,
// fusefat and a usable /dev/fuse (root); skipped with the reason otherwise.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "tests/support/test_support.h"
#include "timestores/file_times.h"

namespace qm {
namespace {

using test::ScopedTimeZone;
using test::TempDir;

constexpr TimeValue kOddSecond = 1373889601;  // 2013-07-15 12:00:01 UTC

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A 16 MB FAT image mounted through fusefat for the life of the object.
class FatVolume {
 public:
  FatVolume() {
    if (!Run("command -v mkfs.fat") || !Run("command -v fusefat")) {
      reason_ = "mkfs.fat or fusefat is not installed";
      return;
    }
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) {
      reason_ = "FUSE is not usable here (needs root and /dev/fuse)";
      return;
    }
    const std::string image = platform::NativeFromText(dir_.Join(L"fat.img"));
    mountPoint_ = platform::NativeFromText(dir_.Join(L"mnt"));
    std::filesystem::create_directory(mountPoint_);
    if (!Run("truncate -s 16M " + Quoted(image)) || !Run("mkfs.fat " + Quoted(image))) {
      reason_ = "mkfs.fat could not make an image";
      return;
    }
    if (!Run("fusefat -o rw+ " + Quoted(image) + " " + Quoted(mountPoint_))) {
      reason_ = "fusefat could not mount the image (FUSE refused)";
      return;
    }
    mounted_ = true;
  }

  ~FatVolume() {
    if (mounted_ && !Run("fusermount -u " + Quoted(mountPoint_))) {
      Run("umount " + Quoted(mountPoint_));
    }
  }

  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }
  std::string Join(const std::string& name) const { return mountPoint_ + "/" + name; }

 private:
  TempDir dir_;
  std::string mountPoint_;
  std::string reason_;
  bool mounted_ = false;
};

TEST(FatVolume, RoundedStampsCountAsWritten) {
  ScopedTimeZone utc("UTC");
  FatVolume volume;
  if (!volume.Mounted()) GTEST_SKIP() << volume.Reason();
  const std::string file = volume.Join("photo.jpg");
  std::ofstream(file) << "x";
  const std::wstring path = platform::TextFromNative(file);

  // fusefat reports no creation time, so the last-write time stands in for
  // it: ask for the creation time it will read back as, and put the other two
  // on an odd second that FAT cannot hold.
  const TimeValue bias = static_cast<std::int32_t>(platform::DaylightBiasMinutes() * 60);
  const FileTimes asked{kOddSecond - 1 + bias, kOddSecond + bias, kOddSecond + bias};
  EXPECT_TRUE(SetFileTimes(path, asked));

  FileTimes after;
  ASSERT_TRUE(GetFileTimes(path, after));
  EXPECT_LE(kOddSecond - after.lastWrite, 2);
  EXPECT_LT(kOddSecond - after.lastAccess, 86'400);
}

}  // namespace
}  // namespace qm
