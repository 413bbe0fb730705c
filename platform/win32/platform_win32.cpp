// The Windows implementation of the platform services: thin tasks over the
// Win32 file, time and code-page calls and the C run-time's local time.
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

#include "core/errors.h"
#include "platform/platform.h"

namespace qm::platform {

namespace {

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
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (IsValid()) FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;

  bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

FILETIME FileTimeFromTicks(FileTicks ticks) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

FileTicks TicksFromFileTime(const FILETIME& time) {
  return (static_cast<FileTicks>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::wstring WideFromCodePage(UINT codePage, std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), size, text.data(), length);
  return text;
}

std::string CodePageFromWide(UINT codePage, std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

bool EndsWithSlash(const std::wstring& path) {
  return !path.empty() && (path.back() == L'\\' || path.back() == L'/');
}

// The absolute folder of an enumeration pattern: the full form of the
// pattern up to (not including) its last backslash or slash.
std::wstring PatternRoot(const std::wstring& pattern) {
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

}  // namespace

std::wstring AbsolutePath(const std::wstring& path, std::wstring& problem) {
  if (path.empty() || !PathIsRelativeW(path.c_str())) return path;
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) {
    problem = DescribeErrorCode(GetLastError());
    return {};
  }
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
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

namespace {

bool IsDotsName(const wchar_t* name) {
  return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

// A symbolic link or a junction (a mount point): a name that leads
// elsewhere. Other reparse points (cloud placeholders, deduplicated files)
// hold their own data and are what they appear to be.
bool IsLinkReparse(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

FoundEntry EntryFromFindData(const std::wstring& root, const WIN32_FIND_DATAW& data) {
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
void FollowSystemTimeZone() {
  static const bool followed = [] {
    _wputenv(L"TZ=");
    _tzset();
    return true;
  }();
  (void)followed;
}

void FillTm(const CalendarFields& fields, std::tm& out) {
  out = {};
  out.tm_year = fields.year - 1900;
  out.tm_mon = fields.month - 1;
  out.tm_mday = fields.day;
  out.tm_hour = fields.hour;
  out.tm_min = fields.minute;
  out.tm_sec = fields.second;
  out.tm_isdst = -1;
}

CalendarFields FieldsFromTm(const std::tm& broken) {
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

FileFailure FailureFromErrorCode(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return FileFailure::NotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return FileFailure::BadPath;
    case ERROR_TOO_MANY_OPEN_FILES:
      return FileFailure::TooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
      return FileFailure::AccessDenied;
    case ERROR_SHARING_VIOLATION:
      return FileFailure::SharingViolation;
    case ERROR_LOCK_VIOLATION:
      return FileFailure::LockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileFailure::DiskFull;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK_ON_DEVICE:
      return FileFailure::BadSeek;
    case ERROR_HANDLE_EOF:
      return FileFailure::EndOfFile;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
      return FileFailure::HardIo;
    default:
      return FileFailure::Generic;
  }
}

[[noreturn]] void ThrowFileError(const std::wstring& path, DWORD error) {
  throw FileError(FailureFromErrorCode(error), path, static_cast<std::int32_t>(error));
}

// Hands all of `bytes` to WriteFile; false when the system takes fewer.
bool WriteAll(HANDLE handle, const char* bytes, std::size_t count) {
  while (count > 0) {
    const DWORD chunk = static_cast<DWORD>(
        count < std::numeric_limits<DWORD>::max() ? count : std::numeric_limits<DWORD>::max());
    DWORD written = 0;
    if (!WriteFile(handle, bytes, chunk, &written, nullptr) || written == 0) return false;
    bytes += written;
    count -= written;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- Text

std::string NativeFromText(std::wstring_view text) {
  return CodePageFromWide(CP_UTF8, text);
}

std::wstring TextFromNative(std::string_view bytes) {
  return WideFromCodePage(CP_UTF8, bytes);
}

std::wstring TextFromAnsi(std::string_view bytes) {
  return WideFromCodePage(CP_THREAD_ACP, bytes);
}

std::string AnsiFromText(std::wstring_view text) {
  return CodePageFromWide(CP_THREAD_ACP, text);
}

std::wstring DescribeErrorCode(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD length =
      FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length > 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  return text;
}

// ---------------------------------------------------------------- Paths

const wchar_t kPathSeparator = L'\\';

std::wstring FolderEntry(const std::wstring& folder) {
  return folder + L"\\*";
}

bool IsFolderEntry(std::wstring_view path) {
  return path.ends_with(L"\\*");
}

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

std::wstring ChangeLogLocation() {
  return ExecutablePath() + L".log";
}

// ---------------------------------------------------------------- Folders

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

bool EnumerateFolder(const std::wstring& folderEntry,
                     const std::function<void(const FoundEntry&)>& visit) {
  if (folderEntry.size() >= MAX_PATH) return false;
  const FolderAccessTime accessTime(folderEntry);
  WIN32_FIND_DATAW data;
  FindHandle search(FindFirstFileW(folderEntry.c_str(), &data));
  if (!search.IsValid()) return false;
  const std::wstring root = PatternRoot(folderEntry);
  do {
    visit(EntryFromFindData(root, data));
  } while (FindNextFileW(search.Get(), &data));
  return true;
}

// ---------------------------------------------------------------- Time

bool UtcTicksToLocalTicks(FileTicks utc, FileTicks& local) {
  const FILETIME in = FileTimeFromTicks(utc);
  FILETIME out;
  if (!FileTimeToLocalFileTime(&in, &out)) return false;
  local = TicksFromFileTime(out);
  return true;
}

bool LocalTicksToUtcTicks(FileTicks local, FileTicks& utc) {
  const FILETIME in = FileTimeFromTicks(local);
  FILETIME out;
  if (!LocalFileTimeToFileTime(&in, &out)) return false;
  utc = TicksFromFileTime(out);
  return true;
}

bool TicksToSystemFields(FileTicks ticks, SystemFields& fields) {
  const FILETIME in = FileTimeFromTicks(ticks);
  SYSTEMTIME out;
  if (!FileTimeToSystemTime(&in, &out)) return false;
  fields.year = out.wYear;
  fields.month = out.wMonth;
  fields.dayOfWeek = out.wDayOfWeek;
  fields.day = out.wDay;
  fields.hour = out.wHour;
  fields.minute = out.wMinute;
  fields.second = out.wSecond;
  fields.milliseconds = out.wMilliseconds;
  return true;
}

namespace {

bool IsLeapYear(unsigned year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The fields SystemTimeToFileTime accepts on Windows: years 1601..30827 and
// a real calendar date and time. (Wine's takes some that Windows refuses,
// such as 29 February 2013 or the year 30828, so they are checked here.)
bool IsValidSystemTime(const SystemFields& fields) {
  return fields.year >= 1601 && fields.year <= 30827 && fields.month >= 1 && fields.month <= 12 &&
         fields.day >= 1 && fields.day <= DaysInMonth(fields.year, fields.month) &&
         fields.hour < 24 && fields.minute < 60 && fields.second < 60 && fields.milliseconds < 1000;
}

}  // namespace

bool SystemFieldsToTicks(const SystemFields& fields, FileTicks& ticks) {
  if (!IsValidSystemTime(fields)) return false;
  SYSTEMTIME in;
  in.wYear = fields.year;
  in.wMonth = fields.month;
  in.wDayOfWeek = fields.dayOfWeek;
  in.wDay = fields.day;
  in.wHour = fields.hour;
  in.wMinute = fields.minute;
  in.wSecond = fields.second;
  in.wMilliseconds = fields.milliseconds;
  FILETIME out;
  if (!SystemTimeToFileTime(&in, &out)) return false;
  ticks = TicksFromFileTime(out);
  return true;
}

std::int32_t DaylightBiasMinutes() {
  TIME_ZONE_INFORMATION zone = {};
  GetTimeZoneInformation(&zone);
  return zone.DaylightBias;
}

bool MakeLocalTime(const CalendarFields& fields, std::int64_t& seconds) {
  FollowSystemTimeZone();
  std::tm broken;
  FillTm(fields, broken);
  const __time64_t result = _mktime64(&broken);
  if (result == -1) return false;
  seconds = result;
  return true;
}

bool BreakDownLocalTime(std::int64_t seconds, CalendarFields& fields) {
  FollowSystemTimeZone();
  const __time64_t instant = seconds;
  std::tm broken = {};
  if (_localtime64_s(&broken, &instant) != 0) return false;
  fields = FieldsFromTm(broken);
  return true;
}

// ---------------------------------------------------------------- Stamps

std::wstring DescribeStampWriteFailure(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return DescribeErrorCode(GetLastError());
  }
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.IsValid()) return DescribeErrorCode(GetLastError());
  return {};
}

namespace {

// An entry is opened as itself: a symbolic link or a junction is never
// followed (its own stamps are read and set), a folder opens through backup
// semantics.
constexpr DWORD kOwnEntryFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

EntryKind KindOfHandle(HANDLE handle, DWORD attributes) {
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

void FillIdentity(HANDLE handle, EntryIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    // Nothing known: no object to compare, and the entry taken as it opened.
    identity = EntryIdentity{};
    identity.kind = EntryKind::Regular;
    return;
  }
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.kind = KindOfHandle(handle, info.dwFileAttributes);
}

// FILETIME 0xFFFFFFFF:0xFFFFFFFF for the last-access time: the file system
// does not move it for whatever is done through this handle from here on.
// Needs FILE_WRITE_ATTRIBUTES on the handle.
void KeepLastAccess(HANDLE handle) {
  FILETIME keep;
  keep.dwLowDateTime = 0xFFFFFFFF;
  keep.dwHighDateTime = 0xFFFFFFFF;
  SetFileTime(handle, nullptr, &keep, nullptr);
}

// Opens a regular file for reading and writing without following a link;
// a folder, a link, a device or a pipe is refused (the handle is closed and
// ERROR_CANT_ACCESS_FILE given) before a byte is read.
HANDLE OpenRegular(const std::wstring& path, DWORD access, DWORD share) {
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

HANDLE OpenRegularForUpdate(const std::wstring& path, DWORD share) {
  return OpenRegular(path, GENERIC_READ | GENERIC_WRITE, share);
}

// For reading only; the right to keep the last-access time is asked for
// too, and left out where the file's owner does not grant it.
HANDLE OpenRegularForReading(const std::wstring& path, DWORD share) {
  const HANDLE handle = OpenRegular(path, GENERIC_READ | FILE_WRITE_ATTRIBUTES, share);
  if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) return handle;
  return OpenRegular(path, GENERIC_READ, share);
}

}  // namespace

bool ReadEntryStamps(const std::wstring& path, EntryStamps& stamps, EntryIdentity* identity) {
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              kOwnEntryFlags, nullptr));
  if (!file.IsValid()) return false;
  FILETIME creation, lastAccess, lastWrite;
  if (!GetFileTime(file.Get(), &creation, &lastAccess, &lastWrite)) return false;
  stamps.creation = TicksFromFileTime(creation);
  stamps.lastAccess = TicksFromFileTime(lastAccess);
  stamps.lastWrite = TicksFromFileTime(lastWrite);
  if (identity) FillIdentity(file.Get(), *identity);
  return true;
}

// A stamp that is not selected is passed as a null pointer: SetFileTime
// leaves it exactly as it is.
bool WriteEntryStamps(const std::wstring& path, const EntryStamps& stamps, StampSelection which) {
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              kOwnEntryFlags, nullptr));
  if (!file.IsValid()) return false;
  const FILETIME creation = FileTimeFromTicks(stamps.creation);
  const FILETIME lastAccess = FileTimeFromTicks(stamps.lastAccess);
  const FILETIME lastWrite = FileTimeFromTicks(stamps.lastWrite);
  return SetFileTime(file.Get(), which.creation ? &creation : nullptr,
                     which.lastAccess ? &lastAccess : nullptr,
                     which.lastWrite ? &lastWrite : nullptr) != FALSE;
}

// ---------------------------------------------------------------- TextFile

struct TextFile::State {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool writing = false;
  TextFileProblem problem = TextFileProblem::None;
  std::wstring problemText;
  std::string pending;  // bytes written but not yet handed to the system
  std::vector<char> chunk;
  std::size_t chunkPos = 0;
  bool atEnd = false;
};

namespace {

constexpr std::size_t kTextBufferSize = 4096;

// The byte that stands for one character in the change log.
char ByteFromCharacter(wchar_t c) {
  if (c >= 0x01 && c <= 0xFF) return static_cast<char>(static_cast<unsigned char>(c));
  return '?';
}

}  // namespace

TextFile::TextFile() : state_(new State) {}

TextFile::~TextFile() {
  Close();
  delete state_;
}

namespace {

// Why an open of the log failed.
struct OpenFailure {
  TextFileProblem problem = TextFileProblem::None;
  std::wstring text;
  HANDLE Fail(TextFileProblem kind, std::wstring why) {
    problem = kind;
    text = std::move(why);
    return INVALID_HANDLE_VALUE;
  }
};

constexpr DWORD kNotAFileAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

std::wstring KindOfAttributes(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return L"a symbolic link or junction";
  return L"a folder";
}

// Only a file on a disk is opened: a folder, symbolic link or junction is
// refused by its attributes before any open, the open does not follow a
// reparse point made meanwhile, and a device or pipe is refused by the type
// of what was opened. Share mode 0 keeps every other open out, and nobody
// can delete or rename the file while it is held.
HANDLE OpenLogFile(const std::wstring& path, DWORD access, DWORD disposition,
                   OpenFailure& failure) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotAFileAttributes) != 0) {
    return failure.Fail(TextFileProblem::NotAFile, KindOfAttributes(attributes));
  }
  HANDLE handle = CreateFileW(path.c_str(), access, 0, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // A log held open elsewhere, or read-only: "Please close log file".
    const bool inUse = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                       (exists && error == ERROR_ACCESS_DENIED);
    return failure.Fail(inUse ? TextFileProblem::InUse : TextFileProblem::System,
                        DescribeErrorCode(error));
  }
  FileHandle owned(handle);
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    return failure.Fail(TextFileProblem::NotAFile, L"a device");
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    return failure.Fail(TextFileProblem::System, DescribeErrorCode(GetLastError()));
  }
  if ((info.dwFileAttributes & kNotAFileAttributes) != 0) {
    return failure.Fail(TextFileProblem::NotAFile, KindOfAttributes(info.dwFileAttributes));
  }
  HANDLE kept = INVALID_HANDLE_VALUE;
  DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &kept, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  if (kept == INVALID_HANDLE_VALUE || kept == nullptr) {
    return failure.Fail(TextFileProblem::System, DescribeErrorCode(GetLastError()));
  }
  return kept;
}

}  // namespace

