// JpegExifReader::ParseExifBlock on EXIF blocks built byte by byte, in both
// byte orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "jpeg/jpeg_exif_reader.h"
#include "tests/support/jpeg_builders.h"

namespace qm {
namespace {

using test::Bytes;
using test::Entry;
using test::TiffBuilder;

// 19 characters each, and 20 bytes with the zero that ends them. The tests copy 19 or fewer when
// they expect that zero to stay.
constexpr char kDate[] = "2013:10:05 10:59:04";
constexpr char kNewDate[] = "2020:02:29 23:58:07";

// The result and the message are separate: a failure below IFD0 leaves `parsed` true and only sets
// the message, so tests for damaged input check both.
struct ParseOutcome {
  bool parsed = false;
  std::string lastError;
  PhotoInfo info;
  Bytes block;  // after the parse
};

// Takes the block by value, so a write changes this copy and the caller can still build the
// expected bytes from the original.
ParseOutcome ParseBlock(Bytes block, bool writeFlag = false, std::string_view newDate = {}) {
  ParseOutcome outcome;
  // The reader is given the record on construction and fills it while parsing, so `outcome` has to
  // exist first.
  JpegExifReader reader(outcome.info);
  // The length passed is two more than the data, as a JPEG section's length counts its own two
  // bytes.
  outcome.parsed = reader.ParseExifBlock(block.data(), static_cast<std::uint32_t>(block.size() + 2),
                                         newDate, writeFlag);
  outcome.lastError = DescribeJpegError(reader.LastError());
  // Moved only after the parse, which works on these bytes in place.
  outcome.block = std::move(block);
  return outcome;
}

// ExifBlock puts six bytes in front of the TIFF data. TIFF offsets do not count them, so offset 26
// lies at byte 32 of the block.
ParseOutcome Parse(const Bytes& tiff, bool writeFlag = false, std::string_view newDate = {}) {
  return ParseBlock(test::ExifBlock(tiff), writeFlag, newDate);
}

// How often `text` occurs in `block`.
int CountText(const Bytes& block, std::string_view text) {
  int count = 0;
  // Moves on by one byte after a hit, so the next search cannot find the same place again.
  for (auto at = block.begin();
       (at = std::search(at, block.end(), text.begin(), text.end())) != block.end(); ++at) {
    ++count;
  }
  return count;
}

// IFD0 holding `entries`, then an Exif directory holding `exifEntries`.
Bytes WithExifDirectory(bool big, const std::vector<Entry>& ifd0Entries,
                        const std::vector<Entry>& exifEntries) {
  TiffBuilder tiff(big);
  std::vector<Entry> entries = ifd0Entries;
  // Added after the given entries, so its value field is the last one in `fields`.
  entries.push_back(tiff.Long(0x8769, 0));
  std::vector<std::size_t> fields;
  tiff.AddDirectory(entries, 0, &fields);
  // The link is patched afterwards, because the second directory gets its offset only when it is
  // appended.
  tiff.Put32(fields.back(), tiff.AddDirectory(exifEntries));
  return tiff.Data();
}

// ---------------------------------------------------------------- header

struct HeaderCase {
  const char* name;
  Bytes block;
  const char* lastError;
};

class ExifHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(ExifHeader, FailsWithItsMessage) {
  const ParseOutcome outcome = ParseBlock(GetParam().block);
  EXPECT_FALSE(outcome.parsed);
  EXPECT_EQ(outcome.lastError, GetParam().lastError);
}

// Cases with zero bytes inside pass a view with an explicit length, since a plain literal would be
// cut at the first zero.
Bytes Block(std::string_view bytes) {
  return test::ToBytes(bytes);
}

// The cases follow the order of the checks: "Exif" with two zero bytes, then the order mark II or
// MM, then the number 42 and the first offset. In the other byte order 42 reads as 0x2A00, or
// 10752. The last case has 6 of the 8 header bytes, so it breaks off inside the offset.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ExifHeader,
    testing::Values(HeaderCase{"NoZeroBytes",
                               Block(std::string_view("Exif\0\1II*\0\x08\0\0\0", 14)),
                               "Incorrect Exif header"},
                    HeaderCase{"OnlyExif", Block("Exif"), "Incorrect Exif header"},
                    HeaderCase{"Empty", Block(""), "Incorrect Exif header"},
                    HeaderCase{"MixedOrderMark",
                               Block(std::string_view("Exif\0\0IM*\0\x08\0\0\0", 14)),
                               "Invalid Exif alignment marker."},
                    HeaderCase{"NoOrderMark", Block(std::string_view("Exif\0\0", 6)),
                               "Invalid Exif alignment marker."},
                    HeaderCase{"FortyThree", Block(std::string_view("Exif\0\0II+\0\x08\0\0\0", 14)),
                               "Invalid Exif start (1)"},
                    HeaderCase{"FortyTwoInTheOtherOrder",
                               Block(std::string_view("Exif\0\0MM*\0\0\0\0\x08", 14)),
                               "Invalid Exif start (1)"},
                    HeaderCase{"NoFirstOffset", Block(std::string_view("Exif\0\0II*\0\x08\0", 12)),
                               "Invalid Exif start (1)"}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- both orders

class ByteOrder : public testing::TestWithParam<bool> {
 protected:
  bool Big() const { return GetParam(); }
};

// Runs every ByteOrder test twice, so an expectation must hold for little-endian (II) and
// big-endian (MM) data alike.
INSTANTIATE_TEST_SUITE_P(Orders, ByteOrder, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Motorola" : "Intel";
                         });

TEST_P(ByteOrder, EmptyFirstDirectoryFillsNothing) {
  TiffBuilder tiff(Big());
  tiff.AddDirectory({});
  const ParseOutcome outcome = Parse(tiff.Data());
  EXPECT_TRUE(outcome.parsed);
  EXPECT_EQ(outcome.lastError, "");
  EXPECT_EQ(outcome.info.dateTimeOriginal, "");
}

// Takes the block the JPEG tests use, so a failure there with this test passing points to the file
// scan instead of the parser.
TEST_P(ByteOrder, CameraBlockGivesItsDateTimeOriginal) {
  const ParseOutcome outcome = Parse(test::CameraTiff(Big(), kDate));
  ASSERT_TRUE(outcome.parsed) << outcome.lastError;
  EXPECT_EQ(outcome.lastError, "");
  EXPECT_EQ(outcome.info.dateTimeOriginal, kDate);
}

TEST_P(ByteOrder, DateTimeOriginalIsReadAndOverwritten) {
  // The inner builder only encodes the entry in the right byte order; the directory itself is laid
  // out by WithExifDirectory.
  const Bytes tiff = WithExifDirectory(Big(), {}, {TiffBuilder(Big()).Text(0x9003, kDate)});
  const ParseOutcome read = Parse(tiff);
  ASSERT_TRUE(read.parsed);
  EXPECT_EQ(read.info.dateTimeOriginal, kDate);

  const ParseOutcome written = Parse(tiff, true, kNewDate);
  ASSERT_TRUE(written.parsed);
  EXPECT_EQ(written.info.dateTimeOriginal, kDate);  // the record keeps the old text
  Bytes expected = test::ExifBlock(tiff);
  // Searches for 19 characters without the zero, so `at + 19` is the terminator checked at the
  // end.
  const auto at = std::search(expected.begin(), expected.end(), kDate, kDate + 19);
  ASSERT_NE(at, expected.end());
  std::copy(kNewDate, kNewDate + 19, at);
  EXPECT_EQ(written.block, expected);
  EXPECT_EQ(*(at + 19), 0);  // the terminating zero stays
}

TEST_P(ByteOrder, DateInFirstDirectoryAndInlineDatesAreHandledAlike) {
  TiffBuilder tiff(Big());
  tiff.AddDirectory({tiff.Text(0x9003, kDate)});
  EXPECT_EQ(Parse(tiff.Data()).info.dateTimeOriginal, kDate);

  TiffBuilder inlined(Big());
  // A value of up to four bytes sits in the entry itself instead of at an offset, so reading and
  // writing must both find it there.
  inlined.AddDirectory({inlined.Text(0x9003, "201")});  // four bytes with its zero
  const ParseOutcome read = Parse(inlined.Data());
  EXPECT_EQ(read.info.dateTimeOriginal, "201");
  const ParseOutcome written = Parse(inlined.Data(), true, kNewDate);
  Bytes expected = test::ExifBlock(inlined.Data());
  // 6 bytes before the TIFF data, 8 of header, 2 of entry count, then 8 into the entry past its
  // tag, format and count: byte 24.
  const std::size_t field = 6 + 8 + 2 + 8;
  std::copy(kNewDate, kNewDate + 4, expected.begin() + field);  // only its four bytes
  EXPECT_EQ(written.block, expected);
}

// The four new characters replace "2013" alone. No zero is written behind them, or the old rest
// would be cut off for a reader.
TEST_P(ByteOrder, ShortNewTextLeavesTheRestOfTheValue) {
  TiffBuilder tiff(Big());
  tiff.AddDirectory({tiff.Text(0x9003, kDate)});
  const ParseOutcome written = Parse(tiff.Data(), true, "1999");
  const std::string block(written.block.begin(), written.block.end());
  EXPECT_NE(block.find("1999:10:05 10:59:04"), std::string::npos);
}

TEST_P(ByteOrder, NewTextStopsAtItsZeroByte) {
  TiffBuilder tiff(Big());
  tiff.AddDirectory({tiff.Text(0x9003, kDate)});
  // The view has 8 characters with a zero at index 4, so "2001" goes in and ":99" does not.
  const ParseOutcome written = Parse(tiff.Data(), true, std::string_view("2001\0:99", 8));
  const std::string block(written.block.begin(), written.block.end());
  EXPECT_NE(block.find("2001:10:05 10:59:04"), std::string::npos);
}

TEST_P(ByteOrder, FormatsAboveTwelveAreRefused) {
  TiffBuilder tiff(Big());
  // The bad entry comes first, so an empty date shows that the directory was given up at that
  // point.
  tiff.AddDirectory({Entry{0x1234, 13, 1, {}}, tiff.Text(0x9003, "after")});
  const ParseOutcome outcome = Parse(tiff.Data());
  EXPECT_FALSE(outcome.parsed);
  EXPECT_EQ(outcome.lastError, "Illegal format code in EXIF dir");
  EXPECT_EQ(outcome.info.dateTimeOriginal, "");  // later entries are not read
}

TEST_P(ByteOrder, ValueMayEndExactlyAtTheEnd) {
  for (const std::uint32_t extra : {0u, 1u}) {
    TiffBuilder tiff(Big());
    // IFD0 at 8: count (2), one entry (12), next (4); the value follows at 26.
    const std::uint32_t valueOffset = 8 + 2 + 12 + 4;
    // With `extra` 0 the value covers bytes 26 to 31 and ends with the data. With `extra` 1 it
    // would need byte 32, which is not there.
    tiff.AddDirectory({test::RawEntry(0x9003, 2, 6 + extra, valueOffset)});
    test::Append(tiff.Data(), test::ToBytes("Maker"));
    tiff.Data().push_back(0);
    const ParseOutcome outcome = Parse(tiff.Data());
    if (extra == 0) {
      EXPECT_TRUE(outcome.parsed);
      EXPECT_EQ(outcome.info.dateTimeOriginal, "Maker");
    } else {
      EXPECT_FALSE(outcome.parsed);
      EXPECT_EQ(outcome.lastError, "Illegal pointer offset value in EXIF.");
    }
  }
}

TEST_P(ByteOrder, HugeCountsDoNotWrap) {
  // 0x20000000 RATIONALs are 2^32 bytes: a 32-bit product would be 0.
  TiffBuilder tiff(Big());
  // The value offset 8 lies inside the data, so the size alone has to cause the refusal.
  tiff.AddDirectory({test::RawEntry(0x829A, 5, 0x20000000, 8)});
  const ParseOutcome outcome = Parse(tiff.Data());
  EXPECT_FALSE(outcome.parsed);
  EXPECT_EQ(outcome.lastError, "Illegal pointer offset value in EXIF.");
  // An offset near 2^32 plus a small count must not wrap either.
  TiffBuilder nearTop(Big());
  // 0xFFFFFFF8 + 16 is 8 in 32-bit arithmetic, which would look like a place inside the data.
  nearTop.AddDirectory({test::RawEntry(0x010F, 2, 16, 0xFFFFFFF8)});
  EXPECT_EQ(Parse(nearTop.Data()).lastError, "Illegal pointer offset value in EXIF.");
}

// One layout with its expected result. Sizes count from the start of the TIFF data, without the
// six bytes before it.
struct DirectoryCase {
  const char* name;
  std::uint32_t firstOffset;
  std::uint16_t entryCount;
  std::size_t tiffSize;  // the data is cut or padded to this size
  bool parsed;
  const char* lastError;
};

class DirectorySize : public testing::TestWithParam<DirectoryCase> {};

// IFD0 at `firstOffset` with zero-filled entries (tag 0, format 0).
TEST_P(DirectorySize, IsCheckedAgainstTheData) {
  const DirectoryCase& c = GetParam();
  for (const bool big : {false, true}) {
    TiffBuilder tiff(big, c.firstOffset);
    Bytes& data = tiff.Data();
    // Cuts or fills up the data after the header. The added zeros serve as entries, which the
    // parser passes over without a failure.
    data.resize(c.tiffSize, 0);
    // The sum is formed in 64 bits: for 0xFFFFFFFF a 32-bit one would wrap to 1 and the copy would
    // write far outside the data. Where the count does not fit whole, it is left out.
    if (std::uint64_t{c.firstOffset} + 2 <= c.tiffSize) {
      const Bytes count = tiff.Numbers().U16(c.entryCount);
      std::copy(count.begin(), count.end(), data.begin() + c.firstOffset);
    }
    const ParseOutcome outcome = Parse(data);
    EXPECT_EQ(outcome.parsed, c.parsed) << big;
    EXPECT_EQ(outcome.lastError, c.lastError) << big;
  }
}

// A directory needs 2 bytes plus 12 for each entry: two entries at 8 end at 34, so 34 bytes pass
// and 33 fail. The link to the next directory is not part of that size, and half of it counts as
// no link. 0xFFFF entries would take 786420 bytes, against the 100 present.
INSTANTIATE_TEST_SUITE_P(
    Directories, DirectorySize,
    testing::Values(
        DirectoryCase{"CountInside", 8, 0, 10, true, ""},
        DirectoryCase{"CountCut", 8, 0, 9, false, "Illegally sized directory"},
        DirectoryCase{"OffsetAtEnd", 8, 0, 8, false, "Illegally sized directory"},
        DirectoryCase{"OffsetFarBeyond", 0xFFFFFFFF, 0, 20, false, "Illegally sized directory"},
        DirectoryCase{"EntriesEndAtTheEnd", 8, 2, 8 + 2 + 24, true, ""},
        DirectoryCase{"EntriesOneByteShort", 8, 2, 8 + 2 + 23, false, "Illegally sized directory"},
        DirectoryCase{"NextOffsetHalfThere", 8, 1, 8 + 2 + 12 + 2, true, ""},
        DirectoryCase{"ManyEntries", 8, 0xFFFF, 100, false, "Illegally sized directory"}),
    [](const testing::TestParamInfo<DirectoryCase>& info) { return info.param.name; });

TEST_P(ByteOrder, LinksOfEightOrLessAreIgnored) {
  // Offsets below 8 point into the TIFF header, and 8 is IFD0 itself. The date after the link is
  // still read, so such a link does not end the directory.
  for (const std::uint32_t link : {0u, 1u, 8u}) {
    TiffBuilder tiff(Big());
    tiff.AddDirectory({tiff.Long(0x8769, link), tiff.Text(0x9003, kDate)});
    const ParseOutcome outcome = Parse(tiff.Data());
    EXPECT_TRUE(outcome.parsed) << link;
    EXPECT_EQ(outcome.lastError, "") << link;
    EXPECT_EQ(outcome.info.dateTimeOriginal, kDate);
  }
}

TEST_P(ByteOrder, LinksBeyondTheDataFailTheirDirectory) {
  TiffBuilder tiff(Big());
  // The link stands before the date and ends the directory at once, so the date is not reached.
  tiff.AddDirectory({tiff.Long(0xA005, 5000), tiff.Text(0x9003, kDate)});
  ParseOutcome outcome = Parse(tiff.Data());
  EXPECT_FALSE(outcome.parsed);
  EXPECT_EQ(outcome.lastError, "Illegal subdirectory link");
  EXPECT_EQ(outcome.info.dateTimeOriginal, "");

  TiffBuilder next(Big());
  // Here the bad offset is the link to the next directory, which is looked at after the entries.
  // The date is therefore known although the parse fails.
  next.AddDirectory({next.Text(0x9003, kDate)}, 5000);
  outcome = Parse(next.Data());
  EXPECT_FALSE(outcome.parsed);
  EXPECT_EQ(outcome.lastError, "Illegal subdirectory link");
  EXPECT_EQ(outcome.info.dateTimeOriginal, kDate);  // read before the failure
}

TEST_P(ByteOrder, LinkToTheVeryEndFailsOnlyTheSubdirectory) {
  TiffBuilder tiff(Big());
  std::vector<std::size_t> fields;
  tiff.AddDirectory({tiff.Long(0x8769, 0), tiff.Text(0x9003, kDate)}, 0, &fields);
  // Points one past the last byte. The link passes the check for offsets beyond the data, but not
  // even an entry count fits there, so the failure belongs to the subdirectory and IFD0 goes on to
  // its date.
  tiff.Put32(fields[0], static_cast<std::uint32_t>(tiff.Size()));
  const ParseOutcome outcome = Parse(tiff.Data());
  EXPECT_TRUE(outcome.parsed);
  EXPECT_EQ(outcome.lastError, "Illegally sized directory");
  EXPECT_EQ(outcome.info.dateTimeOriginal, kDate);
}

TEST_P(ByteOrder, FailingSubdirectoryLeavesItsMessage) {
  // IFD0's date comes before the link; the Exif directory's date before
  // its damaged entry: the walk reaches both, and the write changes both.
  const Bytes tiff =
      WithExifDirectory(Big(), {TiffBuilder(Big()).Text(0x9003, kDate)},
                        {TiffBuilder(Big()).Text(0x9003, kDate), Entry{1, 13, 0, {}}});
  const ParseOutcome outcome = Parse(tiff, true, kNewDate);
  EXPECT_TRUE(outcome.parsed);
  EXPECT_EQ(outcome.lastError, "Illegal format code in EXIF dir");
  EXPECT_EQ(outcome.info.dateTimeOriginal, kDate);
  // One copy from each directory: the failure of the second neither undoes its own date nor the
  // one in IFD0.
  EXPECT_EQ(CountText(outcome.block, kNewDate), 2);
}

// Here the damage is in IFD0 itself, so the parse fails as a whole. The date met before it is
// changed in the block all the same.
TEST_P(ByteOrder, DatesBeforeADamagedEntryAreStillWritten) {
  TiffBuilder tiff(Big());
  tiff.AddDirectory({tiff.Text(0x9003, kDate), Entry{1, 13, 0, {}}});
  const ParseOutcome outcome = Parse(tiff.Data(), true, kNewDate);
  EXPECT_FALSE(outcome.parsed);
  const std::string block(outcome.block.begin(), outcome.block.end());
  EXPECT_NE(block.find(kNewDate), std::string::npos);
}

TEST_P(ByteOrder, SixthLevelIsRefused) {
  // A chain of six directories, each linked as the next of the one before.
  TiffBuilder tiff(Big());
  // Where the previous directory keeps its link to the next one, so the link can be filled in once
  // that offset is known.
  std::size_t previousNext = 0;
  for (int level = 0; level < 6; ++level) {
    std::size_t nextField = 0;
    const std::uint32_t offset =
        tiff.AddDirectory({tiff.Text(0x9003, std::to_string(level))}, 0, nullptr, &nextField);
    // IFD0 has no directory before it; the header points to it.
    if (level > 0) tiff.Put32(previousNext, offset);
    previousNext = nextField;
  }
  const ParseOutcome outcome = Parse(tiff.Data());
  EXPECT_TRUE(outcome.parsed);
  // Levels 0 to 4 are walked and the sixth directory is refused. That is a failure below IFD0, so
  // it leaves a message but not a failed parse.
  EXPECT_EQ(outcome.lastError, "Maximum directory nesting exceeded (corrupt exif header)");
  EXPECT_EQ(outcome.info.dateTimeOriginal, "4");  // the deepest level walked
}

TEST_P(ByteOrder, DirectoryLinkedToItselfEnds) {
  TiffBuilder tiff(Big());
  std::size_t nextField = 0;
  const std::uint32_t offset =
      tiff.AddDirectory({tiff.Text(0x9003, kDate)}, 0, nullptr, &nextField);
  // IFD0 starts at 8, so its link now leads back to 8. The walk must end by itself and without a
  // message.
  tiff.Put32(nextField, offset);
  const ParseOutcome outcome = Parse(tiff.Data(), true, kNewDate);
  EXPECT_TRUE(outcome.parsed);
  EXPECT_EQ(outcome.lastError, "");
  const std::string block(outcome.block.begin(), outcome.block.end());
  EXPECT_NE(block.find(kNewDate), std::string::npos);
}

TEST_P(ByteOrder, BlockMadeOfLinksStaysBounded) {
  // 5000 Exif links back to IFD0, which sits at offset 10: walked without a
  // bound this is 5000^5 directory walks.
  TiffBuilder tiff(Big(), 10);
  // The header takes 8 bytes; two more move IFD0 to 10. At 8 the links would be ignored as too
  // small and the bound would not be tested.
  tiff.Data().resize(10, 0);
  std::vector<Entry> links(5000, tiff.Long(0x8769, 10));
  links.push_back(tiff.Text(0x9003, kDate));
  tiff.AddDirectory(links);
  const ParseOutcome outcome = Parse(tiff.Data(), true, kNewDate);
  EXPECT_TRUE(outcome.parsed);
  // The date stands behind all the links, so finding it shows that the bound ends the extra walks
  // and not the walk through IFD0's own entries.
  EXPECT_EQ(outcome.info.dateTimeOriginal, kDate);
}

TEST_P(ByteOrder, WalksAtMostSixtyFourDirectoriesPerBlock) {
  // IFD0 links 70 distinct directories; the date sits in the last one.
  TiffBuilder tiff(Big());
  std::vector<std::size_t> fields;
  tiff.AddDirectory(std::vector<Entry>(70, tiff.Long(0x8769, 0)), 0, &fields);
  // All but the last link lead to directories reading "walked". With IFD0 there are 71
  // directories, so a limit of 64 ends the walk before the one with the date.
  for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
    tiff.Put32(fields[i], tiff.AddDirectory({tiff.Text(0x9003, "walked")}));
  }
  tiff.Put32(fields.back(), tiff.AddDirectory({tiff.Text(0x9003, kDate)}));
  const ParseOutcome outcome = Parse(tiff.Data());
  EXPECT_TRUE(outcome.parsed);
  EXPECT_EQ(outcome.info.dateTimeOriginal, "walked");
}

TEST_P(ByteOrder, DirectoryReachedFirstTooDeepIsWalkedAgainHigherUp) {
  // IFD0's first Exif link starts the chain A (level 1) -> B -> C -> X (level
  // 4), whose link to E (level 5) is refused; IFD0's second Exif link reaches
  // X again at level 1, and E, holding the date, at level 2.
  TiffBuilder tiff(Big());
  std::vector<std::size_t> ifd0Fields;
  tiff.AddDirectory({tiff.Long(0x8769, 0), tiff.Long(0x8769, 0)}, 0, &ifd0Fields);
  std::size_t next = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t field = 0;
    const std::uint32_t offset = tiff.AddDirectory({}, 0, nullptr, &field);
    // The first directory hangs on IFD0's Exif link, the other two on the next link of the one
    // before. After the loop `next` is the link field of C.
    tiff.Put32(i == 0 ? ifd0Fields[0] : next, offset);
    next = field;
  }
  std::vector<std::size_t> xFields;
  const std::uint32_t x = tiff.AddDirectory({tiff.Long(0xA005, 0)}, 0, &xFields);
  tiff.Put32(next, x);
  // The second way to X, shorter by three levels. If X were marked as done for good on its first
  // visit, this link would be skipped and the date lost.
  tiff.Put32(ifd0Fields[1], x);
  tiff.Put32(xFields[0], tiff.AddDirectory({tiff.Text(0x9003, kDate)}));
  const ParseOutcome outcome = Parse(tiff.Data());
  EXPECT_TRUE(outcome.parsed);
  EXPECT_EQ(outcome.info.dateTimeOriginal, kDate);
  // The refusal on the first way leaves its message, even though the same directory is reached and
  // read later.
  EXPECT_EQ(outcome.lastError, "Maximum directory nesting exceeded (corrupt exif header)");
}

