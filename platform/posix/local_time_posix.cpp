// Time conversions on POSIX, under the machine's time-zone rules.
#include "platform/civil_calendar.h"
#include "platform/local_time.h"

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

#include "platform/posix/support_posix.h"

namespace qm::platform {

using namespace posix;
using namespace civil;

namespace {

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

}  // namespace qm::platform
