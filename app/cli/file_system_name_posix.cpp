#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/cli/file_system_name.h"
#include "platform/platform.h"

namespace qm::cli {

namespace {

// One line of /proc/self/mountinfo: "id parent major:minor root point
// options [tags] - type source options".
struct Mount {
  std::string device;  // "major:minor"
  std::string point;
  std::string type;
};

// The mount point field writes a blank, a tab, a line break and a backslash
// as three octal digits after a backslash.
std::string Unescaped(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && field.size() - i > 3) {
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

bool ReadMount(const std::string& line, Mount& mount) {
  std::istringstream fields(line);
  std::string id, parent, root, point;
  fields >> id >> parent >> mount.device >> root >> point;
  const std::size_t separator = line.find(" - ");
  if (separator == std::string::npos) return false;
  mount.point = Unescaped(point);
  std::istringstream rest(line.substr(separator + 3));
  rest >> mount.type;
  return !mount.type.empty();
}

bool Within(const std::string& path, const std::string& point) {
  return point == "/" || path == point ||
         (path.compare(0, point.size(), point) == 0 && path[point.size()] == '/');
}

}  // namespace

// The mount whose device is the entry's; where none is (a btrfs subvolume
// has a device of its own), the mount whose point holds the entry's folder
// most closely.
std::wstring FileSystemName(const std::wstring& path) {
  const std::string native = platform::NativeFromText(path);
  struct stat info {};
  if (::lstat(native.c_str(), &info) != 0) return {};
  const std::string device =
      std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
  const std::size_t slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
  char* resolved = ::realpath(folder.c_str(), nullptr);
  const std::string canonical = resolved ? resolved : "";
  ::free(resolved);

  std::ifstream mounts("/proc/self/mountinfo");
  std::string closest;
  std::size_t closestLength = 0;
  for (std::string line; std::getline(mounts, line);) {
    Mount mount;
    if (!ReadMount(line, mount)) continue;
    if (mount.device == device) return platform::TextFromNative(mount.type);
    if (!canonical.empty() && Within(canonical, mount.point) &&
        mount.point.size() >= closestLength) {
      closest = mount.type;
      closestLength = mount.point.size();
    }
  }
  return platform::TextFromNative(closest);
}

}  // namespace qm::cli