TEST_P(ByteOrder, WriteModeWalksTheBlockAsItCameFromTheFile) {
  // IFD0's next directory is the DateTimeOriginal value itself: twenty zero
  // bytes, an empty directory. Had the new date gone in first, the walk
  // would read "20" there as an entry count.
  TiffBuilder tiff(Big());
  std::size_t nextField = 0;
  tiff.AddDirectory({Entry{0x9003, 2, 20, Bytes(20, 0)}}, 0, nullptr, &nextField);
  // The value follows IFD0 directly: 8 for the header, 2 for the count, 12 for the entry and 4 for
  // the next link make 26.
  const std::uint32_t value = 8 + 2 + 12 + 4;
  tiff.Put32(nextField, value);
  const ParseOutcome outcome = Parse(tiff.Data(), true, kNewDate);
  EXPECT_TRUE(outcome.parsed);
  EXPECT_EQ(outcome.lastError, "");
  Bytes expected = test::ExifBlock(tiff.Data());
  // The date goes in only after the walk, at byte 6 + 26 = 32 of the block. The twentieth byte
  // keeps its zero.
  std::copy(kNewDate, kNewDate + 19, expected.begin() + 6 + value);
  EXPECT_EQ(outcome.block, expected);
}

// The date under the GPS link is well-formed, so only the tag 0x8825 keeps it from being found.
// Neither the record nor the block may change.
TEST_P(ByteOrder, GpsDirectoryIsNotVisited) {
  TiffBuilder tiff(Big());
  std::vector<std::size_t> fields;
  tiff.AddDirectory({tiff.Long(0x8825, 0)}, 0, &fields);
  tiff.Put32(fields[0], tiff.AddDirectory({tiff.Text(0x9003, kDate)}));
  const ParseOutcome outcome = Parse(tiff.Data(), true, kNewDate);
  EXPECT_TRUE(outcome.parsed);
  EXPECT_EQ(outcome.info.dateTimeOriginal, "");
  EXPECT_EQ(outcome.block, test::ExifBlock(tiff.Data()));
}

