// The platform services on Linux.
//
// Where Linux cannot behave as Windows does, the difference is stated beside
// the code that handles it. The main ones: names are bytes, not UTF-16; there
// are no share modes (the change log uses flock instead); most file systems
// cannot store a creation time.
#include "platform/platform.h"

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
#include <mutex>
#include <system_error>
#include <vector>

#include "core/errors.h"

namespace qm::platform {

// ---------------------------------------------------------------- Text

namespace {

// A byte that is not part of valid UTF-8 becomes this code point plus the
// byte, a lone low surrogate that valid UTF-8 can never produce.
constexpr wchar_t kEscapeBase = 0xDC00;

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at bytes[i], with its code point, or 0
// when the bytes there are not a valid sequence (overlong forms, surrogates
// and values beyond U+10FFFF included).
std::size_t DecodeSequence(std::string_view bytes, std::size_t i, char32_t& code) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  std::size_t length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[i + k]);
    if (!IsContinuation(next)) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::wstring TextFromNative(std::string_view bytes) {
  std::wstring text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t code = 0;
    const std::size_t length = DecodeSequence(bytes, i, code);
    if (length == 0) {
      text += static_cast<wchar_t>(kEscapeBase + static_cast<unsigned char>(bytes[i]));
      ++i;
    } else {
      text += static_cast<wchar_t>(code);
      i += length;
    }
  }
  return text;
}

std::string NativeFromText(std::wstring_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const wchar_t c : text) {
    const auto code = static_cast<char32_t>(c);
    if (code >= kEscapeBase + 0x80 && code <= kEscapeBase + 0xFF) {
      bytes += static_cast<char>(code - kEscapeBase);
    } else if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      bytes += '?';  // no byte sequence stands for these
    } else {
      AppendUtf8(bytes, code);
    }
  }
  return bytes;
}

// Linux has no ANSI code page; the date texts these carry are ASCII, and one
// byte per character keeps every other byte as well.
std::wstring TextFromAnsi(std::string_view bytes) {
  std::wstring text;
  text.reserve(bytes.size());
  for (const char b : bytes) text += static_cast<wchar_t>(static_cast<unsigned char>(b));
  return text;
}

std::string AnsiFromText(std::wstring_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const wchar_t c : text) {
    bytes += (c >= 0 && c <= 0xFF) ? static_cast<char>(c) : '?';
  }
  return bytes;
}

// The texts Windows gives for the codes the program raises.
std::wstring DescribeErrorCode(std::uint32_t code) {
  switch (code) {
    case 0x80004005:
      return L"Unspecified error";
    case 0x80070057:
      return L"The parameter is incorrect.";
  }
  wchar_t text[32];
  std::swprintf(text, sizeof text / sizeof text[0], L"Error 0x%08X", static_cast<unsigned>(code));
  return text;
}

// ---------------------------------------------------------------- Paths

const wchar_t kPathSeparator = L'/';

