// Paths on Windows.
#include "platform/win32/support_win32.h"

#include "platform/paths.h"

namespace qm::platform {

using namespace win32;

// Makes paths absolute, converts between a folder and its "\*" entry form, and tells files from
// folders. Where a function takes a problem text, it is set only on failure, so callers must clear
// it beforehand; the overloads without it drop the reason. An empty or non-relative path comes
// back unchanged, and that includes "\logs", which has no drive but is not relative to
// PathIsRelativeW.
std::wstring AbsolutePath(const std::wstring& path, std::wstring& problem) {
  if (path.empty() || !PathIsRelativeW(path.c_str())) return path;
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) {
    problem = DescribeErrorCode(GetLastError());
    return {};
  }
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  // The first call counts the terminator and a successful second one does not: "C:\a\b.txt" needs
  // 11 and returns 10. A length of needed or more means the result outgrew the buffer, as when the
  // current folder changed in between.
  if (length == 0 || length >= needed) {
    problem = DescribeErrorCode(length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW);
    return {};
  }
  full.resize(length);
  return full;
}

std::wstring AbsolutePath(const std::wstring& path) {
  std::wstring problem;
  return AbsolutePath(path, problem);
}

const wchar_t kPathSeparator = L'\\';

std::wstring FolderEntry(const std::wstring& folder) {
  return folder + L"\\*";
}

bool IsFolderEntry(std::wstring_view path) {
  return path.ends_with(L"\\*");
}

// Only the star goes: "C:\*" becomes "C:\", the root, whereas "C:" would mean the current folder
// on that drive.
std::wstring OpenablePath(const std::wstring& path) {
  if (!IsFolderEntry(path)) return path;
  return path.substr(0, path.size() - 1);
}

PathKind QueryPathKind(const std::wstring& path, std::wstring& problem) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    problem = DescribeErrorCode(GetLastError());
    return PathKind::Missing;
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return PathKind::File;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return PathKind::Folder;
  // The reparse tag tells a junction or a symbolic link from other kinds.
  WIN32_FIND_DATAW found;
  FindHandle search(FindFirstFileW(path.c_str(), &found));
  // dwReserved0 holds the tag only for a reparse point, which the attributes above established. A
  // link to a folder, or a failed search, ends as File.
  if (search.IsValid() && !IsLinkReparse(found.dwFileAttributes, found.dwReserved0)) {
    return PathKind::Folder;
  }
  return PathKind::File;
}

PathKind QueryPathKind(const std::wstring& path) {
  std::wstring problem;
  return QueryPathKind(path, problem);
}

bool FileExists(const std::wstring& path) {
  return PathFileExistsW(path.c_str()) != FALSE;
}

bool RemoveFile(const std::wstring& path) {
  return DeleteFileW(path.c_str()) != FALSE;
}

std::wstring ExecutablePath() {
  wchar_t buffer[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  buffer[MAX_PATH - 1] = L'\0';
  return buffer;
}

// The suffix is added to the full name: "C:\app\tool.exe" gives "C:\app\tool.exe.log".
std::wstring ChangeLogLocation() {
  return ExecutablePath() + L".log";
}

}  // namespace qm::platform
