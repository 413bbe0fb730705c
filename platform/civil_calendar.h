// The proleptic Gregorian calendar in plain arithmetic, the same on every
// system.
#pragma once

#include <cstdint>

namespace qm::platform::civil {

// Days from 1601-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysFrom1601(std::int64_t year, std::int64_t month, std::int64_t day);

// Whether the year has a 29 February.
bool IsLeapYear(int year);

// The number of days of a month (1 to 12) of the year.
int DaysInMonth(int year, int month);

// The civil date of a day count from 1601-01-01.
void DateFromDays(std::int64_t days, int& year, int& month, int& day);

}  // namespace qm::platform::civil
