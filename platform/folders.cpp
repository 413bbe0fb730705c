// Listing a whole folder, the same on every system over its folder reader.
#include "platform/folders.h"

#include <cstdint>

namespace qm::platform {

bool EnumerateFolder(const std::wstring& folderEntry,
                     const std::function<void(const FoundEntry&)>& visit, std::wstring* problem) {
  return EnumerateFolder(folderEntry, EntryPlace{}, visit, problem);
}

bool EnumerateFolder(const std::wstring& folderEntry, const EntryPlace& place,
                     const std::function<void(const FoundEntry&)>& visit, std::wstring* problem) {
  FolderReader reader(folderEntry, place);
  while (reader.ReadSome(SIZE_MAX, visit)) {
  }
  if (reader.Failed() && problem) *problem = reader.Problem();
  return !reader.Failed();
}

}  // namespace qm::platform
