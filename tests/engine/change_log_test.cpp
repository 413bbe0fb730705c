// The change log's records: their exact text, the reader's rules, and the
// escapes that keep every path and every time exact.
#include <gtest/gtest.h>

#include <limits>

#include "engine/change_log.h"
#include "platform/platform.h"
#include "tests/support/engine_support.h"

namespace qm::test {
namespace {

// A record whose fields are filled with values that the parsed lines do not contain, so that a
// field the parser leaves alone can be told from one it sets.
ChangeRecord Untouched() {
  ChangeRecord record;
  record.path = L"keep";
  record.creation = 11;
  record.lastWrite = 22;
  record.lastAccess = 33;
  record.oldDateTaken = L"44";
  record.dateTakenText = L"caller";
  record.oldExifDate = L"caller exif";
  return record;
}

// A line needs at least four fields, and a shorter one leaves the record as it was. The fields are
// path, creation, last write and last access; a photo line goes on with the old date taken, its
// text and the old EXIF date.
TEST(ParseChangeRecord, FieldCounts) {
  ChangeRecord record = Untouched();
  EXPECT_FALSE(ParseChangeRecord(L"a,1,2", record));
  EXPECT_EQ(record.path, L"keep");
  EXPECT_EQ(record.creation, 11);
  EXPECT_EQ(record.lastAccess, 33);

  record = Untouched();
  ASSERT_TRUE(ParseChangeRecord(L"c:\\a.txt,1,2,3", record));
  EXPECT_EQ(record.path, L"c:\\a.txt");
  EXPECT_EQ(record.creation, 1);
  EXPECT_EQ(record.lastWrite, 2);
  EXPECT_EQ(record.lastAccess, 3);
  EXPECT_EQ(record.oldDateTaken, L"44");
  EXPECT_EQ(record.dateTakenText, L"caller");
  EXPECT_FALSE(record.isDateTaken);

  record = Untouched();
  // The trailing comma makes a fifth field that is empty once the carriage return is gone, and
  // that does not turn the line into a photo's.
  ASSERT_TRUE(
      ParseChangeRecord(L"c:\\data\\report.doc,1380970744,1380970744,1405238400,\r", record));
  EXPECT_EQ(record.path, L"c:\\data\\report.doc");
  EXPECT_EQ(record.lastAccess, 1405238400);
  EXPECT_EQ(record.dateTakenText, L"caller");
  EXPECT_FALSE(record.isDateTaken);

  // A six-field line of an older log: no EXIF text to put back.
  record = Untouched();
  ASSERT_TRUE(ParseChangeRecord(
      L"c:\\photos\\img_0001.jpg,1380959944,1380959944,1405238400,1380959944,2013:10:05 10:59:04",
      record));
  EXPECT_TRUE(record.isDateTaken);
  EXPECT_EQ(record.oldDateTaken, L"1380959944");
  EXPECT_EQ(record.dateTakenText, L"2013:10:05 10:59:04");
  // Cleared, not left as "caller exif": a photo line without this field must not keep a value from
  // an earlier record.
  EXPECT_EQ(record.oldExifDate, L"");

  record = Untouched();
  ASSERT_TRUE(
      ParseChangeRecord(L"p.jpg,1,2,3,4,2013:10:05 10:59:04,2012:01:02 03:04:05,x", record));
  EXPECT_EQ(record.oldExifDate, L"2012:01:02 03:04:05");
}

// A plain number is read as 32 bits and clamped. A leading plus marks the full form, which reaches
// beyond that, but only when the whole field is a number that fits 64 bits: "+2208988800x" falls
// back to the clamped reading and gives 2147483647.
TEST(ParseChangeRecord, NumericFields) {
  const struct {
    const wchar_t* field;
    TimeValue value;
  } cases[] = {
      {L"-5", -5},
      {L" 12", 12},
      {L"12abc", 12},
      {L"abc", 0},
      {L"", 0},
      {L"99999999999", 2147483647},
      {L"-99999999999", -2147483647 - 1},
      {L"+7", 7},
      // The full form of a time beyond the signed 32-bit range.
      {L"+2208988800", 2208988800},
      {L"+32535244799", 32535244799},
      {L"+-2147483649", -2147483649},
      {L"+2208988800x", 2147483647},
      {L"+99999999999999999999", 2147483647},
  };
  for (const auto& c : cases) {
    ChangeRecord record;
    const std::wstring line =
        std::wstring(L"p,") + c.field + L"," + c.field + L"," + c.field + L",";
    ASSERT_TRUE(ParseChangeRecord(line, record)) << line.size();
    EXPECT_EQ(record.creation, c.value) << c.value;
    EXPECT_EQ(record.lastWrite, c.value);
    EXPECT_EQ(record.lastAccess, c.value);
  }
}

// Dropping these characters loses nothing from a written path, because EscapeLogPath turns a
// carriage return in a name into "|d;".
TEST(ParseChangeRecord, RemovesEveryCarriageReturn) {
  ChangeRecord record;
  ASSERT_TRUE(ParseChangeRecord(L"c:\\a\r.txt,1\r,2,3,\r", record));
  EXPECT_EQ(record.path, L"c:\\a.txt");
  EXPECT_EQ(record.creation, 1);
}

// The plus appears just where the value leaves the signed 32-bit range: 2147483647 is written
// plain, 2147483648 as "+2147483648". Without it the reader would clamp the value to 2147483647.
// The smallest 64-bit value is listed because its magnitude has no positive 64-bit counterpart.
TEST(ChangeLogNumbers, WrittenInFullAndReadBack) {
  const struct {
    TimeValue value;
    const wchar_t* text;
  } cases[] = {
      {0, L"0"},
      {-5, L"-5"},
      {1380970744, L"1380970744"},
      {2147483647, L"2147483647"},
      {-2147483647 - 1, L"-2147483648"},
      {2147483648, L"+2147483648"},
      {32535244799, L"+32535244799"},
      {-2147483649, L"+-2147483649"},
      {7, L"7"},
      {10, L"10"},
      {-10, L"-10"},
      {100, L"100"},
      {1005, L"1005"},
      {std::numeric_limits<TimeValue>::max(), L"+9223372036854775807"},
      {std::numeric_limits<TimeValue>::min(), L"+-9223372036854775808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatLogNumber(c.value), c.text);
    EXPECT_EQ(ReadLogNumber(c.text), c.value);
  }
}

// An escape is a bar, the character's code in hex and a semicolon. It is used for the comma, the
// bar, CR, LF and characters above 0xFF; an unescaped "a,5,5,5" would read as four fields. The bar
// itself is escaped so that a name containing "|2c;" is written "|7c;2c;" and comes back as that
// name, not as a comma.
TEST(ChangeLogPaths, EscapesOnlyWhatTheFormatCannotCarry) {
  const struct {
    std::wstring path;
    std::wstring written;
  } cases[] = {
      {L"c:\\data\\report.doc", L"c:\\data\\report.doc"},
      {L"/home/u/photos/.", L"/home/u/photos/."},
      {L"c:\\photos\\*", L"c:\\photos\\*"},
      {L"caf\u00e9 \u00ff;%", L"caf\u00e9 \u00ff;%"},
      {L"a,5,5,5", L"a|2c;5|2c;5|2c;5"},
      {L"a|b", L"a|7c;b"},
      {L"|2c;", L"|7c;2c;"},
      {L"line\rbreak\n", L"line|d;break|a;"},
      {L"\u20ac\u4e2d", L"|20ac;|4e2d;"},
      {std::wstring(1, static_cast<wchar_t>(0xDCFF)), L"|dcff;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeLogPath(c.path), c.written);
    EXPECT_EQ(UnescapeLogPath(c.written), c.path);
  }
}

// In turn: nothing after the bar, digits that are not hex, no closing semicolon, no digits, too
// many digits. The text is kept whole, so a stray bar costs no part of the path.
TEST(ChangeLogPaths, AMalformedEscapeStandsForItself) {
  for (const std::wstring field : {L"a|", L"a|zz;", L"a|41", L"a|;", L"a|1234567;"}) {
    EXPECT_EQ(UnescapeLogPath(field), field);
  }
}

// The plain form ends in a comma, which leaves an empty fifth field. The photo form has seven
// fields and no comma at the end.
TEST(FormatChangeRecord, TheTwoFormsOfALine) {
  ChangeRecord plain;
  plain.path = L"c:\\data\\report.doc";
  plain.creation = 1380970744;
  plain.lastWrite = 1380970744;
  plain.lastAccess = 1405238400;
  EXPECT_EQ(FormatChangeRecord(plain),
            L"c:\\data\\report.doc,1380970744,1380970744,1405238400,\r\r\n");

  ChangeRecord photo;
  photo.path = L"c:\\photos\\img_0001.jpg";
  photo.creation = 1380959944;
  photo.lastWrite = 1380959944;
  photo.lastAccess = 1405238400;
  photo.isDateTaken = true;
  photo.oldDateTaken = L"1380959944";
  photo.dateTakenText = L"2013:10:05 10:59:04";
  photo.oldExifDate = L"2013:10:05 09:59:04";
  EXPECT_EQ(FormatChangeRecord(photo),
            L"c:\\photos\\img_0001.jpg,1380959944,1380959944,1405238400,1380959944,"
            L"2013:10:05 10:59:04,2013:10:05 09:59:04\r\r\n");
}

// The current photo form: each changed place with its old and new bytes,
// every byte the line cannot carry as itself escaped.
TEST(FormatChangeRecord, APhotoLineListsItsPlacesAndReadsBackExactly) {
  ChangeRecord photo;
  photo.path = L"c:\\photos\\img.jpg";
  photo.creation = 1;
  photo.lastWrite = 2;
  photo.lastAccess = 3;
  photo.isDateTaken = true;
  photo.oldDateTaken = L"1380959944";
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  // The length 9 is passed because the bytes include a NUL, which would otherwise end the string
  // early. Old and new bytes of a place are equally long.
  photo.places =
      std::vector<PlaceChange>{{378, "    :  :     :  :  ", "2020:02:03 04:05:06"},
                               {5000000000, "2013-09-23T10:09+02:00", "2013-09-23T11:09+02:00"},
                               {7, std::string("a|,;/\0\r\n\xff", 9), "bbbbbbbbb"},
                               {9, everyByte, std::string(256, 'x')}};
  const std::wstring line = FormatChangeRecord(photo);
  // The places stand in the eighth field, after two empty ones, as position/old/new joined by
  // semicolons behind an "@". A byte escape here is a bar and exactly two hex digits, with no
  // closing semicolon as in a path, so "a|," is written "a|7c|2c".
  EXPECT_TRUE(line.starts_with(
      L"c:\\photos\\img.jpg,1,2,3,1380959944,,,@378/    :  :     :  :  /2020:02:03 04:05:06;"
      L"5000000000/2013-09-23T10:09+02:00/2013-09-23T11:09+02:00;"
      L"7/a|7c|2c|3b|2f|00|0d|0a|ff/bbbbbbbbb;9/|00|01"))
      << platform::AnsiFromText(line);
  EXPECT_TRUE(line.ends_with(L"\r\r\n"));
  for (wchar_t c : line.substr(0, line.size() - 3)) {
    EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << static_cast<int>(c);
  }
  // As the log file gives it back: without the LF and the CR before it.
  ChangeRecord read;
  ASSERT_TRUE(ParseChangeRecord(line.substr(0, line.size() - 2), read));
  EXPECT_TRUE(read.isDateTaken);
  EXPECT_FALSE(read.placesUnreadable);
  EXPECT_EQ(read.places, photo.places);
  EXPECT_EQ(read.oldDateTaken, L"1380959944");

  // No place changed: the field is the mark alone.
  photo.places = std::vector<PlaceChange>{};
  // An empty list is not the same as no list: "@" says that the photo had no place changed, while
  // a missing field marks an older form of the line.
  const std::wstring none = FormatChangeRecord(photo);
  EXPECT_TRUE(none.ends_with(L",1380959944,,,@\r\r\n"));
  ASSERT_TRUE(ParseChangeRecord(none.substr(0, none.size() - 2), read));
  ASSERT_TRUE(read.places.has_value());
  EXPECT_TRUE(read.places->empty());
}

// A places field that does not parse is reported as such, never guessed;
// the older forms have no places and are read as they always were.
TEST(ParseChangeRecord, PlacesFieldsThatDoNotParse) {
  // The faults in turn: a position that is no number, no new bytes, unequal lengths, a part too
  // many, bad hex, an escape of one digit, an empty last place, a position beyond signed 64 bits,
  // no "@" mark.
  for (const wchar_t* field : {L"@x/a/b", L"@1/a", L"@1/ab/c", L"@1/a/b/c", L"@1/|zz/a",
                               L"@1/|4/ab", L"@1/a/b;", L"@12345678901234567890/a/b", L"1/a/b"}) {
    SCOPED_TRACE(platform::AnsiFromText(field));
    ChangeRecord read;
    // Parsing still succeeds, as the path and times are readable; the caller has to look at
    // placesUnreadable before it relies on the places.
    ASSERT_TRUE(ParseChangeRecord(std::wstring(L"p,1,2,3,4,,,") + field, read));
    EXPECT_TRUE(read.placesUnreadable);
    EXPECT_FALSE(read.places.has_value());
  }
  for (const wchar_t* old :
       {L"p,1,2,3,4,2013:10:05 10:59:04", L"p,1,2,3,4,2013:10:05 10:59:04,2013:10:05 09:59:04"}) {
    ChangeRecord read;
    ASSERT_TRUE(ParseChangeRecord(old, read));
    EXPECT_TRUE(read.isDateTaken);
    EXPECT_FALSE(read.places.has_value());
    EXPECT_FALSE(read.placesUnreadable);
    EXPECT_EQ(read.dateTakenText, L"2013:10:05 10:59:04");
  }
}

// The é goes to the file as the single byte e9, while the comma and the euro sign travel as
// escapes. The inner block ends the writer's life before the log is read again.
TEST(FormatChangeRecord, ThroughTheLogFileAndBack) {
  TempDir folder;
  const std::wstring log = folder.Join(L"run.log");
  ChangeRecord written;
  written.path = L"c:\\caf\u00e9,\u20ac.txt";
  written.creation = 1;
  written.lastWrite = 2208988800;
  written.lastAccess = 3;
  {
    platform::TextFile file;
    ASSERT_TRUE(file.OpenForWriting(log));
    ASSERT_TRUE(file.WriteString(FormatChangeRecord(written)));
  }
  EXPECT_EQ(ReadBytes(log), "c:\\caf\xe9|2c;|20ac;.txt,1,+2208988800,3,\r\r\n");

  platform::TextFile file;
  ASSERT_TRUE(file.OpenForReading(log));
  std::wstring line;
  ASSERT_TRUE(file.ReadString(line));
  ChangeRecord read;
  ASSERT_TRUE(ParseChangeRecord(line, read));
  EXPECT_EQ(read.path, written.path);
  EXPECT_EQ(read.lastWrite, written.lastWrite);
  // One record is one line to the reader: the doubled carriage return does not produce a second,
  // empty one.
  EXPECT_FALSE(file.ReadString(line));
}

// Lines are counted by their line feeds, blank ones included, and a last line without one counts
// too. A missing log counts as 0.
TEST(CountLogLines, Table) {
  const struct {
    const char* bytes;
    int lines;
  } cases[] = {
      {"", 0}, {"a,1,2,3,\r\r\n", 1}, {"a,1,2,3,\r\r\nb,1,2,3,", 2}, {"\r\r\n\r\r\n", 2}, {"\n", 1},
  };
  for (const auto& c : cases) {
    TempDir folder;
    const std::wstring log = folder.Join(L"run.log");
    WriteBytes(log, c.bytes);
    EXPECT_EQ(CountLogLines(log), c.lines) << c.bytes;
  }
  TempDir folder;
  EXPECT_EQ(CountLogLines(folder.Join(L"missing.log")), 0);
}

TEST(CountLogLines, ALogHeldByAnotherOpenIsNotCounted) {
  TempDir folder;
  const std::wstring log = folder.Join(L"run.log");
  WriteBytes(log, "a,1,2,3,\r\r\n");
  platform::TextFile holder;
  ASSERT_TRUE(holder.OpenForWriting(log));
  // No value, as opposed to 0: the count is unknown while another holder has the log, which a
  // caller must not take for an empty log.
  EXPECT_EQ(CountLogLines(log), std::nullopt);
}

// Cuts the line at every length, also inside the "|2c;" escape and inside numbers. Success depends
// on three commas alone, so a cut right after "+2208988800," parses with an empty last access. The
// comma in the path is escaped and does not count.
TEST(ParseChangeRecord, EveryCutOfALineReadsCleanly) {
  const std::wstring line = L"c:\\p|2c;.jpg,1380959944,+2208988800,3,4,2013:10:05 10:59:04,x";
  for (std::size_t length = 0; length <= line.size(); ++length) {
    ChangeRecord record;
    const bool parsed = ParseChangeRecord(std::wstring_view(line).substr(0, length), record);
    EXPECT_EQ(parsed, std::count(line.begin(), line.begin() + length, L',') >= 3);
  }
}

}  // namespace
}  // namespace qm::test
