// One fixture per photo and video format through a run and its undo, on a
// zone east of UTC: the row shows the preferred date taken moved by the
// shift (or set to the fixed date), the file keeps its length, only the
// places the module reported before the run changed (and the CRC of a PNG
// chunk around them, which is right again), and Undo gives back every byte.
// Text dates are on the local clock, QuickTime seconds are UTC: a movie's row
// shows its UTC time on the local clock, and a fixed local date becomes its
// instant there.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/time_value.h"
#include "engine/process_entry.h"
#include "engine/run_settings.h"
#include "photodates/crc32.h"
#include "photodates/photo_dates.h"
#include "platform/platform.h"
#include "tests/support/engine_support.h"
#include "platform/local_time.h"

namespace qm::test {
namespace {

constexpr TimeValue kFileTime = 1500000000;  // 2017-07-14: far from every date taken
constexpr char kFixed[] = "2020/02/03 04:05:06";

struct FormatCase {
  const char* fixture;        // below tests/fixtures
  const wchar_t* name;        // the copy's name
  const wchar_t* oldRow;      // the preferred date taken on Berlin's clock
  const wchar_t* shiftedRow;  // and one hour later
  // "FALSE" where a value cannot take a shift of one hour (XMP
  // photoshop:DateCreated holds a date alone); the others still move.
  const wchar_t* shiftResult;
};

const FormatCase kCases[] = {
    {"containers/tiff_intel_order.tif", L"intel.tif", L"2014/07/13 10:59", L"2014/07/13 11:59",
     L"FALSE"},
    {"containers/tiff_motorola_order.tif", L"motorola.tiff", L"2014/07/13 10:59",
     L"2014/07/13 11:59", L"FALSE"},
    {"photos/raw_tiff_style.nef", L"camera.nef", L"2014/07/13 10:59", L"2014/07/13 11:59", L"OK"},
    {"media/heic_exif_and_xmp.heic", L"phone.heic", L"2014/07/13 10:59", L"2014/07/13 11:59",
     L"OK"},
    {"media/avif_exif_and_xmp.avif", L"image.avif", L"2014/07/13 10:59", L"2014/07/13 11:59",
     L"OK"},
    {"media/cr3_canon_boxes_and_xmp.cr3", L"canon.cr3", L"2014/07/13 10:59", L"2014/07/13 11:59",
     L"OK"},
    // 2019-05-06 07:08:09 UTC, 09:08 in Berlin's summer.
    {"media/mp4_creation_time.mp4", L"clip.mp4", L"2019/05/06 09:08", L"2019/05/06 10:08", L"OK"},
    {"media/mov_apple_date_in_moov_meta.mov", L"clip.mov", L"2019/05/06 09:08", L"2019/05/06 10:08",
     L"OK"},
    {"containers/png_exif_xmp.png", L"image.png", L"2014/07/13 10:59", L"2014/07/13 11:59",
     L"FALSE"},
    {"containers/webp_exif_xmp.webp", L"image.webp", L"2014/07/13 10:59", L"2014/07/13 11:59",
     L"FALSE"},
    {"photos/exif_intel_order.jpg", L"camera.jpg", L"2013/10/05 10:59", L"2013/10/05 11:59", L"OK"},
};

std::string Fixture(const char* name) {
  return ReadBytes(TextPath(std::filesystem::path(QM_SOURCE_DIR) / "tests" / "fixtures" / name));
}

// The dates as the module reads them before any run.
PhotoDates ReadDatesOf(const std::wstring& path) {
  PhotoFile file(path, false);
  return file.ReadDates();
}

bool Moves(const DateValue& value) {
  return value.place.role != photo::DateRole::Modified;
}

bool Inside(std::size_t at, std::uint64_t offset, std::uint64_t length) {
  return at >= offset && at - offset < length;
}

// True when byte `at` lies in a place that moves with the date taken or in
// the CRC of the chunk around one.
bool InMovingPlace(std::size_t at, const PhotoDates& dates) {
  for (const DateValue& value : dates.values) {
    if (!Moves(value)) continue;
    if (Inside(at, value.place.offset, value.place.length)) return true;
    if (value.place.seal && Inside(at, value.place.seal->crcOffset, 4)) return true;
  }
  return false;
}

// The value now at the place of `before`.
DateValue Now(const DateValue& before, const std::string& bytes) {
  DateValue now = before;
  now.bytes = bytes.substr(static_cast<std::size_t>(before.place.offset), before.place.length);
  return now;
}

std::uint32_t BigEndian32(const std::string& bytes, std::uint64_t at) {
  std::uint32_t value = 0;
  for (std::uint64_t i = at; i < at + 4; ++i)
    value = value << 8 | static_cast<std::uint8_t>(bytes[i]);
  return value;
}

// Every chunk CRC over a moving place matches the chunk's bytes.
void ExpectSealsRight(const PhotoDates& dates, const std::string& bytes) {
  for (const DateValue& value : dates.values) {
    if (!value.place.seal) continue;
    const photo::Seal& seal = *value.place.seal;
    const auto covered =
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()) + seal.coveredOffset,
                  static_cast<std::size_t>(seal.coveredLength));
    EXPECT_EQ(BigEndian32(bytes, seal.crcOffset), photo::Crc32(covered)) << value.place.name;
  }
}

