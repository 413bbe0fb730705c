// The operating-system services Quillmark relies on, in portable types.
//
// One implementation per operating system: win32/platform_win32.cpp and
// posix/platform_posix.cpp; CMake picks one. Nothing outside platform/ and the
// Windows front end includes <windows.h>.
//
// Text is std::wstring everywhere above this layer. On Windows it is UTF-16, as
// the file system speaks it. On POSIX a name is a sequence of bytes: it is
// decoded as UTF-8, and every byte that is not part of valid UTF-8 is kept as
// the lone code point U+DC80 + byte, so that any name round-trips exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qm::platform {

// ---------------------------------------------------------------- Text

// Native byte form of a text: POSIX re-encodes the decoding described above
// (exact for every name); Windows gives UTF-8 (for console output).
std::string NativeFromText(std::wstring_view text);
std::wstring TextFromNative(std::string_view bytes);

// The thread's ANSI code page conversions, used only on ASCII date texts
// (MultiByteToWideChar / WideCharToMultiByte with CP_THREAD_ACP on Windows,
// one byte per character on POSIX).
std::wstring TextFromAnsi(std::string_view bytes);
std::string AnsiFromText(std::wstring_view text);

// The operating system's description of an HRESULT-style error code
// (FormatMessageW on Windows; the same texts from a table on POSIX).
std::wstring DescribeErrorCode(std::uint32_t code);

// ---------------------------------------------------------------- Paths

// The separator that joins a folder and a name in built paths.
extern const wchar_t kPathSeparator;

// Whether the file system ignores the case of letters in names, so that a
// path with its letters A to Z lowered still names the same entry (Windows).
#ifdef _WIN32
inline constexpr bool kNamesIgnoreCase = true;
#else
inline constexpr bool kNamesIgnoreCase = false;
#endif

// The folder entry of a folder: the path that stands for the folder itself
// when handed to the per-file step and to the file-system time operations.
// Windows: the folder followed by "\*" (also the enumeration pattern).
// POSIX: the folder followed by "/." -- a name no file can have, so a file
// literally named "*" is never taken for a folder.
std::wstring FolderEntry(const std::wstring& folder);
bool IsFolderEntry(std::wstring_view path);
// The path to open for an entry: Windows drops the final "*" of a folder
// entry (the folder is opened with a trailing backslash); POSIX opens every
// path as it stands.
std::wstring OpenablePath(const std::wstring& path);

// The absolute form of a path, so that what the change log records names the
// same entry whatever the working folder is later: a relative path gets the
// working folder in front of it (GetFullPathNameW on Windows); an absolute
// path stays as it is. Empty when the absolute form cannot be worked out (the
// working folder cannot be read); `problem` then says why.
std::wstring AbsolutePath(const std::wstring& path);
std::wstring AbsolutePath(const std::wstring& path, std::wstring& problem);

enum class PathKind { Missing, File, Folder };
// GetFileAttributesExW: Missing also for a path that cannot be reached; for
// Missing, `problem` gets the operating system's text for the cause. A link
// is never followed: a link to a folder is a File here (an entry of its own),
// so a walk never starts inside its target.
PathKind QueryPathKind(const std::wstring& path);
PathKind QueryPathKind(const std::wstring& path, std::wstring& problem);

// Why the stamps of an entry cannot be written: the operating system's text
// for the failure to find it or to open it for writing, or empty when it can
// be opened (the stamps were then refused or stored otherwise).
std::wstring DescribeStampWriteFailure(const std::wstring& path);

// PathFileExistsW.
bool FileExists(const std::wstring& path);
// DeleteFileW: false when the file is open elsewhere without delete sharing,
// read-only or not deletable. POSIX: also false while another process holds
// the file's change-log lock (see TextFile).
bool RemoveFile(const std::wstring& path);

// The running executable's full path (GetModuleFileNameW into 260 characters,
// so at most 259 are used on Windows).
std::wstring ExecutablePath();

// Where the change log lives. Windows: the executable's path with ".log"
// appended. POSIX: $XDG_STATE_HOME/quillmark/quillmark.log (default
// ~/.local/state/quillmark/), because the program's folder is usually not
// writable there; the folder is created when missing.
std::wstring ChangeLogLocation();

