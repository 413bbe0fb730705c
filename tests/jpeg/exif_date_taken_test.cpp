// ReadExifDateTaken and WriteExifDateTaken on real files: the outcome table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "jpeg/exif_date_taken.h"
#include "platform/platform.h"
#include "tests/support/jpeg_builders.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::Bytes;
using test::JpegBuilder;

// Both dates have 19 characters, so with the terminating zero each fills a 20-byte value and
// replacing one by the other keeps the file's size.
constexpr char kDate[] = "2013:10:05 10:59:04";
constexpr char kNewDate[] = "2014:07:13 11:59:04";
// Put in the output text before a read, to tell "left alone" from "set to empty".
constexpr char kUntouched[] = "caller's text";

std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string CameraJpeg(std::string_view date = kDate) {
  JpegBuilder file;
  // The length is given because the data contains zero bytes; a plain literal would end after
  // "JFIF".
  file.Section(0xE0, test::ToBytes(std::string_view("JFIF\0\1\1\0\0\1\0\1\0\0", 14)))
      .Exif(test::CameraTiff(false, date))
      .Quantization()
      .Frame(0xC0, 16, 16, 3)
      .Huffman()
      .Scan();
  return Text(file.Data());
}

// The bytes of `before` with every occurrence of `old` replaced by `now`.
std::string Replaced(std::string before, std::string_view old, std::string_view now) {
  // The search goes on at the place just replaced, so `now` must not contain `old`, or the loop
  // would not end.
  for (std::size_t at = before.find(old); at != std::string::npos; at = before.find(old, at)) {
    before.replace(at, old.size(), now);
  }
  return before;
}

// Each test gets a temporary folder of its own, so files of one test cannot meet those of another.
class ExifDateTakenFile : public testing::Test {
 protected:
  std::wstring Make(const std::wstring& name, const std::string& bytes) {
    const std::wstring path = dir_.Join(name);
    test::WriteBytes(path, bytes);
    return path;
  }
  test::TempDir dir_;
};

TEST_F(ExifDateTakenFile, MissingFileGivesZeroFromBoth) {
  std::string text = kUntouched;
  EXPECT_EQ(ReadExifDateTaken(dir_.Join(L"missing.jpg"), text), 0);
  EXPECT_EQ(text, kUntouched);
  EXPECT_EQ(WriteExifDateTaken(dir_.Join(L"missing.jpg"), kNewDate), 0);
  // A write to a missing file must not create it.
  EXPECT_FALSE(platform::FileExists(dir_.Join(L"missing.jpg")));
}

TEST_F(ExifDateTakenFile, CameraJpegReadsAndWritesExactlyItsValue) {
  const std::string original = CameraJpeg();
  const std::wstring path = Make(L"camera.jpg", original);
  std::string text = kUntouched;
  EXPECT_EQ(ReadExifDateTaken(path, text), 1);
  EXPECT_EQ(text, kDate);
  EXPECT_EQ(test::ReadBytes(path), original);  // reading writes nothing

  EXPECT_EQ(WriteExifDateTaken(path, kNewDate), 1);
  const std::string written = test::ReadBytes(path);
  // Comparing with the whole expected file also proves that nothing outside the date was touched.
  EXPECT_EQ(written, Replaced(original, kDate, kNewDate));
  // The loop below indexes both strings by one length, so a difference in size has to stop the
  // test here.
  ASSERT_EQ(written.size(), original.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < written.size(); ++i) changed += written[i] != original[i];
  // The limit is the length of one date. These two differ in six places, since equal characters
  // such as the colons do not count as changed.
  EXPECT_LE(changed, 19u);
  EXPECT_EQ(ReadExifDateTaken(path, text), 1);
  EXPECT_EQ(text, kNewDate);
}

TEST_F(ExifDateTakenFile, WritingTheDateReadLeavesTheFileAsItWas) {
  const std::string original = CameraJpeg();
  const std::wstring path = Make(L"same.jpg", original);
  std::string text;
  ASSERT_EQ(ReadExifDateTaken(path, text), 1);
  EXPECT_EQ(WriteExifDateTaken(path, text), 1);
  EXPECT_EQ(test::ReadBytes(path), original);
}

// One row of the table. A read result of 1 does not promise a date: the text stays as it was when
// the scan fails and becomes empty when the scan succeeds without finding one. The write result
// follows the scan, so it is 1 even if there was no date to replace.
struct OutcomeCase {
  const char* name;
  std::string bytes;
  int readResult;
  const char* textAfterRead;  // nullptr: the caller's text stays
  int writeResult;
  bool fileChanged;
};

std::string NoExifJpeg() {
  JpegBuilder file;
  file.Quantization().Frame(0xC0, 16, 16, 3).Scan();
  return Text(file.Data());
}

// Has a readable Exif block with one text entry under another tag, so the missing date comes from
// the directory and not from a missing block.
std::string ExifWithoutDate() {
  test::TiffBuilder tiff(true);
  tiff.AddDirectory({tiff.Text(0x010F, "Quill")});
  JpegBuilder file;
  file.Exif(tiff.Data()).Frame(0xC0, 16, 16, 3).Scan();
  return Text(file.Data());
}

// The date comes before the sections that make the scan fail. It has been passed by then, yet it
// must be neither returned nor overwritten.
std::string TwentySectionsAfterExif() {
  JpegBuilder file;
  file.Exif(test::CameraTiff(true, kDate));
  for (int i = 0; i < 20; ++i) file.Quantization();
  file.Scan();
  return Text(file.Data());
}

// The last section announces 0x43, or 67, bytes but only three follow its length, so the file ends
// inside it.
std::string CutAfterExif() {
  JpegBuilder file;
  file.Exif(test::CameraTiff(false, kDate)).Raw({0xFF, 0xDB, 0x00, 0x43, 1, 2, 3});
  return Text(file.Data());
}

