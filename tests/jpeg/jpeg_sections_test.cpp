// The marker walk of JpegExifReader::ScanSections over streams in memory.
#include <gtest/gtest.h>

#include <string>

#include "jpeg/jpeg_exif_reader.h"
#include "tests/support/jpeg_builders.h"

namespace qm {
namespace {

using test::Bytes;
using test::JpegBuilder;

// Builds small JPEG images in memory, runs ScanSections over them and checks the result, the error
// text, the kept sections and the date values. Scan() does the common work: it consumes the first
// byte, scans and copies everything worth checking into a ScanOutcome. Since that includes the
// stream's bytes, the result of a writing scan can be scanned again. A table of cases covers the
// marker structure; the later tests cover the section limit, the writing of dates and the reported
// positions.
constexpr char kDate[] = "2013:10:05 10:59:04";
// As long as kDate, so it fits over the old value without moving any other byte.
constexpr char kNewDate[] = "2020:02:29 23:58:07";

// Holds copies, because the stream and the reader end with Scan().
struct ScanOutcome {
  bool scanned = false;
  std::string lastError;
  PhotoInfo info;
  int sectionCount = 0;
  std::size_t dateValues = 0;  // the DateTimeOriginal values met
  Bytes bytes;                 // the stream's bytes after the scan
};

// Scans a whole file image; the first byte is consumed as the caller does.
ScanOutcome Scan(const Bytes& file, bool writeFlag = false, std::string_view newDate = {},
                 std::size_t writeLimit = SIZE_MAX) {
  // The reader is built on outcome.info and fills it during the scan, so outcome must exist before
  // the reader.
  ScanOutcome outcome;
  MemoryByteStream stream(file);
  stream.LimitWrites(writeLimit);
  JpegExifReader reader(outcome.info);
  // This check also moves the stream on: ScanSections expects to start at the second byte, 0xD8.
  EXPECT_EQ(stream.GetByte(), 0xFF);
  outcome.scanned = reader.ScanSections(stream, newDate, writeFlag);
  outcome.lastError = DescribeJpegError(reader.LastError());
  outcome.sectionCount = reader.SectionCount();
  outcome.dateValues = reader.DateValueSpans().size();
  outcome.bytes = stream.Bytes();
  return outcome;
}

// Takes a by value, so kSoi can be passed again and again without growing.
Bytes Concat(Bytes a, const Bytes& b) {
  test::Append(a, b);
  return a;
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct StructureCase {
  const char* name;
  Bytes file;
  bool scanned;
  const char* lastError;
};

class ScanStructure : public testing::TestWithParam<StructureCase> {};

TEST_P(ScanStructure, EndsAsExpected) {
  const StructureCase& c = GetParam();
  const ScanOutcome outcome = Scan(c.file);
  EXPECT_EQ(outcome.scanned, c.scanned);
  EXPECT_EQ(outcome.lastError, c.lastError);
}

const Bytes kSoi = {0xFF, 0xD8};
// Length 2 counts just the two length bytes, so this SOS has no payload; it is enough to end a
// scan with success.
const Bytes kSos = {0xFF, 0xDA, 0x00, 0x02};

// A section's length includes its own two bytes: 0 and 1 are invalid, 2 means an empty payload,
// and 10 promises 8 bytes, of which EndInsidePayload has 3. Up to six 0xFF bytes may precede a
// marker code; a seventh is an error. A code directly after a payload, without any 0xFF, is
// accepted as well. EOI is read with a length like other markers, so without one it gives "invalid
// marker" rather than "No image in jpeg!".
INSTANTIATE_TEST_SUITE_P(
    Markers, ScanStructure,
    testing::Values(
        StructureCase{"SecondByteNotSoi", {0xFF, 0xD9, 0xFF, 0xDA, 0, 2}, false, ""},
        StructureCase{"EndsAfterSoi", kSoi, false, "invalid marker"},
        StructureCase{"EoiThenEnd", {0xFF, 0xD8, 0xFF, 0xD9}, false, "invalid marker"},
        StructureCase{"EoiWithLength",
                      {0xFF, 0xD8, 0xFF, 0xD9, 0x00, 0x04, 1, 2},
                      false,
                      "No image in jpeg!"},
        StructureCase{"EoiWithEmptyPayload",
                      {0xFF, 0xD8, 0xFF, 0xD9, 0x00, 0x02},
                      false,
                      "No image in jpeg!"},
        StructureCase{"SixPrefixBytes",
                      Concat(kSoi, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xDA, 0, 2}), true, ""},
        StructureCase{"SevenPrefixBytes",
                      Concat(kSoi, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xDA, 0, 2}), false,
                      "too many padding bytes!"},
        StructureCase{"EndInsidePadding", Concat(kSoi, {0xFF, 0xFF}), false, "invalid marker"},
        StructureCase{"MarkerWithoutPrefix", Concat(kSoi, {0xFF, 0xDB, 0, 3, 7, 0xDA, 0, 2}), true,
                      ""},
        StructureCase{"LengthZero", Concat(kSoi, {0xFF, 0xDB, 0, 0}), false, "invalid marker"},
        StructureCase{"LengthOne", Concat(kSoi, {0xFF, 0xDB, 0, 1}), false, "invalid marker"},
        StructureCase{"LengthTwo", Concat(kSoi, Concat({0xFF, 0xDB, 0, 2}, kSos)), true, ""},
        StructureCase{"EndInsideLength", Concat(kSoi, {0xFF, 0xDB, 0}), false, "invalid marker"},
        StructureCase{"EndInsidePayload", Concat(kSoi, {0xFF, 0xDB, 0, 10, 1, 2, 3}), false,
                      "Premature end of file?"},
        StructureCase{"SosWithoutPayloadEnd", Concat(kSoi, {0xFF, 0xDA, 0, 12}), false,
                      "Premature end of file?"}),
    [](const testing::TestParamInfo<StructureCase>& info) { return info.param.name; });

TEST(ScanSections, TwentyKeptSectionsAreTheLimit) {
  JpegBuilder nineteen;
  for (int i = 0; i < 19; ++i) nineteen.Section(0xDB, {1, 2});
  // Scan() is added to a copy, so nineteen has no SOS yet when it is extended below.
  ScanOutcome outcome = Scan(JpegBuilder(nineteen).Scan().Data());
  EXPECT_TRUE(outcome.scanned) << outcome.lastError;
  EXPECT_EQ(outcome.sectionCount, 20);  // SOS is kept too

  JpegBuilder twenty = nineteen;
  // Twenty sections fill the limit, and the SOS, the twenty-first, is refused.
  twenty.Section(0xDB, {1, 2});
  outcome = Scan(twenty.Scan().Data());
  EXPECT_FALSE(outcome.scanned);
  EXPECT_EQ(outcome.lastError, "Too many sections in jpg file");
}

// The two files enclose the limit. With 19 rounds, 19 DQT, the first COM and SOS make 21 and fail;
// with 18 they make 20 and pass. A discarded kind that was counted would make the second file fail
// too.
TEST(ScanSections, DiscardedSectionsDoNotCount) {
  JpegBuilder file;
  for (int i = 0; i < 19; ++i) {
    file.Section(0xDB, {1, 2});
    file.Section(0xE0, test::ToBytes("JFIF"));       // APP0
    file.Section(0xE1, test::ToBytes("http://ns"));  // APP1, not EXIF
    file.Section(0xE1, test::ToBytes("Exi"));        // too short for "Exif"
    file.Section(0xFE, test::ToBytes("note"));       // only the first COM is kept
  }
  const ScanOutcome outcome = Scan(file.Scan().Data());
  EXPECT_FALSE(outcome.scanned);
  EXPECT_EQ(outcome.lastError, "Too many sections in jpg file");

  JpegBuilder fewer;
  for (int i = 0; i < 18; ++i) {
    fewer.Section(0xDB, {1, 2});
    fewer.Section(0xE0, test::ToBytes("JFIF"));
    fewer.Section(0xE1, test::ToBytes("http://ns"));
    fewer.Section(0xE1, test::ToBytes("Exi"));
    fewer.Section(0xFE, test::ToBytes("note"));
  }
  const ScanOutcome ok = Scan(fewer.Scan().Data());
  EXPECT_TRUE(ok.scanned) << ok.lastError;
  EXPECT_EQ(ok.sectionCount, 20);  // 18 DQT, the first COM, SOS
}

TEST(ScanSections, CameraFileScansToSosWithItsDate) {
  JpegBuilder file;
  file.Exif(test::CameraTiff(false, kDate))
      .Section(0xE2, test::ToBytes("ICC_PROFILE"))
      .Quantization()
      .Frame(0xC0, 480, 640, 3)
      .Huffman()
      .Scan();
  const ScanOutcome outcome = Scan(file.Data());
  ASSERT_TRUE(outcome.scanned) << outcome.lastError;
  EXPECT_EQ(outcome.lastError, "");
  EXPECT_EQ(outcome.info.dateTimeOriginal, kDate);
  EXPECT_EQ(outcome.dateValues, 1u);
  // EXIF, APP2, DQT, the frame, DHT and SOS: unlike APP0, the APP2 section is kept and counted.
  EXPECT_EQ(outcome.sectionCount, 6);
}

TEST(ScanSections, ParsesEveryExifBlockAndWritesEachBack) {
  JpegBuilder file;
  test::TiffBuilder second(true);
  // 0x9003 is the EXIF tag DateTimeOriginal.
  second.AddDirectory({second.Text(0x9003, "1999:12:31 23:59:59")});
  file.Exif(test::CameraTiff(false, kDate)).Exif(second.Data()).Frame(0xC0, 8, 8, 3).Scan();

  const ScanOutcome read = Scan(file.Data());
  ASSERT_TRUE(read.scanned);
  EXPECT_EQ(read.dateValues, 2u);
  EXPECT_EQ(read.info.dateTimeOriginal, "1999:12:31 23:59:59");  // the later block's

  // One scan overwrites the value in each block, not only the one that ends up in info.
  const ScanOutcome written = Scan(file.Data(), true, kNewDate);
  ASSERT_TRUE(written.scanned);
  const ScanOutcome reread = Scan(written.bytes);
  EXPECT_EQ(reread.info.dateTimeOriginal, kNewDate);
  // Both values were overwritten; nothing else changed.
  std::string before(file.Data().begin(), file.Data().end());
  std::string after(written.bytes.begin(), written.bytes.end());
  for (const char* old : {kDate, "1999:12:31 23:59:59"}) {
    const std::size_t at = before.find(old);
    ASSERT_NE(at, std::string::npos);
    // Replaces 19 characters and leaves the NUL behind them, so the image keeps its size.
    before.replace(at, 19, kNewDate);
  }
  EXPECT_EQ(after, before);
}

TEST(ScanSections, DamagedExifHeaderDoesNotStopTheScan) {
  Bytes damaged = test::ExifBlock(test::CameraTiff(false, kDate));
  // The TIFF header follows the six bytes "Exif" and two NULs, so bytes 6 and 7 are its byte order
  // mark. "IM" is neither "II" nor "MM".
  damaged[6] = 'I';
  damaged[7] = 'M';
  const ScanOutcome outcome =
      Scan(JpegBuilder().Section(0xE1, damaged).Frame(0xC0, 2, 3, 3).Scan().Data());
  EXPECT_TRUE(outcome.scanned);
  EXPECT_EQ(outcome.info.dateTimeOriginal, "");
  EXPECT_EQ(outcome.dateValues, 0u);
  // An error text can thus remain after a scan that succeeded; the return value decides, not
  // LastError.
  EXPECT_EQ(outcome.lastError, "Invalid Exif alignment marker.");
  EXPECT_EQ(outcome.sectionCount, 3);  // the EXIF section, the frame and SOS
}

TEST(ScanSections, ReadModeAndFilesWithoutDatesWriteNothing) {
  // Any write would fail and end the scan.
  JpegBuilder withDate;
  withDate.Exif(test::CameraTiff(false, kDate)).Scan();
  // A new date is passed, but without the write flag it must not reach the stream.
  EXPECT_TRUE(Scan(withDate.Data(), false, kNewDate, 0).scanned);

  JpegBuilder withoutExif;
  withoutExif.Frame(0xC0, 1, 1, 3).Scan();
  EXPECT_TRUE(Scan(withoutExif.Data(), true, kNewDate, 0).scanned);

  // The same date again changes no byte and writes none.
  EXPECT_TRUE(Scan(withDate.Data(), true, kDate, 0).scanned);
}

TEST(ScanSections, WritesBackOnlyTheChangedBytes) {
  JpegBuilder file;
  file.Exif(test::CameraTiff(false, kDate)).Scan();
  // 2013:10:05 -> 2013:11:06: the bytes from the month's second digit to
  // the day's second digit, four bytes.
  const char* newDate = "2013:11:06 10:59:04";
  // The limit of 4 suffices only if the write starts at the first changed byte and stops at the
  // last. The unchanged ':' and '0' between them are included.
  const ScanOutcome tight = Scan(file.Data(), true, newDate, 4);
  ASSERT_TRUE(tight.scanned) << tight.lastError;
  EXPECT_EQ(Scan(tight.bytes).info.dateTimeOriginal, newDate);

  // One byte less makes the write fail, and a failed write ends the scan.
  const ScanOutcome refused = Scan(file.Data(), true, newDate, 3);
  EXPECT_FALSE(refused.scanned);
  EXPECT_EQ(refused.lastError, "Could not write the EXIF section back");
}

TEST(ScanSections, DateWrittenBeforeALaterFailureStays) {
  JpegBuilder file;
  file.Exif(test::CameraTiff(false, kDate));
  // The EXIF section and 19 of these reach the limit of 20, so the last one ends the scan.
  for (int i = 0; i < 20; ++i) file.Section(0xDB, {1});
  file.Scan();
  const ScanOutcome outcome = Scan(file.Data(), true, kNewDate);
  EXPECT_FALSE(outcome.scanned);
  EXPECT_EQ(outcome.lastError, "Too many sections in jpg file");
  const std::string after(outcome.bytes.begin(), outcome.bytes.end());
  // The date is written when its block is met and is not taken back later, so a result of false
  // does not mean that the file is unchanged.
  EXPECT_NE(after.find(kNewDate), std::string::npos);
  EXPECT_EQ(after.size(), file.Data().size());
}

TEST(ScanSections, ReportsWhereTheDateValuesLie) {
  JpegBuilder file;
  // The APP0 section in front moves the EXIF block, so an offset counted from a fixed place would
  // be noticed.
  file.Section(0xE0, test::ToBytes("JFIF")).Exif(test::CameraTiff(true, kDate)).Scan();
  MemoryByteStream stream(file.Data());
  PhotoInfo info;
  JpegExifReader reader(info);
  stream.GetByte();
  ASSERT_TRUE(reader.ScanSections(stream, {}, false));
  ASSERT_EQ(reader.DateValueSpans().size(), 1u);
  const ValueSpan span = reader.DateValueSpans()[0];
  // 19 characters and the closing NUL.
  EXPECT_EQ(span.length, 20u);
  const std::string bytes(file.Data().begin(), file.Data().end());
  // The offset counts from the start of the file, including the byte consumed before the scan. The
  // 20 characters taken from kDate include its own closing NUL.
  EXPECT_EQ(bytes.substr(static_cast<std::size_t>(span.offset), 20), std::string(kDate, 20));
}

}  // namespace
}  // namespace qm
