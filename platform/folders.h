// Listing the entries of a folder.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace qm::platform {

// A folder a listing holds open, so that its entries are reached by their
// names alone: on POSIX its descriptor (any depth works, and the entries
// read and changed are those of the folder listed); on Windows nothing is
// held (the descriptor is -1) and entries are reached by their paths.
class OpenFolder {
 public:
  explicit OpenFolder(int descriptor) noexcept : descriptor_(descriptor) {}
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  int Descriptor() const { return descriptor_; }

 private:
  int descriptor_;
};

// Whether a folder's last-access time is put back after it is listed
// (Windows: the listing itself moves it). A folder's own new stamps must
// then be written before its listing begins, or the putting back would undo
// them.
#ifdef _WIN32
inline constexpr bool kListingRestoresAccessTime = true;
#else
inline constexpr bool kListingRestoresAccessTime = false;
#endif

// Where an entry is reached besides its path: the open folder a listing
// found it in and its name there, spelt as the system stores it. Empty
// (no folder) where it is reached by its path.
struct EntryPlace {
  std::shared_ptr<const OpenFolder> folder;
  std::string name;
};

struct FoundEntry {
  std::wstring name;      // as the file system lists it ("." and ".." included)
  std::wstring fullPath;  // absolute form of the folder, separator, name
  bool isDirectory = false;
  bool isDots = false;  // "." or ".."
  EntryPlace place;     // the listed folder, held open, and the entry's name in it
};

// Reads the entries of a folder a few at a time, so a listing can stop and
// go on later, on any thread, in the order the file system lists them
// (hidden and system entries included, "." and ".." reported as isDots). The
// folder stays open, and on Windows its last-access time is put back, when
// the reader is destroyed.
class FolderReader {
 public:
  // Opens the folder of a folder entry: by its name in the folder a listing
  // holds when `place` has one, else by its path.
  FolderReader(const std::wstring& folderEntry, const EntryPlace& place);
  ~FolderReader();
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;

  // Hands up to `most` entries to `visit`. False once the folder is read to
  // its end, or cannot be read (Failed() then says so).
  bool ReadSome(std::size_t most, const std::function<void(const FoundEntry&)>& visit);
  bool Failed() const { return failed_; }
  // The system's text for a folder that cannot be listed.
  const std::wstring& Problem() const { return problem_; }

 private:
  struct State;
  // The folder cannot be read further, for the reason of the system's error
  // code (errno on POSIX, GetLastError on Windows).
  void Fail(int code);

  std::unique_ptr<State> state_;
  bool failed_ = false;
  std::wstring problem_;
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
// The same for a folder a listing found: `place` is where it was found, and
// the folder is opened by its name there (by its path where `place` holds no
// folder).
bool EnumerateFolder(const std::wstring& folderEntry, const EntryPlace& place,
                     const std::function<void(const FoundEntry&)>& visit,
                     std::wstring* problem = nullptr);

// Whether something is mounted at a path inside the folder (a file or a
// folder bound over an entry of its tree), so that one object may appear
// under two names there. Windows: false (a volume mounted in a folder is a
// reparse point, an entry of its own that a walk never enters).
bool HasMountsInside(const std::wstring& folder);

}  // namespace qm::platform
