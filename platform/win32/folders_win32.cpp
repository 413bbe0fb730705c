// Folder listing on Windows.
#include "platform/win32/support_win32.h"

#include "platform/folders.h"
#include "platform/os_error.h"

namespace qm::platform {

using namespace win32;

namespace {

// Listing a folder may move its last-access time (NTFS where last-access
// updates are on; Wine on a Linux file system). The listing handle cannot be
// told not to, so the time is read before and put back afterwards, exactly,
// through a handle of its own. Where the folder cannot be opened for that
// (read-only media, no rights) the listing goes on without it.
class FolderAccessTime {
 public:
  explicit FolderAccessTime(const std::wstring& folderEntry)
      : handle_(CreateFileW(
            FolderOf(folderEntry).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)) {
    known_ = handle_.IsValid() && GetFileTime(handle_.Get(), nullptr, &lastAccess_, nullptr);
  }
  ~FolderAccessTime() {
    if (known_) SetFileTime(handle_.Get(), nullptr, &lastAccess_, nullptr);
  }
  FolderAccessTime(const FolderAccessTime&) = delete;
  FolderAccessTime& operator=(const FolderAccessTime&) = delete;

 private:
  // "C:\photos\*" -> "C:\photos\"
  static std::wstring FolderOf(const std::wstring& folderEntry) {
    std::wstring folder = folderEntry;
    if (!folder.empty() && folder.back() == L'*') folder.pop_back();
    return folder;
  }

  FileHandle handle_;
  FILETIME lastAccess_ = {};
  bool known_ = false;
};

}  // namespace

struct FolderReader::State {
  explicit State(const std::wstring& folderEntry) : accessTime(folderEntry) {}
  FolderAccessTime accessTime;  // put back when the reader goes
  FindHandle search;
  WIN32_FIND_DATAW data{};
  bool pending = false;  // `data` holds an entry not yet handed out
  bool ended = false;
  std::wstring root;
};

FolderReader::FolderReader(const std::wstring& folderEntry, const EntryPlace& /*place*/)
    : state_(std::make_unique<State>(folderEntry)) {
  State& state = *state_;
  if (folderEntry.size() >= MAX_PATH) {
    Fail(ERROR_FILENAME_EXCED_RANGE);
    return;
  }
  // The basic information only (no 8.3 name) in large fetches: fewer calls
  // into the file system per folder, the same entries in the same order.
  state.search.Reset(FindFirstFileExW(folderEntry.c_str(), FindExInfoBasic, &state.data,
                                      FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!state.search.IsValid()) {
    Fail(static_cast<int>(GetLastError()));
    return;
  }
  state.pending = true;
  state.root = PatternRoot(folderEntry);
}

FolderReader::~FolderReader() = default;

bool FolderReader::ReadSome(std::size_t most, const std::function<void(const FoundEntry&)>& visit) {
  State& state = *state_;
  for (std::size_t handed = 0; handed < most && !state.ended && !failed_; ++handed) {
    if (!state.pending) {
      if (!FindNextFileW(state.search.Get(), &state.data)) {
        state.ended = true;
        break;
      }
    }
    state.pending = false;
    visit(EntryFromFindData(state.root, state.data));
  }
  return !state.ended && !failed_;
}

OpenFolder::~OpenFolder() = default;

bool HasMountsInside(const std::wstring& /*folder*/) {
  return false;
}

}  // namespace qm::platform
