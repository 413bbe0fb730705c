// Listing a whole folder, the same on every system over its folder reader.
#include "platform/folders.h"

#include <cstdint>

#include "platform/os_error.h"

namespace qm::platform {

void FolderReader::Fail(int code) {
  failed_ = true;
  problem_ = DescribeOsError(code);
}

bool EnumerateFolder(const std::wstring& folderEntry,
                     const std::function<void(const FoundEntry&)>& visit, std::wstring* problem) {
  // An empty place has no folder, so the reader opens the folder by its path.
  return EnumerateFolder(folderEntry, EntryPlace{}, visit, problem);
}

bool EnumerateFolder(const std::wstring& folderEntry, const EntryPlace& place,
                     const std::function<void(const FoundEntry&)>& visit, std::wstring* problem) {
  FolderReader reader(folderEntry, place);
  // The visitor does the work, so the body is empty. ReadSome returns false both at the end and on
  // failure; only Failed() tells them apart.
  while (reader.ReadSome(SIZE_MAX, visit)) {
  }
  if (reader.Failed() && problem) *problem = reader.Problem();
  return !reader.Failed();
}

}  // namespace qm::platform
