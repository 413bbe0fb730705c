/*
 * Checks the conversion between local calendar fields and a time value in seconds since 1970 UTC,
 * in both directions. Fields to time fails in two stages: a field outside its own range gives
 * DateRangeError, and valid fields whose instant lies outside zero to kLastTimeValue give
 * DateNotRepresentable. Time to fields reports the same limits with an empty optional. The results
 * depend on the process's time zone, so a test pins the zone before it converts.
 */
#include "core/time_value.h"

#include <gtest/gtest.h>

#include <climits>

#include "core/errors.h"
#include "tests/support/test_support.h"
#include "platform/local_time.h"

namespace qm {
namespace {

struct Fields {
  std::int32_t year, month, day, hour, minute, second;
};

TimeValue FromFields(const Fields& f) {
  return LocalTimeFromFields(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

// The last two cases break both rules at once: {1969, 13, ...} has a bad month as well as a year
// before 1970. DateRangeError there proves that the fields are checked before the instant is
// worked out.
TEST(LocalTimeFromFieldsTest, RejectsFieldsOutOfRangeFirst) {
  QM_PIN_TIME_ZONE("UTC");
  const Fields cases[] = {
      {1899, 12, 31, 23, 59, 59}, {INT_MIN, 1, 1, 0, 0, 0}, {2013, 0, 1, 0, 0, 0},
      {2013, 13, 1, 0, 0, 0},     {2013, 10, 0, 0, 0, 0},   {2013, 10, 32, 0, 0, 0},
      {2013, 10, 5, -1, 0, 0},    {2013, 10, 5, 24, 0, 0},  {2013, 10, 5, 0, -1, 0},
      {2013, 10, 5, 0, 60, 0},    {2013, 10, 5, 0, 0, -1},  {2013, 10, 5, 0, 0, 60},
      {1969, 13, 1, 0, 0, 0},     {3002, 1, 1, 24, 0, 0},
  };
  for (const Fields& f : cases) {
    EXPECT_THROW(FromFields(f), DateRangeError) << f.year << "/" << f.month << "/" << f.day << " "
                                                << f.hour << ":" << f.minute << ":" << f.second;
  }
}

// The limits apply to the UTC instant, not to the local year. Berlin's 1970-01-01 00:59:59 is
// 23:59:59 UTC the day before, which is -1, and New York's 3001-01-01 03:00 is 08:00 UTC, one
// second past the last value.
TEST(LocalTimeFromFieldsTest, RejectsInstantsOutsideTheAcceptedRange) {
  struct Case {
    const char* zone;
    Fields fields;
  };
  const Case cases[] = {
      {"UTC", {1900, 1, 1, 0, 0, 0}},
      {"UTC", {1969, 12, 31, 23, 59, 59}},
      {"UTC", {3001, 1, 1, 8, 0, 0}},
      {"UTC", {3002, 1, 1, 0, 0, 0}},
      {"UTC", {INT_MAX, 1, 1, 0, 0, 0}},
      {"Europe/Berlin", {1970, 1, 1, 0, 59, 59}},
      {"America/New_York", {1969, 12, 31, 18, 59, 59}},
      {"America/New_York", {3001, 1, 1, 3, 0, 0}},
  };
  for (const Case& c : cases) {
    QM_PIN_TIME_ZONE_OR_NEXT(c.zone);
    EXPECT_THROW(FromFields(c.fields), DateNotRepresentable) << c.zone << " " << c.fields.year;
  }
}

// The day is checked against 1 to 31 whatever the month, so 30 February passes and becomes 2
// March. The offset is the one in force on the date itself: noon in Berlin is 11:00 UTC in January
// and 10:00 UTC in July.
TEST(LocalTimeFromFieldsTest, ConvertsLocalTimeOfTheDate) {
  struct Case {
    const char* zone;
    Fields fields;
    TimeValue expected;
  };
  const Case cases[] = {
      {"UTC", {1970, 1, 1, 0, 0, 0}, 0},
      {"UTC", {3001, 1, 1, 7, 59, 59}, kLastTimeValue},
      {"UTC", {2013, 10, 5, 0, 0, 0}, 1380931200},
      {"UTC", {2013, 2, 30, 0, 0, 0}, 1362182400},  // rolls over to 2 March
      {"Europe/Berlin", {1970, 1, 1, 1, 0, 0}, 0},
      {"Europe/Berlin", {2013, 1, 1, 12, 0, 0}, 1357038000},  // winter: UTC+1
      {"Europe/Berlin", {2013, 7, 1, 12, 0, 0}, 1372672800},  // summer: UTC+2
      {"Europe/Berlin", {3001, 1, 1, 8, 59, 59}, kLastTimeValue},
      {"America/New_York", {1969, 12, 31, 19, 0, 0}, 0},  // year 1969 is accepted
      {"America/New_York", {2013, 10, 5, 0, 0, 0}, 1380945600},
      {"America/New_York", {3001, 1, 1, 2, 59, 59}, kLastTimeValue},
  };
  // GTEST_SKIP returns from the test, so it has to wait until the loop has checked the remaining
  // cases.
  bool skippedEdgeYear = false;
  for (const Case& c : cases) {
    QM_PIN_TIME_ZONE_OR_NEXT(c.zone);
    if ((c.fields.year == 1969 || c.fields.year == 3001) &&
        !test::LocalTimeTakesYears1969And3001()) {
      skippedEdgeYear = true;
      continue;
    }
    EXPECT_EQ(FromFields(c.fields), c.expected) << c.zone << " " << c.fields.year;
  }
  if (skippedEdgeYear) {
    GTEST_SKIP() << "this C run-time's mktime refuses the years 1969 and 3001 (Wine's "
                    "msvcrt); the other cases were checked";
  }
}

// The two extreme values lie far outside the range, where arithmetic done before the range check
// could overflow.
TEST(LocalFieldsFromTimeTest, AcceptsExactlyTheRangeZeroToLast) {
  QM_PIN_TIME_ZONE("UTC");
  for (const TimeValue outside :
       {TimeValue{-1}, kLastTimeValue + 1, TimeValue{LLONG_MIN}, TimeValue{LLONG_MAX}}) {
    EXPECT_FALSE(LocalFieldsFromTime(outside).has_value()) << outside;
  }
  const std::optional<LocalFields> first = LocalFieldsFromTime(0);
  // Reading through an empty optional is undefined, so the test must stop here if there is no
  // value.
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->year, 1970);
  EXPECT_EQ(first->month, 1);
  EXPECT_EQ(first->day, 1);
  EXPECT_EQ(first->hour, 0);
  EXPECT_EQ(first->dayOfWeek, 4);  // Thursday
  const std::optional<LocalFields> last = LocalFieldsFromTime(kLastTimeValue);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->year, 3001);
  EXPECT_EQ(last->month, 1);
  EXPECT_EQ(last->day, 1);
  EXPECT_EQ(last->hour, 7);
  EXPECT_EQ(last->minute, 59);
  EXPECT_EQ(last->second, 59);
}

// The time 0 is accepted in New York although its local date is in 1969, because the range is
// tested on the instant. Weekdays run from Monday as 1 to Saturday as 6 in these cases.
TEST(LocalFieldsFromTimeTest, FollowsTheRulesOfTheInstant) {
  struct Case {
    const char* zone;
    TimeValue value;
    Fields expected;
    std::int32_t dayOfWeek;
  };
  const Case cases[] = {
      {"Europe/Berlin", 1357038000, {2013, 1, 1, 12, 0, 0}, 2},
      {"Europe/Berlin", 1372672800, {2013, 7, 1, 12, 0, 0}, 1},
      {"Europe/Berlin", kLastTimeValue, {3001, 1, 1, 8, 59, 59}, 4},
      {"America/New_York", 0, {1969, 12, 31, 19, 0, 0}, 3},
      {"America/New_York", 1380970744, {2013, 10, 5, 6, 59, 4}, 6},
  };
  for (const Case& c : cases) {
    QM_PIN_TIME_ZONE_OR_NEXT(c.zone);
    const std::optional<LocalFields> f = LocalFieldsFromTime(c.value);
    ASSERT_TRUE(f.has_value()) << c.zone << " " << c.value;
    EXPECT_EQ(f->year, c.expected.year) << c.value;
    EXPECT_EQ(f->month, c.expected.month) << c.value;
    EXPECT_EQ(f->day, c.expected.day) << c.value;
    EXPECT_EQ(f->hour, c.expected.hour) << c.value;
    EXPECT_EQ(f->minute, c.expected.minute) << c.value;
    EXPECT_EQ(f->second, c.expected.second) << c.value;
    EXPECT_EQ(f->dayOfWeek, c.dayOfWeek) << c.value;
  }
}

}  // namespace
}  // namespace qm
