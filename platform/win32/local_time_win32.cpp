// Time conversions on Windows.
#include "platform/win32/support_win32.h"

#include "platform/local_time.h"

namespace qm::platform {

using namespace win32;

// Converts between 64-bit file ticks, calendar fields and run-time seconds; a conversion that
// fails returns false and leaves its output as it was. The tick functions go through FILETIME and
// SYSTEMTIME, while the last two use the C run-time and call FollowSystemTimeZone first. The two
// groups can differ by an hour for the same moment: FileTimeToLocalFileTime and its inverse apply
// the offset in force now, the run-time the one that fits the date.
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

// The month must be 1..12, since month - 1 indexes the table. February has 29 days in 2000
// (divisible by 400) but 28 in 1900.
unsigned DaysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The fields SystemTimeToFileTime accepts on Windows: years 1601..30827 and
// a real calendar date and time. (Wine's takes some that Windows refuses,
// such as 29 February 2013 or the year 30828, so they are checked here.)
bool IsValidSystemTime(const SystemFields& fields) {
  // The month is tested before DaysInMonth uses it as an index, so month 0 or 13 stops the chain
  // here.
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
  // SystemTimeToFileTime ignores the weekday, so a wrong dayOfWeek neither fails nor shifts the
  // result.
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

// The zone's extra summer bias, typically -60, whether or not summer time is in force now.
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
  // The run-time's failure value, also given for moments before 1970 UTC.
  if (result == -1) return false;
  seconds = result;
  return true;
}

bool BreakDownLocalTime(std::int64_t seconds, CalendarFields& fields) {
  FollowSystemTimeZone();
  const __time64_t instant = seconds;
  std::tm broken = {};
  // Seconds below zero are refused by the run-time and end here.
  if (_localtime64_s(&broken, &instant) != 0) return false;
  fields = FieldsFromTm(broken);
  return true;
}

}  // namespace qm::platform
