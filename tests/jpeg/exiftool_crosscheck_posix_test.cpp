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
#include "photodates/photo_dates.h"
#include "jpeg/exif_date_taken.h"
#include "photodates/date_text.h"
#include "tests/support/command_output.h"
#include "tests/support/test_support.h"
#include "timestores/xmp_create_date.h"
#include "platform/local_time.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Each test copies photo fixtures into a temporary folder, runs Quillmark's readers or writers on
// the copies and compares the results with the text that the exiftool command prints. Fixtures()
// feeds the single-value functions a fixed list, while AllFixtures() feeds PhotoFile whatever the
// folder holds. The helpers bring both sides into one form, since XMP dates are stored and shown
// differently. The writing tests also build the expected bytes from the image read beforehand, so
// a change outside the date values is caught even where exiftool would not show it.
constexpr char kNewExifDate[] = "2020:02:29 23:58:07";
// The same moment as the fields given to LocalTimeFromFields in the rewriting test, so change both
// together. Its 19 characters match the length of the text it replaces.
constexpr char kNewXmpDate[] = "2021-03-04T05:06:07";
// Put into an output string before a call, to tell a reader that leaves it alone from one that
// sets it to empty.
constexpr char kUntouched[] = "untouched";

std::string Exiftool(const std::string& options, const fs::path& file) {
  // Error output is merged in, so a complaint from exiftool becomes part of the compared text.
  return test::CommandOutput("exiftool " + options + " '" + file.string() + "' 2>&1");
}

// The value exiftool gives for the last DateTimeOriginal of the file.
std::string ExiftoolDateTimeOriginal(const fs::path& file) {
  // -s3 prints the bare value. Without -a a repeated tag is shown once, which matters for a file
  // with two EXIF blocks.
  return Exiftool("-s3 -DateTimeOriginal", file);
}

// exiftool shows an XMP date in the EXIF form: 2014:07:13 10:59:04+02:00.
std::string ExiftoolXmpCreateDate(const fs::path& file) {
  return Exiftool("-s3 -XMP-xmp:CreateDate", file);
}

// Changes every '-' and 'T', so a negative zone offset must be cut off first: 2021-03-04T05:06:07
// becomes 2021:03:04 05:06:07, but -05:00 would become :05:00.
std::string AsExiftoolShowsXmp(std::string text) {
  for (char& c : text) {
    if (c == '-') c = ':';
    if (c == 'T') c = ' ';
  }
  return text;
}

// Replaces every occurrence of old, which must not be empty: an empty text is found at each
// position. Positions in a file image stay valid only if both texts have the same length.
std::string Replaced(std::string bytes, const std::string& old, const std::string& now) {
  for (std::size_t at = bytes.find(old); at != std::string::npos; at = bytes.find(old, at + 1)) {
    bytes.replace(at, old.size(), now);
  }
  return bytes;
}

std::vector<fs::path> AllFixtures() {
  std::vector<fs::path> files;
  for (const auto& entry :
       fs::directory_iterator(fs::path(QM_SOURCE_DIR) / "tests/fixtures/photos")) {
    files.push_back(entry.path());
  }
  // A directory iterator promises no order; sorting makes the runs repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

constexpr const char* kFirstFixtures[] = {"exif_intel_order.jpg",  "exif_motorola_order.jpg",
                                          "jpeg_without_exif.jpg", "raw_tiff_style.nef",
                                          "two_exif_blocks.jpg",   "xmp_attribute_form.jpg",
                                          "xmp_element_form.jpg"};

// The fixtures the single-value readers and writers (the ones Undo uses for
// older logs) are made for: full dates, whole files.
std::vector<fs::path> Fixtures() {
  std::vector<fs::path> files;
  for (const char* name : kFirstFixtures) {
    files.push_back(fs::path(QM_SOURCE_DIR) / "tests/fixtures/photos" / name);
  }
  return files;
}

// An EXIF text may end in a NUL and a blank one may be all spaces; the latter comes out empty.
std::string TrimmedRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// The texts of the values of one kind as exiftool lists them, one a line.
std::string Listed(const std::vector<DateValue>& values, photo::DateSource source,
                   const std::vector<std::string>& texts) {
  // values gives the places and texts the wording, matched by index, so the shift test can list
  // new texts at the places read earlier.
  std::string listed;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const photo::DatePlace& place = values[i].place;
    if (place.source != source || place.role != photo::DateRole::Taken) continue;
    if (source == photo::DateSource::Xmp && place.name != "xmp:CreateDate") continue;
    // The break goes in only once something is listed, so an empty first value leaves no blank
    // line.
    if (!listed.empty()) listed += '\n';
    // Only the first 11 characters, the date and its T, are converted, which keeps the minus of a
    // zone. The std::min below keeps substr from throwing on a date alone, which has 10
    // characters.
    const std::string text = TrimmedRight(texts[i]);
    // exiftool shows the date part in the EXIF form and the rest as it is.
    listed += source == photo::DateSource::Xmp
                  ? AsExiftoolShowsXmp(text.substr(0, 11)) +
                        text.substr(std::min<std::size_t>(11, text.size()))
                  : text;
  }
  return listed;
}

