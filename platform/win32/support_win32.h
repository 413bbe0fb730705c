// Helpers shared by the Win32 services: handles that close themselves, FILETIME
// conversions, code-page conversions, folder patterns and writing every byte.
#pragma once

#include <cstdint>
#include <windows.h>
#include <shlwapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <limits>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "platform/os_error.h"
#include "platform/stamps.h"
#include "platform/text.h"

namespace qm::platform::win32 {

// Owns a handle from CreateFileW; INVALID_HANDLE_VALUE means none.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (IsValid()) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Owns a search handle from FindFirstFileW.
class FindHandle {
 public:
  FindHandle() = default;
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (IsValid()) FindClose(handle_);
  }
  void Reset(HANDLE handle) {
    if (IsValid()) FindClose(handle_);
    handle_ = handle;
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;

  bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

inline FILETIME FileTimeFromTicks(FileTicks ticks) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

inline FileTicks TicksFromFileTime(const FILETIME& time) {
  return (static_cast<FileTicks>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

inline std::wstring WideFromCodePage(UINT codePage, std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), size, text.data(), length);
  return text;
}

inline std::string CodePageFromWide(UINT codePage, std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

inline bool EndsWithSlash(const std::wstring& path) {
  return !path.empty() && (path.back() == L'\\' || path.back() == L'/');
}

// The absolute folder of an enumeration pattern: the full form of the
// pattern up to (not including) its last backslash or slash.
inline std::wstring PatternRoot(const std::wstring& pattern) {
  const DWORD needed = GetFullPathNameW(pattern.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(pattern.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return {};
  full.resize(length);
  const std::size_t lastSlash = full.find_last_of(L"\\/");
  if (lastSlash != std::wstring::npos) full.resize(lastSlash);
  return full;
}

inline bool IsDotsName(const wchar_t* name) {
  return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

// A symbolic link or a junction (a mount point): a name that leads
// elsewhere. Other reparse points (cloud placeholders, deduplicated files)
// hold their own data and are what they appear to be.
inline bool IsLinkReparse(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

inline FoundEntry EntryFromFindData(const std::wstring& root, const WIN32_FIND_DATAW& data) {
  FoundEntry entry;
  entry.name = data.cFileName;
  entry.fullPath = root;
  if (!EndsWithSlash(root)) entry.fullPath += L'\\';
  entry.fullPath += entry.name;
  entry.isDots = IsDotsName(data.cFileName);
  // A linked folder is listed as an entry of its own, never walked into.
  entry.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      (entry.isDots || !IsLinkReparse(data.dwFileAttributes, data.dwReserved0));
  return entry;
}

// The run-time library's local time prefers a TZ variable in its own format
// ("EST5EDT") to the system's zone. Quillmark reads no environment variable
// and follows the zone GetTimeZoneInformation reports, so TZ is removed from
// the library's environment before its first local-time conversion. (Wine
// passes the POSIX TZ, such as "Europe/Berlin", through to the process; the
// library would misread it as a zone named "Eur" at offset 0.)
inline void FollowSystemTimeZone() {
  static const bool followed = [] {
    _wputenv(L"TZ=");
    _tzset();
    return true;
  }();
  (void)followed;
}

inline void FillTm(const CalendarFields& fields, std::tm& out) {
  out = {};
  out.tm_year = fields.year - 1900;
  out.tm_mon = fields.month - 1;
  out.tm_mday = fields.day;
  out.tm_hour = fields.hour;
  out.tm_min = fields.minute;
  out.tm_sec = fields.second;
  out.tm_isdst = -1;
}

inline CalendarFields FieldsFromTm(const std::tm& broken) {
  CalendarFields fields;
  fields.year = broken.tm_year + 1900;
  fields.month = broken.tm_mon + 1;
  fields.day = broken.tm_mday;
  fields.hour = broken.tm_hour;
  fields.minute = broken.tm_min;
  fields.second = broken.tm_sec;
  fields.dayOfWeek = broken.tm_wday;
  return fields;
}

// Hands all of `bytes` to WriteFile; false when the system takes fewer.
// `taken` grows by the bytes the system took, also when it refuses the rest.
inline bool WriteAll(HANDLE handle, const char* bytes, std::size_t count, std::uint64_t& taken) {
  while (count > 0) {
    const DWORD chunk = static_cast<DWORD>(
        count < std::numeric_limits<DWORD>::max() ? count : std::numeric_limits<DWORD>::max());
    DWORD written = 0;
    const BOOL ok = WriteFile(handle, bytes, chunk, &written, nullptr);
    taken += written;
    if (!ok || written == 0) return false;
    bytes += written;
    count -= written;
  }
  return true;
}

inline bool WriteAll(HANDLE handle, const char* bytes, std::size_t count) {
  std::uint64_t taken = 0;
  return WriteAll(handle, bytes, count, taken);
}

// An entry is opened as itself: a symbolic link or a junction is never
// followed (its own stamps are read and set), a folder opens through backup
// semantics.
constexpr DWORD kOwnEntryFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

inline EntryKind KindOfHandle(HANDLE handle, DWORD attributes) {
  // Not GetFileType: Wine moves the last-access time when asked for it. A
  // path in a folder names a file, a folder or a link; a device shows its
  // attribute.
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::Other;
  // The tag is asked for only when there is one: Wine moves the last-access
  // time when asked for it.
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
      IsLinkReparse(tag.FileAttributes, tag.ReparseTag)) {
    return EntryKind::Link;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Folder : EntryKind::Regular;
}

// FILETIME 0xFFFFFFFF:0xFFFFFFFF for the last-access time: the file system
// does not move it for whatever is done through this handle from here on.
// Needs FILE_WRITE_ATTRIBUTES on the handle.
inline void KeepLastAccess(HANDLE handle) {
  FILETIME keep;
  keep.dwLowDateTime = 0xFFFFFFFF;
  keep.dwHighDateTime = 0xFFFFFFFF;
  SetFileTime(handle, nullptr, &keep, nullptr);
}

// Opens a regular file for reading and writing without following a link;
// a folder, a link, a device or a pipe is refused (the handle is closed and
// ERROR_CANT_ACCESS_FILE given) before a byte is read.
inline HANDLE OpenRegular(const std::wstring& path, DWORD access, DWORD share) {
  HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) ||
      KindOfHandle(handle, info.dwFileAttributes) != EntryKind::Regular) {
    CloseHandle(handle);
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  if (access & (GENERIC_WRITE | FILE_WRITE_ATTRIBUTES)) KeepLastAccess(handle);
  return handle;
}

inline HANDLE OpenRegularForUpdate(const std::wstring& path, DWORD share) {
  return OpenRegular(path, GENERIC_READ | GENERIC_WRITE, share);
}

// For reading only; the right to keep the last-access time is asked for
// too, and left out where the file's owner does not grant it.
inline HANDLE OpenRegularForReading(const std::wstring& path, DWORD share) {
  const HANDLE handle = OpenRegular(path, GENERIC_READ | FILE_WRITE_ATTRIBUTES, share);
  if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) return handle;
  return OpenRegular(path, GENERIC_READ, share);
}

}  // namespace qm::platform::win32
