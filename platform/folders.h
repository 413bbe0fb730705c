// Listing the entries of a folder.
#pragma once

#include <functional>
#include <string>

namespace qm::platform {

struct FoundEntry {
  std::wstring name;      // as the file system lists it ("." and ".." included)
  std::wstring fullPath;  // absolute form of the folder, separator, name
  bool isDirectory = false;
  bool isDots = false;  // "." or ".."
};

// Enumerates the folder named by a folder entry (see FolderEntry), in the
// order the file system lists it, hidden and system entries included; "." and
// ".." are reported (isDots) and left to the caller to skip. The visitor may
// recurse. A link to a folder (a symbolic link, a junction) is reported as
// not a directory, so a walk never descends into it. Listing the folder
// leaves its last-access time as it was (on POSIX where the owner or root
// lists it; on Windows the time is put back after the listing). Returns false
// when the folder cannot be listed (missing, no access, or on Windows a path
// of 260 characters or more).
// `problem`, when given, receives the system's text for a folder that
// cannot be listed.
bool EnumerateFolder(const std::wstring& folderEntry,
                     const std::function<void(const FoundEntry&)>& visit,
                     std::wstring* problem = nullptr);

}  // namespace qm::platform
