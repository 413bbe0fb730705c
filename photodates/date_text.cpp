/*
 * Parses date texts into a clock plus the form they were written in, changes the clock and writes
 * the text back at the same length. A shift goes from the parsed clock to seconds since year 1,
 * adds the offset and converts back; a fix skips that arithmetic and cuts the given clock to the
 * text's precision. Both end in WithClock, the only place that reports Changed, after checking the
 * clock's validity, the precision and the length. The functions keep no state between calls.
 */
#include "photodates/date_text.h"

#include <cstdio>

namespace qm::photo {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int32_t kLastYear = 9999;
constexpr std::size_t kExifLength = 19;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The number of `count` digits at `pos`, or nothing.
std::optional<std::int32_t> Digits(std::string_view text, std::size_t pos, std::size_t count) {
  // Testing `pos` first keeps the subtraction from wrapping. The parsers rely on this as their
  // length check: a text that ends too early yields nothing.
  if (pos > text.size() || text.size() - pos < count) return std::nullopt;
  std::int32_t value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool IsLeapYear(std::int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, as it indexes the table; IsValidClock tests it before calling here.
std::int32_t DaysInMonth(std::int32_t year, std::int32_t month) {
  static constexpr std::int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidClock(const ClockTime& c) {
  // Second 60 is refused, so a text with a leap second does not count as a date.
  return c.year >= 1 && c.year <= kLastYear && c.month >= 1 && c.month <= 12 && c.day >= 1 &&
         c.day <= DaysInMonth(c.year, c.month) && c.hour >= 0 && c.hour <= 23 && c.minute >= 0 &&
         c.minute <= 59 && c.second >= 0 && c.second <= 59;
}

// Days from 0001-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int32_t year, std::int32_t month, std::int32_t day) {
  // Years are counted from March, which puts the leap day at the end. January and February
  // therefore belong to the year before: 0001-01-01 has y = 0 and shifted = 10.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = y / 400;  // years are positive here
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t shifted = month > 2 ? month - 3 : month + 9;
  // `(153 * shifted + 2) / 5` is the number of days before the month: 0 for March, 31 for April,
  // 61 for May.
  const std::int64_t dayOfYear = (153 * shifted + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 400 years have 146097 days. For 0001-01-01 dayOfEra is 306, so taking off 306 gives 0.
  return era * 146097 + dayOfEra - 306;  // 0001-01-01 is day 0
}

// The inverse of DaysFromCivil, for `days` of 0 or more; it leaves the time of day at midnight.
ClockTime CivilFromDays(std::int64_t days) {
  const std::int64_t z = days + 306;
  const std::int64_t era = z / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  // Takes out the leap days before dividing by 365. On the last day of an era, 146096 - 100 + 4 -
  // 1 = 145999 gives year 399; without the last term it would be 400.
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Undoes the month formula: day 30 gives 0 (March 31) and day 31 gives 1 (April 1).
  const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
  ClockTime clock;
  clock.day = static_cast<std::int32_t>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  clock.month = static_cast<std::int32_t>(shifted < 10 ? shifted + 3 : shifted - 9);
  clock.year = static_cast<std::int32_t>(yearOfEra + era * 400 + (clock.month <= 2 ? 1 : 0));
  return clock;
}

// "Z", "±hh:mm" or "±hhmm" (as Apple's creation date writes it) with hh
// 00-23 and mm 00-59, or nothing at all.
bool IsZoneSuffix(std::string_view zone) {
  if (zone.empty() || zone == "Z") return true;
  const bool extended = zone.size() == 6 && zone[3] == ':';
  // The length is settled before any character is indexed. Minutes start at 4 in "+05:30" and at 3
  // in "+0530".
  if ((!extended && zone.size() != 5) || (zone[0] != '+' && zone[0] != '-')) return false;
  const auto hours = Digits(zone, 1, 2);
  const auto minutes = Digits(zone, extended ? 4 : 3, 2);
  return hours && minutes && *hours <= 23 && *minutes <= 59;
}

// Reads the time part of an XMP date after its 'T': "hh:mm", then ":ss",
// then ".s+", then the zone.
bool ReadXmpTime(std::string_view text, DateText& date) {
  const auto hour = Digits(text, 0, 2);
  const auto minute = Digits(text, 3, 2);
  // A false return may leave `date` partly filled, so the caller must drop it, as ParseXmpDate
  // does.
  if (!hour || !minute || text.size() < 5 || text[2] != ':') return false;
  date.clock.hour = *hour;
  date.clock.minute = *minute;
  date.precision = DatePrecision::Minute;
  std::size_t pos = 5;
  if (pos < text.size() && text[pos] == ':') {
    const auto second = Digits(text, pos + 1, 2);
    if (!second) return false;
    date.clock.second = *second;
    date.precision = DatePrecision::Second;
    pos += 3;
    if (pos < text.size() && text[pos] == '.') {
      std::size_t end = pos + 1;
      while (end < text.size() && IsDigit(text[end])) ++end;
      if (end == pos + 1) return false;
      // Kept as text, so that leading and trailing zeros survive: ".050" stays three digits.
      date.fraction = std::string(text.substr(pos + 1, end - pos - 1));
      pos = end;
    }
  }
  // All that remains must be a zone, so stray characters after the time make the whole text fail.
  const std::string_view zone = text.substr(pos);
  if (!IsZoneSuffix(zone)) return false;
  date.zone = std::string(zone);
  return true;
}

// Whether the clock has nothing finer than the precision holds.
bool FitsPrecision(const ClockTime& c, DatePrecision precision) {
  // A date-only text moved by 86400 seconds still fits; moved by 3600 it would need an hour and
  // does not.
  switch (precision) {
    case DatePrecision::Year:
      return c.month == 1 && c.day == 1 && c.hour == 0 && c.minute == 0 && c.second == 0;
    case DatePrecision::Month:
      return c.day == 1 && c.hour == 0 && c.minute == 0 && c.second == 0;
    case DatePrecision::Day:
      return c.hour == 0 && c.minute == 0 && c.second == 0;
    case DatePrecision::Minute:
      return c.second == 0;
    case DatePrecision::Second:
      return true;
  }
  return false;
}

// The clock with the fields finer than the precision at their smallest.
ClockTime Truncated(ClockTime c, DatePrecision precision) {
  // Enters at the text's precision and falls through to the finer fields: at Year, 2021-05-06
  // 07:08:09 becomes 2021-01-01 00:00:00. Hour and minute are reset together, as no precision lies
  // between Day and Minute.
  switch (precision) {
    case DatePrecision::Year:
      c.month = 1;
      [[fallthrough]];
    case DatePrecision::Month:
      c.day = 1;
      [[fallthrough]];
    case DatePrecision::Day:
      c.hour = 0;
      c.minute = 0;
      [[fallthrough]];
    case DatePrecision::Minute:
      c.second = 0;
      [[fallthrough]];
    case DatePrecision::Second:
      break;
  }
  return c;
}

// The date with its clock replaced, when the text can hold the new clock at
// its length.
Rewrite WithClock(DateEncoding encoding, std::string_view old, DateText date,
                  const ClockTime& clock) {
  // The text "2021" moved by 365 days becomes "2022", but "2020" lands on 2020-12-31, because that
  // is a leap year, and is refused.
  if (!IsValidClock(clock) || !FitsPrecision(clock, date.precision)) {
    return {RewriteOutcome::Refused, {}};
  }
  date.clock = clock;
  std::string text = FormatDateText(encoding, date);
  // The new text overwrites the old one in place, so a different length cannot be accepted.
  if (text.size() != old.size()) return {RewriteOutcome::Refused, {}};
  return {RewriteOutcome::Changed, std::move(text)};
}

}  // namespace

std::optional<DateText> ParseExifDate(std::string_view text) {
  // The length test comes first because the fixed positions are indexed without further checks.
  if (text.size() != kExifLength || text[4] != ':' || text[7] != ':' || text[10] != ' ' ||
      text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  DateText date;
  date.clock = ClockTime{*year, *month, *day, *hour, *minute, *second};
  // "0000:00:00 00:00:00" has the right shape but fails here, as year and month start at 1.
  if (!IsValidClock(date.clock)) return std::nullopt;
  return date;
}

std::optional<DateText> ParseXmpDate(std::string_view text) {
  DateText date;
  const auto year = Digits(text, 0, 4);
  if (!year) return std::nullopt;
  date.clock.year = *year;
  date.precision = DatePrecision::Year;
  if (text.size() > 4) {
    // Lengths 5 and 6 fail here because Digits needs both month digits: "2021-5" is no date. The
    // day below works the same way for lengths 8 and 9.
    const auto month = Digits(text, 5, 2);
    if (text[4] != '-' || !month) return std::nullopt;
    date.clock.month = *month;
    date.precision = DatePrecision::Month;
  }
  if (text.size() > 7) {
    const auto day = Digits(text, 8, 2);
    if (text[7] != '-' || !day) return std::nullopt;
    date.clock.day = *day;
    date.precision = DatePrecision::Day;
  }
  if (text.size() > 10) {
    if (text[10] != 'T' || !ReadXmpTime(text.substr(11), date)) return std::nullopt;
  }
  if (text.size() != 4 && text.size() != 7 && text.size() < 10) return std::nullopt;
  // Ranges are checked once all the fields are in, since the last day depends on year and month:
  // "2021-02-30" gets this far and fails.
  if (!IsValidClock(date.clock)) return std::nullopt;
  return date;
}

std::optional<DateText> ParseDateText(DateEncoding encoding, std::string_view text) {
  switch (encoding) {
    case DateEncoding::ExifText:
      return ParseExifDate(text);
    case DateEncoding::XmpText:
    case DateEncoding::AppleText:
      return ParseXmpDate(text);
    // Binary times yield nothing here, so ShiftDateText answers LeftAlone for them.
    case DateEncoding::MacSeconds32:
    case DateEncoding::MacSeconds64:
      return std::nullopt;
  }
  return std::nullopt;
}

std::string FormatDateText(DateEncoding encoding, const DateText& date) {
  const ClockTime& c = date.clock;
  char text[64];
  // The EXIF form is always written in full; precision, fraction and zone are ignored.
  if (encoding == DateEncoding::ExifText) {
    std::snprintf(text, sizeof text, "%.4d:%.2d:%.2d %.2d:%.2d:%.2d", c.year, c.month, c.day,
                  c.hour, c.minute, c.second);
    return text;
  }
  // The zone is written only after a time, matching the parser, which reads one only there.
  switch (date.precision) {
    case DatePrecision::Year:
      std::snprintf(text, sizeof text, "%.4d", c.year);
      return text;
    case DatePrecision::Month:
      std::snprintf(text, sizeof text, "%.4d-%.2d", c.year, c.month);
      return text;
    case DatePrecision::Day:
      std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d", c.year, c.month, c.day);
      return text;
    case DatePrecision::Minute:
      std::snprintf(text, sizeof text, "%.4d-%.2d-%.2dT%.2d:%.2d", c.year, c.month, c.day, c.hour,
                    c.minute);
      return text + date.zone;
    case DatePrecision::Second:
      break;
  }
  std::snprintf(text, sizeof text, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  std::string out = text;
  // The fraction is stored without its dot, so the dot is put back here.
  if (!date.fraction.empty()) out += "." + date.fraction;
  return out + date.zone;
}

// Needs a valid clock. The day count is 64-bit, which the product requires: year 9999 gives over
// 300 billion seconds.
std::int64_t ClockSeconds(const ClockTime& c) {
  return DaysFromCivil(c.year, c.month, c.day) * kSecondsPerDay + c.hour * 3600 + c.minute * 60 +
         c.second;
}

std::optional<ClockTime> ClockFromSeconds(std::int64_t seconds) {
  constexpr std::int64_t kEnd = 3652059 * kSecondsPerDay;  // 10000-01-01
  // Negative values must go first: division rounds toward zero, so -1 would otherwise land on day
  // 0.
  if (seconds < 0 || seconds >= kEnd) return std::nullopt;
  ClockTime clock = CivilFromDays(seconds / kSecondsPerDay);
  // For example, 90061 seconds are day 1 and 3661 seconds, which is 0001-01-02 01:01:01.
  const std::int64_t inDay = seconds % kSecondsPerDay;
  clock.hour = static_cast<std::int32_t>(inDay / 3600);
  clock.minute = static_cast<std::int32_t>(inDay / 60 % 60);
  clock.second = static_cast<std::int32_t>(inDay % 60);
  return clock;
}

Rewrite ShiftDateText(DateEncoding encoding, std::string_view old, std::int64_t seconds) {
  const std::optional<DateText> date = ParseDateText(encoding, old);
  if (!date) return {RewriteOutcome::LeftAlone, {}};
  const std::int64_t start = ClockSeconds(date->clock);
  // Beyond ten thousand years either way no clock can hold the result.
  constexpr std::int64_t kLimit = std::int64_t{400000} * kSecondsPerDay;
  if (seconds > kLimit || seconds < -kLimit) return {RewriteOutcome::Refused, {}};
  // Only the written clock moves, without regard to the zone. A result before year 1 or after 9999
  // is refused: 0001:01:01 00:00:00 cannot move back by a second.
  const std::optional<ClockTime> moved = ClockFromSeconds(start + seconds);
  if (!moved) return {RewriteOutcome::Refused, {}};
  return WithClock(encoding, old, *date, *moved);
}

Rewrite FixDateText(DateEncoding encoding, std::string_view old, const ClockTime& fixed) {
  std::optional<DateText> date = ParseDateText(encoding, old);
  if (!date) {
    if (old.size() != kExifLength) return {RewriteOutcome::Refused, {}};
    // The default precision is Second, so both the EXIF and the XMP form come out at 19
    // characters.
    date = DateText{};  // the full form, seconds and no zone
  }
  // The fixed clock has no part below a second, so "123" becomes "000" and the length stays.
  date->fraction.assign(date->fraction.size(), '0');
  // Without the cut, a date-only text would be refused whenever `fixed` has a time other than
  // midnight.
  return WithClock(encoding, old, *date, Truncated(fixed, date->precision));
}

}  // namespace qm::photo