bool TextFile::OpenForWriting(const std::wstring& path) {
  return OpenForReplacing(path) && StartOver();
}

bool TextFile::OpenForReading(const std::wstring& path) {
  Close();
  OpenFailure failure;
  state_->handle = OpenLogFile(path, GENERIC_READ, OPEN_EXISTING, failure);
  state_->problem = failure.problem;
  state_->problemText = failure.text;
  state_->writing = false;
  return IsOpen();
}

// The file is opened without truncating and emptied only by StartOver, once
// it is held.
bool TextFile::OpenForReplacing(const std::wstring& path) {
  Close();
  OpenFailure failure;
  state_->handle = OpenLogFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, failure);
  state_->problem = failure.problem;
  state_->problemText = failure.text;
  state_->writing = false;
  return IsOpen();
}

bool TextFile::StartOver() {
  if (!IsOpen()) return false;
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(state_->handle, zero, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(state_->handle)) {
    state_->problem = TextFileProblem::System;
    state_->problemText = DescribeErrorCode(GetLastError());
    return false;
  }
  state_->chunk.clear();
  state_->chunkPos = 0;
  state_->atEnd = false;
  state_->writing = true;
  return true;
}

TextFileProblem TextFile::Problem() const {
  return state_->problem;
}

const std::wstring& TextFile::ProblemText() const {
  return state_->problemText;
}

