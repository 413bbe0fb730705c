// The dates inside the photo fixtures through a run and its undo: each date
// moves from its own value or takes the fixed date, in its own form and at
// its own length; nothing else of the file changes; what the read cannot
// see is never written; and Undo gives back every byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "engine/change_log.h"
#include "engine/process_entry.h"
#include "platform/platform.h"
#include "tests/support/engine_support.h"

namespace qm::test {
namespace {

constexpr TimeValue kFileTime = 1500000000;  // 2017-07-14: far from every date taken
constexpr char kFixed[] = "2020/02/03 04:05:06";
constexpr char kExifOld[] = "2013:10:05 10:59:04";
// The DateTimeDigitized of every EXIF block of the fixtures.
constexpr char kDigitizedOld[] = "2013:10:05 11:00:00";

// What the digitized date becomes: it moves with the date taken.
std::string DigitizedNew(const wchar_t* kind, std::wstring_view value) {
  if (std::wstring_view(kind) == L"Fixed Date") return "2020:02:03 04:05:06";
  if (value == L"24") return "2013:10:06 11:00:00";
  if (value == L"-1") return "2013:10:05 10:00:00";
  return "2013:10:05 12:00:00";
}

std::string Fixture(const char* name) {
  return ReadBytes(
      TextPath(std::filesystem::path(QM_SOURCE_DIR) / "tests" / "fixtures" / "photos" / name));
}

using Replacements = std::vector<std::pair<std::string, std::string>>;

// The bytes with each old text replaced by its new one where it first
// occurs.
std::string Replaced(std::string bytes, const Replacements& replacements) {
  for (const auto& [old, now] : replacements) {
    const std::size_t at = bytes.find(old);
    if (at == std::string::npos) return "missing " + old;
    bytes.replace(at, old.size(), now);
  }
  return bytes;
}

struct PhotoRun {
  std::wstring path;
  std::string before;
  FileTimes times;
  EngineRig rig;
};

// Copies the fixture into a fresh folder and runs over it with only the
// last-modified stamp and the date taken switched on.
void RunOver(PhotoRun& run, const TempDir& tree, const char* fixture, const wchar_t* kind,
             const std::wstring& value) {
  run.path = tree.Join(platform::TextFromAnsi(fixture));
  run.before = Fixture(fixture);
  ASSERT_FALSE(run.before.empty()) << fixture;
  WriteBytes(run.path, run.before);
  run.times = StampWriteAndAccess(run.path, kFileTime, kFileTime + 60);
  run.rig.SetForm(run.path, kind, value);
  run.rig.host.form.changeCreation = 0;
  run.rig.host.form.changeLastAccess = 0;
  run.rig.engine.Start(run.rig.host.form);
}

void UndoAndCheck(const PhotoRun& run) {
  EngineRig fresh;
  fresh.engine.SetLogPath(run.rig.logPath);
  fresh.engine.Undo();
  EXPECT_TRUE(fresh.host.errorReports.empty());
  EXPECT_EQ(ReadTimes(run.path), run.times);
  EXPECT_TRUE(ReadBytes(run.path) == run.before) << "undo did not give back every byte";
}

TEST(PhotoDates, EachDateMovesFromItsOwnValueAndUndoGivesBackEveryByte) {
  const std::wstring fileOld = FormatListTime(kFileTime);
  const std::wstring fileNew = FormatListTime(kFileTime + 3600);
  struct Case {
    const char* fixture;
    const wchar_t* kind;
    const wchar_t* value;
    Replacements replacements;
    std::wstring oldRow;
    std::wstring newRow;
    const wchar_t* result;
  };
  const wchar_t* shift = L"Relative Date";
  const wchar_t* fixed = L"Fixed Date";
  const std::wstring fixedText = platform::TextFromAnsi(kFixed);
  const Case cases[] = {
      {"exif_intel_order.jpg",
       shift,
       L"1",
       {{kExifOld, "2013:10:05 11:59:04"}},
       L"2013/10/05 10:59",
       L"2013/10/05 11:59",
       L"OK"},
      {"exif_motorola_order.jpg",
       fixed,
       fixedText.c_str(),
       {{kExifOld, "2020:02:03 04:05:06"}},
       L"2013/10/05 10:59",
       L"2020/02/03 04:05",
       L"OK"},
      {"two_exif_blocks.jpg",
       shift,
       L"1",
       {{kExifOld, "2013:10:05 11:59:04"}, {"2012:01:02 03:04:05", "2012:01:02 04:04:05"}},
       L"2013/10/05 10:59",
       L"2013/10/05 11:59",
       L"OK"},
      // A value that is not a date: left alone by a shift, replaced by a
      // fixed date.
      {"exif_blank_date.jpg", shift, L"1", {}, fileOld, fileNew, L"OK"},
      {"exif_blank_date.jpg",
       fixed,
       fixedText.c_str(),
       {{"    :  :     :  :  ", "2020:02:03 04:05:06"}},
       fileOld,
       L"2020/02/03 04:05",
       L"OK"},
      {"exif_zero_date.jpg", shift, L"1", {}, fileOld, fileNew, L"OK"},
      {"exif_zero_date.jpg",
       fixed,
       fixedText.c_str(),
       {{"0000:00:00 00:00:00", "2020:02:03 04:05:06"}},
       fileOld,
       L"2020/02/03 04:05",
       L"OK"},
      // The read cannot see the EXIF date: it is left alone, and the row
      // says the date taken was not moved.
      {"more_than_20_sections.jpg", shift, L"1", {}, fileOld, fileNew, L"FALSE"},
      {"truncated_after_exif.jpg", shift, L"1", {}, fileOld, fileNew, L"FALSE"},
      // The shorter XMP forms keep their form; one that cannot hold the new
      // date is left alone with a "FALSE" row while the others move.
      {"xmp_date_without_seconds.jpg",
       shift,
       L"1",
       {{"2013-09-23T10:09+02:00", "2013-09-23T11:09+02:00"}, {kExifOld, "2013:10:05 11:59:04"}},
       L"2013/09/23 10:09",
       L"2013/09/23 11:09",
       L"OK"},
      {"xmp_date_only.jpg",
       shift,
       L"1",
       {{kExifOld, "2013:10:05 11:59:04"}},
       L"2011/09/23 00:00",
       L"2011/09/23 00:00",
       L"FALSE"},
      {"xmp_date_only.jpg",
       shift,
       L"24",
       {{"2011-09-23", "2011-09-24"}, {kExifOld, "2013:10:06 10:59:04"}},
       L"2011/09/23 00:00",
       L"2011/09/24 00:00",
       L"OK"},
      // A fixed date goes in at the value's own precision.
      {"xmp_date_only.jpg",
       fixed,
       fixedText.c_str(),
       {{"2011-09-23", "2020-02-03"}, {kExifOld, "2020:02:03 04:05:06"}},
       L"2011/09/23 00:00",
       L"2020/02/03 00:00",
       L"OK"},
      {"xmp_zoned_date.jpg",
       shift,
       L"-1",
       {{"2014-07-13T10:59:04.25-05:30", "2014-07-13T09:59:04.25-05:30"},
        {kExifOld, "2013:10:05 09:59:04"}},
       L"2014/07/13 10:59",
       L"2014/07/13 09:59",
       L"OK"},
      {"xmp_element_form.jpg",
       fixed,
       fixedText.c_str(),
       {{"2014-07-13T10:59:04+02:00", "2020-02-03T04:05:06+02:00"},
        {kExifOld, "2020:02:03 04:05:06"}},
       L"2014/07/13 10:59",
       L"2020/02/03 04:05",
       L"OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + platform::AnsiFromText(c.value));
    TempDir tree;
    PhotoRun run;
    RunOver(run, tree, c.fixture, c.kind, c.value);
    ASSERT_TRUE(run.rig.host.errorReports.empty())
        << platform::AnsiFromText(run.rig.host.errorReports.front());
    ASSERT_EQ(run.rig.host.rows.size(), 1u);
    EXPECT_EQ(run.rig.host.rows[0][1], c.oldRow);
    EXPECT_EQ(run.rig.host.rows[0][2], c.newRow);
    EXPECT_EQ(run.rig.host.rows[0][3], c.result);
    // A photo date left alone is told apart from stamps not written.
    const EntryResult result =
        std::wstring(c.result) == L"OK" ? EntryResult::Changed : EntryResult::PhotoDatesNotWritten;
    EXPECT_EQ(run.rig.host.results, std::vector<EntryResult>{result}) << c.fixture;
    Replacements expected = c.replacements;
    const std::string fixture = c.fixture;
    if (fixture != "more_than_20_sections.jpg" && fixture != "truncated_after_exif.jpg") {
      const int blocks = fixture == "two_exif_blocks.jpg" ? 2 : 1;
      for (int i = 0; i < blocks; ++i)
        expected.emplace_back(kDigitizedOld, DigitizedNew(c.kind, c.value));
    }
    const std::string after = ReadBytes(run.path);
    EXPECT_TRUE(after == Replaced(run.before, expected)) << "other bytes changed";
    UndoAndCheck(run);
  }
}

// The record lists each changed place with its old and new bytes: the
// date taken, then the digitized date beside it.
TEST(PhotoDates, TheRecordHoldsEachPlaceWithItsOldAndNewBytes) {
  TempDir tree;
  PhotoRun run;
  RunOver(run, tree, "exif_blank_date.jpg", L"Fixed Date", platform::TextFromAnsi(kFixed));
  const std::vector<std::string> lines = ReadLines(run.rig.logPath);
  ASSERT_EQ(lines.size(), 1u);
  ChangeRecord record;
  const std::string line = lines[0].substr(0, lines[0].find('\r'));
  ASSERT_TRUE(ParseChangeRecord(platform::TextFromAnsi(line), record));
  ASSERT_TRUE(record.places.has_value());
  ASSERT_EQ(record.places->size(), 2u);
  const PlaceChange& place = record.places->front();
  const PlaceChange& digitized = record.places->back();
  EXPECT_EQ(digitized.oldBytes, kDigitizedOld);
  EXPECT_EQ(digitized.newBytes, "2020:02:03 04:05:06");
  EXPECT_EQ(place.oldBytes, "    :  :     :  :  ");
  EXPECT_EQ(place.newBytes, "2020:02:03 04:05:06");
  EXPECT_EQ(run.before.substr(place.offset, 19), place.oldBytes);
  EXPECT_TRUE(line.ends_with(",1500000000,,,@" + std::to_string(place.offset) +
                             "/    :  :     :  :  /2020:02:03 04:05:06;" +
                             std::to_string(digitized.offset) +
                             "/2013:10:05 11:00:00/2020:02:03 04:05:06"))
      << line;
}

// A place whose bytes were changed again after the run is left as it is and
// reported by its path; the other places are put back.
TEST(PhotoDates, UndoSkipsAPlaceChangedSinceTheRunAndSaysSo) {
  TempDir tree;
  PhotoRun run;
  RunOver(run, tree, "two_exif_blocks.jpg", L"Relative Date", L"1");
  std::string edited = ReadBytes(run.path);
  const std::size_t second = edited.find("2012:01:02 04:04:05");
  ASSERT_NE(second, std::string::npos);
  edited.replace(second, 19, "1999:09:09 09:09:09");
  WriteBytes(run.path, edited);

  EngineRig fresh;
  fresh.engine.SetLogPath(run.rig.logPath);
  fresh.engine.Undo();
  ASSERT_EQ(fresh.host.skipped.size(), 1u);
  EXPECT_NE(fresh.host.skipped[0].find(Shown(run.path)), std::wstring::npos);
  EXPECT_EQ(ReadTimes(run.path), run.times);
  const std::string after = ReadBytes(run.path);
  EXPECT_TRUE(after == Replaced(run.before, {{"2012:01:02 03:04:05", "1999:09:09 09:09:09"}}));
}

// A dry run reads the dates and shows them, and writes nothing.
TEST(PhotoDates, ADryRunShowsTheDateTakenAndWritesNothing) {
  TempDir tree;
  const std::wstring path = tree.Join(L"xmp_date_without_seconds.jpg");
  const std::string before = Fixture("xmp_date_without_seconds.jpg");
  WriteBytes(path, before);
  EngineRig rig;
  rig.SetForm(path, L"Relative Date", L"1");
  rig.engine.SetDryRun(true);
  rig.engine.Start(rig.host.form);
  ASSERT_EQ(rig.host.rows.size(), 1u);
  EXPECT_EQ(rig.host.rows[0][2], L"2013/09/23 11:09");
  EXPECT_TRUE(ReadBytes(path) == before);
}

}  // namespace
}  // namespace qm::test
