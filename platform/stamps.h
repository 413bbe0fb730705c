// The three stamps of an entry: reading them, writing some of them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/folders.h"
#include "platform/local_time.h"

namespace qm::platform {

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
  std::uint32_t links = 0;  // the names the object has (0: not known)
  // What the read also learnt, so that a write right after it can decide
  // from these what opening the entry for writing would (POSIX: mode, owner,
  // the immutable and append-only flags, whether the file system keeps a
  // birth time for it). Unset on Windows and where the read did not say.
  bool writeFactsKnown = false;
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  bool immutableOrAppendOnly = false;
  bool hasBirthTime = false;
};

// Which of the three stamps a write stores; the others are left exactly as
// they are, every fraction of a second included.
struct StampSelection {
  bool creation = true;
  bool lastAccess = true;
  bool lastWrite = true;
};

// Reads the three stamps of an existing file or folder, while other programs
// may read it. A link is never followed: its own stamps are read. False when
// it cannot be opened or read. POSIX: creation is the birth time where the
// file system reports one (also the creation time an NTFS volume keeps),
// else the last-write time. `identity`, when given, receives
// what the entry is and which object it names.
// `place`, when it holds a folder, is where a listing found the entry: it
// is then reached by its name there (POSIX), never through its path.
bool ReadEntryStamps(const std::wstring& path, EntryStamps& stamps,
                     EntryIdentity* identity = nullptr, const EntryPlace* place = nullptr);
// Writes the selected stamps of an entry, file or folder, while other
// programs may read and write it (a link's own stamps, never its target's). False when it cannot be
// opened for writing or the stamps are refused. POSIX: the stamps are read back and compared with
// what was asked at the resolution of the entry's file system; where a selected stamp did not store
// as asked (a creation time that cannot be kept, a clamped date, a write that did nothing) the
// result is false.
// `known`, when given, is what ReadEntryStamps said of the entry just before:
// POSIX then decides the refusal of the write-open from it without opening
// the entry (an executable is still opened, so a running program is still
// refused), and skips the read-back where the file system is known to store
// the asked value exactly (tmpfs, btrfs; ext4 up to 2446-05-10 for an inode
// with a birth time, else up to 2038; xfs up to 2038) and no creation time
// is asked for.
bool WriteEntryStamps(const std::wstring& path, const EntryStamps& stamps,
                      StampSelection which = {}, const EntryIdentity* known = nullptr,
                      const EntryPlace* place = nullptr);

}  // namespace qm::platform
