// The photo-dates module on real files: the reader chosen by content, the
// date shown, QuickTime seconds in UTC, PNG's CRC as one more place, and a
// file opened for reading that is never written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/errors.h"
#include "core/time_value.h"
#include "photodates/photo_dates.h"
#include "tests/support/test_support.h"
#include "platform/local_time.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(QM_SOURCE_DIR) / "tests" / "fixtures";

// A copy of a fixture in a fresh folder, under `name`.
std::wstring CopyFixture(const test::TempDir& dir, const char* fixture, const wchar_t* name) {
  const std::wstring path = dir.Join(name);
  fs::copy_file(kFixtures / fixture, test::FsPath(path));
  return path;
}

// The reader follows the content: a PNG named .jpg is read as a PNG, and
// the preferred date is XMP CreateDate, else EXIF, else the movie's.
TEST(PhotoDatesFile, TheContentChoosesTheReaderAndThePreferredDateIsShown) {
  test::TempDir dir;
  // Text dates are on the local clock, the movie's seconds are UTC.
  struct Case {
    const char* fixture;
    const wchar_t* name;
    TimeValue taken;
  } cases[] = {
      {"containers/png_exif_xmp.png", L"named.jpg", LocalTimeFromFields(2014, 7, 13, 10, 59, 4)},
      {"media/mp4_creation_time.mp4", L"clip.mp4", 1557126489},
      {"photos/exif_intel_order.jpg", L"camera.jpg", LocalTimeFromFields(2013, 10, 5, 10, 59, 4)},
      {"containers/tiff_motorola_order.tif", L"raw.nef",
       LocalTimeFromFields(2014, 7, 13, 10, 59, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    EXPECT_EQ(DateTaken(CopyFixture(dir, c.fixture, c.name)), c.taken);
  }
  EXPECT_EQ(DateTaken(CopyFixture(dir, "media/heic_without_metadata.heic", L"bare.heic")),
            std::nullopt);
}

// A movie's times are UTC seconds since 1904: a fixed local date is
// written as its instant, and a shift leaves a zero time alone.
TEST(PhotoDatesFile, QuickTimeSecondsTakeTheFixedInstantAndAShiftPassesZeroTimes) {
  test::ScopedTimeZone zone("Europe/Berlin");
  test::TempDir dir;
  PhotoFile movie(CopyFixture(dir, "media/mp4_creation_time.mp4", L"clip.mp4"), true);
  DateChange fixed;
  fixed.fixed = true;
  fixed.fixedDate = 1577966400;  // 2020-01-02 12:00 UTC, 13:00 on the local clock
  const DatePlan plan = movie.Plan(movie.ReadDates(), fixed);
  ASSERT_EQ(plan.changes.size(), 3u);  // mvhd, tkhd, mdhd creation
  const std::uint32_t mac = static_cast<std::uint32_t>(fixed.fixedDate + 2082844800);
  const std::string bytes{static_cast<char>(mac >> 24), static_cast<char>(mac >> 16),
                          static_cast<char>(mac >> 8), static_cast<char>(mac)};
  for (const PlaceChange& change : plan.changes) EXPECT_EQ(change.newBytes, bytes);
  EXPECT_EQ(plan.newShown, fixed.fixedDate);

  PhotoFile zeros(CopyFixture(dir, "media/mp4_zero_times.mp4", L"zeros.mp4"), true);
  DateChange shift;
  shift.shift = 3600;
  shift.allDates = true;
  const DatePlan none = zeros.Plan(zeros.ReadDates(), shift);
  EXPECT_TRUE(none.changes.empty());
  EXPECT_TRUE(none.allWritable);
}

// A PNG chunk's CRC is rewritten with its dates, as one more logged place;
// a chunk whose CRC was wrong before is left alone and the plan says so.
TEST(PhotoDatesFile, APngCrcIsOneMorePlaceAndAWrongOneIsNotWrittenOver) {
  test::TempDir dir;
  const std::wstring path = CopyFixture(dir, "containers/png_exif_xmp.png", L"image.png");
  DateChange shift;
  shift.shift = 86400;
  {
    PhotoFile png(path, false);
    const DatePlan plan = png.Plan(png.ReadDates(), shift);
    EXPECT_TRUE(plan.allWritable);
    std::size_t crcs = 0;
    for (const PlaceChange& change : plan.changes) crcs += change.oldBytes.size() == 4;
    EXPECT_EQ(crcs, 2u);  // eXIf and iTXt
  }
  std::string bytes = test::ReadBytes(path);
  const std::size_t type = bytes.rfind("iTXt");
  ASSERT_NE(type, std::string::npos);
  std::size_t length = 0;
  for (std::size_t i = type - 4; i < type; ++i)
    length = length * 256 + static_cast<std::uint8_t>(bytes[i]);
  bytes[type + 4 + length] ^= 0x01;  // the chunk's stored CRC is now wrong
  test::WriteBytes(path, bytes);
  PhotoFile png(path, true);
  const PhotoDates dates = png.ReadDates();
  const DatePlan plan = png.Plan(dates, shift);
  EXPECT_FALSE(plan.allWritable);
  for (const DateValue& value : dates.values) {
    if (value.place.source != photo::DateSource::Xmp) continue;
    for (const PlaceChange& change : plan.changes) EXPECT_NE(change.offset, value.place.offset);
  }
}

// Opened for reading, a photo is never written, whatever is asked.
TEST(PhotoDatesFile, AFileOpenedForReadingIsNeverWritten) {
  test::TempDir dir;
  const std::wstring path = CopyFixture(dir, "photos/exif_intel_order.jpg", L"camera.jpg");
  const std::string before = test::ReadBytes(path);
  PhotoFile photo(path, false);
  DateChange shift;
  shift.shift = 3600;
  const DatePlan plan = photo.Plan(photo.ReadDates(), shift);
  ASSERT_FALSE(plan.changes.empty());
  for (const PlaceOutcome outcome : photo.Apply(plan.changes, false)) {
    EXPECT_EQ(outcome, PlaceOutcome::Failed);
  }
  EXPECT_TRUE(test::ReadBytes(path) == before);
  const std::wstring missing = dir.Join(L"missing.jpg");
  EXPECT_THROW({ PhotoFile gone(missing, false); }, FileError);
}

}  // namespace
}  // namespace qm
