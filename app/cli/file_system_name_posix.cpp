#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/cli/file_system_name.h"
#include "platform/platform.h"

namespace qm::cli {

// The mount whose device is the entry's, as /proc/self/mountinfo lists it:
// "id parent major:minor root point options [tags] - type source options".
std::wstring FileSystemName(const std::wstring& path) {
  struct stat info {};
  if (::lstat(platform::NativeFromText(path).c_str(), &info) != 0) return {};
  const std::string device =
      std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, numbers;
    fields >> id >> parent >> numbers;
    const std::size_t separator = line.find(" - ");
    if (numbers != device || separator == std::string::npos) continue;
    std::istringstream rest(line.substr(separator + 3));
    std::string type;
    rest >> type;
    return platform::TextFromNative(type);
  }
  return {};
}

}  // namespace qm::cli