std::int64_t TextFile::Length() const {
  LARGE_INTEGER size{};
  if (!IsOpen() || !GetFileSizeEx(state_->handle, &size)) return 0;
  return size.QuadPart;
}

// The read moves the file pointer, which is put back after it, so that
// ReadString goes on where it was.
std::size_t TextFile::ReadAt(std::int64_t offset, char* buffer, std::size_t count) {
  if (!IsOpen() || offset < 0) return 0;
  LARGE_INTEGER zero{}, saved{}, target{};
  if (!SetFilePointerEx(state_->handle, zero, &saved, FILE_CURRENT)) return 0;
  target.QuadPart = offset;
  std::size_t total = 0;
  if (SetFilePointerEx(state_->handle, target, nullptr, FILE_BEGIN)) {
    while (total < count) {
      const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count - total, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(state_->handle, buffer + total, ask, &got, nullptr) || got == 0) break;
      total += got;
    }
  }
  SetFilePointerEx(state_->handle, saved, nullptr, FILE_BEGIN);
  return total;
}

bool TextFile::IsOpen() const {
  return state_->handle != INVALID_HANDLE_VALUE;
}

bool TextFile::WriteString(std::wstring_view text) {
  if (!IsOpen() || !state_->writing) return false;
  for (const wchar_t c : text) {
    if (c == L'\n') state_->pending += '\r';
    state_->pending += ByteFromCharacter(c);
  }
  if (state_->pending.size() >= kTextBufferSize) return Flush();
  return true;
}