std::vector<std::string> Texts(const std::vector<DateValue>& values) {
  std::vector<std::string> texts;
  for (const DateValue& value : values) texts.push_back(value.bytes);
  return texts;
}

class ExiftoolCrossCheck : public testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running.
  void SetUp() override {
    if (!test::HaveExiftool()) GTEST_SKIP() << "exiftool is not installed";
  }
  // A copy of the fixture in a fresh folder.
  std::wstring Copy(const fs::path& fixture) {
    const fs::path copy = test::FsPath(dir_.Path()) / fixture.filename();
    fs::copy_file(fixture, copy, fs::copy_options::overwrite_existing);
    return test::TextPath(copy);
  }
  test::TempDir dir_;
};

// The loops over the folder would pass just as well with a fixture gone, so the names are checked
// here. Further files are allowed.
TEST_F(ExiftoolCrossCheck, FixturesAreThere) {
  const std::vector<fs::path> files = AllFixtures();
  for (const char* name :
       {"exif_intel_order.jpg", "exif_motorola_order.jpg", "jpeg_without_exif.jpg",
        "raw_tiff_style.nef", "two_exif_blocks.jpg", "xmp_attribute_form.jpg",
        "xmp_element_form.jpg", "exif_blank_date.jpg", "exif_zero_date.jpg",
        "more_than_20_sections.jpg", "truncated_after_exif.jpg", "xmp_date_without_seconds.jpg",
        "xmp_date_only.jpg", "xmp_zoned_date.jpg"}) {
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
    // 1 is expected for each fixture, the NEF included, so the return value alone does not say
    // that a date was found.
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
      // The first 19 characters end at the seconds, so a zone such as +02:00 is left out of the
      // comparison.
      EXPECT_EQ(AsExiftoolShowsXmp(xmpText), theirs.substr(0, 19));
    }
  }
}

TEST_F(ExiftoolCrossCheck, RewrittenDatesChangeOnlyTheirValues) {
  // Built from local fields, so the text written is kNewXmpDate in whichever zone the test runs.
  const TimeValue newXmpTime = LocalTimeFromFields(2021, 3, 4, 5, 6, 7);
  for (const fs::path& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.filename().string());
    const std::wstring path = Copy(fixture);
    const bool jpeg = fixture.extension() == ".jpg";
    const std::string before = test::ReadBytes(path);
    // Taken before writing, because a fixture may already draw warnings; only a difference counts
    // as a new problem.
    const std::string validBefore = Exiftool("-validate -warning -a -s3", fixture);
    const std::string oldExif = Exiftool("-a -s3 -DateTimeOriginal", fixture);
    std::string oldXmp;
    const bool hasXmp = ReadXmpCreateDate(path, oldXmp);

    // The writer returns 0 for the NEF, where the reader returned 1.
    EXPECT_EQ(WriteExifDateTaken(path, kNewExifDate), jpeg ? 1 : 0);
    WriteXmpCreateDate(path, newXmpTime);

    const fs::path written = test::FsPath(path);
    // exiftool sees the new dates, and no new problem.
    if (jpeg && !oldExif.empty()) {
      // The two old dates are those the fixtures hold. With -a both values of a file with two EXIF
      // blocks are listed, and both must be new.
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
    // Must stop the test on a mismatch, since the loop below indexes before by the size of after.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(after == expected);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
    // Listed values are separated by line breaks, so two values have one break and count as 1 + 1
    // = 2.
    const std::size_t values =
        (jpeg ? std::count(oldExif.begin(), oldExif.end(), '\n') + !oldExif.empty() : 0) + hasXmp;
    // An upper bound, as old and new dates share characters: 2013:10:05 10:59:04 and 2020:02:29
    // 23:58:07 differ in 10 of 19.
    EXPECT_LE(changed, 19 * values);
    EXPECT_EQ(changed > 0, values > 0);
  }
}

