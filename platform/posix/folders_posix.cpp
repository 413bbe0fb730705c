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

// The absolute form of a folder entry's folder, ending in "/", that its
// entries' names are put after; empty when it cannot be worked out.
std::wstring AbsoluteFolderPrefix(const std::wstring& folderEntry) {
  std::wstring folder = folderEntry;
  if (IsFolderEntry(folderEntry)) folder.pop_back();  // keep the "/"
  if (folder.empty() || folder.front() != L'/') {
    folder = TextFromNative(AbsoluteNative(Native(folder)));
    if (folder.empty()) return {};
  }
  if (folder.back() != L'/') folder += L'/';
  return folder;
}

// A symbolic link is reported as not a folder, so a walk never follows one
// and a link back up the tree cannot make it endless. (Windows reports a
// junction as a folder; following those is the caller's concern there.)
bool IsRealFolder(int folder, const char* name, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type != DT_UNKNOWN) return false;
  struct stat info;
  return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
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

namespace {

// A mount point as /proc/self/mountinfo writes it: blank, tab, newline and
// backslash as a backslash and three octal digits.
std::string UnescapeMountPoint(const std::string& field) {
  std::string path;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto isOctal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && i + 3 < field.size() && isOctal(i + 1) && isOctal(i + 2) &&
        isOctal(i + 3)) {
      path += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      path += field[i];
    }
  }
  return path;
}

}  // namespace

bool HasMountsInside(const std::wstring& folder) {
  // The table names mount points by their real paths.
  std::string inside = Native(folder);
  if (char* real = ::realpath(inside.c_str(), nullptr)) {
    inside = real;
    std::free(real);
  }
  while (inside.size() > 1 && inside.back() == '/') inside.pop_back();
  if (inside != "/") inside += '/';
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, numbers, root, mountPoint;
    fields >> id >> parent >> numbers >> root >> mountPoint;
    const std::string point = UnescapeMountPoint(mountPoint);
    if (point.size() > inside.size() && point.compare(0, inside.size(), inside) == 0) return true;
  }
  return false;
}

OpenFolder::~OpenFolder() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

namespace {

constexpr int kFolderFlags =
    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Opens a folder for listing without moving its last-access time (see
// OpenQuietly): by its name in the folder a listing holds, or by its path.
int OpenFolderAt(const std::string& path, const EntryPlace& place) {
  if (!place.folder) return OpenQuietly(path, kFolderFlags);
  const int at = place.folder->Descriptor();
  const int fd = ::openat(at, place.name.c_str(), kFolderFlags | O_NOATIME);
  if (fd >= 0 || errno != EPERM) return fd;
  return ::openat(at, place.name.c_str(), kFolderFlags);
}

}  // namespace

// The entries are read straight from the folder's descriptor, which then
// stays open for as long as an entry found in it is still to be read or
// changed: one descriptor per folder of the walk, a small buffer each.
struct FolderReader::State {
  std::wstring prefix;  // the folder's absolute path and "/"
  std::vector<char> buffer;
  ssize_t got = 0;  // bytes of entries in the buffer
  ssize_t at = 0;   // the next entry's offset in it
  bool ended = false;
  FoundEntry found;  // its place holds the folder
  int Descriptor() const { return found.place.folder->Descriptor(); }
};

FolderReader::FolderReader(const std::wstring& folderEntry, const EntryPlace& place)
    : state_(std::make_unique<State>()) {
  // The folder is opened by its own name with O_NOFOLLOW ("dir/" of
  // "dir/."), so a folder that has become a link since it was listed is
  // refused, never walked into.
  std::string folderPath;
  if (!place.folder) {
    folderPath = Native(folderEntry);
    if (IsFolderEntry(folderEntry)) folderPath.pop_back();
  }
  auto folder = std::make_shared<const OpenFolder>(OpenFolderAt(folderPath, place));
  if (folder->Descriptor() < 0) {
    Fail(errno);
    return;
  }
  state_->found.place.folder = std::move(folder);
  state_->prefix = AbsoluteFolderPrefix(folderEntry);
  if (state_->prefix.empty()) {  // never names its entries relative
    Fail(errno);
    return;
  }
  state_->buffer.resize(8192);
}

FolderReader::~FolderReader() = default;

bool FolderReader::ReadSome(std::size_t most, const std::function<void(const FoundEntry&)>& visit) {
  State& state = *state_;
  for (std::size_t handed = 0; handed < most && !state.ended && !failed_;) {
    if (state.at >= state.got) {
      state.at = 0;
      state.got = ::getdents64(state.Descriptor(), state.buffer.data(), state.buffer.size());
      if (state.got < 0) {
        state.got = 0;
        if (errno != EINTR) Fail(errno);
        continue;
      }
      if (state.got == 0) state.ended = true;
      continue;
    }
    const auto* item = reinterpret_cast<const dirent64*>(state.buffer.data() + state.at);
    state.at += item->d_reclen;
    const char* name = item->d_name;
    FoundEntry& found = state.found;
    found.place.name = name;
    found.name = TextFromNative(found.place.name);
    found.fullPath = state.prefix;
    found.fullPath += found.name;
    found.isDots = (name[0] == '.' && name[1] == '\0') ||
                   (name[0] == '.' && name[1] == '.' && name[2] == '\0');
    found.isDirectory = found.isDots || IsRealFolder(state.Descriptor(), name, item->d_type);
    visit(found);
    ++handed;
  }
  return !state.ended && !failed_;
}

}  // namespace qm::platform
