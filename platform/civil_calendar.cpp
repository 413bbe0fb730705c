/*
 * Converts between dates and day counts through 400-year eras of 146,097 days, with years that
 * begin on 1 March. DaysFrom1601 and DateFromDays are inverses sharing one epoch shift, so they
 * must change together.
 */
#include "platform/civil_calendar.h"

namespace qm::platform::civil {

namespace {

// Days from 0000-03-01 of the proleptic Gregorian calendar to 1601-01-01.
constexpr std::int64_t kDaysTo1601FromEra0March = 584'694;

}  // namespace

std::int64_t DaysFrom1601(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Count from March so that the leap day ends the year.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t m = month <= 2 ? month + 9 : month - 3;
  const std::int64_t era = y / 400;  // y >= 1600 here, never negative
  const std::int64_t yearOfEra = y - era * 400;
  // The division gives the days before month m, counted from March: 0, 31 and 61 for m = 0, 1 and
  // 2.
  const std::int64_t dayOfYear = (153 * m + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // For 1601-01-01, era is 4 and dayOfEra 306: 584,388 + 306 - 584,694 = 0.
  return era * 146'097 + dayOfEra - kDaysTo1601FromEra0March;
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month indexes the table unchecked, so it must be 1 to 12.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

void DateFromDays(std::int64_t days, int& year, int& month, int& day) {
  const std::int64_t shifted = days + kDaysTo1601FromEra0March;
  const std::int64_t era = shifted / 146'097;
  const std::int64_t dayOfEra = shifted - era * 146'097;
  // The last term keeps the era's final day in year 399: (146,096 - 100 + 4 - 1) / 365 = 399,
  // where 146,000 would give 400.
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t m = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m < 10 ? m + 3 : m - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace qm::platform::civil
