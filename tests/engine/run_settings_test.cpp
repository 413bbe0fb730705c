/*
 * Pins how date and shift texts become numbers and how ValidateRunSettings judges a set of
 * settings. The parser tests run tables of text and expected value: nullopt means the text has the
 * wrong shape, while an exception means the shape is right but the date cannot be used. The
 * validation tests start from ValidSettings, change a few fields, then look at the message, at the
 * values written back into the same object and at the exceptions that leave the call. The order of
 * the checks is pinned too, so several cases break two rules at once to show which one is
 * reported.
 */
#include "engine/run_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "core/errors.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

// A whole number of days, 15983 * 86400, so the tests can add hours, minutes and seconds to it
// directly.
constexpr TimeValue k20131005 = 1380931200;  // 2013-10-05 00:00:00 UTC

// The messages are compared whole, so a changed word or space in the engine's text fails the cases
// below.
const std::wstring kNeedPath = L"Please input Folder Path";
// Serves two situations: an empty change text, and a text that does not read as a shift when the
// change kind needs one.
const std::wstring kNeedChange = L"Please input Change Time";
const std::wstring kNeedQuery = L"Please input Query";
// Expected when a Certain Date query does not split into three fields.
const std::wstring kBadCertainDate = L"Incorrect fixed date time. See example : 2013/10/05";
// Expected when a Fixed Date text has too few or too many fields, such as "2013" or seven fields
// ending in PM.
const std::wstring kBadFixedDate =
    L"Incorrect relative requested time change See example : 2013/10/05 10:59:04";
// Expected when no usable stamp is selected. Under From Date Taken, the date taken switch alone
// does not count.
const std::wstring kNeedStamp = L"Please check date type";

// Cuts each wide character down to one char, which loses anything outside the narrow range. Good
// enough for labels in failure output, not for comparing values.
std::string Narrow(const std::wstring& text) {
  return std::string(text.begin(), text.end());
}

