// Paths on POSIX.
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

const wchar_t kPathSeparator = L'/';

// "dir/." names the folder itself in every POSIX call, and no file can be
// called "." -- unlike Windows' "dir\*", which on Linux could be a real file.
std::wstring FolderEntry(const std::wstring& folder) {
  if (EndsWith(folder, L"/")) return folder + L".";
  return folder + std::wstring(kFolderEntrySuffix);
}

bool IsFolderEntry(std::wstring_view path) {
  return EndsWith(path, kFolderEntrySuffix);
}

// POSIX opens "dir/." as the folder, so no fix-up is needed.
std::wstring OpenablePath(const std::wstring& path) {
  return path;
}

// lstat: a symbolic link, to a folder or not, is an entry of its own.
PathKind QueryPathKind(const std::wstring& path, std::wstring& problem) {
  struct stat info;
  if (LstatAnyDepth(Native(path), &info) != 0) {
    problem = ErrorText(errno);
    return PathKind::Missing;
  }
  return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::File;
}

PathKind QueryPathKind(const std::wstring& path) {
  std::wstring problem;
  return QueryPathKind(path, problem);
}

// Like PathFileExistsW: true for files and folders; a dangling symbolic link
// exists as an entry too.
bool FileExists(const std::wstring& path) {
  struct stat info;
  return LstatAnyDepth(Native(path), &info) == 0;
}

// DeleteFileW fails while the file is open without delete sharing. Linux
// would unlink an open file, so the change-log lock (see TextFile) is taken
// first: a log that another Quillmark process holds open is not deleted.
// Unlike Windows, a file without write permission is deleted when its folder
// allows it (Linux has no read-only attribute that blocks deletion).
bool RemoveFile(const std::wstring& path) {
  const std::string native = Native(path);
  Descriptor fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  return ::unlink(native.c_str()) == 0;
}

std::wstring ExecutablePath() {
  std::string buffer(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  buffer.resize(static_cast<std::size_t>(length));
  return TextFromNative(buffer);
}

namespace {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) return user->pw_dir;
  return "/tmp";
}

// Makes every missing folder of an absolute path.
void MakeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    ::mkdir(part.c_str(), 0700);
    if (slash == std::string::npos) return;
  }
}

}  // namespace

// Windows keeps the log beside the executable; an installed Linux program's
// folder is not writable by its user, so the log follows the XDG state
// folder convention (a relative $XDG_STATE_HOME is ignored, as that
// convention requires).
std::wstring ChangeLogLocation() {
  std::string base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
    base = state;
  } else {
    base = HomeFolder() + "/.local/state";
  }
  const std::string folder = base + "/quillmark";
  MakeFolders(folder);
  return TextFromNative(folder + "/quillmark.log");
}

}  // namespace qm::platform
