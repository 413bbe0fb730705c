// The date texts of photos: which texts are dates, and how a shift or a
// fixed date rewrites them at their own length and in their own form.
#include "photodates/date_text.h"

#include <gtest/gtest.h>

namespace qm::photo {
namespace {

// Runs tables of EXIF and XMP date texts through parsing, shifting and fixing. A shift reads the
// old text, moves its clock and writes it back in the same form, or refuses if that form cannot
// hold the result. A fixed date ignores the old clock and takes only the form from the old text.
// Both report Changed, LeftAlone or Refused, and the new text is compared only for Changed. The
// last test covers the conversion between clock and seconds and its limits.
constexpr DateEncoding kExif = DateEncoding::ExifText;
constexpr DateEncoding kXmp = DateEncoding::XmpText;

TEST(DateText, ReadsEveryLegalFormAndNothingElse) {
  struct Case {
    DateEncoding encoding;
    const char* text;
    bool isDate;
    ClockTime clock;
    DatePrecision precision;
  };
  using P = DatePrecision;
  // Rows that are no date carry an empty clock and Second as fillers, which the loop does not
  // compare. Parts an XMP text lacks become the first month or day and zero time, so 2011-09 reads
  // as 1 September, 00:00:00. 2013:02:29 fails because 2013 is no leap year.
  const Case cases[] = {
      {kExif, "2013:10:05 10:59:04", true, {2013, 10, 5, 10, 59, 4}, P::Second},
      {kExif, "    :  :     :  :  ", false, {}, P::Second},
      {kExif, "0000:00:00 00:00:00", false, {}, P::Second},
      {kExif, "2013:02:29 10:00:00", false, {}, P::Second},
      {kExif, "2013:10:05 24:00:00", false, {}, P::Second},
      {kExif, "2013:10:05 10:59:0", false, {}, P::Second},
      {kExif, "2013-10-05 10:59:04", false, {}, P::Second},
      {kXmp, "2011", true, {2011, 1, 1, 0, 0, 0}, P::Year},
      {kXmp, "2011-09", true, {2011, 9, 1, 0, 0, 0}, P::Month},
      {kXmp, "2011-09-23", true, {2011, 9, 23, 0, 0, 0}, P::Day},
      {kXmp, "2013-09-23T10:09", true, {2013, 9, 23, 10, 9, 0}, P::Minute},
      {kXmp, "2013-09-23T10:09+02:00", true, {2013, 9, 23, 10, 9, 0}, P::Minute},
      {kXmp, "2013-09-23T10:09:30Z", true, {2013, 9, 23, 10, 9, 30}, P::Second},
      {kXmp, "2014-07-13T10:59:04.25-05:30", true, {2014, 7, 13, 10, 59, 4}, P::Second},
      {kXmp, "2014-07-13T10:59:04.123456789", true, {2014, 7, 13, 10, 59, 4}, P::Second},
      {kXmp, "", false, {}, P::Second},
      {kXmp, "201", false, {}, P::Second},
      {kXmp, "2011-9-23", false, {}, P::Second},
      {kXmp, "2011-09-23T", false, {}, P::Second},
      {kXmp, "2011-09-23T10", false, {}, P::Second},
      {kXmp, "2011-09-23 10:09", false, {}, P::Second},
      {kXmp, "2014-07-13T10:59:04.", false, {}, P::Second},
      {kXmp, "2014-07-13T10:59:04+2", false, {}, P::Second},
      {kXmp, "2014-07-13T10:59:04+24:00", false, {}, P::Second},
      {kXmp, "2014-07-13T10:59:04 ", false, {}, P::Second},
      {kXmp, "2014-02-30", false, {}, P::Second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<DateText> date = ParseDateText(c.encoding, c.text);
    ASSERT_EQ(date.has_value(), c.isDate);
    if (!date) continue;
    EXPECT_EQ(date->clock, c.clock);
    EXPECT_EQ(date->precision, c.precision);
    // The round trip shows that fraction and zone survive parsing although ClockTime has no field
    // for them: .25-05:30 must come back unchanged.
    EXPECT_EQ(FormatDateText(c.encoding, *date), c.text);
  }
}

TEST(DateText, AShiftMovesTheClockAndKeepsTheForm) {
  struct Case {
    DateEncoding encoding;
    const char* old;
    std::int64_t seconds;
    RewriteOutcome outcome;
    const char* text;
  };
  using R = RewriteOutcome;
  // A shift is refused when the result needs a finer part than the text shows, such as 30 seconds
  // on a text that ends at minutes. 2011 plus 365 days is 1 January 2012 and can be written as
  // 2012, but 2012 is a leap year, so the same shift ends on 31 December and is refused. The zone
  // is kept and only the clock moves. Blank and zero dates are left alone, as there is nothing to
  // shift.
  const Case cases[] = {
      {kExif, "2013:10:05 10:59:04", 3600, R::Changed, "2013:10:05 11:59:04"},
      {kExif, "2013:12:31 23:30:00", 1800, R::Changed, "2014:01:01 00:00:00"},
      {kExif, "2012:03:01 00:00:00", -1, R::Changed, "2012:02:29 23:59:59"},
      {kExif, "1965:01:01 00:00:00", -86400, R::Changed, "1964:12:31 00:00:00"},
      {kExif, "    :  :     :  :  ", 3600, R::LeftAlone, ""},
      {kExif, "0000:00:00 00:00:00", 3600, R::LeftAlone, ""},
      {kExif, "9999:12:31 23:00:00", 3600, R::Refused, ""},
      {kXmp, "2013-09-23T10:09+02:00", 3600, R::Changed, "2013-09-23T11:09+02:00"},
      {kXmp, "2013-09-23T23:09Z", 3600, R::Changed, "2013-09-24T00:09Z"},
      {kXmp, "2014-07-13T10:59:04.25-05:30", -3600, R::Changed, "2014-07-13T09:59:04.25-05:30"},
      {kXmp, "2013-09-23T10:09", 30, R::Refused, ""},
      {kXmp, "2011-09-23", 86400, R::Changed, "2011-09-24"},
      {kXmp, "2011-09-23", 3600, R::Refused, ""},
      {kXmp, "2011-09", 86400, R::Refused, ""},
      {kXmp, "2011", 0, R::Changed, "2011"},
      {kXmp, "2011", 365 * 86400, R::Changed, "2012"},
      {kXmp, "2012", 365 * 86400, R::Refused, ""},
      {kXmp, "not a date", 3600, R::LeftAlone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old);
    const Rewrite rewrite = ShiftDateText(c.encoding, c.old, c.seconds);
    EXPECT_EQ(rewrite.outcome, c.outcome);
    if (c.outcome == R::Changed) {
      EXPECT_EQ(rewrite.text, c.text);
    }
  }
  // The largest shift added to a positive count of seconds does not fit in 64 bits, so it has to
  // be refused without relying on the sum.
  EXPECT_EQ(ShiftDateText(kExif, "2013:10:05 10:59:04", INT64_MAX).outcome, R::Refused);
  EXPECT_EQ(ShiftDateText(kExif, "2013:10:05 10:59:04", INT64_MIN).outcome, R::Refused);
}

TEST(DateText, AFixedDateTakesTheValuesOwnForm) {
  // Every field has a different value, so two fields written in each other's place would show.
  const ClockTime fixed{2020, 2, 3, 4, 5, 6};
  const ClockTime midnight{2020, 2, 3, 0, 0, 0};
  struct Case {
    DateEncoding encoding;
    // A view with its own length, because one row is 19 NUL bytes, which a C string would read as
    // empty.
    std::string_view old;
    ClockTime clock;
    RewriteOutcome outcome;
    const char* text;
  };
  using R = RewriteOutcome;
  // Unlike a shift, a fixed date drops the parts the old form cannot show: 04:05:06 becomes 04:05
  // in a text without seconds. Fraction digits turn to zeros, so .25 becomes .00 and the length
  // holds. Blank, zero and NUL EXIF values can be filled because they have the full 19 bytes;
  // "short" does not. Year 10000 would need a fifth digit.
  const Case cases[] = {
      {kExif, "2013:10:05 10:59:04", fixed, R::Changed, "2020:02:03 04:05:06"},
      {kExif, "    :  :     :  :  ", fixed, R::Changed, "2020:02:03 04:05:06"},
      {kExif, "0000:00:00 00:00:00", fixed, R::Changed, "2020:02:03 04:05:06"},
      {kExif, std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 19), fixed, R::Changed,
       "2020:02:03 04:05:06"},
      {kExif, "short", fixed, R::Refused, ""},
      {kXmp, "2014-07-13T10:59:04.25-05:30", fixed, R::Changed, "2020-02-03T04:05:06.00-05:30"},
      {kXmp, "2013-09-23T10:09+02:00", ClockTime{2020, 2, 3, 4, 5, 0}, R::Changed,
       "2020-02-03T04:05+02:00"},
      {kXmp, "2013-09-23T10:09+02:00", fixed, R::Changed, "2020-02-03T04:05+02:00"},
      {kXmp, "2011-09-23", midnight, R::Changed, "2020-02-03"},
      {kXmp, "2011-09-23", fixed, R::Changed, "2020-02-03"},
      {kXmp, "2011-09", fixed, R::Changed, "2020-02"},
      {kXmp, "2011", fixed, R::Changed, "2020"},
      {kXmp, "2011", ClockTime{10000, 1, 1, 0, 0, 0}, R::Refused, ""},
      {kXmp, "garbage", fixed, R::Refused, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.old));
    const Rewrite rewrite = FixDateText(c.encoding, c.old, c.clock);
    EXPECT_EQ(rewrite.outcome, c.outcome);
    if (c.outcome == R::Changed) {
      EXPECT_EQ(rewrite.text, c.text);
    }
  }
}

TEST(DateText, ClockSecondsRoundTripOverTheWholeRange) {
  // The first and last years of the range, and leap days in 1600 and 2000, which are leap years
  // although they end a century.
  for (const ClockTime clock : {ClockTime{1, 1, 1, 0, 0, 0}, ClockTime{1600, 2, 29, 12, 0, 0},
                                ClockTime{1970, 1, 1, 0, 0, 0}, ClockTime{2000, 2, 29, 23, 59, 59},
                                ClockTime{9999, 12, 31, 23, 59, 59}}) {
    EXPECT_EQ(ClockFromSeconds(ClockSeconds(clock)), clock);
  }
  EXPECT_EQ(ClockSeconds(ClockTime{1970, 1, 1, 0, 0, 0}) + 86400,
            ClockSeconds(ClockTime{1970, 1, 2, 0, 0, 0}));
  // Counts below zero have no clock, so dates before 1970 have counts of zero or more too, and the
  // count does not start in 1970.
  EXPECT_FALSE(ClockFromSeconds(-1));
  // One second after the last of year 9999 is already out of range.
  EXPECT_FALSE(ClockFromSeconds(ClockSeconds(ClockTime{9999, 12, 31, 23, 59, 59}) + 1));
}

}  // namespace
}  // namespace qm::photo