TEST_P(ByteOrder, OtherDateTagsAreNeitherReadNorWritten) {
  TiffBuilder tiff(Big());
  // Both tags hold dates in the standard and both values equal the searched text, so the parser
  // has to choose by tag 0x9003 and not by how the text looks.
  tiff.AddDirectory({tiff.Text(0x0132, kDate), tiff.Text(0x9004, kDate)});
  const ParseOutcome outcome = Parse(tiff.Data(), true, kNewDate);
  EXPECT_EQ(outcome.info.dateTimeOriginal, "");
  EXPECT_EQ(outcome.block, test::ExifBlock(tiff.Data()));
}

TEST_P(ByteOrder, ValueOfCountZeroNeedsNoRoom) {
  // A RATIONAL of count 0 is "inline"; the data ends with the directory's
  // next offset cut short.
  TiffBuilder tiff(Big());
  tiff.AddDirectory({Entry{0x9203, 5, 0, {}}});
  // Leaves 8 + 2 + 12 = 22 bytes, which end with the entry. A count of 0 needs 0 bytes, so its
  // value field is not taken for an offset to check.
  tiff.Data().resize(tiff.Size() - 4);
  const ParseOutcome outcome = Parse(tiff.Data());
  EXPECT_TRUE(outcome.parsed);
  EXPECT_EQ(outcome.lastError, "");
}

