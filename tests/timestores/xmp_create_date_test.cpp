// The date-taken file test and the XMP creation date on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/errors.h"
#include "core/time_value.h"
#include "photodates/photo_dates.h"
#include "platform/paths.h"
#include "timestores/xmp_create_date.h"
#include "tests/support/test_support.h"
#include "platform/local_time.h"

namespace qm {
namespace {

struct NameCase {
  const wchar_t* path;
  bool dateTaken;
};

class DateTakenName : public testing::TestWithParam<NameCase> {};

// The ending counts with its dot and in any letter case: ".jpg" passes without a stem, "jpg" fails
// without a dot, and "a.jpg.bak" or a trailing space fails because the known ending is no longer
// last.
TEST_P(DateTakenName, IsJudgedByItsLastCharacters) {
  EXPECT_EQ(IsDateTakenFile(GetParam().path), GetParam().dateTaken);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DateTakenName,
    testing::Values(NameCase{L"c:\\photos\\a.jpg", true}, NameCase{L"c:\\photos\\A.JPG", true},
                    NameCase{L"b.Jpeg", true}, NameCase{L"b.jPEG", true},
                    NameCase{L"raw/DSC_0001.NEF", true}, NameCase{L"raw/x.nEf", true},
                    NameCase{L".jpg", true}, NameCase{L".jpeg", true}, NameCase{L".nef", true},
                    NameCase{L"jpg", false}, NameCase{L"peg", false}, NameCase{L"", false},
                    NameCase{L"a.jpe", false}, NameCase{L"a.tif", true},
                    NameCase{L"clip.MOV", true}, NameCase{L"x.webp", true},
                    NameCase{L"x.Cr3", true}, NameCase{L"x.heic", true}, NameCase{L"x.3gp", true},
                    NameCase{L"x.png", true}, NameCase{L"x.gif", false}, NameCase{L"x.mp3", false},
                    NameCase{L"x.tif_", false}, NameCase{L"a.jpg.bak", false},
                    NameCase{L"a.jpg ", false}, NameCase{L"c:\\photos\\*", false},
                    NameCase{L"a.\u0130PG", false}));

class XmpFile : public testing::Test {
 protected:
  // Calls that leave out the name share one path, so a later call in the same test replaces the
  // photo that an earlier one made.
  std::wstring Make(const std::string& bytes, const wchar_t* name = L"photo.jpg") {
    const std::wstring path = dir_.Join(name);
    test::WriteBytes(path, bytes);
    return path;
  }
  test::TempDir dir_;
};

// Something that looks like the head of a photo, the packet, and a tail.
std::string WithPacket(std::string_view packet, std::size_t head = 300, std::size_t tail = 200) {
  // The filler matters to some cases: byte 0x22 in the tail is the double quote character, so a
  // value that runs past the packet picks up quotes.
  std::string bytes(head, '\x11');
  bytes += packet;
  bytes += std::string(tail, '\x22');
  return bytes;
}

// The value carries a zone offset, which readers leave out and writers must keep, and the
// ModifyDate beside it must not be mistaken for the creation date.
const std::string kAttributePacket =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
    "xmp:CreateDate=\"2014-07-13T10:59:04+02:00\" xmp:ModifyDate=\"2015-01-01T00:00:00\"/>"
    "</rdf:RDF></x:xmpmeta>";
const std::string kElementPacket =
    "<rdf:Description><xmp:CreateDate>2014-07-13T10:59:04+02:00</xmp:CreateDate>"
    "</rdf:Description>";

struct ReadCase {
  const char* name;
  std::string bytes;
  bool found;
  // Compared when found is true; otherwise the test expects the caller's own text to survive.
  std::string text;
};

class XmpRead : public testing::TestWithParam<ReadCase> {
 protected:
  test::TempDir dir_;
};

TEST_P(XmpRead, GivesTheValueText) {
  const ReadCase& c = GetParam();
  const std::wstring path = dir_.Join(L"photo.nef");
  test::WriteBytes(path, c.bytes);
  // A preset text shows whether a search without a match touches the output argument.
  std::string text = "caller's";
  EXPECT_EQ(ReadXmpCreateDate(path, text), c.found);
  EXPECT_EQ(text, c.found ? c.text : "caller's");
  // Reading must leave the file's bytes as they were.
  EXPECT_EQ(test::ReadBytes(path), c.bytes);
}

// The text is cut at 19 bytes whatever they hold: "2014-07-13" plus six characters of markup makes
// 16, so three quotes from the tail fill it up. A match needs 21 bytes after the name: the
// separator, 19 bytes of value and one more, so ">" with a full date at the very end of the file
// fails and an added "Z" makes it pass. The length 23 keeps the embedded zero byte, at which a
// plain C string would stop. Prefixes are matched by case, and "xxmp:" does not count as "xmp:".
INSTANTIATE_TEST_SUITE_P(
    Packets, XmpRead,
    testing::Values(
        ReadCase{"Attribute", WithPacket(kAttributePacket), true, "2014-07-13T10:59:04"},
        ReadCase{"Element", WithPacket(kElementPacket), true, "2014-07-13T10:59:04"},
        ReadCase{"OldPrefix", WithPacket("xap:CreateDate='2001-02-03T04:05:06'"), true,
                 "2001-02-03T04:05:06"},
        ReadCase{"CapitalPrefix", WithPacket("XMP:CreateDate=\"2014-07-13T10:59:04\""), false, ""},
        ReadCase{"DoubleX", WithPacket("xxmp:CreateDate=\"2014-07-13T10:59:04\""), false, ""},
        ReadCase{"ShortValueComesWithMarkup", WithPacket("xmp:CreateDate=\"2014-07-13\"/></r"),
                 true, "2014-07-13\"/></r\x22\x22\x22"},
        ReadCase{"ZeroByteEndsTheText", WithPacket(std::string("xmp:CreateDate>2014\0-07", 23)),
                 true, "2014"},
        ReadCase{"TwentyBytesToTheEnd", WithPacket("xmp:CreateDate>2014-07-13T10:59:04", 0, 0),
                 false, ""},
        ReadCase{"TwentyOneBytesToTheEnd", WithPacket("xmp:CreateDate>2014-07-13T10:59:04Z", 0, 0),
                 true, "2014-07-13T10:59:04"},
        ReadCase{"AcrossTheFirstBlockEnd", WithPacket(kAttributePacket, 4096 - 60), true,
                 "2014-07-13T10:59:04"},
        ReadCase{"Empty", "", false, ""}, ReadCase{"NoPacket", std::string(10000, 'x'), false, ""}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// Every value of either form, in file order, with its offset; closing tags,
// unclosed and overlong values are none; a second packet is found within
// 64 KiB of the first match, not beyond.
TEST_F(XmpFile, EveryValueWithItsPlace) {
  // Holds three good values in different forms, then one of 70 characters, which is too long, and
  // one whose quote is not closed before the run of spaces. The last two must be missing from the
  // result.
  const std::string packet =
      "<x:xmpmeta><rdf:Description xmp:CreateDate=\"2013-09-23T10:09+02:00\"/>"
      "<xmp:CreateDate>2011-09-23</xmp:CreateDate><xap:CreateDate='2011'/>"
      "<xmp:CreateDate>" +
      std::string(70, '9') +
      "</xmp:CreateDate>"
      "xmp:CreateDate=\"unclosed" +
      std::string(80, ' ');
  // The filler keeps the next packet about 60,300 bytes after the first match, inside the
  // 65,536-byte limit.
  const std::string near = std::string(100, 'a') + packet + std::string(60000, 'b');
  // The 70,000 filler bytes alone exceed 64 KiB, so the value 2001 is out of reach even when
  // measured from the 2002 before it.
  const std::string far =
      std::string(70000, 'c') + "<xmp:CreateDate>2001</xmp:CreateDate>" + std::string(100, 'd');
  const std::wstring path = Make(near + "xmp:CreateDate=\"2002\"" + std::string(40, ' ') + far);
  const std::vector<XmpDateValue> values = ReadXmpCreateDateValues(path);
  const auto at = [&](const char* text) { return static_cast<std::int64_t>(near.find(text)); };
  // The name takes 14 bytes, the equals sign and the quote one each, so the value starts 16 bytes
  // after the end of the first part.
  const std::int64_t second = static_cast<std::int64_t>(near.size()) + 16;
  // The third search text includes the closing quote because "2011" alone would be found earlier,
  // at the start of "2011-09-23".
  EXPECT_EQ(values,
            (std::vector<XmpDateValue>{{at("2013-09-23T10:09+02:00"), "2013-09-23T10:09+02:00"},
                                       {at("2011-09-23"), "2011-09-23"},
                                       {at("2011'"), "2011"},
                                       {second, "2002"}}));
  EXPECT_TRUE(ReadXmpCreateDateValues(Make(std::string(5000, 'x'))).empty());
}

TEST_F(XmpFile, MissingFileThrowsWithCauseAndName) {
  const std::wstring path = dir_.Join(L"missing.jpg");
  std::string text;
  try {
    ReadXmpCreateDate(path, text);
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(error.Cause(), FileFailure::NotFound);
    EXPECT_EQ(error.FileName(), path);
  }
  // Time 0 is a valid value, so the error has to come from the missing file. The check after it
  // makes sure that the failed write did not create one.
  EXPECT_THROW(WriteXmpCreateDate(path, 0), FileError);
  EXPECT_FALSE(platform::FileExists(path));
}

TEST_F(XmpFile, ReadOnlyFileThrows) {
  const std::wstring path = Make(WithPacket(kAttributePacket));
  std::filesystem::permissions(test::FsPath(path), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  // Opening for both reading and writing neither truncates nor creates the file, so it tests
  // permission alone. A user who can write regardless would not see the errors expected below.
  if (std::ofstream(test::FsPath(path), std::ios::in | std::ios::out)) {
    GTEST_SKIP() << "this user may write read-only files";
  }
  std::string text;
  // Reading is expected to fail too, although it changes nothing: ReadXmpCreateDate does not
  // accept a file that cannot be written.
  EXPECT_THROW(ReadXmpCreateDate(path, text), FileError);
  EXPECT_THROW(WriteXmpCreateDate(path, 0), FileError);
  std::filesystem::permissions(test::FsPath(path), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

// ---------------------------------------------------------------- parse

LocalFields FieldsOf(TimeValue value) {
  // An empty result is recorded as a failure and replaced by default fields, so that the caller
  // can go on comparing without reading an empty optional.
  const std::optional<LocalFields> fields = LocalFieldsFromTime(value);
  EXPECT_TRUE(fields.has_value());
  return fields.value_or(LocalFields{});
}

struct ParseCase {
  const char* text;
  int year, month, day, hour, minute, second;
};

class XmpParse : public testing::TestWithParam<ParseCase> {};

// No zone is pinned because the text is parsed as local time and split again as local time, so the
// fields come back the same without naming a zone.
TEST_P(XmpParse, ReadsLocalCalendarFields) {
  const ParseCase& c = GetParam();
  TimeValue value = -1;
  ParseXmpDate(c.text, value);
  const LocalFields fields = FieldsOf(value);
  EXPECT_EQ(fields.year, c.year);
  EXPECT_EQ(fields.month, c.month);
  EXPECT_EQ(fields.day, c.day);
  EXPECT_EQ(fields.hour, c.hour);
  EXPECT_EQ(fields.minute, c.minute);
  EXPECT_EQ(fields.second, c.second);
}

// An offset or a fraction after the seconds is ignored, not applied: "+02:00" still gives hour 10.
// A day past the end of its month carries over, so June 31 becomes July 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, XmpParse,
    testing::Values(ParseCase{"2014-07-13T10:59:04", 2014, 7, 13, 10, 59, 4},
                    ParseCase{"2014:07:13 10:59:04", 2014, 7, 13, 10, 59, 4},
                    ParseCase{"2014-07-13T10:59:04+02:00", 2014, 7, 13, 10, 59, 4},
                    ParseCase{"2014-07-13T10:59:04.25", 2014, 7, 13, 10, 59, 4},
                    ParseCase{"2014-07-13T:59:04", 2014, 7, 13, 0, 59, 4},  // empty hour
                    ParseCase{"2014-06-31T12:00:00", 2014, 7, 1, 12, 0, 0}));

// Complements the field tests, where an error made equally in both directions would cancel out, by
// checking the absolute number of seconds.
TEST(XmpParseUtc, GivesTheInstant) {
  QM_PIN_TIME_ZONE("UTC");
  TimeValue value = 0;
  ParseXmpDate("2014-07-13T10:59:04", value);
  EXPECT_EQ(value, 1405249144);
}

TEST(XmpParseFailure, RaisesAndLeavesTheValue) {
  // The error argument serves just to pass its type, which decltype recovers for EXPECT_THROW. The
  // value 77 shows that a failed parse does not write to its output.
  const auto expectThrow = [](const char* text, auto error) {
    TimeValue value = 77;
    EXPECT_THROW(ParseXmpDate(text, value), decltype(error)) << text;
    EXPECT_EQ(value, 77) << text;
  };
  expectThrow("2014-07-13", InvalidArgumentError(L""));
  try {
    // Checks the wording alone; that this text raises the error at all is covered by the call
    // above.
    TimeValue value = 0;
    ParseXmpDate("2014-07-13", value);
  } catch (const InvalidArgumentError& error) {
    EXPECT_EQ(error.Description(), L"Encountered an improper argument.");
  }
  expectThrow("", InvalidArgumentError(L""));
  expectThrow("2014-07-13T10:59", InvalidArgumentError(L""));
  // This is the 19-byte text that ReadXmpCreateDate returns for a value holding a date without a
  // time, so reading can succeed and parsing still fail.
  expectThrow("2014-07-13\"/></r\"\"\"", InvalidArgumentError(L""));  // a date alone
  expectThrow("1899-07-13T10:59:04", DateRangeError());
  expectThrow("2014-00-13T10:59:04", DateRangeError());
  expectThrow("2014-07-13T24:00:00", DateRangeError());
  // Each field is in its normal range here; it is the resulting instant that lies past the last
  // one a TimeValue may have, hence a different error from the three above.
  expectThrow("3002-01-01T00:00:00", DateNotRepresentable());
}

// ---------------------------------------------------------------- write

TimeValue Local(int year, int month, int day, int hour, int minute, int second) {
  // Building the value from local fields lets the write tests expect those same digits in the file
  // without pinning a zone.
  return LocalTimeFromFields(year, month, day, hour, minute, second);
}

TEST_F(XmpFile, WriteKeepsWhatFollowsTheNineteenBytes) {
  const std::string before = WithPacket("xmp:CreateDate=\"2014-07-13T10:59:04.25+02:00\"");
  const std::wstring path = Make(before);
  WriteXmpCreateDate(path, Local(2014, 7, 13, 11, 59, 4));
  std::string expected = before;
  // Just the hour differs, so ".25+02:00" and each byte around the value must come through
  // unchanged.
  expected.replace(expected.find("10:59:04"), 8, "11:59:04");
  EXPECT_EQ(test::ReadBytes(path), expected);
}

TEST_F(XmpFile, WriteUsesTheFirstMatchInEitherForm) {
  for (const std::string& packet : {kAttributePacket, kElementPacket}) {
    // The packet is there twice, and find returns the first copy, so the expected bytes still hold
    // the old date in the second.
    const std::string before = WithPacket(packet + packet);
    const std::wstring path = Make(before);
    WriteXmpCreateDate(path, Local(1999, 12, 31, 23, 58, 7));
    std::string expected = before;
    expected.replace(expected.find("2014-07-13T10:59:04"), 19, "1999-12-31T23:58:07");
    EXPECT_EQ(test::ReadBytes(path), expected);
  }
}

TEST_F(XmpFile, WriteAcrossABlockBoundary) {
  // The pattern starts from 60 bytes before the first block's end to 10
  // after it.
  const std::size_t at = kAttributePacket.find("xmp:CreateDate");
  // The name sits 62 bytes into the packet, so head runs from 3974 to 4043 and the name starts
  // between 4036 and 4105. The value begins 16 bytes later, so some rounds split the name at byte
  // 4096 and others the date: a name at 4063 puts the date at 4079 to 4097.
  for (std::size_t head = 4096 - at - 60; head < 4096 - at + 10; head += 3) {
    const std::string before = WithPacket(kAttributePacket, head, 5000);
    const std::wstring path = Make(before);
    WriteXmpCreateDate(path, Local(2001, 2, 3, 4, 5, 6));
    std::string expected = before;
    expected.replace(expected.find("2014-07-13T10:59:04"), 19, "2001-02-03T04:05:06");
    EXPECT_EQ(test::ReadBytes(path), expected) << head;
  }
}

// Works although the packet says "+02:00", because parsing ignores the offset and writing replaces
// just the 19 bytes before it.
TEST_F(XmpFile, ReadThenWriteBackChangesNothing) {
  const std::string before = WithPacket(kElementPacket);
  const std::wstring path = Make(before);
  std::string text;
  ASSERT_TRUE(ReadXmpCreateDate(path, text));
  TimeValue value = 0;
  ParseXmpDate(text, value);
  WriteXmpCreateDate(path, value);
  EXPECT_EQ(test::ReadBytes(path), before);
}

struct UnchangedCase {
  const char* name;
  std::string bytes;
  TimeValue value;
};

class XmpWriteRefused : public testing::TestWithParam<UnchangedCase> {
 protected:
  test::TempDir dir_;
};

// A refusal is silent: the call returns without an exception, and the unchanged bytes are the sole
// sign of it.
TEST_P(XmpWriteRefused, LeavesTheFileAsItWas) {
  const std::wstring path = dir_.Join(L"photo.jpeg");
  test::WriteBytes(path, GetParam().bytes);
  WriteXmpCreateDate(path, GetParam().value);
  EXPECT_EQ(test::ReadBytes(path), GetParam().bytes);
}

constexpr TimeValue kSomeTime = 1405249144;

// Writing is stricter than parsing. ParseXmpDate accepts "2014:07:13 10:59:04", yet a value in
// that form is left alone here, as are dates without a time or without seconds. Times outside 0 to
// kLastTimeValue are refused even when the packet is good.
INSTANTIATE_TEST_SUITE_P(
    Files, XmpWriteRefused,
    testing::Values(
        UnchangedCase{"NoMatch", WithPacket("<xmp:ModifyDate>2014-07-13T10:59:04<"), kSomeTime},
        UnchangedCase{"Empty", "", kSomeTime},
        UnchangedCase{"DateOnly", WithPacket("xmp:CreateDate=\"2014-07-13\"/></rdf:RDF>"),
                      kSomeTime},
        UnchangedCase{"NoSeconds", WithPacket("xmp:CreateDate=\"2014-07-13T10:59Z\"/></rdf:RDF>"),
                      kSomeTime},
        UnchangedCase{"ExifForm", WithPacket("xmp:CreateDate=\"2014:07:13 10:59:04\"/>"),
                      kSomeTime},
        UnchangedCase{"ValueBefore1970", WithPacket(kAttributePacket), -1},
        UnchangedCase{"ValueAfter3001", WithPacket(kAttributePacket), kLastTimeValue + 1},
        UnchangedCase{"TwentyBytesToTheEnd", WithPacket("xmp:CreateDate>2014-07-13T10:59:04", 0, 0),
                      kSomeTime}),
    [](const testing::TestParamInfo<UnchangedCase>& info) { return info.param.name; });

TEST_F(XmpFile, WritesTheLastRepresentableInstants) {
  // Zero comes first so that it is fully checked before a run-time that cannot handle the year
  // 3001 ends the test by skipping.
  for (const TimeValue value : {TimeValue{0}, kLastTimeValue}) {
    if (value == kLastTimeValue && !test::LocalTimeTakesYears1969And3001()) {
      GTEST_SKIP() << "this C run-time's mktime refuses the year 3001 (Wine's msvcrt)";
    }
    const std::wstring path = Make(WithPacket(kAttributePacket));
    WriteXmpCreateDate(path, value);
    std::string text;
    ASSERT_TRUE(ReadXmpCreateDate(path, text));
    // Starts outside the valid range, so a parse that left it untouched could not pass for the
    // value 0.
    TimeValue back = -1;
    ParseXmpDate(text, back);
    EXPECT_EQ(back, value);
  }
}

}  // namespace
}  // namespace qm
