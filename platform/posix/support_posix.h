// Helpers shared by the POSIX services: descriptors that close themselves,
// the system's text for an errno value, opening without moving the
// last-access time, and writing every byte.
#pragma once

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace qm::platform::posix {

inline constexpr std::wstring_view kFolderEntrySuffix = L"/.";

inline std::string Native(const std::wstring& path) {
  return NativeFromText(path);
}

inline bool EndsWith(std::wstring_view text, std::wstring_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Closes a descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The operating system's text for an errno value.
inline std::wstring ErrorText(int error) {
  char buffer[256];
  return TextFromNative(::strerror_r(error, buffer, sizeof buffer));
}

// A path as the *at system calls take it: a path shorter than PATH_MAX as
// it is (relative to the working folder); a longer one as the folder that
// holds its last name, opened part by part (each part shorter than
// PATH_MAX, split at a "/"), and that last name. So an entry at any depth is
// reached, with links in the folders' part followed as a path would follow
// them. When a folder on the way cannot be opened, dir() is -1 and the
// calls fail with EBADF (errno of the failed open is kept in error()).
class ReachedPath {
 public:
  // `path` must outlive this: a short one is used as it is, not copied.
  explicit ReachedPath(const std::string& path) : name_(path.c_str()) {
    if (path.size() < PATH_MAX) return;
    const std::size_t slash = path.find_last_of('/');
    last_ = path.substr(slash + 1);
    if (last_.empty()) last_ = ".";
    name_ = last_.c_str();
    OpenFolder(slash == 0 ? std::string("/") : path.substr(0, slash));
  }
  ~ReachedPath() {
    if (owned_ >= 0) ::close(owned_);
  }
  ReachedPath(const ReachedPath&) = delete;
  ReachedPath& operator=(const ReachedPath&) = delete;
  int dir() const { return dir_; }
  const char* name() const { return name_; }
  int error() const { return error_; }

 private:
  void OpenFolder(const std::string& folder) {
    std::size_t start = 0;
    int at = AT_FDCWD;
    if (!folder.empty() && folder.front() == '/') {
      at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
      start = 1;
    }
    while (at >= 0 && start < folder.size()) {
      std::size_t end = folder.size();
      if (end - start >= PATH_MAX) {
        end = folder.rfind('/', start + PATH_MAX - 1);
        if (end == std::string::npos || end <= start) end = folder.find('/', start);
        if (end == std::string::npos) end = folder.size();
      }
      const std::string part = folder.substr(start, end - start);
      const int next = ::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (at != AT_FDCWD) ::close(at);
      at = next;
      start = end + 1;
    }
    if (at < 0) {
      error_ = errno;
      dir_ = -1;
      return;
    }
    owned_ = at == AT_FDCWD ? -1 : at;
    dir_ = at;
  }

  const char* name_;
  std::string last_;  // the last name of a long path
  int dir_ = AT_FDCWD;
  int owned_ = -1;
  int error_ = 0;
};

// lstat of an entry at any depth.
inline int LstatAnyDepth(const std::string& path, struct stat* info) {
  const ReachedPath at(path);
  return ::fstatat(at.dir(), at.name(), info, AT_SYMLINK_NOFOLLOW);
}

// open of an entry at any depth.
inline int OpenAnyDepth(const std::string& path, int flags, mode_t mode = 0) {
  const ReachedPath at(path);
  return ::openat(at.dir(), at.name(), flags, mode);
}

// Opens without moving the last-access time: reading a folder or a file for
// the program's own purposes (counting, listing, looking for photo dates)
// must not change a stamp the user may have asked to keep. The kernel allows
// O_NOATIME only to the file's owner (and root); anyone else gets EPERM and
// the file is opened without it.
inline int OpenQuietly(const std::string& path, int flags) {
  const ReachedPath at(path);
  const int fd = ::openat(at.dir(), at.name(), flags | O_NOATIME);
  if (fd >= 0 || errno != EPERM) return fd;
  return ::openat(at.dir(), at.name(), flags);
}

// Opens a regular file with `access` (O_RDWR or O_RDONLY). Never through a
// symbolic link (O_NOFOLLOW), never waiting on a FIFO or a device
// (O_NONBLOCK, and a device is not opened at all when its entry already
// shows it): anything but a regular file is refused before a byte is read.
// -1 with errno set on failure.
inline int OpenRegular(const std::string& path, int access) {
  struct stat info;
  if (LstatAnyDepth(path, &info) != 0) return -1;
  if (!S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : S_ISLNK(info.st_mode) ? ELOOP : ENXIO;
    return -1;
  }
  Descriptor fd(OpenQuietly(path, access | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return -1;
  // The entry may have been replaced since it was looked at.
  if (::fstat(fd.get(), &info) != 0) return -1;
  if (!S_ISREG(info.st_mode)) {
    errno = ENXIO;
    return -1;
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
  return fd.release();
}

inline int OpenRegularForUpdate(const std::string& path) {
  return OpenRegular(path, O_RDWR);
}

// `taken` grows by the bytes the system took, also when it refuses the rest.
inline bool WriteAll(int fd, const char* bytes, std::size_t count, std::uint64_t& taken) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
    taken += static_cast<std::uint64_t>(written);
  }
  return true;
}

inline bool WriteAll(int fd, const char* bytes, std::size_t count) {
  std::uint64_t taken = 0;
  return WriteAll(fd, bytes, count, taken);
}

}  // namespace qm::platform::posix