TEST_P(ByteOrder, DateTextIsCutToItsField) {
  TiffBuilder tiff(Big());
  tiff.AddDirectory({tiff.Text(0x9003, std::string(45, '9'))});
  // 39 of the 45 characters are kept. The longer value is shortened in the record and does not
  // fail the parse.
  EXPECT_EQ(Parse(tiff.Data()).info.dateTimeOriginal, std::string(39, '9'));
}

TEST_P(ByteOrder, TextRunningToTheBlockEndStopsThere) {
  TiffBuilder tiff(Big());
  const std::uint32_t valueOffset = 8 + 2 + 12 + 4;
  // The count of 5 matches the five letters at 26, so the value ends exactly where the data does
  // and the reader has to stop by length, not by a zero byte.
  tiff.AddDirectory({test::RawEntry(0x9003, 2, 5, valueOffset)});
  test::Append(tiff.Data(), test::ToBytes("Maker"));  // no zero byte: the block ends
  EXPECT_EQ(Parse(tiff.Data()).info.dateTimeOriginal, "Maker");
}

TEST_P(ByteOrder, LongerNewTextIsCutToTheValue) {
  TiffBuilder tiff(Big());
  // The date value is 11 bytes long, ten characters and a zero. The second text gives a write that
  // runs on something to damage.
  tiff.AddDirectory({tiff.Text(0x9003, "2013:10:05"), tiff.Text(0x010F, "Make")});
  const ParseOutcome outcome = Parse(tiff.Data(), true, kNewDate);
  Bytes expected = test::ExifBlock(tiff.Data());
  const auto at = std::search(expected.begin(), expected.end(), kDate, kDate + 10);
  ASSERT_NE(at, expected.end());
  // Writes "2020:02:29" and the space after it, which takes the zero's place. The comparison of
  // the whole block proves that the write ends there.
  std::copy(kNewDate, kNewDate + 11, at);  // the value's 11 bytes, its zero among them
  EXPECT_EQ(outcome.block, expected);
}

}  // namespace
}  // namespace qm