struct FormatRun {
  std::wstring path;
  std::string before;
  PhotoDates dates;  // read before the run
  FileTimes times;
  EngineRig rig;
};

// Copies the fixture into a fresh folder and runs over it with the
// last-modified stamp and the date taken switched on.
void RunOver(FormatRun& run, const TempDir& tree, const FormatCase& c, const wchar_t* kind,
             const std::wstring& value) {
  run.path = tree.Join(c.name);
  run.before = Fixture(c.fixture);
  ASSERT_FALSE(run.before.empty()) << c.fixture;
  WriteBytes(run.path, run.before);
  run.dates = ReadDatesOf(run.path);
  ASSERT_TRUE(run.dates.complete);
  run.times = StampWriteAndAccess(run.path, kFileTime, kFileTime + 60);
  run.rig.SetForm(run.path, kind, value);
  run.rig.host.form.changeCreation = false;
  run.rig.host.form.changeLastAccess = false;
  run.rig.host.form.changeDateTaken = true;
  run.rig.engine.Start(run.rig.host.form);
  ASSERT_TRUE(run.rig.host.errorReports.empty())
      << platform::AnsiFromText(run.rig.host.errorReports.front());
}

// Length kept, nothing changed outside the moving places, the CRCs right;
// each moving place holds what `check` expects of it. Then Undo gives back
// every byte and the stamps.
template <typename Check>
void CheckBytesAndUndo(const FormatRun& run, Check check) {
  const std::string after = ReadBytes(run.path);
  ASSERT_EQ(after.size(), run.before.size());
  std::size_t changed = 0;
  for (std::size_t at = 0; at < after.size(); ++at) {
    if (after[at] == run.before[at]) continue;
    ++changed;
    EXPECT_TRUE(InMovingPlace(at, run.dates)) << "byte " << at << " changed";
  }
  EXPECT_GT(changed, 0u);
  ExpectSealsRight(run.dates, after);
  for (const DateValue& value : run.dates.values) {
    if (Moves(value)) check(value, Now(value, after));
  }

  EngineRig fresh;
  fresh.engine.SetLogPath(run.rig.logPath);
  fresh.engine.Undo();
  EXPECT_TRUE(fresh.host.errorReports.empty());
  EXPECT_TRUE(fresh.host.skipped.empty());
  EXPECT_EQ(ReadTimes(run.path), run.times);
  EXPECT_TRUE(ReadBytes(run.path) == run.before) << "undo did not give back every byte";
}

