// Time conversions on POSIX, under the machine's time-zone rules.
#include "platform/civil_calendar.h"
#include "platform/local_time.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>

namespace qm::platform {

using namespace civil;

namespace {

// Without TZ, glibc's mktime checks /etc/localtime for a change on every
// call (a stat per conversion, three per entry read). Naming the same file in
// TZ selects the same rules and lets it skip that check.
void NameTheDefaultZone() {
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
}

// Changing the environment while another thread reads it is unsafe, so the
// default zone is named once before main, while the process has one thread;
// threads converting later find TZ set. (Should a single-threaded caller
// remove TZ afterwards, the next conversion names it again.)
const bool kDefaultZoneNamed = [] {
  NameTheDefaultZone();
  return true;
}();

// The zone the conversions follow is the one TZ names. Looking TZ up scans
// the whole environment, so each thread remembers where its entry stood and
// what it said: while the environment's array, the entry's place, the entry
// itself and its text are all unchanged, so is the zone. Any change (setenv,
// putenv, unsetenv, a new environment) moves one of them; the entry is then
// looked up again and, when its text differs, the library is told (tzset, as
// every mktime does) and the answers worked out under the old zone are
// dropped: the generation counts the zones a thread has seen.
// The text is kept in the watch itself, so that a thread's watch needs no
// construction (a longer entry is not watched: every call then counts as a
// new zone).
constexpr std::size_t kWatchedLength = 256;

struct ZoneWatch {
  char** environment = nullptr;
  std::size_t index = 0;
  const char* entry = nullptr;
  char text[kWatchedLength] = {};
  std::size_t length = 0;  // of the text, without its NUL
  bool seen = false;
  std::uint64_t generation = 0;
};

bool ZoneUnchanged(const ZoneWatch& watch) {
  char** const environment = environ;
  return watch.seen && environment == watch.environment && environment != nullptr &&
         environment[watch.index] == watch.entry &&
         std::memcmp(watch.entry, watch.text, watch.length + 1) == 0;
}

// The place of the TZ entry in the environment, or false.
bool FindZoneEntry(std::size_t& index) {
  char** const environment = environ;
  if (environment == nullptr) return false;
  for (std::size_t i = 0; environment[i] != nullptr; ++i) {
    if (std::strncmp(environment[i], "TZ=", 3) == 0) {
      index = i;
      return true;
    }
  }
  return false;
}

std::uint64_t ZoneGeneration() {
  thread_local ZoneWatch watch;
  if (ZoneUnchanged(watch)) return watch.generation;
  NameTheDefaultZone();
  std::size_t index = 0;
  const bool found = FindZoneEntry(index);
  const char* entry = found ? environ[index] : "";
  const std::size_t length = std::strlen(entry);
  if (!found || length >= kWatchedLength) {
    // Nothing to watch: every call counts as a new zone.
    watch.seen = false;
    ::tzset();
    return ++watch.generation;
  }
  const bool sameText = watch.seen && std::strcmp(watch.text, entry) == 0;
  watch.environment = environ;
  watch.index = index;
  watch.entry = entry;
  watch.seen = true;
  if (sameText) return watch.generation;
  std::memcpy(watch.text, entry, length + 1);
  watch.length = length;
  ::tzset();
  return ++watch.generation;
}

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
// are worked out once per second of the clock and zone.
struct ZoneAnswers {
  std::time_t second = -1;
  std::uint64_t generation = 0;
  std::int64_t offsetNow = 0;
  std::int32_t daylightBias = 0;
  bool biasKnown = false;  // worked out when first asked for in the second
};

ZoneAnswers& CurrentZoneAnswers() {
  thread_local ZoneAnswers answers;
  const std::uint64_t generation = ZoneGeneration();
  const std::time_t now = std::time(nullptr);
  if (now != answers.second || generation != answers.generation) {
    answers.second = now;
    answers.generation = generation;
    answers.offsetNow = OffsetAt(now);
    answers.biasKnown = false;
  }
  return answers;
}

std::int64_t OffsetNow() {
  return CurrentZoneAnswers().offsetNow;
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

namespace {

// The date of a day count, of the last few days asked for on this thread
// (each entry's stamps mostly fall on the same days).
void DateOfDay(std::int64_t days, int& year, int& month, int& day) {
  struct DayDate {
    std::int64_t days = -1;
    int year = 0, month = 0, day = 0;
  };
  thread_local std::array<DayDate, 4> dates;
  DayDate& date = dates[static_cast<std::size_t>(days) % dates.size()];
  if (date.days != days) {
    DateFromDays(days, date.year, date.month, date.day);
    date.days = days;
  }
  year = date.year, month = date.month, day = date.day;
}

}  // namespace

bool TicksToSystemFields(FileTicks ticks, SystemFields& fields) {
  if (ticks > kLastTick) return false;
  const auto count = static_cast<std::int64_t>(ticks);
  const std::int64_t seconds = count / kTicksPerSecond;
  const std::int64_t days = seconds / 86'400;
  const std::int64_t secondOfDay = seconds % 86'400;
  int year = 0, month = 0, day = 0;
  DateOfDay(days, year, month, day);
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
  ZoneAnswers& answers = CurrentZoneAnswers();
  if (!answers.biasKnown) {
    answers.daylightBias = DaylightBiasAt(answers.second);
    answers.biasKnown = true;
  }
  return answers.daylightBias;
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

// The local-time conversions are asked three to seven times per entry, for
// stamps that mostly lie close together. Each thread keeps, per hour, the
// offset that its local times differ from UTC by, wherever the zone's rules
// leave it unchanged, and answers those hours by arithmetic; every other
// instant goes to the library as before. An offset here is the local
// calendar's seconds minus the instant's, leap seconds of a "right/" zone
// included, so a leap second is a change of offset like any other.
//
// The rules assumed of every zone: its offset never changes twice within
// kStep (six hours), and any two of its offsets differ by at most
// kWidestChange (26 hours). (tzdata from 1970 on: changes at least four days
// apart, its widest span 24 hours.) A zone's offset sampled equal at two
// instants at most kStep apart has then not changed in between.
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kStep = 6 * kHour;
constexpr std::int64_t kWidestChange = 26 * kHour;
// The instants answered by arithmetic: the calendar arithmetic covers
// 1601 on, and no year past 9999 is asked for.
constexpr std::int64_t kFirstCachedSecond = -11'000'000'000;  // 1621
constexpr std::int64_t kLastCachedSecond = 250'000'000'000;   // 9892

constexpr std::int64_t kDaysTo1970 = 134'774;  // from 1601-01-01

std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return quotient * divisor > value ? quotient - 1 : quotient;
}

// Seconds since 1970 of calendar fields read as UTC; days beyond the
// month's end roll over.
std::int64_t CalendarSeconds(std::int64_t year, std::int64_t month, std::int64_t day,
                             std::int64_t hour, std::int64_t minute, std::int64_t second) {
  const std::int64_t days = DaysFrom1601(year, month, 1) + day - 1 - kDaysTo1970;
  return days * 86'400 + hour * 3600 + minute * 60 + second;
}

// The library's local fields of an instant and their offset.
bool SystemLocalTime(std::int64_t seconds, std::tm& local) {
  const std::time_t instant = static_cast<std::time_t>(seconds);
  return ::localtime_r(&instant, &local) != nullptr;
}

bool SystemOffsetAt(std::int64_t seconds, std::int64_t& offset) {
  std::tm local{};
  if (!SystemLocalTime(seconds, local)) return false;
  offset = CalendarSeconds(local.tm_year + 1900LL, local.tm_mon + 1LL, local.tm_mday, local.tm_hour,
                           local.tm_min, local.tm_sec) -
           seconds;
  return true;
}

// The offset over a span of instants, when sampling at most kStep apart
// finds it the same throughout.
bool SteadyOffset(std::int64_t first, std::int64_t last, std::int64_t& offset) {
  if (!SystemOffsetAt(first, offset)) return false;
  for (std::int64_t at = first;;) {
    at = last - at > kStep ? at + kStep : last;
    std::int64_t next = 0;
    if (!SystemOffsetAt(at, next) || next != offset) return false;
    if (at == last) return true;
  }
}

// One hour's answer: whether it is steady, and its offset.
struct HourAnswer {
  std::int64_t hour = std::numeric_limits<std::int64_t>::min();
  std::uint64_t generation = 0;
  std::int64_t offset = 0;
  bool steady = false;
};

constexpr std::size_t kHoursKept = 64;  // per thread and direction
using HourAnswers = std::array<HourAnswer, kHoursKept>;

HourAnswer& SlotOf(HourAnswers& answers, std::int64_t hour) {
  return answers[static_cast<std::size_t>(hour) % kHoursKept];
}

// The offset of the UTC hour holding `seconds`, when the same at its start
// and at the next hour's (a leap second at its very end counts too).
bool OffsetOfUtcHour(std::int64_t seconds, std::uint64_t generation, std::int64_t& offset) {
  thread_local HourAnswers answers;
  const std::int64_t hour = FloorDivide(seconds, kHour);
  HourAnswer& slot = SlotOf(answers, hour);
  if (slot.hour != hour || slot.generation != generation) {
    slot.hour = hour;
    slot.generation = generation;
    slot.steady = SteadyOffset(hour * kHour, (hour + 1) * kHour, slot.offset);
  }
  offset = slot.offset;
  return slot.steady;
}

// The offset that maps every local time of the local hour holding `local`
// to its one instant: the offset O is the same over every instant within
// kWidestChange of the hour's instants (local minus O). Each local time of
// the hour then has that instant, and no other: another would differ from
// it by the difference of two offsets, so would lie within kWidestChange,
// where the offset is O. No change of the zone makes a time of the hour
// twice (a change back) or skips one (a change forward).
bool OffsetOfLocalHour(std::int64_t local, std::uint64_t generation, std::int64_t& offset) {
  thread_local HourAnswers answers;
  const std::int64_t hour = FloorDivide(local, kHour);
  HourAnswer& slot = SlotOf(answers, hour);
  if (slot.hour != hour || slot.generation != generation) {
    slot.hour = hour;
    slot.generation = generation;
    const std::int64_t start = hour * kHour;
    std::int64_t guess = 0;
    slot.steady = SystemOffsetAt(start, guess) && SystemOffsetAt(start - guess, slot.offset) &&
                  SteadyOffset(start - slot.offset - kWidestChange,
                               start + kHour - slot.offset + kWidestChange, guess) &&
                  guess == slot.offset;
  }
  offset = slot.offset;
  return slot.steady;
}

void FieldsFromSystem(const std::tm& local, CalendarFields& fields) {
  fields.year = local.tm_year + 1900;
  fields.month = local.tm_mon + 1;
  fields.day = local.tm_mday;
  fields.hour = local.tm_hour;
  fields.minute = local.tm_min;
  fields.second = local.tm_sec;
  fields.dayOfWeek = local.tm_wday;
}

void FieldsFromCalendarSeconds(std::int64_t seconds, CalendarFields& fields) {
  const std::int64_t days = FloorDivide(seconds, 86'400);
  const std::int64_t secondOfDay = seconds - days * 86'400;
  DateOfDay(days + kDaysTo1970, fields.year, fields.month, fields.day);
  fields.hour = static_cast<int>(secondOfDay / 3600);
  fields.minute = static_cast<int>(secondOfDay / 60 % 60);
  fields.second = static_cast<int>(secondOfDay % 60);
  fields.dayOfWeek = static_cast<int>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
}

std::tm SystemFieldsOf(const CalendarFields& fields) {
  std::tm local{};
  local.tm_year = fields.year - 1900;
  local.tm_mon = fields.month - 1;
  local.tm_mday = fields.day;
  local.tm_hour = fields.hour;
  local.tm_min = fields.minute;
  local.tm_sec = fields.second;
  local.tm_isdst = -1;
  return local;
}

// glibc's mktime starts its search from the offset of its previous answer,
// which the whole process shares, and that start decides which instant a
// local time made twice by a change back names (and where a skipped one
// lands). So that the answer depends on the time alone, whichever thread
// converted what before, the library is first given the same clock time
// three days earlier at noon (a time with one instant), under a lock: a
// time made twice then names the instant with the offset in force before
// the change, a skipped time the instant after it.
std::mutex& LibraryConversion() {
  static std::mutex mutex;
  return mutex;
}

bool SystemMakeLocalTime(const CalendarFields& fields, std::int64_t& seconds) {
  std::tm local = SystemFieldsOf(fields);
  std::tm before = local;
  before.tm_mday -= 3;
  before.tm_hour = 12;
  before.tm_min = before.tm_sec = 0;
  local.tm_wday = -1;  // mktime sets it on success; -1 is also a valid result
  std::time_t result = 0;
  {
    const std::lock_guard<std::mutex> lock(LibraryConversion());
    std::mktime(&before);
    result = std::mktime(&local);
  }
  if (result == static_cast<std::time_t>(-1) && local.tm_wday == -1) return false;
  seconds = result;
  return true;
}

bool IsOrdinaryTime(const CalendarFields& fields) {
  return fields.year >= 1621 && fields.year <= 9891 && fields.month >= 1 && fields.month <= 12 &&
         fields.day >= 1 && fields.day <= 31 && fields.hour >= 0 && fields.hour <= 23 &&
         fields.minute >= 0 && fields.minute <= 59 && fields.second >= 0 && fields.second <= 59;
}

}  // namespace

namespace {

// The last answer given by arithmetic in each direction: the same instant
// or fields are often asked for several times in a row.
struct LastBreakDown {
  std::int64_t seconds = std::numeric_limits<std::int64_t>::min();
  std::uint64_t generation = 0;
  CalendarFields fields;
};

struct LastMade {
  CalendarFields fields;
  std::uint64_t generation = 0;
  std::int64_t seconds = 0;
};

bool SameFields(const CalendarFields& a, const CalendarFields& b) {
  return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day &&
         a.month == b.month && a.year == b.year;
}

}  // namespace

namespace {

// A local time within a day of a change of offset, from the offsets a day
// and a bit before and after it: the instant it names with one of them, and
// for a time made twice by a change back the instant with the offset before
// the change, so that the answer depends on the time alone, never on what
// was converted before or on which thread. False for a time skipped by a
// change forward, and where instants count leap seconds ("right/" zones):
// the library places those.
bool MakeNearChange(std::int64_t local, std::int64_t& seconds) {
  const std::int64_t before = OffsetAt(local - 90'000);
  const std::int64_t after = OffsetAt(local + 90'000);
  if (before - after < 60 && after - before < 60) return false;  // a leap second's
  // Whether the instant the offset gives breaks down to the time itself.
  const auto names = [local](std::int64_t offset) {
    const std::time_t instant = local - offset;
    std::tm broken{};
    return ::localtime_r(&instant, &broken) != nullptr &&
           CalendarSeconds(broken.tm_year + 1900LL, broken.tm_mon + 1LL, broken.tm_mday,
                           broken.tm_hour, broken.tm_min, broken.tm_sec) == local;
  };
  if (names(before)) {
    seconds = local - before;
  } else if (names(after)) {
    seconds = local - after;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool MakeLocalTime(const CalendarFields& fields, std::int64_t& seconds) {
  thread_local LastMade last;
  const std::uint64_t generation = ZoneGeneration();
  if (generation == last.generation && SameFields(fields, last.fields)) {
    seconds = last.seconds;
    return true;
  }
  if (IsOrdinaryTime(fields)) {
    const std::int64_t local = CalendarSeconds(fields.year, fields.month, fields.day, fields.hour,
                                               fields.minute, fields.second);
    std::int64_t offset = 0;
    const bool made = OffsetOfLocalHour(local, generation, offset)
                          ? (seconds = local - offset, true)
                          : MakeNearChange(local, seconds);
    if (made) {
      last.fields = fields;
      last.generation = generation;
      last.seconds = seconds;
      return true;
    }
  }
  return SystemMakeLocalTime(fields, seconds);
}

bool BreakDownLocalTime(std::int64_t seconds, CalendarFields& fields) {
  thread_local LastBreakDown last;
  const std::uint64_t generation = ZoneGeneration();
  if (seconds == last.seconds && generation == last.generation) {
    fields = last.fields;
    return true;
  }
  std::int64_t offset = 0;
  if (seconds >= kFirstCachedSecond && seconds <= kLastCachedSecond &&
      OffsetOfUtcHour(seconds, generation, offset)) {
    FieldsFromCalendarSeconds(seconds + offset, fields);
    last.seconds = seconds;
    last.generation = generation;
    last.fields = fields;
    return true;
  }
  std::tm local{};
  if (!SystemLocalTime(seconds, local)) return false;
  FieldsFromSystem(local, fields);
  return true;
}

}  // namespace qm::platform
