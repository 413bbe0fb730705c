/*
 * Checks the conversions between tick counts, broken-down date fields and local time. Ticks are
 * turned into fields first, against known dates; the way back is then checked by exact tick counts
 * and by converting the result to fields again. The local-time test compares a winter and a summer
 * moment, and the last test sends an ASCII date text through the ANSI conversions both ways.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace qm::platform {
namespace {

constexpr FileTicks kTicksPerSecond = 10'000'000;
// Ticks count 100 ns steps from 1601-01-01. From there to 1970 are 369 years with 89 leap days,
// that is 134,774 days of 86,400 seconds, or 11,644,473,600 seconds.
constexpr FileTicks kTicksTo1970 = 11'644'473'600 * kTicksPerSecond;

struct Broken {
  int year, month, day, hour, minute, second, milliseconds, dayOfWeek;
};

TEST(TicksToSystemFieldsTest, BreaksDownWithoutZone) {
  struct Case {
    FileTicks ticks;
    Broken fields;
  };
  // Weekdays count from Sunday as 0, so Monday 1601-01-01 gives 1. Parts of a millisecond are cut
  // off, not rounded: 1234567 ticks are 123.4567 ms and give 123, and 9999999 ticks stay at 999 ms
  // instead of moving on to the next second. The last row is the largest tick count accepted.
  const Case cases[] = {
      {0, {1601, 1, 1, 0, 0, 0, 0, 1}},
      {kTicksTo1970, {1970, 1, 1, 0, 0, 0, 0, 4}},
      {kTicksTo1970 + 1358251200 * kTicksPerSecond + 1234567, {2013, 1, 15, 12, 0, 0, 123, 2}},
      {kTicksTo1970 + 951782400 * kTicksPerSecond, {2000, 2, 29, 0, 0, 0, 0, 2}},
      {kTicksTo1970 + 32535244799 * kTicksPerSecond + 9999999, {3001, 1, 1, 7, 59, 59, 999, 4}},
      {0x7FFF'FFFF'FFFF'FFFF, {30828, 9, 14, 2, 48, 5, 477, 4}},
  };
  for (const Case& c : cases) {
    SystemFields f;
    ASSERT_TRUE(TicksToSystemFields(c.ticks, f)) << c.ticks;
    const Broken got{f.year,   f.month,  f.day,          f.hour,
                     f.minute, f.second, f.milliseconds, f.dayOfWeek};
    EXPECT_EQ(got.year, c.fields.year) << c.ticks;
    EXPECT_EQ(got.month, c.fields.month) << c.ticks;
    EXPECT_EQ(got.day, c.fields.day) << c.ticks;
    EXPECT_EQ(got.hour, c.fields.hour) << c.ticks;
    EXPECT_EQ(got.minute, c.fields.minute) << c.ticks;
    EXPECT_EQ(got.second, c.fields.second) << c.ticks;
    EXPECT_EQ(got.milliseconds, c.fields.milliseconds) << c.ticks;
    EXPECT_EQ(got.dayOfWeek, c.fields.dayOfWeek) << c.ticks;
  }
  SystemFields f;
  // One tick past the last row above; from here on the top bit is set and the conversion refuses.
  EXPECT_FALSE(TicksToSystemFields(0x8000'0000'0000'0000, f));
  EXPECT_FALSE(TicksToSystemFields(~FileTicks{0}, f));
}

// Leaves dayOfWeek unfilled, which the conversion to ticks does not look at.
SystemFields Fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                    int milliseconds = 0) {
  SystemFields f;
  f.year = static_cast<std::uint16_t>(year);
  f.month = static_cast<std::uint16_t>(month);
  f.day = static_cast<std::uint16_t>(day);
  f.hour = static_cast<std::uint16_t>(hour);
  f.minute = static_cast<std::uint16_t>(minute);
  f.second = static_cast<std::uint16_t>(second);
  f.milliseconds = static_cast<std::uint16_t>(milliseconds);
  return f;
}

TEST(SystemFieldsToTicksTest, IsTheInverseAndRefusesBadFields) {
  struct Case {
    SystemFields fields;
    bool valid;
    std::optional<FileTicks> ticks;  // checked when given
  };
  // Valid fields run from 1601 up to 30827, the last whole year, since the tick range ends in
  // September 30828. 123 ms come back as exactly 1230000 ticks. The row for 30827 names no tick
  // count, so only the conversion back checks it.
  const Case cases[] = {
      {Fields(1601, 1, 1), true, 0},
      {Fields(1970, 1, 1), true, kTicksTo1970},
      {Fields(2013, 1, 15, 12, 0, 0, 123), true,
       kTicksTo1970 + 1358251200 * kTicksPerSecond + 1230000},
      {Fields(2012, 2, 29), true, kTicksTo1970 + 1330473600 * kTicksPerSecond},
      {Fields(30827, 12, 31, 23, 59, 59, 999), true, std::nullopt},
      {Fields(1600, 12, 31), false, std::nullopt},
      {Fields(2013, 0, 1), false, std::nullopt},
      {Fields(2013, 13, 1), false, std::nullopt},
      {Fields(2013, 1, 0), false, std::nullopt},
      {Fields(2013, 1, 1, 24), false, std::nullopt},
      {Fields(2013, 1, 1, 0, 60), false, std::nullopt},
      {Fields(2013, 1, 1, 0, 0, 60), false, std::nullopt},
      {Fields(2013, 1, 1, 0, 0, 0, 1000), false, std::nullopt},
  };
  for (const Case& c : cases) {
    FileTicks ticks = 0;
    ASSERT_EQ(SystemFieldsToTicks(c.fields, ticks), c.valid)
        << c.fields.year << "-" << c.fields.month;
    // Refused fields leave no tick count to convert back.
    if (!c.valid) continue;
    if (c.ticks) {
      EXPECT_EQ(ticks, *c.ticks) << c.fields.year;
    }
    SystemFields back;
    ASSERT_TRUE(TicksToSystemFields(ticks, back));
    EXPECT_EQ(back.year, c.fields.year);
    EXPECT_EQ(back.month, c.fields.month);
    EXPECT_EQ(back.day, c.fields.day);
    EXPECT_EQ(back.hour, c.fields.hour);
    EXPECT_EQ(back.milliseconds, c.fields.milliseconds);
  }
}

TEST(SystemFieldsToTicksTest, IgnoresTheDayOfWeek) {
  SystemFields f = Fields(2013, 10, 5);
  FileTicks plain = 0, odd = 0;
  ASSERT_TRUE(SystemFieldsToTicks(f, plain));
  // Outside the weekday range of 0 to 6, so a conversion that looked at it would refuse or differ.
  f.dayOfWeek = 9;
  ASSERT_TRUE(SystemFieldsToTicks(f, odd));
  EXPECT_EQ(plain, odd);
}

// Both directions use the offset in force now, whatever the date.
TEST(LocalTicksTest, ShiftEveryDateByTheOffsetInForceNow) {
  QM_PIN_TIME_ZONE("Europe/Berlin");
  // Noon UTC on 15 January and 15 July 2013, one on each side of Berlin's change to summer time.
  const FileTicks january = kTicksTo1970 + 1358251200 * kTicksPerSecond;
  const FileTicks july = kTicksTo1970 + 1373889600 * kTicksPerSecond;
  FileTicks localJanuary = 0, localJuly = 0;
  ASSERT_TRUE(UtcTicksToLocalTicks(january, localJanuary));
  ASSERT_TRUE(UtcTicksToLocalTicks(july, localJuly));
  const FileTicks shift = localJanuary - january;
  EXPECT_EQ(localJuly - july, shift);
  // Berlin is one hour ahead of UTC in winter and two in summer; which of them applies depends on
  // the day the test runs, so both pass.
  EXPECT_TRUE(shift == 3600 * kTicksPerSecond || shift == 7200 * kTicksPerSecond);
  FileTicks back = 0;
  ASSERT_TRUE(LocalTicksToUtcTicks(localJuly, back));
  EXPECT_EQ(back, july);
}

TEST(AnsiTextTest, KeepsAsciiDateTexts) {
  const std::string ascii = "2013:10:05 10:59:04";
  EXPECT_EQ(TextFromAnsi(ascii), L"2013:10:05 10:59:04");
  EXPECT_EQ(AnsiFromText(L"2013:10:05 10:59:04"), ascii);
}

}  // namespace
}  // namespace qm::platform
