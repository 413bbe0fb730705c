// Folder listing and absolute paths on POSIX.
#include "platform/folders.h"
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/posix/support_posix.h"

namespace qm::platform {

using namespace posix;

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The folder part of a folder entry, as an absolute path ending in "/". A
// relative folder gets the working folder in front; symbolic links are kept
// as they are named.
// The working folder, however deep: the buffer grows while getcwd finds it
// too small. False with errno set when it cannot be read (removed, no access).
bool WorkingFolder(std::string& cwd) {
  for (std::size_t size = 4096; size <= (std::size_t{1} << 24); size *= 2) {
    cwd.assign(size, '\0');
    if (::getcwd(cwd.data(), cwd.size()) != nullptr) {
      cwd.resize(std::strlen(cwd.c_str()));
      // Linux marks a working folder outside the process's root this way.
      if (cwd.empty() || cwd.front() != '/') {
        errno = ENOENT;
        return false;
      }
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

// A relative native path with the working folder put in front of it, not
// normalised; an absolute one as it is. Empty when the working folder
// cannot be read; `error` then holds the errno value.
std::string AbsoluteNative(std::string path, int& error) {
  if (!path.empty() && path.front() == '/') return path;
  std::string cwd;
  if (!WorkingFolder(cwd)) {
    error = errno;
    return {};
  }
  if (cwd.back() != '/') cwd += '/';
  return cwd + path;
}

std::string AbsoluteNative(std::string path) {
  int error = 0;
  return AbsoluteNative(std::move(path), error);
}

std::string AbsoluteFolderOfEntry(const std::wstring& folderEntry) {
  std::string folder = Native(folderEntry);
  if (IsFolderEntry(folderEntry)) folder.pop_back();  // keep the "/"
  folder = AbsoluteNative(std::move(folder));
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// A symbolic link is reported as not a folder, so a walk never follows one
// and a link back up the tree cannot make it endless. (Windows reports a
// junction as a folder; following those is the caller's concern there.)
bool IsRealFolder(DIR* dir, const char* name, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type != DT_UNKNOWN) return false;
  struct stat info;
  return ::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::wstring AbsolutePath(const std::wstring& path, std::wstring& problem) {
  int error = 0;
  const std::string absolute = AbsoluteNative(Native(path), error);
  if (absolute.empty()) problem = ErrorText(error);
  return TextFromNative(absolute);
}

std::wstring AbsolutePath(const std::wstring& path) {
  std::wstring problem;
  return AbsolutePath(path, problem);
}

bool EnumerateFolder(const std::wstring& folderEntry,
                     const std::function<void(const FoundEntry&)>& visit, std::wstring* problem) {
  const auto fail = [problem] {
    if (problem) *problem = ErrorText(errno);
    return false;
  };
  // The folder is opened by its own name with O_NOFOLLOW ("dir/" of
  // "dir/."), so a folder that has become a link since it was listed is
  // refused, never walked into.
  std::string folderPath = Native(folderEntry);
  if (IsFolderEntry(folderEntry)) folderPath.pop_back();
  Descriptor fd(OpenQuietly(
      folderPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return fail();
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
  if (!dir) return fail();
  fd.release();  // the listing owns it now
  const std::string folder = AbsoluteFolderOfEntry(folderEntry);
  if (folder.empty()) return fail();  // never names its entries relative
  while (const dirent* item = ::readdir(dir.get())) {
    const std::string name = item->d_name;
    const std::string fullPath = folder + name;
    FoundEntry found;
    found.name = TextFromNative(name);
    found.fullPath = TextFromNative(fullPath);
    found.isDots = name == "." || name == "..";
    found.isDirectory = found.isDots || IsRealFolder(dir.get(), item->d_name, item->d_type);
    visit(found);
  }
  return true;
}

}  // namespace qm::platform
