// The name of the file system an entry is on, for messages.
#pragma once

#include <string>

namespace qm::cli {

// The type of the file system holding the entry at `path` ("ext4",
// "tmpfs", ...); empty when it cannot be told.
std::wstring FileSystemName(const std::wstring& path);

}  // namespace qm::cli