bool TextFile::Flush() {
  if (!IsOpen() || !state_->writing) return false;
  const bool written = WriteAll(state_->handle, state_->pending.data(), state_->pending.size());
  state_->pending.clear();
  return written;
}

bool TextFile::ReadString(std::wstring& line) {
  if (!IsOpen() || state_->writing) return false;
  std::string bytes;
  bool found = false;
  while (true) {
    State& s = *state_;
    if (s.chunkPos == s.chunk.size()) {
      if (s.atEnd) break;
      s.chunk.resize(kTextBufferSize);
      DWORD got = 0;
      if (!ReadFile(s.handle, s.chunk.data(), static_cast<DWORD>(s.chunk.size()), &got, nullptr) ||
          got == 0) {
        s.atEnd = true;
        got = 0;
      }
      s.chunk.resize(got);
      s.chunkPos = 0;
      continue;
    }
    const char c = s.chunk[s.chunkPos++];
    found = true;
    if (c == '\n') {
      if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
      break;
    }
    bytes += c;
  }
  if (!found) return false;
  line.clear();
  for (const char c : bytes) line += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return true;
}

void TextFile::Close() {
  if (!IsOpen()) return;
  if (state_->writing) Flush();
  CloseHandle(state_->handle);
  state_->handle = INVALID_HANDLE_VALUE;
  state_->pending.clear();
  state_->chunk.clear();
  state_->chunkPos = 0;
  state_->atEnd = false;
}

