// Reading and writing the stamps of an entry on POSIX.
#include "platform/stamps.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <ctime>
#include <memory>
#include <optional>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/posix/support_posix.h"

namespace qm::platform {

using namespace posix;

namespace {

// ntfs-3g keeps an NTFS creation time here, as a little-endian FILETIME.
constexpr const char* kNtfsCreationAttribute = "system.ntfs_crtime";

// A stamp before 1601 cannot be a FILETIME; it becomes tick 0, which reads
// as a year before 1900 like any other such stamp.
FileTicks TicksFromTimestamp(std::int64_t seconds, std::uint32_t nanoseconds) {
  if (seconds < -kEpochDifference) return 0;
  const std::int64_t sinceEpoch = seconds + kEpochDifference;
  if (sinceEpoch > static_cast<std::int64_t>(kLastTick / kTicksPerSecond) - 1) return kLastTick;
  return static_cast<FileTicks>(sinceEpoch * kTicksPerSecond + nanoseconds / 100);
}

timespec TimestampFromTicks(FileTicks ticks) {
  timespec stamp{};
  stamp.tv_sec =
      static_cast<time_t>(static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDifference);
  stamp.tv_nsec = static_cast<long>(ticks % kTicksPerSecond * 100);
  return stamp;
}

// An entry reached through its path, or through a descriptor open on it
// (fd >= 0), which spares the kernel another walk of the path.
// An entry as the *at calls reach it: by its name in the folder a listing
// holds open, or from its path (part by part when it is long).
class EntryAt {
 public:
  EntryAt(const std::wstring& path, const EntryPlace* place) : path_(path) {
    if (place && place->folder) {
      dir_ = place->folder->Descriptor();
      name_ = place->name.c_str();
      return;
    }
    native_ = Native(path);
    reached_.emplace(native_);
    dir_ = reached_->dir();
    name_ = reached_->name();
  }
  EntryAt(const EntryAt&) = delete;
  EntryAt& operator=(const EntryAt&) = delete;
  int dir() const { return dir_; }
  const char* name() const { return name_; }
  // The entry's path as the system spells it, for the calls that take one.
  const std::string& Path() const {
    if (native_.empty()) native_ = Native(path_);
    return native_;
  }
  // The folder's descriptor when the entry was reached by name in it.
  int HeldFolder() const { return reached_ ? -1 : dir_; }

 private:
  const std::wstring& path_;
  mutable std::string native_;
  std::optional<ReachedPath> reached_;
  int dir_ = AT_FDCWD;
  const char* name_ = "";
};

struct EntryRef {
  const EntryAt& at;
  int fd = -1;
};

bool ReadNtfsCreation(const EntryRef& entry, FileTicks& ticks) {
  unsigned char bytes[8];
  const ssize_t got =
      entry.fd >= 0
          ? ::fgetxattr(entry.fd, kNtfsCreationAttribute, bytes, sizeof bytes)
          : ::lgetxattr(entry.at.Path().c_str(), kNtfsCreationAttribute, bytes, sizeof bytes);
  // (A path past PATH_MAX fails here; the creation time then reads as the
  // last-write time, as on a file system without one.)
  if (got != sizeof bytes) return false;
  ticks = 0;
  for (int i = 7; i >= 0; --i) ticks = (ticks << 8) | bytes[i];
  return true;
}

// False with errno set when the attribute cannot be written.
bool WriteNtfsCreation(int fd, FileTicks ticks) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(ticks >> (8 * i));
  return ::fsetxattr(fd, kNtfsCreationAttribute, bytes, sizeof bytes, 0) == 0;
}

// The file systems (by device) seen to refuse the creation attribute, so that
// a run over ext4 does not try it again for every entry.
class DevicesWithoutCreationAttribute {
 public:
  bool Contains(dev_t device) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(devices_.begin(), devices_.end(), device) != devices_.end();
  }
  void Add(dev_t device) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!std::count(devices_.begin(), devices_.end(), device)) devices_.push_back(device);
  }

 private:
  std::mutex mutex_;
  std::vector<dev_t> devices_;
};

DevicesWithoutCreationAttribute& NoCreationAttribute() {
  static DevicesWithoutCreationAttribute devices;
  return devices;
}

