// The photo fixtures read and rewritten by Quillmark, checked against
// exiftool as an independent reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/time_value.h"
#include "jpeg/exif_date_taken.h"
#include "tests/support/test_support.h"
#include "timestores/xmp_create_date.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

constexpr char kNewExifDate[] = "2020:02:29 23:58:07";
constexpr char kNewXmpDate[] = "2021-03-04T05:06:07";
constexpr char kUntouched[] = "untouched";

bool HaveExiftool() {
  return std::system("command -v exiftool >/dev/null 2>&1") == 0;
}

// The standard output of a command, without a final newline.
std::string Run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    output.append(buffer.data(), n);
  pclose(pipe);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

std::string Exiftool(const std::string& options, const fs::path& file) {
  return Run("exiftool " + options + " '" + file.string() + "' 2>&1");
}

// The value exiftool gives for the last DateTimeOriginal of the file.
std::string ExiftoolDateTimeOriginal(const fs::path& file) {
  return Exiftool("-s3 -DateTimeOriginal", file);
}

// exiftool shows an XMP date in the EXIF form: 2014:07:13 10:59:04+02:00.
std::string ExiftoolXmpCreateDate(const fs::path& file) {
  return Exiftool("-s3 -XMP-xmp:CreateDate", file);
}

std::string AsExiftoolShowsXmp(std::string text) {
  for (char& c : text) {
    if (c == '-') c = ':';
    if (c == 'T') c = ' ';
  }
  return text;
}

std::string Replaced(std::string bytes, const std::string& old, const std::string& now) {
  for (std::size_t at = bytes.find(old); at != std::string::npos; at = bytes.find(old, at + 1)) {
    bytes.replace(at, old.size(), now);
  }
  return bytes;
}

std::vector<fs::path> Fixtures() {
  std::vector<fs::path> files;
  for (const auto& entry :
       fs::directory_iterator(fs::path(QM_SOURCE_DIR) / "tests/fixtures/photos")) {
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class ExiftoolCrossCheck : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveExiftool()) GTEST_SKIP() << "exiftool is not installed";
  }
  // A copy of the fixture in a fresh folder.
  std::wstring Copy(const fs::path& fixture) {
    const fs::path copy = test::FsPath(dir_.Path()) / fixture.filename();
    fs::copy_file(fixture, copy, fs::copy_options::overwrite_existing);
    return test::TextPath(copy);
  }
  test::TempDir dir_;
};

TEST_F(ExiftoolCrossCheck, FixturesAreThere) {
  const std::vector<fs::path> files = Fixtures();
  for (const char* name : {"exif_intel_order.jpg", "exif_motorola_order.jpg",
                           "jpeg_without_exif.jpg", "raw_tiff_style.nef", "two_exif_blocks.jpg",
                           "xmp_attribute_form.jpg", "xmp_element_form.jpg"}) {
    EXPECT_NE(std::find(files.begin(), files.end(),
                        fs::path(QM_SOURCE_DIR) / "tests/fixtures/photos" / name),
              files.end())
        << name;
  }
}

TEST_F(ExiftoolCrossCheck, DatesReadAgreeWithExiftool) {
  for (const fs::path& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.filename().string());
    const std::wstring path = Copy(fixture);
    const bool jpeg = fixture.extension() == ".jpg";

    std::string exifText = kUntouched;
    EXPECT_EQ(ReadExifDateTaken(path, exifText), 1);
    if (jpeg) {
      EXPECT_EQ(exifText, ExiftoolDateTimeOriginal(fixture));
    } else {
      EXPECT_EQ(exifText, kUntouched);  // TIFF-based files are not read here
    }

    std::string xmpText = kUntouched;
    const std::string theirs = ExiftoolXmpCreateDate(fixture);
    EXPECT_EQ(ReadXmpCreateDate(path, xmpText), !theirs.empty());
    if (!theirs.empty()) {
      EXPECT_EQ(AsExiftoolShowsXmp(xmpText), theirs.substr(0, 19));
    }
  }
}

TEST_F(ExiftoolCrossCheck, RewrittenDatesChangeOnlyTheirValues) {
  const TimeValue newXmpTime = LocalTimeFromFields(2021, 3, 4, 5, 6, 7);
  for (const fs::path& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.filename().string());
    const std::wstring path = Copy(fixture);
    const bool jpeg = fixture.extension() == ".jpg";
    const std::string before = test::ReadBytes(path);
    const std::string validBefore = Exiftool("-validate -warning -a -s3", fixture);
    const std::string oldExif = Exiftool("-a -s3 -DateTimeOriginal", fixture);
    std::string oldXmp;
    const bool hasXmp = ReadXmpCreateDate(path, oldXmp);

    EXPECT_EQ(WriteExifDateTaken(path, kNewExifDate), jpeg ? 1 : 0);
    WriteXmpCreateDate(path, newXmpTime);

    const fs::path written = test::FsPath(path);
    // exiftool sees the new dates, and no new problem.
    if (jpeg && !oldExif.empty()) {
      EXPECT_EQ(Exiftool("-a -s3 -DateTimeOriginal", written),
                Replaced(Replaced(oldExif, "2013:10:05 10:59:04", kNewExifDate),
                         "2012:01:02 03:04:05", kNewExifDate));
    } else {
      EXPECT_EQ(Exiftool("-a -s3 -DateTimeOriginal", written), oldExif);
    }
    if (hasXmp) {
      EXPECT_EQ(ExiftoolXmpCreateDate(written).substr(0, 19), AsExiftoolShowsXmp(kNewXmpDate));
    }
    EXPECT_EQ(Exiftool("-validate -warning -a -s3", written), validBefore);

    // Byte for byte: only the 19 bytes of each value differ.
    std::string expected = before;
    if (jpeg) {
      expected = Replaced(expected, "2013:10:05 10:59:04", kNewExifDate);
      expected = Replaced(expected, "2012:01:02 03:04:05", kNewExifDate);
    }
    if (hasXmp) expected = Replaced(expected, oldXmp, kNewXmpDate);
    const std::string after = test::ReadBytes(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(after == expected);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
    const std::size_t values =
        (jpeg ? std::count(oldExif.begin(), oldExif.end(), '\n') + !oldExif.empty() : 0) + hasXmp;
    EXPECT_LE(changed, 19 * values);
    EXPECT_EQ(changed > 0, values > 0);
  }
}

}  // namespace
}  // namespace qm
