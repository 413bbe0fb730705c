#include "app/cli/file_system_name.h"

namespace qm::cli {

// Windows file systems store creation times, so no message asks for a name.
std::wstring FileSystemName(const std::wstring&) {
  return {};
}

}  // namespace qm::cli