// Every date value a run reads is one exiftool reads, with the same text;
// a JPEG whose sections cannot be read to the image data offers no EXIF
// value and says it may hold more.
TEST_F(ExiftoolCrossCheck, TheDateValuesOfARunAgreeWithExiftool) {
  for (const fs::path& fixture : AllFixtures()) {
    SCOPED_TRACE(fixture.filename().string());
    const std::wstring path = Copy(fixture);
    const PhotoDates photo = PhotoFile(path, false).ReadDates();
    const std::vector<std::string> texts = Texts(photo.values);
    // The doubled -q silences messages and warnings, which would otherwise mix with the values
    // through the merged error output.
    EXPECT_EQ(Listed(photo.values, photo::DateSource::Xmp, texts),
              Exiftool("-q -q -a -s3 -XMP-xmp:CreateDate", fixture));
    const std::string exif = Listed(photo.values, photo::DateSource::Exif, texts);
    const bool cutShort = fixture.filename() == "more_than_20_sections.jpg" ||
                          fixture.filename() == "truncated_after_exif.jpg";
    EXPECT_EQ(photo.complete, !cutShort);
    if (cutShort) {
      EXPECT_EQ(exif, "");
    } else if (fixture.extension() == ".jpg") {
      EXPECT_EQ(exif, Exiftool("-q -q -a -s3 -DateTimeOriginal", fixture));
    }
  }
}

// A shift of every value, written at the places the read gave: exiftool
// sees each value moved and no new problem, only those bytes differ, and
// writing the old bytes back gives the file back.
TEST_F(ExiftoolCrossCheck, ShiftedValuesAreWhatExiftoolReadsAndOnlyTheyChange) {
  // One day and one hour, so both date and time move: 2013:10:05 10:59:04 becomes 2013:10:06
  // 11:59:04.
  constexpr std::int64_t kShift = 86400 + 3600;
  for (const fs::path& fixture : AllFixtures()) {
    SCOPED_TRACE(fixture.filename().string());
    const std::wstring path = Copy(fixture);
    const std::string before = test::ReadBytes(path);
    const std::string validBefore = Exiftool("-validate -warning -a -s3", fixture);
    PhotoFile file(path, true);
    const PhotoDates photo = file.ReadDates();
    std::vector<std::string> texts = Texts(photo.values);
    std::vector<PlaceChange> changes;
    std::string expected = before;
    for (std::size_t i = 0; i < photo.values.size(); ++i) {
      const DateValue& value = photo.values[i];
      const photo::Rewrite rewrite =
          photo::ShiftDateText(value.place.encoding, value.bytes, kShift);
      // A value without a changed text keeps its old one in both texts and expected, and adds no
      // entry to changes.
      if (rewrite.outcome != photo::RewriteOutcome::Changed) continue;
      texts[i] = rewrite.text;
      changes.push_back(PlaceChange{value.place.offset, value.bytes, rewrite.text});
      // Overwrites as many bytes as it puts in, so the offsets of the later values stay right.
      expected.replace(value.place.offset, rewrite.text.size(), rewrite.text);
    }
    for (const PlaceOutcome outcome : file.Apply(changes, false)) {
      EXPECT_EQ(outcome, PlaceOutcome::Written);
    }
    const fs::path written = test::FsPath(path);
    EXPECT_TRUE(test::ReadBytes(path) == expected);
    EXPECT_EQ(Listed(photo.values, photo::DateSource::Xmp, texts),
              Exiftool("-q -q -a -s3 -XMP-xmp:CreateDate", written));
    if (fixture.extension() == ".jpg" && photo.complete) {
      EXPECT_EQ(Listed(photo.values, photo::DateSource::Exif, texts),
                Exiftool("-q -q -a -s3 -DateTimeOriginal", written));
    }
    const std::string validAfter = Exiftool("-validate -warning -a -s3", written);
    // The output can name the file, so the copy's path is turned into the fixture's before
    // comparing.
    EXPECT_EQ(Replaced(validAfter, written.string(), fixture.string()), validBefore);

    // The same list serves for the way back, because each change also carries the old bytes.
    file.Apply(changes, true);
    EXPECT_TRUE(test::ReadBytes(path) == before);
  }
}

}  // namespace
}  // namespace qm