namespace {

constexpr std::wstring_view kFolderEntrySuffix = L"/.";

std::string Native(const std::wstring& path) {
  return NativeFromText(path);
}

bool EndsWith(std::wstring_view text, std::wstring_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Closes a descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The operating system's text for an errno value.
std::wstring ErrorText(int error) {
  char buffer[256];
  return TextFromNative(::strerror_r(error, buffer, sizeof buffer));
}

// Opens without moving the last-access time: reading a folder or a file for
// the program's own purposes (counting, listing, looking for photo dates)
// must not change a stamp the user may have asked to keep. The kernel allows
// O_NOATIME only to the file's owner (and root); anyone else gets EPERM and
// the file is opened without it.
int OpenQuietly(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NOATIME);
  if (fd >= 0 || errno != EPERM) return fd;
  return ::open(path.c_str(), flags);
}

// Opens a regular file for reading and writing. Never through a symbolic
// link (O_NOFOLLOW), never waiting on a FIFO or a device (O_NONBLOCK, and a
// device is not opened at all when its entry already shows it): anything but
// a regular file is refused before a byte is read. -1 with errno set on
// failure.
int OpenRegular(const std::string& path, int access) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return -1;
  if (!S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : S_ISLNK(info.st_mode) ? ELOOP : ENXIO;
    return -1;
  }
  Descriptor fd(OpenQuietly(path, access | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return -1;
  // The entry may have been replaced since it was looked at.
  if (::fstat(fd.get(), &info) != 0) return -1;
  if (!S_ISREG(info.st_mode)) {
    errno = ENXIO;
    return -1;
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
  return fd.release();
}

int OpenRegularForUpdate(const std::string& path) {
  return OpenRegular(path, O_RDWR);
}

}  // namespace

// "dir/." names the folder itself in every POSIX call, and no file can be
// called "." -- unlike Windows' "dir\*", which on Linux could be a real file.
std::wstring FolderEntry(const std::wstring& folder) {
  if (EndsWith(folder, L"/")) return folder + L".";
  return folder + std::wstring(kFolderEntrySuffix);
}

bool IsFolderEntry(std::wstring_view path) {
  return EndsWith(path, kFolderEntrySuffix);
}

// POSIX opens "dir/." as the folder, so no fix-up is needed.
std::wstring OpenablePath(const std::wstring& path) {
  return path;
}

// lstat: a symbolic link, to a folder or not, is an entry of its own.
PathKind QueryPathKind(const std::wstring& path, std::wstring& problem) {
  struct stat info;
  if (::lstat(Native(path).c_str(), &info) != 0) {
    problem = ErrorText(errno);
    return PathKind::Missing;
  }
  return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::File;
}

PathKind QueryPathKind(const std::wstring& path) {
  std::wstring problem;
  return QueryPathKind(path, problem);
}

// Like PathFileExistsW: true for files and folders; a dangling symbolic link
// exists as an entry too.
bool FileExists(const std::wstring& path) {
  struct stat info;
  return ::lstat(Native(path).c_str(), &info) == 0;
}

// DeleteFileW fails while the file is open without delete sharing. Linux
// would unlink an open file, so the change-log lock (see TextFile) is taken
// first: a log that another Quillmark process holds open is not deleted.
// Unlike Windows, a file without write permission is deleted when its folder
// allows it (Linux has no read-only attribute that blocks deletion).
bool RemoveFile(const std::wstring& path) {
  const std::string native = Native(path);
  Descriptor fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  return ::unlink(native.c_str()) == 0;
}

std::wstring ExecutablePath() {
  std::string buffer(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  buffer.resize(static_cast<std::size_t>(length));
  return TextFromNative(buffer);
}

namespace {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) return user->pw_dir;
  return "/tmp";
}

// Makes every missing folder of an absolute path.
void MakeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    ::mkdir(part.c_str(), 0700);
    if (slash == std::string::npos) return;
  }
}

}  // namespace

// Windows keeps the log beside the executable; an installed Linux program's
// folder is not writable by its user, so the log follows the XDG state
// folder convention (a relative $XDG_STATE_HOME is ignored, as that
// convention requires).
std::wstring ChangeLogLocation() {
  std::string base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
    base = state;
  } else {
    base = HomeFolder() + "/.local/state";
  }
  const std::string folder = base + "/quillmark";
  MakeFolders(folder);
  return TextFromNative(folder + "/quillmark.log");
}