// ---------------------------------------------------------------- Folders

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
// leaves its last-access time as it was (POSIX: O_NOATIME where the owner or
// root lists it; Windows: the time is put back after the listing). Returns
// false when the folder cannot be
// enumerated (missing, no access, a pattern of 260 characters or more on
// Windows).
bool EnumerateFolder(const std::wstring& folderEntry,
                     const std::function<void(const FoundEntry&)>& visit);

// ---------------------------------------------------------------- Time

// FILETIME: 100-nanosecond intervals since 1601-01-01 00:00:00, UTC or local.
using FileTicks = std::uint64_t;

// SYSTEMTIME: a broken-down time without zone.
struct SystemFields {
  std::uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0;
  std::uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
};

// FileTimeToLocalFileTime / LocalFileTimeToFileTime: shift by the offset in
// force at the moment of the call, whatever the date converted.
bool UtcTicksToLocalTicks(FileTicks utc, FileTicks& local);
bool LocalTicksToUtcTicks(FileTicks local, FileTicks& utc);
// FileTimeToSystemTime / SystemTimeToFileTime (day of week ignored).
bool TicksToSystemFields(FileTicks ticks, SystemFields& fields);
bool SystemFieldsToTicks(const SystemFields& fields, FileTicks& ticks);

// GetTimeZoneInformation's DaylightBias, in minutes (-60 for most zones with
// daylight saving, 0 for zones without).
std::int32_t DaylightBiasMinutes();

// Local calendar fields under the machine's time-zone rules.
struct CalendarFields {
  std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int32_t dayOfWeek = 0;  // 0 = Sunday; ignored by MakeLocalTime
};
// mktime with tm_isdst = -1 (days beyond the month's end roll over). False
// when the library cannot represent the result.
bool MakeLocalTime(const CalendarFields& fields, std::int64_t& seconds);
// localtime. False when the library cannot break the instant down.
bool BreakDownLocalTime(std::int64_t seconds, CalendarFields& fields);

// ---------------------------------------------------------------- Stamps

struct EntryStamps {
  FileTicks creation = 0, lastAccess = 0, lastWrite = 0;  // UTC
};

// What an entry is, as its own directory entry says: a symbolic link (or, on
// Windows, any reparse point: symlink, junction) is a link, never what it
// points to.
enum class EntryKind { Regular, Folder, Link, Other };

// The file-system object an entry names, so that several names of one object
// (hard links) can be told apart from different objects: device and inode on
// POSIX, volume serial number and file index on Windows.
struct EntryIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  EntryKind kind = EntryKind::Other;
};

// Which of the three stamps a write stores; the others are left exactly as
// they are, every fraction of a second included (UTIME_OMIT on POSIX, a null
// FILETIME pointer on Windows).
struct StampSelection {
  bool creation = true;
  bool lastAccess = true;
  bool lastWrite = true;
};

// Reads the three stamps of an existing file or folder (share mode
// FILE_SHARE_READ on Windows). A link is never followed: its own stamps are
// read (FILE_FLAG_OPEN_REPARSE_POINT on Windows, AT_SYMLINK_NOFOLLOW on
// POSIX). False when it cannot be opened or read. POSIX: creation is the
// birth time where the file system reports one (statx, or system.ntfs_crtime
// on ntfs-3g), else the last-write time. `identity`, when given, receives
// what the entry is and which object it names.
bool ReadEntryStamps(const std::wstring& path, EntryStamps& stamps,
                     EntryIdentity* identity = nullptr);
// Writes the selected stamps of an entry (opened for reading and writing,
// share read|write, backup semantics; a link's own stamps, never its
// target's). False when it cannot be opened for writing or the stamps are
// refused. POSIX: the stamps are read back and compared with what was asked
// at the resolution of the entry's file system; where a selected stamp did
// not store as asked (a creation time that cannot be kept, a clamped date, a
// write that did nothing) the result is false.
bool WriteEntryStamps(const std::wstring& path, const EntryStamps& stamps,
                      StampSelection which = {});

// ---------------------------------------------------------------- Files

// Why a TextFile could not be opened.
enum class TextFileProblem {
  None,
  InUse,     // held by another open (Windows: also a read-only file)
  NotAFile,  // a folder, symbolic link, device, FIFO or socket: never opened as a log
  System,    // any other failure
};