EntryKind KindFromMode(unsigned mode) {
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

// The three stamps of an entry, and its device. The creation time is the
// birth time where statx reports one, else ntfs-3g's attribute, else the
// last-write time: Windows always has a creation time, and that is the
// closest stand-in. A symbolic link is never followed: its own stamps are
// read.
bool ReadStampsOf(const EntryRef& entry, EntryStamps& stamps, dev_t& device,
                  EntryIdentity* identity = nullptr) {
  constexpr unsigned kMask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_INO |
                             STATX_ATIME | STATX_MTIME | STATX_BTIME;
  struct statx info;
  int failed = 0;
  if (entry.fd >= 0) {
    failed = ::statx(entry.fd, "", AT_EMPTY_PATH, kMask, &info);
  } else {
    failed = ::statx(entry.at.dir(), entry.at.name(), AT_SYMLINK_NOFOLLOW, kMask, &info);
  }
  if (failed != 0) return false;
  device = makedev(info.stx_dev_major, info.stx_dev_minor);
  stamps.lastAccess = TicksFromTimestamp(info.stx_atime.tv_sec, info.stx_atime.tv_nsec);
  stamps.lastWrite = TicksFromTimestamp(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
  if (info.stx_mask & STATX_BTIME) {
    stamps.creation = TicksFromTimestamp(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
  } else if (NoCreationAttribute().Contains(device) || !ReadNtfsCreation(entry, stamps.creation)) {
    stamps.creation = stamps.lastWrite;
  }
  if (identity) {
    identity->volume = device;
    identity->index = info.stx_ino;
    identity->kind = KindFromMode(info.stx_mode);
    constexpr std::uint64_t kRefusing = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    constexpr unsigned kNeeded = STATX_TYPE | STATX_MODE | STATX_UID;
    identity->writeFactsKnown =
        (info.stx_mask & kNeeded) == kNeeded && (info.stx_attributes_mask & kRefusing) == kRefusing;
    identity->links = (info.stx_mask & STATX_NLINK) ? info.stx_nlink : 0;
    identity->mode = info.stx_mode;
    identity->owner = info.stx_uid;
    identity->immutableOrAppendOnly = (info.stx_attributes & kRefusing) != 0;
    identity->hasBirthTime = (info.stx_mask & STATX_BTIME) != 0;
  }
  return true;
}

// Windows opens the entry with GENERIC_READ to read its stamps. Linux reads
// them through the path (no descriptor is needed, and a device or FIFO is
// never opened), so the access that open would check is checked instead:
// reading is refused where the open for reading would be. Root may read
// everything, so the check is skipped for it. A link is checked as itself.
bool MayAccessEntry(const EntryAt& at, int mode) {
  static const bool isRoot = ::geteuid() == 0;
  if (isRoot) return true;
  return ::faccessat(at.dir(), at.name(), mode, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

constexpr int kOpenFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;

// GENERIC_READ | GENERIC_WRITE: a file must be open for reading and writing,
// which fails for a file without write permission, on a read-only mount and
// for an immutable file. Folders cannot be opened for writing on Linux; as
// with backup semantics on Windows they are opened all the same, and the
// stamp write itself decides. O_NOFOLLOW: an entry that has become a link
// since it was looked at is refused, never followed.
int OpenForWritingStamps(const EntryAt& at) {
  const int fd = ::openat(at.dir(), at.name(), O_RDWR | kOpenFlags);
  if (fd >= 0 || errno != EISDIR) return fd;
  return ::openat(at.dir(), at.name(), O_RDONLY | O_DIRECTORY | kOpenFlags);
}

// How finely a file system keeps each stamp, in ticks: a stamp read back
// within this of what was asked was stored as asked. 1 is exact.
struct StampResolution {
  FileTicks lastWrite = 1;
  FileTicks lastAccess = 1;
};

constexpr FileTicks kSecond = kTicksPerSecond;
constexpr FileTicks kDay = 86'400 * kTicksPerSecond;

// FAT (memory cards) keeps the last-write time in steps of two seconds and
// the last-access time as a date only; Windows takes such a write as done.
constexpr StampResolution kFatResolution{2 * kSecond, kDay};
// ext4, xfs, btrfs, tmpfs keep nanoseconds and NTFS 100 ns; the program asks
// for whole seconds, so what they read back must be exactly that.
constexpr StampResolution kExactResolution{1, 1};
// A file system not known here: exact to the second.
constexpr StampResolution kSecondResolution{kSecond, kSecond};

// The file-system type of a FUSE mount ("fuse.fusefat", "fuseblk", ...),
// from the mount table line of the device.
std::string FuseTypeOf(dev_t device) {
  std::ifstream table("/proc/self/mountinfo");
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, numbers;
    fields >> id >> parent >> numbers;
    if (numbers != wanted) continue;
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) return {};
    std::istringstream rest(line.substr(dash + 3));
    std::string type;
    rest >> type;
    return type;
  }
  return {};
}

StampResolution ResolutionOfFuse(dev_t device) {
  std::string type = FuseTypeOf(device);
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (type.find("ntfs") != std::string::npos) return kExactResolution;
  if (type.find("fat") != std::string::npos) return kFatResolution;
  return kSecondResolution;
}

StampResolution ResolutionOfType(long type, dev_t device) {
  switch (static_cast<unsigned long>(type)) {
    case 0x4d44:      // vfat, msdos
    case 0x2011BAB0:  // exfat
      return kFatResolution;
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x5346544e:  // ntfs
    case 0x7366746e:  // ntfs3
      return kExactResolution;
    case 0x65735546:  // FUSE: ntfs-3g, fusefat, ...
      return ResolutionOfFuse(device);
  }
  return kSecondResolution;
}

// The folder holding an entry: statfs follows links, so a link's own file
// system is the one of the folder it is listed in.
std::string FolderHolding(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// statfs once per device; the answer is kept for the life of the process.
// A file system's type (statfs's f_type, 0 when unknown) and resolution.
struct DeviceFacts {
  long type = 0;
  StampResolution resolution = kSecondResolution;
};

class DeviceResolutions {
 public:
  StampResolution Of(const EntryRef& entry, dev_t device) {
    return FactsOf(entry, device).resolution;
  }
  DeviceFacts FactsOf(const EntryRef& entry, dev_t device) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& [known, facts] : known_) {
        if (known == device) return facts;
      }
    }
    struct statfs info;
    int failed = 0;
    if (entry.fd >= 0) {
      failed = ::fstatfs(entry.fd, &info);
    } else if (entry.at.HeldFolder() >= 0) {
      failed = ::fstatfs(entry.at.HeldFolder(), &info);
    } else {
      const std::string folder = FolderHolding(entry.at.Path());
      const ReachedPath at(folder);
      const Descriptor held(::openat(at.dir(), at.name(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      failed = held.valid() ? ::fstatfs(held.get(), &info) : -1;
    }
    DeviceFacts facts;
    if (failed == 0)
      facts = {static_cast<long>(info.f_type), ResolutionOfType(info.f_type, device)};
    std::lock_guard<std::mutex> lock(mutex_);
    known_.emplace_back(device, facts);
    return facts;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<dev_t, DeviceFacts>> known_;
};

DeviceResolutions& Resolutions() {
  static DeviceResolutions resolutions;
  return resolutions;
}

// Whole seconds: the creation time is stored to the second or not at all.
bool SameSecond(FileTicks a, FileTicks b) {
  return a / kTicksPerSecond == b / kTicksPerSecond;
}

// Within the resolution: exact (1) compares ticks, a second compares whole
// seconds, coarser steps allow a difference below the step.
bool Within(FileTicks stored, FileTicks asked, FileTicks resolution) {
  if (resolution <= 1) return stored == asked;
  if (resolution == kSecond) return SameSecond(stored, asked);
  return (stored > asked ? stored - asked : asked - stored) < resolution;
}

// The selected stamps read back as asked, at the file system's resolution:
// a write that did nothing, or a date the file system clamped (ext4 keeps
// 2446-05-10 22:38:56 as :55), is never taken as done.
bool StoredAsAsked(const EntryStamps& stored, const EntryStamps& asked, StampSelection which,
                   StampResolution resolution) {
  return (!which.lastAccess ||
          Within(stored.lastAccess, asked.lastAccess, resolution.lastAccess)) &&
         (!which.lastWrite || Within(stored.lastWrite, asked.lastWrite, resolution.lastWrite));
}

// Writes the creation time through ntfs-3g's attribute where the device may
// take it, and reads the stamps back. False when it cannot be stored there.
bool StoreCreation(const EntryRef& entry, FileTicks creation, dev_t device, EntryStamps& written) {
  if (entry.fd < 0 || NoCreationAttribute().Contains(device)) return false;
  if (!WriteNtfsCreation(entry.fd, creation)) {
    if (errno == ENOTSUP || errno == EOPNOTSUPP) NoCreationAttribute().Add(device);
    return false;
  }
  return ReadStampsOf(entry, written, device);
}

timespec RequestFor(bool selected, FileTicks ticks) {
  if (selected) return TimestampFromTicks(ticks);
  timespec omit{};
  omit.tv_nsec = UTIME_OMIT;
  return omit;
}

// Sets the last-access and last-write times asked for. A regular file or a
// folder is opened (which checks write access as Windows does) and set
// through its descriptor; a link, FIFO or device is never opened (that would
// follow the link or wait on the FIFO) and is set by its own name, as
// `touch -h` does.
bool SetAccessAndWrite(const EntryAt& at, const timespec (&times)[2], int& fdOut) {
  if (fdOut >= 0) return ::futimens(fdOut, times) == 0;  // a second try on the same entry
  struct stat info;
  if (::fstatat(at.dir(), at.name(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
    fdOut = OpenForWritingStamps(at);
    return fdOut >= 0 && ::futimens(fdOut, times) == 0;
  }
  if (!MayAccessEntry(at, W_OK)) return false;
  return ::utimensat(at.dir(), at.name(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether opening the entry for reading and writing (which Windows does to
// write stamps) would be refused, decided from what its read said: the
// immutable and append-only flags refuse everyone, the owner's bits decide
// for the owner, root passes, and anyone else asks the kernel. A folder is
// opened for reading only.
bool WriteOpenRefused(const EntryAt& at, const EntryIdentity& known) {
  if (known.immutableOrAppendOnly) {
    errno = EPERM;
    return true;
  }
  static const uid_t user = ::geteuid();
  if (user == 0) return false;
  const bool folder = known.kind == EntryKind::Folder;
  if (known.owner == user) {
    const bool allowed = folder ? (known.mode & S_IRUSR) != 0
                                : (known.mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR);
    if (!allowed) errno = EACCES;
    return !allowed;
  }
  const int mode = folder ? R_OK : R_OK | W_OK;
  return ::faccessat(at.dir(), at.name(), mode, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0;
}

// The write of the two stamps with the read's facts in hand: no lstat, and
// no open except for an executable (a running program refuses the open with
// ETXTBSY, which the facts cannot tell) or an entry whose facts are unknown.
bool SetAccessAndWriteKnown(const EntryAt& at, const EntryIdentity& known,
                            const timespec (&times)[2], int& fdOut) {
  const bool openable = known.kind == EntryKind::Regular || known.kind == EntryKind::Folder;
  const bool executable =
      known.kind == EntryKind::Regular && (known.mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  if (!known.writeFactsKnown || executable) return SetAccessAndWrite(at, times, fdOut);
  if (openable) {
    if (WriteOpenRefused(at, known)) return false;
  } else if (!MayAccessEntry(at, W_OK)) {
    return false;
  }
  return ::utimensat(at.dir(), at.name(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Seconds of a stamp asked for, and the range a file system stores exactly.
std::int64_t SecondsOf(FileTicks ticks) {
  return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDifference;
}

constexpr std::int64_t kFirst32 = -(std::int64_t{1} << 31);
constexpr std::int64_t kLast32 = (std::int64_t{1} << 31) - 1;
// ext4's extra epoch bits: 34-bit seconds from 1901 on, to 2446-05-10 22:38:55.
constexpr std::int64_t kLastExt4Extra = (std::int64_t{1} << 34) + kFirst32 - 1;

// True where a stamp write that the kernel took is known to read back as
// asked, so the read-back can be skipped: tmpfs and btrfs keep nanoseconds
// over 64-bit seconds, ext4 keeps them over 34 bits where the inode is large
// enough for a birth time (else 32 bits), xfs over 32 bits here. A creation
// time asked for is always read back (most of these cannot store one).
bool StoresExactly(long type, const EntryIdentity& known, const EntryStamps& stamps,
                   StampSelection which) {
  if (which.creation || !known.writeFactsKnown) return false;
  std::int64_t first = kFirst32, last = kLast32;
  switch (static_cast<unsigned long>(type)) {
    case 0x01021994:  // tmpfs
    case 0x9123683E:  // btrfs
      return true;
    case 0xEF53:  // ext2, ext3, ext4
      if (known.hasBirthTime) last = kLastExt4Extra;
      break;
    case 0x58465342:  // xfs
      break;
    default:
      return false;
  }
  const auto inRange = [&](bool selected, FileTicks ticks) {
    if (!selected) return true;
    const std::int64_t seconds = SecondsOf(ticks);
    return first <= seconds && seconds <= last;
  };
  return inRange(which.lastAccess, stamps.lastAccess) && inRange(which.lastWrite, stamps.lastWrite);
}

}  // namespace

std::wstring DescribeStampWriteFailure(const std::wstring& path) {
  const EntryAt at(path, nullptr);
  struct stat info;
  if (::fstatat(at.dir(), at.name(), &info, AT_SYMLINK_NOFOLLOW) != 0) return ErrorText(errno);
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return {};
  Descriptor fd(OpenForWritingStamps(at));
  if (!fd.valid()) return ErrorText(errno);
  return {};
}

bool ReadEntryStamps(const std::wstring& path, EntryStamps& stamps, EntryIdentity* identity,
                     const EntryPlace* place) {
  const EntryAt at(path, place);
  dev_t device = 0;
  return MayAccessEntry(at, R_OK) && ReadStampsOf(EntryRef{at}, stamps, device, identity);
}

// Windows writes the stamps in one call. Linux writes the last-access and
// last-write times with futimens or utimensat (UTIME_OMIT for those not
// selected); a creation time can be written only where the file system
// offers a way (ntfs-3g's attribute), and is written only when it differs
// from the stored one. The stamps are then read back, and the result is true
// only when the selected ones read as asked (at the file system's
// resolution): a creation time that could not be stored (ext4's fixed birth
// time, or the last-write time standing in for a missing one) and a stamp
// the file system silently clamped are never reported as written.
bool WriteEntryStamps(const std::wstring& path, const EntryStamps& stamps, StampSelection which,
                      const EntryIdentity* known, const EntryPlace* place) {
  const EntryAt at(path, place);
  const timespec times[2] = {RequestFor(which.lastAccess, stamps.lastAccess),
                             RequestFor(which.lastWrite, stamps.lastWrite)};
  int opened = -1;
  const bool set = known ? SetAccessAndWriteKnown(at, *known, times, opened)
                         : SetAccessAndWrite(at, times, opened);
  Descriptor fd(opened);
  if (!set) return false;
  const EntryRef entry{at, fd.get()};
  if (known) {
    const dev_t device = static_cast<dev_t>(known->volume);
    if (StoresExactly(Resolutions().FactsOf(entry, device).type, *known, stamps, which)) {
      return true;
    }
  }
  EntryStamps written;
  dev_t device = 0;
  if (!ReadStampsOf(entry, written, device)) return false;
  const StampResolution resolution = Resolutions().Of(entry, device);
  // Some file systems (fusefat) ignore a write that leaves one of the two
  // stamps out. Then both are written, the one not asked for as it stands.
  if (!StoredAsAsked(written, stamps, which, resolution) && which.lastAccess != which.lastWrite) {
    const timespec both[2] = {
        TimestampFromTicks(which.lastAccess ? stamps.lastAccess : written.lastAccess),
        TimestampFromTicks(which.lastWrite ? stamps.lastWrite : written.lastWrite)};
    opened = fd.get();
    const bool again = SetAccessAndWrite(at, both, opened);
    Descriptor newlyOpened(opened != fd.get() ? opened : -1);  // the entry changed meanwhile
    if (!again || newlyOpened.valid() || !ReadStampsOf(entry, written, device)) return false;
  }
  if (which.creation && !SameSecond(written.creation, stamps.creation) &&
      !StoreCreation(entry, stamps.creation, device, written)) {
    return false;
  }
  return StoredAsAsked(written, stamps, which, resolution);
}

}  // namespace qm::platform