// ---------------------------------------------------------------- Folders

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The folder part of a folder entry, as an absolute path ending in "/". A
// relative folder gets the working folder in front; symbolic links are kept
// as they are named.
// The working folder, however deep: the buffer grows while getcwd finds it
// too small. False with errno set when it cannot be read (removed, no access).
bool WorkingFolder(std::string& cwd) {
  for (std::size_t size = 4096; size <= (std::size_t{1} << 24); size *= 2) {
    cwd.assign(size, '\0');
    if (::getcwd(cwd.data(), cwd.size()) != nullptr) {
      cwd.resize(std::strlen(cwd.c_str()));
      // Linux marks a working folder outside the process's root this way.
      if (cwd.empty() || cwd.front() != '/') {
        errno = ENOENT;
        return false;
      }
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

// A relative native path with the working folder put in front of it, not
// normalised; an absolute one as it is. Empty when the working folder
// cannot be read; `error` then holds the errno value.
std::string AbsoluteNative(std::string path, int& error) {
  if (!path.empty() && path.front() == '/') return path;
  std::string cwd;
  if (!WorkingFolder(cwd)) {
    error = errno;
    return {};
  }
  if (cwd.back() != '/') cwd += '/';
  return cwd + path;
}

std::string AbsoluteNative(std::string path) {
  int error = 0;
  return AbsoluteNative(std::move(path), error);
}

std::string AbsoluteFolderOfEntry(const std::wstring& folderEntry) {
  std::string folder = Native(folderEntry);
  if (IsFolderEntry(folderEntry)) folder.pop_back();  // keep the "/"
  folder = AbsoluteNative(std::move(folder));
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// A symbolic link is reported as not a folder, so a walk never follows one
// and a link back up the tree cannot make it endless. (Windows reports a
// junction as a folder; following those is the caller's concern there.)
bool IsRealFolder(const std::string& fullPath, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type != DT_UNKNOWN) return false;
  struct stat info;
  return ::lstat(fullPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::wstring AbsolutePath(const std::wstring& path, std::wstring& problem) {
  int error = 0;
  const std::string absolute = AbsoluteNative(Native(path), error);
  if (absolute.empty()) problem = ErrorText(error);
  return TextFromNative(absolute);
}

std::wstring AbsolutePath(const std::wstring& path) {
  std::wstring problem;
  return AbsolutePath(path, problem);
}

bool EnumerateFolder(const std::wstring& folderEntry,
                     const std::function<void(const FoundEntry&)>& visit) {
  // The folder is opened by its own name with O_NOFOLLOW ("dir/" of
  // "dir/."), so a folder that has become a link since it was listed is
  // refused, never walked into.
  std::string folderPath = Native(folderEntry);
  if (IsFolderEntry(folderEntry)) folderPath.pop_back();
  Descriptor fd(OpenQuietly(
      folderPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return false;
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
  if (!dir) return false;
  fd.release();  // the listing owns it now
  const std::string folder = AbsoluteFolderOfEntry(folderEntry);
  if (folder.empty()) return false;  // never names its entries relative
  while (const dirent* item = ::readdir(dir.get())) {
    const std::string name = item->d_name;
    const std::string fullPath = folder + name;
    FoundEntry found;
    found.name = TextFromNative(name);
    found.fullPath = TextFromNative(fullPath);
    found.isDots = name == "." || name == "..";
    found.isDirectory = found.isDots || IsRealFolder(fullPath, item->d_type);
    visit(found);
  }
  return true;
}

// ---------------------------------------------------------------- Time

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDifference = 11'644'473'600;
// The last tick FileTimeToSystemTime accepts (the sign bit must be clear).
constexpr FileTicks kLastTick = 0x7FFF'FFFF'FFFF'FFFF;

// Local time minus UTC, in seconds, in force at the instant `now`.
std::int64_t OffsetAt(std::time_t now) {
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

std::int32_t DaylightBiasAt(std::time_t now);

// The offset in force now and the daylight bias depend only on the clock's
// second and the zone, but are asked for several times per entry (and the
// bias costs up to 56 breakdowns in a zone without daylight saving), so they
// are worked out once per second of the clock and value of TZ.
struct ZoneAnswers {
  std::time_t second = -1;
  std::string zone;
  bool zoneSet = false;
  std::int64_t offsetNow = 0;
  std::int32_t daylightBias = 0;
};

const ZoneAnswers& CurrentZoneAnswers() {
  thread_local ZoneAnswers answers;
  const std::time_t now = std::time(nullptr);
  const char* zone = std::getenv("TZ");
  const bool sameZone = answers.zoneSet == (zone != nullptr) && (!zone || answers.zone == zone);
  if (now != answers.second || !sameZone) {
    answers.second = now;
    answers.zoneSet = zone != nullptr;
    answers.zone = zone ? zone : "";
    answers.offsetNow = OffsetAt(now);
    answers.daylightBias = DaylightBiasAt(now);
  }
  return answers;
}

std::int64_t OffsetNow() {
  return CurrentZoneAnswers().offsetNow;
}

// Days from 0000-03-01 of the proleptic Gregorian calendar to 1601-01-01.
constexpr std::int64_t kDaysTo1601FromEra0March = 584'694;

// Days from 1601-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysFrom1601(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Count from March so that the leap day ends the year.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t m = month <= 2 ? month + 9 : month - 3;
  const std::int64_t era = y / 400;  // y >= 1600 here, never negative
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfYear = (153 * m + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146'097 + dayOfEra - kDaysTo1601FromEra0March;
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The civil date of a day count from 1601-01-01.
void DateFromDays(std::int64_t days, int& year, int& month, int& day) {
  const std::int64_t shifted = days + kDaysTo1601FromEra0March;
  const std::int64_t era = shifted / 146'097;
  const std::int64_t dayOfEra = shifted - era * 146'097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t m = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m < 10 ? m + 3 : m - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

// FileTimeToLocalFileTime adds the offset in force now to the count, whatever
// date it holds, and wraps like the unsigned count it is.
bool UtcTicksToLocalTicks(FileTicks utc, FileTicks& local) {
  local = utc + static_cast<FileTicks>(OffsetNow() * kTicksPerSecond);
  return true;
}

bool LocalTicksToUtcTicks(FileTicks local, FileTicks& utc) {
  utc = local - static_cast<FileTicks>(OffsetNow() * kTicksPerSecond);
  return true;
}

bool TicksToSystemFields(FileTicks ticks, SystemFields& fields) {
  if (ticks > kLastTick) return false;
  const auto count = static_cast<std::int64_t>(ticks);
  const std::int64_t seconds = count / kTicksPerSecond;
  const std::int64_t days = seconds / 86'400;
  const std::int64_t secondOfDay = seconds % 86'400;
  int year = 0, month = 0, day = 0;
  DateFromDays(days, year, month, day);
  fields.year = static_cast<std::uint16_t>(year);
  fields.month = static_cast<std::uint16_t>(month);
  fields.day = static_cast<std::uint16_t>(day);
  fields.dayOfWeek = static_cast<std::uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
  fields.hour = static_cast<std::uint16_t>(secondOfDay / 3600);
  fields.minute = static_cast<std::uint16_t>(secondOfDay / 60 % 60);
  fields.second = static_cast<std::uint16_t>(secondOfDay % 60);
  fields.milliseconds = static_cast<std::uint16_t>(count % kTicksPerSecond / 10'000);
  return true;
}

// SystemTimeToFileTime refuses any field out of range, years 1601..30827.
bool SystemFieldsToTicks(const SystemFields& fields, FileTicks& ticks) {
  if (fields.year < 1601 || fields.year > 30827 || fields.month < 1 || fields.month > 12 ||
      fields.day < 1 || fields.day > DaysInMonth(fields.year, fields.month) || fields.hour > 23 ||
      fields.minute > 59 || fields.second > 59 || fields.milliseconds > 999) {
    return false;
  }
  const std::int64_t days = DaysFrom1601(fields.year, fields.month, fields.day);
  const std::int64_t seconds =
      days * 86'400 + fields.hour * 3600 + fields.minute * 60 + fields.second;
  ticks = static_cast<FileTicks>(seconds * kTicksPerSecond + fields.milliseconds * 10'000);
  return true;
}

// Windows keeps the zone's daylight bias as a fixed number. Linux zones are
// rules over time, so the bias is taken from this year's rules: the offsets
// in force now, on the first of January and of July, and if those do not
// show both states, at every week of the year. Zones whose daylight time is
// behind their standard time (tzdata's Europe/Dublin) give the same negative
// bias Windows shows for them; zones without daylight saving this year give 0.
std::int32_t DaylightBiasMinutes() {
  return CurrentZoneAnswers().daylightBias;
}

namespace {

std::int32_t DaylightBiasAt(std::time_t now) {
  std::tm today{};
  if (::localtime_r(&now, &today) == nullptr) return 0;
  std::tm yearStart{};
  yearStart.tm_year = today.tm_year;
  yearStart.tm_mday = 1;
  yearStart.tm_hour = 12;
  const std::time_t january = ::timegm(&yearStart);
  constexpr std::time_t kWeek = 7 * 86'400;
  const std::time_t probes[] = {now, january, january + 26 * kWeek};

  long standardOffset = 0, daylightOffset = 0;
  bool sawStandard = false, sawDaylight = false;
  const auto probe = [&](std::time_t instant) {
    std::tm local{};
    if (::localtime_r(&instant, &local) == nullptr) return;
    if (local.tm_isdst > 0) {
      daylightOffset = local.tm_gmtoff, sawDaylight = true;
    } else if (local.tm_isdst == 0) {
      standardOffset = local.tm_gmtoff, sawStandard = true;
    }
  };
  for (const std::time_t instant : probes) probe(instant);
  for (int week = 0; week < 53 && !(sawStandard && sawDaylight); ++week) {
    probe(january + week * kWeek);
  }
  if (!sawStandard || !sawDaylight) return 0;
  const long difference = daylightOffset - standardOffset;
  const long minutes = (difference < 0 ? -difference : difference) / 60;
  return static_cast<std::int32_t>(-minutes);
}

}  // namespace

namespace {

// Without TZ, glibc's mktime checks /etc/localtime for a change on every
// call (a stat per conversion, three per entry read). Naming the same file in
// TZ selects the same rules and lets it skip that check.
void NameTheDefaultZone() {
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
}

}  // namespace

bool MakeLocalTime(const CalendarFields& fields, std::int64_t& seconds) {
  NameTheDefaultZone();
  std::tm local{};
  local.tm_year = fields.year - 1900;
  local.tm_mon = fields.month - 1;
  local.tm_mday = fields.day;
  local.tm_hour = fields.hour;
  local.tm_min = fields.minute;
  local.tm_sec = fields.second;
  local.tm_isdst = -1;
  local.tm_wday = -1;  // mktime sets it on success; -1 is also a valid result
  const std::time_t result = std::mktime(&local);
  if (result == static_cast<std::time_t>(-1) && local.tm_wday == -1) return false;
  seconds = result;
  return true;
}

bool BreakDownLocalTime(std::int64_t seconds, CalendarFields& fields) {
  const std::time_t instant = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (::localtime_r(&instant, &local) == nullptr) return false;
  fields.year = local.tm_year + 1900;
  fields.month = local.tm_mon + 1;
  fields.day = local.tm_mday;
  fields.hour = local.tm_hour;
  fields.minute = local.tm_min;
  fields.second = local.tm_sec;
  fields.dayOfWeek = local.tm_wday;
  return true;
}

// ---------------------------------------------------------------- Stamps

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
struct EntryRef {
  const std::string& path;
  int fd = -1;
};

bool ReadNtfsCreation(const EntryRef& entry, FileTicks& ticks) {
  unsigned char bytes[8];
  const ssize_t got =
      entry.fd >= 0 ? ::fgetxattr(entry.fd, kNtfsCreationAttribute, bytes, sizeof bytes)
                    : ::lgetxattr(entry.path.c_str(), kNtfsCreationAttribute, bytes, sizeof bytes);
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
  constexpr unsigned kMask = STATX_TYPE | STATX_INO | STATX_ATIME | STATX_MTIME | STATX_BTIME;
  struct statx info;
  const int failed = entry.fd >= 0
                         ? ::statx(entry.fd, "", AT_EMPTY_PATH, kMask, &info)
                         : ::statx(AT_FDCWD, entry.path.c_str(), AT_SYMLINK_NOFOLLOW, kMask, &info);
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
  }
  return true;
}

// Windows opens the entry with GENERIC_READ to read its stamps. Linux reads
// them through the path (no descriptor is needed, and a device or FIFO is
// never opened), so the access that open would check is checked instead:
// reading is refused where the open for reading would be. Root may read
// everything, so the check is skipped for it. A link is checked as itself.
bool MayAccessEntry(const std::string& path, int mode) {
  static const bool isRoot = ::geteuid() == 0;
  return isRoot || ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

constexpr int kOpenFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;

// GENERIC_READ | GENERIC_WRITE: a file must be open for reading and writing,
// which fails for a file without write permission, on a read-only mount and
// for an immutable file. Folders cannot be opened for writing on Linux; as
// with backup semantics on Windows they are opened all the same, and the
// stamp write itself decides. O_NOFOLLOW: an entry that has become a link
// since it was looked at is refused, never followed.
int OpenForWritingStamps(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | kOpenFlags);
  if (fd >= 0 || errno != EISDIR) return fd;
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | kOpenFlags);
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
class DeviceResolutions {
 public:
  StampResolution Of(const EntryRef& entry, dev_t device) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& [known, resolution] : known_) {
        if (known == device) return resolution;
      }
    }
    struct statfs info;
    const int failed = entry.fd >= 0 ? ::fstatfs(entry.fd, &info)
                                     : ::statfs(FolderHolding(entry.path).c_str(), &info);
    const StampResolution resolution =
        failed != 0 ? kSecondResolution : ResolutionOfType(info.f_type, device);
    std::lock_guard<std::mutex> lock(mutex_);
    known_.emplace_back(device, resolution);
    return resolution;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<dev_t, StampResolution>> known_;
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
bool SetAccessAndWrite(const std::string& path, const timespec (&times)[2], int& fdOut) {
  if (fdOut >= 0) return ::futimens(fdOut, times) == 0;  // a second try on the same entry
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return false;
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
    fdOut = OpenForWritingStamps(path);
    return fdOut >= 0 && ::futimens(fdOut, times) == 0;
  }
  return MayAccessEntry(path, W_OK) &&
         ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

std::wstring DescribeStampWriteFailure(const std::wstring& path) {
  const std::string native = Native(path);
  struct stat info;
  if (::lstat(native.c_str(), &info) != 0) return ErrorText(errno);
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return {};
  Descriptor fd(OpenForWritingStamps(native));
  if (!fd.valid()) return ErrorText(errno);
  return {};
}

bool ReadEntryStamps(const std::wstring& path, EntryStamps& stamps, EntryIdentity* identity) {
  const std::string native = Native(path);
  dev_t device = 0;
  return MayAccessEntry(native, R_OK) && ReadStampsOf(EntryRef{native}, stamps, device, identity);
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
bool WriteEntryStamps(const std::wstring& path, const EntryStamps& stamps, StampSelection which) {
  const std::string native = Native(path);
  const timespec times[2] = {RequestFor(which.lastAccess, stamps.lastAccess),
                             RequestFor(which.lastWrite, stamps.lastWrite)};
  int opened = -1;
  const bool set = SetAccessAndWrite(native, times, opened);
  Descriptor fd(opened);
  if (!set) return false;
  const EntryRef entry{native, fd.get()};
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
    const bool again = SetAccessAndWrite(native, both, opened);
    Descriptor newlyOpened(opened != fd.get() ? opened : -1);  // the entry changed meanwhile
    if (!again || newlyOpened.valid() || !ReadStampsOf(entry, written, device)) return false;
  }
  if (which.creation && !SameSecond(written.creation, stamps.creation) &&
      !StoreCreation(entry, stamps.creation, device, written)) {
    return false;
  }
  return StoredAsAsked(written, stamps, which, resolution);
}

// ---------------------------------------------------------------- Files

namespace {

// Windows opens the change log with share mode 0, which keeps every other
// open out, this process's included. Linux has no share modes; an exclusive
// flock on the open file does the same for every Quillmark process (and for
// a second open in this one), and RemoveFile takes it before deleting.
// Programs that do not take the lock are not kept out.
constexpr std::size_t kTextBufferSize = 1 << 16;

}  // namespace

struct TextFile::State {
  int fd = -1;
  bool writing = false;
  std::string pending;       // bytes written but not yet handed to the OS
  std::string input;         // bytes read but not yet returned
  std::size_t searched = 0;  // bytes of `input` known to hold no LF
  bool inputEnded = false;
  TextFileProblem problem = TextFileProblem::None;
  std::wstring problemText;

  bool Fail(TextFileProblem kind, std::wstring text) {
    problem = kind;
    problemText = std::move(text);
    return false;
  }
};

TextFile::TextFile() : state_(new State) {}

TextFile::~TextFile() {
  Close();
  delete state_;
}

namespace {

// What a path names when it is not a regular file.
std::wstring KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return L"a folder";
  if (S_ISLNK(mode)) return L"a symbolic link";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return L"a device";
  if (S_ISFIFO(mode)) return L"a FIFO";
  if (S_ISSOCK(mode)) return L"a socket";
  return L"not a regular file";
}

bool WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

namespace {

// Why an open of the log failed.
struct OpenFailure {
  TextFileProblem problem = TextFileProblem::None;
  std::wstring text;
  int Fail(TextFileProblem kind, std::wstring why) {
    problem = kind;
    text = std::move(why);
    return -1;
  }
};

// Only a regular file is opened: the path is looked at first, so that a
// device is never opened at all; O_NOFOLLOW keeps a link made meanwhile from
// being followed, O_NONBLOCK keeps a FIFO made meanwhile from being waited
// on, and the open file is looked at again. The lock is then taken, and the
// path must still name the file held: another process may have removed or
// replaced it in between. Returns the descriptor, or -1.
int OpenLogFile(const std::string& path, int flags, OpenFailure& failure) {
  struct stat named;
  if (::lstat(path.c_str(), &named) == 0) {
    if (!S_ISREG(named.st_mode))
      return failure.Fail(TextFileProblem::NotAFile, KindOf(named.st_mode));
  } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
    return failure.Fail(TextFileProblem::System, ErrorText(errno));
  }
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) {
    if (errno == ELOOP) return failure.Fail(TextFileProblem::NotAFile, L"a symbolic link");
    return failure.Fail(TextFileProblem::System, ErrorText(errno));
  }
  Descriptor owned(fd);
  struct stat held;
  if (::fstat(fd, &held) != 0) return failure.Fail(TextFileProblem::System, ErrorText(errno));
  if (!S_ISREG(held.st_mode)) return failure.Fail(TextFileProblem::NotAFile, KindOf(held.st_mode));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return failure.Fail(TextFileProblem::InUse, ErrorText(errno));
    return failure.Fail(TextFileProblem::System, ErrorText(errno));
  }
  if (::lstat(path.c_str(), &named) != 0 || !SameFile(named, held)) {
    return failure.Fail(TextFileProblem::InUse, L"replaced by another program while being opened");
  }
  const int kept = ::dup(fd);  // `owned` closes the original; the lock stays with the file
  if (kept < 0) return failure.Fail(TextFileProblem::System, ErrorText(errno));
  return kept;
}

}  // namespace

bool TextFile::OpenForWriting(const std::wstring& path) {
  return OpenForReplacing(path) && StartOver();
}

bool TextFile::OpenForReading(const std::wstring& path) {
  Close();
  OpenFailure failure;
  state_->fd = OpenLogFile(Native(path), O_RDONLY, failure);
  state_->problem = failure.problem;
  state_->problemText = failure.text;
  state_->writing = false;
  return state_->fd >= 0;
}

// Truncated only once the lock is held and the file checked (StartOver), so
// a log that another process holds is left intact and never removed.
bool TextFile::OpenForReplacing(const std::wstring& path) {
  Close();
  OpenFailure failure;
  state_->fd = OpenLogFile(Native(path), O_RDWR | O_CREAT, failure);
  state_->problem = failure.problem;
  state_->problemText = failure.text;
  state_->writing = false;
  return state_->fd >= 0;
}

bool TextFile::StartOver() {
  if (state_->fd < 0) return false;
  if (::ftruncate(state_->fd, 0) != 0 || ::lseek(state_->fd, 0, SEEK_SET) != 0) {
    return state_->Fail(TextFileProblem::System, ErrorText(errno));
  }
  state_->input.clear();
  state_->searched = 0;
  state_->inputEnded = false;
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
  struct stat info;
  if (state_->fd < 0 || ::fstat(state_->fd, &info) != 0) return 0;
  return info.st_size;
}

std::size_t TextFile::ReadAt(std::int64_t offset, char* buffer, std::size_t count) {
  if (state_->fd < 0 || offset < 0) return 0;
  std::size_t total = 0;
  while (total < count) {
    const ssize_t got = ::pread(state_->fd, buffer + total, count - total,
                                static_cast<off_t>(offset) + static_cast<off_t>(total));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

bool TextFile::IsOpen() const {
  return state_->fd >= 0;
}

bool TextFile::WriteString(std::wstring_view text) {
  if (state_->fd < 0 || !state_->writing) return false;
  for (const wchar_t c : text) {
    if (c == L'\n') {
      state_->pending += "\r\n";
    } else if (c >= 1 && c <= 0xFF) {
      state_->pending += static_cast<char>(c);
    } else {
      state_->pending += '?';
    }
  }
  return state_->pending.size() < kTextBufferSize || Flush();
}

bool TextFile::Flush() {
  if (state_->fd < 0) return false;
  if (!state_->writing) return true;
  const bool ok = WriteAll(state_->fd, state_->pending.data(), state_->pending.size());
  state_->pending.clear();
  return ok;
}

bool TextFile::ReadString(std::wstring& line) {
  if (state_->fd < 0 || state_->writing) return false;
  // The search goes on where the last one stopped, so a long line costs
  // time in proportion to its length.
  std::size_t end = state_->input.find('\n', state_->searched);
  while (end == std::string::npos && !state_->inputEnded) {
    state_->searched = state_->input.size();
    char chunk[8192];
    const ssize_t count = ::read(state_->fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      state_->inputEnded = true;
    } else {
      state_->input.append(chunk, static_cast<std::size_t>(count));
      end = state_->input.find('\n', state_->searched);
    }
  }
  if (end == std::string::npos && state_->input.empty()) return false;
  const std::size_t taken = end == std::string::npos ? state_->input.size() : end;
  std::size_t length = taken;
  if (end != std::string::npos && length > 0 && state_->input[length - 1] == '\r') --length;
  line = TextFromAnsi(std::string_view(state_->input).substr(0, length));
  state_->input.erase(0, end == std::string::npos ? taken : taken + 1);
  state_->searched = 0;
  return true;
}

void TextFile::Close() {
  if (state_->fd < 0) return;
  Flush();
  ::close(state_->fd);  // releases the lock
  state_->fd = -1;
  state_->writing = false;
  state_->pending.clear();
  state_->input.clear();
  state_->searched = 0;
  state_->inputEnded = false;
}

// ---------------------------------------------------------------- BinaryFile

namespace {

FileFailure FailureFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return FileFailure::NotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return FileFailure::BadPath;
    case EMFILE:
    case ENFILE:
      return FileFailure::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return FileFailure::AccessDenied;
    case ETXTBSY:
    case EBUSY:
      return FileFailure::SharingViolation;
    case ENOSPC:
    case EDQUOT:
      return FileFailure::DiskFull;
    case EINVAL:
    case ESPIPE:
      return FileFailure::BadSeek;
    case EIO:
      return FileFailure::HardIo;
  }
  return FileFailure::Generic;
}

}  // namespace

struct BinaryFile::State {
  int fd = -1;
  std::wstring path;

  [[noreturn]] void Fail(int error) const { throw FileError(FailureFromErrno(error), path, error); }
  void RequireOpen() const {
    if (fd < 0) throw FileError(FileFailure::Generic, path);
  }
  std::int64_t SeekOrThrow(std::int64_t offset, int whence) const {
    RequireOpen();
    const off_t position = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (position < 0) Fail(errno);
    return position;
  }
};

BinaryFile::BinaryFile() : state_(new State) {}

BinaryFile::~BinaryFile() {
  if (state_->fd >= 0) ::close(state_->fd);
  delete state_;
}

// Share mode 0 has no POSIX counterpart: the file is opened for reading and
// writing, and other programs are not kept out.
void BinaryFile::Open(const std::wstring& path) {
  if (state_->fd >= 0) ::close(state_->fd);
  state_->path = path;
  state_->fd = OpenRegularForUpdate(Native(path));
  if (state_->fd < 0) state_->Fail(errno);
}

std::size_t BinaryFile::Read(void* buffer, std::size_t count) {
  state_->RequireOpen();
  auto* bytes = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    const ssize_t got = ::read(state_->fd, bytes + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) state_->Fail(errno);
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

void BinaryFile::SeekFromCurrent(std::int64_t offset) {
  state_->SeekOrThrow(offset, SEEK_CUR);
}

void BinaryFile::SeekTo(std::int64_t offset) {
  state_->SeekOrThrow(offset, SEEK_SET);
}

std::int64_t BinaryFile::Position() const {
  return state_->SeekOrThrow(0, SEEK_CUR);
}

std::int64_t BinaryFile::Length() const {
  state_->RequireOpen();
  struct stat info;
  if (::fstat(state_->fd, &info) != 0) state_->Fail(errno);
  return info.st_size;
}

void BinaryFile::Write(const void* buffer, std::size_t count) {
  state_->RequireOpen();
  if (!WriteAll(state_->fd, static_cast<const char*>(buffer), count)) state_->Fail(errno);
}

void BinaryFile::Close() {
  if (state_->fd < 0) return;
  const int fd = state_->fd;
  state_->fd = -1;
  if (::close(fd) != 0 && errno != EINTR) state_->Fail(errno);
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
  const int fd = OpenRegularForUpdate(Native(path));
  if (fd < 0) return false;
  state_->file = ::fdopen(fd, "r+b");
  if (state_->file == nullptr) ::close(fd);
  return state_->file != nullptr;
}

bool UpdateStream::OpenForReading(const std::wstring& path) {
  Close();
  const int fd = OpenRegular(Native(path), O_RDONLY);
  if (fd < 0) return false;
  state_->file = ::fdopen(fd, "rb");
  if (state_->file == nullptr) ::close(fd);
  return state_->file != nullptr;
}

bool UpdateStream::IsOpen() const {
  return state_->file != nullptr;
}

std::int64_t UpdateStream::Length() {
  if (!state_->file) return -1;
  const off_t here = ::ftello(state_->file);
  if (here < 0 || ::fseeko(state_->file, 0, SEEK_END) != 0) return -1;
  const off_t end = ::ftello(state_->file);
  if (::fseeko(state_->file, here, SEEK_SET) != 0) return -1;
  return end;
}

int UpdateStream::GetByte() {
  if (!state_->file) return -1;
  const int c = std::fgetc(state_->file);
  return c == EOF ? -1 : c;
}

std::size_t UpdateStream::Read(void* buffer, std::size_t count) {
  return state_->file ? std::fread(buffer, 1, count, state_->file) : 0;
}

std::size_t UpdateStream::Write(const void* buffer, std::size_t count) {
  return state_->file ? std::fwrite(buffer, 1, count, state_->file) : 0;
}

bool UpdateStream::SeekTo(std::int64_t offset) {
  return state_->file && ::fseeko(state_->file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool UpdateStream::SeekFromCurrent(std::int64_t offset) {
  return state_->file && ::fseeko(state_->file, static_cast<off_t>(offset), SEEK_CUR) == 0;
}

std::int64_t UpdateStream::Tell() {
  return state_->file ? ::ftello(state_->file) : -1;
}

bool UpdateStream::Flush() {
  return state_->file && std::fflush(state_->file) == 0;
}

void UpdateStream::Close() {
  if (!state_->file) return;
  std::fclose(state_->file);
  state_->file = nullptr;
}

}  // namespace qm::platform
