// Paths: building, classifying and locating entries.
#pragma once

#include <string>
#include <string_view>

namespace qm::platform {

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
// working folder in front of it; an absolute
// path stays as it is. Empty when the absolute form cannot be worked out (the
// working folder cannot be read); `problem` then says why.
std::wstring AbsolutePath(const std::wstring& path);
std::wstring AbsolutePath(const std::wstring& path, std::wstring& problem);

enum class PathKind { Missing, File, Folder };
// What a path names: Missing also for a path that cannot be reached; for
// Missing, `problem` gets the operating system's text for the cause. A link
// is never followed: a link to a folder is a File here (an entry of its own),
// so a walk never starts inside its target.
PathKind QueryPathKind(const std::wstring& path);
PathKind QueryPathKind(const std::wstring& path, std::wstring& problem);

// Why the stamps of an entry cannot be written: the operating system's text
// for the failure to find it or to open it for writing, or empty when it can
// be opened (the stamps were then refused or stored otherwise).
std::wstring DescribeStampWriteFailure(const std::wstring& path);

// Whether the path names anything at all (a file, a folder, a link).
bool FileExists(const std::wstring& path);
// Deletes a file: false when it is open elsewhere and kept from deletion,
// read-only or not deletable. POSIX: also false while another process holds
// the file's change-log lock (see TextFile).
bool RemoveFile(const std::wstring& path);

// The running program's full path (on Windows at most 259 characters, as
// the change log's place beside it has always been worked out).
std::wstring ExecutablePath();

// Where the change log lives. Windows: the executable's path with ".log"
// appended. POSIX: $XDG_STATE_HOME/quillmark/quillmark.log (default
// ~/.local/state/quillmark/), because the program's folder is usually not
// writable there; the folder is created when missing.
std::wstring ChangeLogLocation();

}  // namespace qm::platform
