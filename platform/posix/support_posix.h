// Helpers shared by the POSIX services: descriptors that close themselves,
// the system's text for an errno value, opening without moving the
// last-access time, and writing every byte.
#pragma once

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Opens without moving the last-access time: reading a folder or a file for
// the program's own purposes (counting, listing, looking for photo dates)
// must not change a stamp the user may have asked to keep. The kernel allows
// O_NOATIME only to the file's owner (and root); anyone else gets EPERM and
// the file is opened without it.
inline int OpenQuietly(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NOATIME);
  if (fd >= 0 || errno != EPERM) return fd;
  return ::open(path.c_str(), flags);
}

// Opens a regular file with `access` (O_RDWR or O_RDONLY). Never through a
// symbolic link (O_NOFOLLOW), never waiting on a FIFO or a device
// (O_NONBLOCK, and a device is not opened at all when its entry already
// shows it): anything but a regular file is refused before a byte is read.
// -1 with errno set on failure.
inline int OpenRegular(const std::string& path, int access) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return -1;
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