std::string DamagedAfterTheDate() {
  // The Exif directory holds the date, then an entry of format 13.
  test::TiffBuilder tiff(false);
  std::vector<std::size_t> fields;
  // The link goes in as 0 because the second directory has no offset yet; `fields` tells where to
  // patch it afterwards.
  tiff.AddDirectory({tiff.Long(0x8769, 0)}, 0, &fields);
  tiff.Put32(fields[0], tiff.AddDirectory({tiff.Text(0x9003, kDate), test::Entry{1, 13, 0, {}}}));
  JpegBuilder file;
  file.Exif(tiff.Data()).Frame(0xC0, 16, 16, 3).Scan();
  return Text(file.Data());
}

// A bare TIFF block that does hold the date, but without the JPEG markers around it.
std::string TiffRaw() {
  test::TiffBuilder tiff(false);
  tiff.AddDirectory({tiff.Text(0x9003, kDate)});
  return Text(tiff.Data());
}

class ExifOutcome : public testing::TestWithParam<OutcomeCase> {
 protected:
  test::TempDir dir_;
};

// Reads first, then writes to the same file, and compares all bytes after each step. A row that
// expects no change therefore also proves that a failed write leaves nothing half done.
TEST_P(ExifOutcome, MatchesTheTable) {
  const OutcomeCase& c = GetParam();
  const std::wstring path = dir_.Join(L"photo.jpg");
  test::WriteBytes(path, c.bytes);
  std::string text = kUntouched;
  EXPECT_EQ(ReadExifDateTaken(path, text), c.readResult);
  EXPECT_EQ(text, c.textAfterRead ? c.textAfterRead : kUntouched);
  EXPECT_EQ(test::ReadBytes(path), c.bytes);

  EXPECT_EQ(WriteExifDateTaken(path, kNewDate), c.writeResult);
  const std::string after = test::ReadBytes(path);
  // The size stays the same for every outcome, because a date is overwritten in place.
  EXPECT_EQ(after.size(), c.bytes.size());
  if (c.fileChanged) {
    EXPECT_EQ(after, Replaced(c.bytes, kDate, kNewDate));
    // Guards the check above: if the date were not in the input at all, Replaced would return it
    // unchanged and an idle write would pass.
    EXPECT_NE(after, c.bytes);
  } else {
    EXPECT_EQ(after, c.bytes);
  }
}

// Failures of two kinds meet here. A broken scan gives 1 from the read with the text untouched and
// 0 from the write, while damage inside the Exif block after the date still lets the date be read
// and written. A 0 from the read belongs to files that are missing or read-only, which have tests
// of their own.
INSTANTIATE_TEST_SUITE_P(
    Files, ExifOutcome,
    testing::Values(
        OutcomeCase{"Empty", "", 1, nullptr, 0, false},
        OutcomeCase{"TiffBased", TiffRaw(), 1, nullptr, 0, false},
        OutcomeCase{"NotSoi", std::string("\xFF\xD9\xFF\xDA\0\2", 6), 1, nullptr, 0, false},
        OutcomeCase{"WithDate", CameraJpeg(), 1, kDate, 1, true},
        OutcomeCase{"NoExif", NoExifJpeg(), 1, "", 1, false},
        OutcomeCase{"ExifWithoutDate", ExifWithoutDate(), 1, "", 1, false},
        // What the read cannot see is never written.
        OutcomeCase{"ScanFailsAfterExif", TwentySectionsAfterExif(), 1, nullptr, 0, false},
        OutcomeCase{"FileEndsAfterExif", CutAfterExif(), 1, nullptr, 0, false},
        OutcomeCase{"DamagedAfterTheDate", DamagedAfterTheDate(), 1, kDate, 1, true}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

// The read fails as well, although the file could be opened for reading: a date is offered only
// where it could also be changed.
TEST_F(ExifDateTakenFile, ReadOnlyFileGivesZeroFromBoth) {
  const std::string original = CameraJpeg();
  const std::wstring path = Make(L"read-only.jpg", original);
  std::filesystem::permissions(test::FsPath(path), std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::others_read);
  // Tries the permission instead of trusting it, since an administrator may write regardless.
  // Opening with both `in` and `out` does not truncate the file.
  if (std::ofstream(test::FsPath(path), std::ios::in | std::ios::out)) {
    GTEST_SKIP() << "this user may write read-only files";
  }
  std::string text = kUntouched;
  EXPECT_EQ(ReadExifDateTaken(path, text), 0);
  EXPECT_EQ(text, kUntouched);
  EXPECT_EQ(WriteExifDateTaken(path, kNewDate), 0);
  EXPECT_EQ(test::ReadBytes(path), original);
  // Some systems refuse to delete read-only files, which would keep the temporary folder from
  // being removed.
  std::filesystem::permissions(test::FsPath(path), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

TEST_F(ExifDateTakenFile, LongerTextNeverReachesBeyondTheValue) {
  const std::string original = CameraJpeg();
  const std::wstring path = Make(L"long.jpg", original);
  // 19 + 15 = 34 characters, of which the first 20 fit. The value becomes the new date followed by
  // "+".
  const std::string longText = std::string(kNewDate) + "+02:00 and more";
  EXPECT_EQ(WriteExifDateTaken(path, longText), 1);
  // The 20-byte value takes 20 characters, its terminating zero's place
  // among them; nothing after it changes.
  EXPECT_EQ(test::ReadBytes(path),
            Replaced(original, std::string(kDate, 20), std::string_view(longText).substr(0, 20)));
}

}  // namespace
}  // namespace qm
