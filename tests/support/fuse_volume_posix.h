// A small file-system image made and mounted through FUSE for the life of
// the object, for tests of what a particular file system stores. Needs the
// named tools, root and a usable /dev/fuse; Reason() says what was missing.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace qm::test {

struct FuseVolumeRecipe {
  std::string makeTool;   // checked on PATH, then run as: makeTool IMAGE
  std::string makeArgs;   // options placed before the image
  std::string mountTool;  // run as: mountTool mountArgs IMAGE MOUNTPOINT
  std::string mountArgs;
  std::string size;  // for truncate -s
};

class FuseVolume {
 public:
  explicit FuseVolume(const FuseVolumeRecipe& recipe);
  ~FuseVolume();
  FuseVolume(const FuseVolume&) = delete;
  FuseVolume& operator=(const FuseVolume&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }
  // A path inside the mounted volume.
  std::wstring Join(const std::wstring& name) const;

 private:
  TempDir dir_;
  std::string mountPoint_;
  std::string reason_;
  bool mounted_ = false;
};

namespace fuse_detail {

inline std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

inline bool RunQuietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace fuse_detail

inline FuseVolume::FuseVolume(const FuseVolumeRecipe& recipe) {
  if (!fuse_detail::RunQuietly("command -v " + recipe.makeTool) ||
      !fuse_detail::RunQuietly("command -v " + recipe.mountTool)) {
    reason_ = recipe.makeTool + " or " + recipe.mountTool + " is not installed";
    return;
  }
  if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) {
    reason_ = "FUSE is not usable here (needs root and /dev/fuse)";
    return;
  }
  const std::string image = platform::NativeFromText(dir_.Join(L"volume.img"));
  mountPoint_ = platform::NativeFromText(dir_.Join(L"mnt"));
  std::filesystem::create_directory(mountPoint_);
  if (!fuse_detail::RunQuietly("truncate -s " + recipe.size + " " + fuse_detail::Quoted(image)) ||
      !fuse_detail::RunQuietly(recipe.makeTool + " " + recipe.makeArgs + " " +
                               fuse_detail::Quoted(image))) {
    reason_ = recipe.makeTool + " could not make an image";
    return;
  }
  if (!fuse_detail::RunQuietly(recipe.mountTool + " " + recipe.mountArgs + " " +
                               fuse_detail::Quoted(image) + " " +
                               fuse_detail::Quoted(mountPoint_))) {
    reason_ = recipe.mountTool + " could not mount the image (FUSE refused)";
    return;
  }
  mounted_ = true;
}

inline FuseVolume::~FuseVolume() {
  if (mounted_ && !fuse_detail::RunQuietly("fusermount -u " + fuse_detail::Quoted(mountPoint_))) {
    fuse_detail::RunQuietly("umount " + fuse_detail::Quoted(mountPoint_));
  }
}

inline std::wstring FuseVolume::Join(const std::wstring& name) const {
  return platform::TextFromNative(mountPoint_) + L"/" + name;
}

}  // namespace qm::test