// The change log's text file: one byte per character (U+0001..U+00FF; any
// other character is written as '?'), LF written as CR LF; lines read split
// at LF with a CR right before it dropped. Not shared while open: Windows
// opens with share mode 0; POSIX holds flock(LOCK_EX) on it, which RemoveFile
// and other Quillmark processes respect. Only a regular file is ever opened:
// a symbolic link is not followed, and a device or FIFO is refused without
// being waited on.
class TextFile {
 public:
  TextFile();
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  bool OpenForWriting(const std::wstring& path);  // create or truncate
  bool OpenForReading(const std::wstring& path);
  // Opens the file for replacing: created when missing, an existing one kept
  // as it is (readable through ReadAt) until StartOver empties it. The file
  // held is the one the path names, so replacing never removes a file that
  // another open holds.
  bool OpenForReplacing(const std::wstring& path);
  // Empties a file opened for replacing and turns to writing.
  bool StartOver();
  // Why the last open failed, and the operating system's text for it (for
  // NotAFile: what the path names, "a folder" for instance).
  TextFileProblem Problem() const;
  const std::wstring& ProblemText() const;
  bool IsOpen() const;
  // The length of the open file, and a read at an offset that leaves the
  // position of ReadString alone: the bytes read (0 at the end or on error).
  std::int64_t Length() const;
  std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t count);
  bool WriteString(std::wstring_view text);  // buffered
  bool Flush();                              // hands buffered bytes to the OS
  // Next line into `line`; false only when nothing is left.
  bool ReadString(std::wstring& line);
  void Close();

 private:
  struct State;
  State* state_;
};

// Why a file operation failed, as the error report names it.
enum class FileFailure {
  Generic,
  NotFound,
  BadPath,
  TooManyOpenFiles,
  AccessDenied,
  SharingViolation,
  LockViolation,
  DiskFull,
  EndOfFile,
  BadSeek,
  HardIo,
};

// An existing file opened for reading and writing without sharing
// (CreateFileW GENERIC_READ|GENERIC_WRITE, share 0, OPEN_EXISTING). Every
// operation throws qm::FileError (core/errors.h) on failure. Only a regular
// file is opened: a link, a folder, a FIFO or a device is refused without
// being waited on. Reads ask the system not to move the file's last-access
// time (POSIX: O_NOATIME, granted to the owner and root; Windows: the
// handle's "do not update" last-access time, which Wine ignores).
class BinaryFile {
 public:
  BinaryFile();
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  void Open(const std::wstring& path);
  std::size_t Read(void* buffer, std::size_t count);  // bytes read; 0 at end
  void SeekFromCurrent(std::int64_t offset);
  void SeekTo(std::int64_t offset);
  std::int64_t Position() const;
  std::int64_t Length() const;
  void Write(const void* buffer, std::size_t count);  // all bytes or throws
  void Close();

 private:
  struct State;
  State* state_;
};

// A buffered byte stream on an existing file opened for update in binary
// mode with full sharing (_wfopen "r+b" on Windows; fopen "r+b" on POSIX,
// which has no share modes). Reports failures by result, never throws. Like
// BinaryFile it opens only a regular file, never through a link, and its
// reads leave the last-access time alone.
class UpdateStream {
 public:
  UpdateStream();
  ~UpdateStream();
  UpdateStream(const UpdateStream&) = delete;
  UpdateStream& operator=(const UpdateStream&) = delete;

  bool Open(const std::wstring& path);
  // The same open for reading only: nothing can be written through it, and
  // the file needs no write permission.
  bool OpenForReading(const std::wstring& path);
  bool IsOpen() const;
  std::int64_t Length();  // the file's length, -1 on error; the position stays
  int GetByte();          // the next byte, or -1 at end or on error
  std::size_t Read(void* buffer, std::size_t count);
  std::size_t Write(const void* buffer, std::size_t count);
  bool SeekTo(std::int64_t offset);
  bool SeekFromCurrent(std::int64_t offset);
  std::int64_t Tell();
  bool Flush();
  void Close();

 private:
  struct State;
  State* state_;
};

}  // namespace qm::platform