// ---------------------------------------------------------------- BinaryFile

struct BinaryFile::State {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring path;
};

namespace {

HANDLE OpenHandleOrThrow(HANDLE handle, const std::wstring& path) {
  if (handle == INVALID_HANDLE_VALUE) ThrowFileError(path, ERROR_INVALID_HANDLE);
  return handle;
}

std::int64_t MovePointer(HANDLE handle, const std::wstring& path, std::int64_t offset,
                         DWORD method) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  if (!SetFilePointerEx(OpenHandleOrThrow(handle, path), distance, &position, method)) {
    ThrowFileError(path, GetLastError());
  }
  return position.QuadPart;
}

}  // namespace

BinaryFile::BinaryFile() : state_(new State) {}

BinaryFile::~BinaryFile() {
  if (state_->handle != INVALID_HANDLE_VALUE) CloseHandle(state_->handle);
  delete state_;
}

void BinaryFile::Open(const std::wstring& path) {
  if (state_->handle != INVALID_HANDLE_VALUE) CloseHandle(state_->handle);
  state_->path = path;
  state_->handle = OpenRegularForUpdate(path, 0);
  if (state_->handle == INVALID_HANDLE_VALUE) ThrowFileError(path, GetLastError());
}

std::size_t BinaryFile::Read(void* buffer, std::size_t count) {
  const HANDLE handle = OpenHandleOrThrow(state_->handle, state_->path);
  char* bytes = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    const std::size_t left = count - total;
    const DWORD chunk = static_cast<DWORD>(
        left < std::numeric_limits<DWORD>::max() ? left : std::numeric_limits<DWORD>::max());
    DWORD got = 0;
    if (!ReadFile(handle, bytes + total, chunk, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      ThrowFileError(state_->path, error);
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

void BinaryFile::SeekFromCurrent(std::int64_t offset) {
  MovePointer(state_->handle, state_->path, offset, FILE_CURRENT);
}

void BinaryFile::SeekTo(std::int64_t offset) {
  MovePointer(state_->handle, state_->path, offset, FILE_BEGIN);
}

std::int64_t BinaryFile::Position() const {
  return MovePointer(state_->handle, state_->path, 0, FILE_CURRENT);
}

std::int64_t BinaryFile::Length() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(OpenHandleOrThrow(state_->handle, state_->path), &size)) {
    ThrowFileError(state_->path, GetLastError());
  }
  return size.QuadPart;
}

void BinaryFile::Write(const void* buffer, std::size_t count) {
  const HANDLE handle = OpenHandleOrThrow(state_->handle, state_->path);
  SetLastError(ERROR_SUCCESS);
  if (!WriteAll(handle, static_cast<const char*>(buffer), count)) {
    const DWORD error = GetLastError();
    // A write that the system accepted only in part means the disk is full.
    ThrowFileError(state_->path, error == ERROR_SUCCESS ? ERROR_DISK_FULL : error);
  }
}

void BinaryFile::Close() {
  if (state_->handle == INVALID_HANDLE_VALUE) return;
  const HANDLE handle = state_->handle;
  state_->handle = INVALID_HANDLE_VALUE;
  if (!CloseHandle(handle)) ThrowFileError(state_->path, GetLastError());
}

// ---------------------------------------------------------------- UpdateStream

struct UpdateStream::State {
  std::FILE* file = nullptr;
};

UpdateStream::UpdateStream() : state_(new State) {}

UpdateStream::~UpdateStream() {
  Close();
  delete state_;
}

bool UpdateStream::Open(const std::wstring& path) {
  Close();
  // What _wfopen "r+b" shares, on a handle checked to be a regular file.
  const HANDLE handle = OpenRegularForUpdate(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return false;
  }
  state_->file = _wfdopen(fd, L"r+b");
  if (!state_->file) _close(fd);
  return IsOpen();
}

bool UpdateStream::OpenForReading(const std::wstring& path) {
  Close();
  const HANDLE handle = OpenRegularForReading(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return false;
  }
  state_->file = _wfdopen(fd, L"rb");
  if (!state_->file) _close(fd);
  return IsOpen();
}

bool UpdateStream::IsOpen() const {
  return state_->file != nullptr;
}

std::int64_t UpdateStream::Length() {
  if (!IsOpen()) return -1;
  const std::int64_t here = _ftelli64(state_->file);
  if (here < 0 || _fseeki64(state_->file, 0, SEEK_END) != 0) return -1;
  const std::int64_t end = _ftelli64(state_->file);
  if (_fseeki64(state_->file, here, SEEK_SET) != 0) return -1;
  return end;
}

int UpdateStream::GetByte() {
  if (!IsOpen()) return -1;
  const int c = std::fgetc(state_->file);
  return c == EOF ? -1 : c;
}

std::size_t UpdateStream::Read(void* buffer, std::size_t count) {
  if (!IsOpen()) return 0;
  return std::fread(buffer, 1, count, state_->file);
}

std::size_t UpdateStream::Write(const void* buffer, std::size_t count) {
  if (!IsOpen()) return 0;
  return std::fwrite(buffer, 1, count, state_->file);
}

bool UpdateStream::SeekTo(std::int64_t offset) {
  return IsOpen() && _fseeki64(state_->file, offset, SEEK_SET) == 0;
}

bool UpdateStream::SeekFromCurrent(std::int64_t offset) {
  return IsOpen() && _fseeki64(state_->file, offset, SEEK_CUR) == 0;
}

std::int64_t UpdateStream::Tell() {
  return IsOpen() ? _ftelli64(state_->file) : -1;
}

bool UpdateStream::Flush() {
  return IsOpen() && std::fflush(state_->file) == 0;
}

void UpdateStream::Close() {
  if (!IsOpen()) return;
  std::fclose(state_->file);
  state_->file = nullptr;
}

}  // namespace qm::platform