TEST(ParseCertainDateTest, ReadsThreeFieldsAsLocalMidnight) {
  QM_PIN_TIME_ZONE("UTC");
  struct Case {
    std::wstring text;
    std::optional<TimeValue> expected;
  };
  // The text splits at slash, blank and colon, and exactly three fields are needed. Separators are
  // not merged: "2013//10/05" and a leading blank each add an empty field and make four, while
  // "2013-10-05" stays a single field.
  const Case cases[] = {
      {L"2013/10/05", k20131005},
      {L"2013 10 05", k20131005},
      {L"2013:10:05", k20131005},
      {L"2013/10/5", k20131005},
      {L"2013/10/05x", k20131005},  // only the leading digits count
      {L"2013/02/30", 1362182400},  // 2 March 2013
      {L"2013-10-05", std::nullopt},
      {L"2013/10/05 10:59", std::nullopt},
      {L"2013//10/05", std::nullopt},
      {L"2013/10/05/", std::nullopt},
      {L" 2013/10/05", std::nullopt},
      {L"2013/10", std::nullopt},
      {L"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseCertainDate(c.text), c.expected) << Narrow(c.text);
  }
}

TEST(ParseCertainDateTest, RaisesTheDateErrors) {
  QM_PIN_TIME_ZONE("UTC");
  // "2013/10/" still has three fields; the empty last one counts as day 0, so it throws instead of
  // giving nullopt. The day limit is 31 whatever the month, which is why 30 February rolls over in
  // the test above and the 32nd fails here.
  for (const wchar_t* text :
       {L"2013/10/", L"2013/13/01", L"2013/10/32", L"2013/00/01", L"abc/def/ghi", L"1899/12/31"}) {
    EXPECT_THROW(ParseCertainDate(text), DateRangeError) << Narrow(text);
  }
  // Year, month and day are within their ranges here, but the moment has no time value: in UTC,
  // 1969/12/31 lies before 0 and 3001/01/02 lies after kLastTimeValue.
  for (const wchar_t* text : {L"1900/01/01", L"1969/12/31", L"3001/01/02", L"3002/01/01"}) {
    EXPECT_THROW(ParseCertainDate(text), DateNotRepresentable) << Narrow(text);
  }
}

TEST(ParseCertainDateTest, UsesTheLocalZone) {
  QM_PIN_TIME_ZONE("Europe/Berlin");
  // Berlin is two hours ahead of UTC on this day, so local midnight is 1380931200 - 7200 =
  // 1380924000.
  EXPECT_EQ(ParseCertainDate(L"2013/10/05"), TimeValue{1380924000});  // 22:00 UTC the day before
}

TEST(ParseFixedDateTest, CompletesMissingTimeFields) {
  QM_PIN_TIME_ZONE("UTC");
  struct Case {
    std::wstring text;
    std::optional<TimeValue> expected;
  };
  // Three to six fields are accepted and missing ones count as 0. An empty field keeps its place:
  // the double blank makes the hour 0 and moves 10 and 59 to minutes and seconds, 10 * 60 + 59 =
  // 659 s after midnight.
  const Case cases[] = {
      {L"2013/10/05", k20131005},
      {L"2013/10/05 10", k20131005 + 10 * 3600},
      {L"2013/10/05 10:59", k20131005 + 10 * 3600 + 59 * 60},
      {L"2013/10/05 10:59:04", k20131005 + 10 * 3600 + 59 * 60 + 4},
      {L"2013:10:05:10:59:04", k20131005 + 10 * 3600 + 59 * 60 + 4},
      {L"2013 10 05 10 59 04", k20131005 + 10 * 3600 + 59 * 60 + 4},
      {L"2013/10/05  10:59", k20131005 + 10 * 60 + 59},  // empty hour field
      {L"2013/10/05 10:59:04 PM", std::nullopt},
      {L"2013/10", std::nullopt},
      {L"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseFixedDate(c.text), c.expected) << Narrow(c.text);
  }
}

TEST(ParseFixedDateTest, RaisesTheDateErrors) {
  QM_PIN_TIME_ZONE("UTC");
  // Hour 24, minute 60 and second 60 are refused, not carried into the next unit as 30 February
  // is.
  for (const wchar_t* text : {L"2013/10/05 24:00", L"2013/10/05 10:60", L"2013/10/05 10:59:60",
                              L"2013/10/05 -1", L"2013/13/05 10:00"}) {
    EXPECT_THROW(ParseFixedDate(text), DateRangeError) << Narrow(text);
  }
  // One second past the last accepted moment, 07:59:59. It stands above the skip so that it runs
  // on every platform.
  EXPECT_THROW(ParseFixedDate(L"3001/01/01 08:00:00"), DateNotRepresentable);
  // GTEST_SKIP returns from the test at once, so only checks that need the year 3001 belong below
  // it.
  if (!test::LocalTimeTakesYears1969And3001()) {
    GTEST_SKIP() << "this C run-time's mktime refuses the year 3001 (Wine's msvcrt)";
  }
  EXPECT_EQ(ParseFixedDate(L"3001/01/01 07:59:59"), kLastTimeValue);
}

// A shift is a length of time, not a moment, so no time zone is pinned here.
TEST(ParseRelativeShiftTest, ReadsClockTimesAndDecimalHoursUnderOneSign) {
  struct Case {
    std::wstring text;
    std::optional<std::int64_t> seconds;
  };
  // Each whole number in a shift is capped at this value before it is multiplied. The products
  // need 64 bits: kMax * 3600 is about 7.7e12.
  constexpr std::int64_t kMax = 2147483647;
  const Case cases[] = {
      {L"7", 25200},
      {L"7:30", 27000},
      {L"1:2:3", 3723},
      {L"0:90", 5400},
      {L"7.5", 27000},  // decimal hours: 7 h 30 min
      {L"0.25", 900},
      {L".5", 1800},
      {L"7.", 25200},
      {L"0.0001", 0},  // 0.36 s, to the nearest second
      {L"0.0002", 1},
      {L"1.0000000001", 3600},
      {L" 7 ", 25200},
      {L"\t-2\t", -7200},
      {L"+1:30", 5400},
      {L"-2", -7200},
      {L"-1:30", -5400},  // the sign covers the whole value
      {L"-0:30", -1800},
      {L"-0:0:1", -1},
      {L"-7.5", -27000},
      {L"99999999999", kMax * 3600},
      {L"99999999999:99999999999:99999999999", (kMax * 60 + kMax) * 60 + kMax},
      {L"-99999999999.5", -(kMax * 3600 + 1800)},
      // Not a shift.
      {L"", std::nullopt},
      {L" ", std::nullopt},
      {L"abc", std::nullopt},
      {L"7abc", std::nullopt},
      {L"--1", std::nullopt},
      {L"+-1", std::nullopt},
      {L"- 1", std::nullopt},
      {L"-", std::nullopt},
      {L".", std::nullopt},
      {L":", std::nullopt},
      {L"7:", std::nullopt},
      {L":30", std::nullopt},
      {L"0:-30", std::nullopt},
      {L"1:2:3:4", std::nullopt},
      {L"7 :30", std::nullopt},
      {L"1/2", std::nullopt},
      {L"7,5", std::nullopt},
      {L"7.5.1", std::nullopt},
      {L"1.5:30", std::nullopt},
      {L"1:30.5", std::nullopt},
      {L"\x0667", std::nullopt},  // a digit of another script
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseRelativeShift(c.text), c.seconds) << Narrow(c.text);
  }
}

// Settings that pass validation; each case changes a few fields.
RunSettings ValidSettings() {
  // Leans on the defaults of RunSettings: with them no query is needed, the change text is read as
  // a shift and at least one stamp switch is on. Changing those defaults changes what many cases
  // below test.
  RunSettings settings;
  settings.startPath = L"/photos";
  settings.changeText = L"1";
  return settings;
}

TEST(ValidateRunSettingsTest, ShowsTheFirstFailingCheck) {
  QM_PIN_TIME_ZONE("UTC");
  struct Case {
    const char* name;
    // Edits a fresh ValidSettings object in place, so a case lists only what differs from a
    // passing run.
    std::function<void(RunSettings&)> change;
    std::wstring message;  // empty: passes
  };
  const Case cases[] = {
      {"valid", [](RunSettings&) {}, L""},
      {"blank path is not empty", [](RunSettings& s) { s.startPath = L" "; }, L""},
      {"no path before anything else",
       [](RunSettings& s) {
         // Breaks the path, change text, query and switch rules together; the path message must
         // win.
         s.startPath.clear();
         s.changeText.clear();
         s.criterion = L"Contain string";
         s.changeLastAccess = s.changeLastModified = s.changeCreation = s.changeDateTaken = 0;
       },
       kNeedPath},
      {"no change text before the query",
       [](RunSettings& s) {
         s.changeText.clear();
         s.criterion = L"Contain string";
       },
       kNeedChange},
      {"query needed for Contain string", [](RunSettings& s) { s.criterion = L"Contain string"; },
       kNeedQuery},
      {"query needed for File Type", [](RunSettings& s) { s.criterion = L"File Type"; },
       kNeedQuery},
      {"query needed for Certain Date", [](RunSettings& s) { s.criterion = L"Certain Date"; },
       kNeedQuery},
      {"query needed for any other criterion text",
       [](RunSettings& s) { s.criterion = L"all files"; }, kNeedQuery},
      {"query given",
       [](RunSettings& s) {
         s.criterion = L"Contain string";
         s.queryText = L"x";
       },
       L""},
      {"certain date with one field",
       [](RunSettings& s) {
         // The dashes do not separate, so this query is one field.
         s.criterion = L"Certain Date";
         s.queryText = L"2013-10-05";
       },
       kBadCertainDate},
      {"certain date before fixed date",
       [](RunSettings& s) {
         s.criterion = L"Certain Date";
         // Five fields, so the query fails; the change text "x" is bad as well, and the query is
         // reported first.
         s.queryText = L"2013/10/05 10:59";
         s.changeKind = L"Fixed Date";
         s.changeText = L"x";
       },
       kBadCertainDate},
      {"certain date compared exactly",
       [](RunSettings& s) {
         // With other letter case the query is no longer read as a date, though it still may not
         // be empty.
         s.criterion = L"certain date";
         s.queryText = L"not a date";
       },
       L""},
      {"fixed date with seven fields",
       [](RunSettings& s) {
         s.changeKind = L"Fixed Date";
         s.changeText = L"2013/10/05 10:59:04 PM";
       },
       kBadFixedDate},
      {"fixed date before the switches",
       [](RunSettings& s) {
         s.changeKind = L"Fixed Date";
         // The date text and the switches are both wrong; the date text is checked first.
         s.changeText = L"2013";
         s.changeLastAccess = s.changeLastModified = s.changeCreation = s.changeDateTaken = 0;
       },
       kBadFixedDate},
      {"relative value that is not a number", [](RunSettings& s) { s.changeText = L"abc"; },
       kNeedChange},
      {"relative value of blanks", [](RunSettings& s) { s.changeText = L" "; }, kNeedChange},
      {"relative value with two signs", [](RunSettings& s) { s.changeText = L"--1"; }, kNeedChange},
      {"relative value before the switches",
       [](RunSettings& s) {
         s.changeText = L"abc";
         s.changeLastAccess = s.changeLastModified = s.changeCreation = s.changeDateTaken = 0;
       },
       kNeedChange},
      {"relative date compared exactly",
       [](RunSettings& s) {
         // In lower case the kind is not recognised as relative, so "abc" is not parsed and
         // passes.
         s.changeKind = L"relative date";
         s.changeText = L"abc";
       },
       L""},
      {"fixed date compared exactly",
       [](RunSettings& s) {
         s.changeKind = L"fixed date";
         s.changeText = L"garbage";
       },
       L""},
      {"all switches off",
       [](RunSettings& s) {
         s.changeLastAccess = s.changeLastModified = s.changeCreation = s.changeDateTaken = 0;
       },
       kNeedStamp},
      {"date taken alone",
       [](RunSettings& s) { s.changeLastAccess = s.changeLastModified = s.changeCreation = 0; },
       L""},
      {"creation alone",
       [](RunSettings& s) { s.changeLastAccess = s.changeLastModified = s.changeDateTaken = 0; },
       L""},
      {"last modified alone",
       [](RunSettings& s) { s.changeLastAccess = s.changeCreation = s.changeDateTaken = 0; }, L""},
      {"last access alone",
       [](RunSettings& s) { s.changeLastModified = s.changeCreation = s.changeDateTaken = 0; },
       L""},
      {"from date taken with an empty value",
       [](RunSettings& s) {
         s.changeKind = kFromDateTaken;
         // An empty value is allowed for this kind alone and stands for a shift of 0.
         s.changeText.clear();
       },
       L""},
      {"from date taken with a value that is not a shift",
       [](RunSettings& s) {
         s.changeKind = kFromDateTaken;
         s.changeText = L"2013/10/05";
       },
       kNeedChange},
      {"from date taken with date taken alone",
       [](RunSettings& s) {
         s.changeKind = kFromDateTaken;
         // Date taken is the source here, so it needs another stamp to receive the value.
         s.changeLastAccess = s.changeLastModified = s.changeCreation = 0;
       },
       kNeedStamp},
      {"from date taken with one stamp and no date taken",
       [](RunSettings& s) {
         s.changeKind = kFromDateTaken;
         s.changeLastAccess = s.changeCreation = s.changeDateTaken = 0;
       },
       L""},
      {"from date taken compared exactly",
       [](RunSettings& s) {
         s.changeKind = L"from date taken";
         // The lower-case kind loses the right to an empty value.
         s.changeText.clear();
       },
       kNeedChange},
  };
  for (const Case& c : cases) {
    // Built anew for each case because ValidateRunSettings writes into the object it is given.
    RunSettings settings = ValidSettings();
    c.change(settings);
    const ValidationResult result = ValidateRunSettings(settings);
    EXPECT_EQ(result.ok, c.message.empty()) << c.name;
    EXPECT_EQ(result.message, c.message) << c.name;
  }
}

TEST(ValidateRunSettingsTest, StoresTheParsedValuesOfTheSelectedKinds) {
  QM_PIN_TIME_ZONE("UTC");
  RunSettings settings = ValidSettings();
  settings.criterion = L"Certain Date";
  settings.queryText = L"2013/10/05";
  settings.changeKind = L"Fixed Date";
  settings.changeText = L"2013/10/05 10:59:04";
  // 99, and 77 and 66 below, are markers: finding them afterwards proves that validation left the
  // field alone.
  settings.relativeShift = 99;
  ASSERT_TRUE(ValidateRunSettings(settings).ok);
  EXPECT_EQ(settings.certainDate, k20131005);
  // 1380931200 + 10 * 3600 + 59 * 60 + 4 = 1380970744.
  EXPECT_EQ(settings.fixedDate, 1380970744);
  EXPECT_EQ(settings.relativeShift, 99);  // not a relative run

  RunSettings relative = ValidSettings();
  relative.changeText = L"-1:30";
  relative.fixedDate = 77;
  relative.certainDate = 66;
  ASSERT_TRUE(ValidateRunSettings(relative).ok);
  EXPECT_EQ(relative.relativeShift, -5400);
  EXPECT_EQ(relative.fixedDate, 77);
  EXPECT_EQ(relative.certainDate, 66);

  // From Date Taken keeps its shift where Relative Date does; no value is a
  // shift of 0.
  const std::pair<std::wstring, std::int64_t> shifts[] = {{L"", 0}, {L"0", 0}, {L"+1:00", 3600}};
  for (const auto& [text, seconds] : shifts) {
    RunSettings taken = ValidSettings();
    taken.changeKind = kFromDateTaken;
    taken.changeText = text;
    // The marker shows that an empty value really writes 0 and does not just leave the field as it
    // was.
    taken.relativeShift = 99;
    taken.fixedDate = 77;
    ASSERT_TRUE(ValidateRunSettings(taken).ok) << Narrow(text);
    EXPECT_EQ(taken.relativeShift, seconds) << Narrow(text);
    EXPECT_EQ(taken.fixedDate, 77);
  }
}

TEST(ValidateRunSettingsTest, KeepsWhatEarlierStepsDidWhenALaterOneFails) {
  QM_PIN_TIME_ZONE("UTC");
  RunSettings settings = ValidSettings();
  settings.startPath.clear();
  settings.criterion = L"Contain string";
  // The query is put in lower case before the path check fails. Only the plain letters change;
  // U+00C4 keeps its case.
  settings.queryText = L"ABC \x00C4Z";
  EXPECT_EQ(ValidateRunSettings(settings).message, kNeedPath);
  EXPECT_EQ(settings.queryText, L"abc \x00C4z");

  RunSettings fixed = ValidSettings();
  fixed.criterion = L"Certain Date";
  fixed.queryText = L"2013/10/05";
  fixed.changeKind = L"Fixed Date";
  fixed.changeText = L"2013/10/05 10:59:04 PM";
  fixed.fixedDate = 77;
  EXPECT_EQ(ValidateRunSettings(fixed).message, kBadFixedDate);
  // The query date is stored as soon as it parses, so it stays even though the change text then
  // fails.
  EXPECT_EQ(fixed.certainDate, k20131005);
  EXPECT_EQ(fixed.fixedDate, 77);

  RunSettings switchesOff = ValidSettings();
  switchesOff.changeText = L"5";
  switchesOff.relativeShift = 99;
  switchesOff.changeLastAccess = switchesOff.changeLastModified = 0;
  switchesOff.changeCreation = switchesOff.changeDateTaken = 0;
  EXPECT_EQ(ValidateRunSettings(switchesOff).message, kNeedStamp);
  // "5" is a valid shift, yet it is not stored: the switches are checked before relativeShift is
  // written.
  EXPECT_EQ(switchesOff.relativeShift, 99);

  RunSettings notAShift = ValidSettings();
  notAShift.changeText = L"7h";
  notAShift.relativeShift = 99;
  EXPECT_EQ(ValidateRunSettings(notAShift).message, kNeedChange);
  EXPECT_EQ(notAShift.relativeShift, 99);
}

TEST(ValidateRunSettingsTest, LetsTheDateErrorsLeave) {
  QM_PIN_TIME_ZONE("UTC");
  RunSettings query = ValidSettings();
  query.criterion = L"Certain Date";
  query.queryText = L"2013/10/";  // three fields, day 0
  // Only shape errors become messages. A caller must be ready for date exceptions as well as a
  // result that is not ok.
  EXPECT_THROW(ValidateRunSettings(query), DateRangeError);

  RunSettings fixed = ValidSettings();
  fixed.criterion = L"Certain Date";
  fixed.queryText = L"2013/10/05";
  fixed.changeKind = L"Fixed Date";
  fixed.changeText = L"2013/10/05 24:00";
  EXPECT_THROW(ValidateRunSettings(fixed), DateRangeError);
  // The exception does not undo the query date stored before it.
  EXPECT_EQ(fixed.certainDate, k20131005);

  RunSettings early = ValidSettings();
  early.changeKind = L"Fixed Date";
  // 1900 is an accepted year, so this gets past the range check and fails because the moment lies
  // before time value 0.
  early.changeText = L"1900/01/01";
  EXPECT_THROW(ValidateRunSettings(early), DateNotRepresentable);
}

}  // namespace
}  // namespace qm