TEST(PhotoFormats, ARelativeRunMovesEachFormatsDatesTakenByTheShiftAndUndoGivesTheBytesBack) {
  QM_PIN_TIME_ZONE("Europe/Berlin");
  for (const FormatCase& c : kCases) {
    SCOPED_TRACE(c.fixture);
    TempDir tree;
    FormatRun run;
    RunOver(run, tree, c, L"Relative Date", L"1");
    ASSERT_EQ(run.rig.host.rows.size(), 1u);
    EXPECT_EQ(run.rig.host.rows[0][1], c.oldRow);
    EXPECT_EQ(run.rig.host.rows[0][2], c.shiftedRow);
    EXPECT_EQ(run.rig.host.rows[0][3], c.shiftResult);
    std::size_t moved = 0;
    CheckBytesAndUndo(run, [&](const DateValue& old, const DateValue& now) {
      const std::optional<TimeValue> was = DateValueTime(old);
      if (!was) return;
      // Moved by the hour, or (in a FALSE row only) kept whole.
      if (now.bytes == old.bytes) {
        EXPECT_EQ(std::wstring(c.shiftResult), L"FALSE") << old.place.name << " did not move";
        return;
      }
      ++moved;
      EXPECT_EQ(DateValueTime(now), *was + 3600) << old.place.name << ": " << now.bytes;
    });
    EXPECT_GT(moved, 0u);
  }
}

TEST(PhotoFormats, AFixedRunSetsEachFormatsDatesTakenAndUndoGivesTheBytesBack) {
  QM_PIN_TIME_ZONE("Europe/Berlin");
  const std::optional<TimeValue> fixed = ParseFixedDate(platform::TextFromAnsi(kFixed));
  ASSERT_TRUE(fixed.has_value());
  const TimeValue day = LocalTimeFromFields(2020, 2, 3, 0, 0, 0);
  for (const FormatCase& c : kCases) {
    SCOPED_TRACE(c.fixture);
    TempDir tree;
    FormatRun run;
    RunOver(run, tree, c, L"Fixed Date", platform::TextFromAnsi(kFixed));
    ASSERT_EQ(run.rig.host.rows.size(), 1u);
    EXPECT_EQ(run.rig.host.rows[0][1], c.oldRow);
    EXPECT_EQ(run.rig.host.rows[0][2], L"2020/02/03 04:05");
    EXPECT_EQ(run.rig.host.rows[0][3], L"OK");
    CheckBytesAndUndo(run, [&](const DateValue& old, const DateValue& now) {
      // The fixed instant, or the part of it the value's form holds (a day,
      // minutes).
      const std::optional<TimeValue> time = DateValueTime(now);
      ASSERT_TRUE(time.has_value()) << old.place.name << ": " << now.bytes;
      EXPECT_TRUE(*time == *fixed || *time == *fixed - 6 || *time == day)
          << old.place.name << ": " << now.bytes;
    });
  }
}

// A PNG whose XMP packet is compressed: its dates cannot be rewritten in
// place, so the file is refused whole (before, its EXIF dates moved, the XMP
// date taken stayed behind and the row said OK): the row says FALSE and shows
// the file's time, and the photo keeps every byte.
TEST(PhotoFormats, APngWithACompressedXmpPacketIsRefusedWhole) {
  QM_PIN_TIME_ZONE("Europe/Berlin");
  std::string png = Fixture("containers/png_exif_xmp.png");
  const std::size_t keyword = png.find(std::string("XML:com.adobe.xmp\0", 18));
  ASSERT_NE(keyword, std::string::npos);
  std::uint32_t length = BigEndian32(png, keyword - 8);
  png[keyword + 18] = '\1';  // the compression flag; the text stays as it was
  const auto chunk = std::span(reinterpret_cast<const std::uint8_t*>(png.data()) + keyword - 4,
                               std::size_t{4} + length);
  const std::uint32_t crc = photo::Crc32(chunk);
  for (int i = 0; i < 4; ++i) png[keyword + length + i] = static_cast<char>(crc >> (24 - 8 * i));

  TempDir tree;
  const std::wstring path = tree.Join(L"image.png");
  WriteBytes(path, png);
  const FileTimes times = StampWriteAndAccess(path, kFileTime, kFileTime + 60);
  EngineRig rig;
  rig.SetForm(path, L"Relative Date", L"1");
  rig.host.form.changeCreation = false;  // which most Linux file systems cannot store
  rig.engine.Start(rig.host.form);
  ASSERT_EQ(rig.host.rows.size(), 1u);
  EXPECT_EQ(rig.host.rows[0][1], FormatListTime(times.lastWrite));
  EXPECT_EQ(rig.host.rows[0][2], FormatListTime(times.lastWrite + 3600));
  EXPECT_EQ(rig.host.rows[0][3], L"FALSE");
  EXPECT_TRUE(ReadBytes(path) == png);
}

}  // namespace
}  // namespace qm::test
