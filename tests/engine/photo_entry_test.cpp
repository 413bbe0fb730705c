// Photos in a run and an undo: the XMP creation date and the EXIF date taken
// as old date, as rewritten, as logged and as put back.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/change_log.h"
#include "engine/process_entry.h"
#include "platform/platform.h"
#include "tests/support/engine_support.h"
#include "tests/support/photo_bytes.h"
#include "platform/local_time.h"

namespace qm::test {
namespace {

std::string Narrow(const std::wstring& text) {
  return platform::NativeFromText(text);
}

struct Photo {
  std::wstring path;
  std::string bytes;
  FileTimes times;
};

Photo MakePhoto(const TempDir& tree, const wchar_t* name, std::string_view exif,
                std::string_view xmp) {
  Photo photo;
  photo.path = tree.Join(name);
  photo.bytes = MakeJpeg(exif, xmp);
  WriteBytes(photo.path, photo.bytes);
  photo.times = StampWriteAndAccess(photo.path, 1380970744, 1390000000);
  return photo;
}

void SetShiftForm(EngineRig& rig, const std::wstring& path, const std::wstring& shift) {
  rig.SetForm(path, L"Relative Date", shift);
  rig.host.form.changeCreation = 0;
}

// The fields of the only record of the log.
std::vector<std::wstring> RecordFields(const EngineRig& rig) {
  const std::vector<std::string> lines = ReadLines(rig.logPath);
  if (lines.size() != 1) return {};
  std::wstring line = platform::TextFromAnsi(lines[0]);
  std::vector<std::wstring> fields;
  std::size_t start = 0;
  line = line.substr(0, line.find(L'\r'));
  for (std::size_t comma; (comma = line.find(L',', start)) != std::wstring::npos;
       start = comma + 1) {
    fields.push_back(line.substr(start, comma - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

TEST(PhotoEntry, XmpDateIsTheOldDateAndEverythingIsPutBack) {
  TempDir tree;
  const Photo photo =
      MakePhoto(tree, L"img_0001.jpg", "2013:10:05 09:00:00", "2014-07-13T10:59:04");
  EngineRig rig;
  SetShiftForm(rig, photo.path, L"1");
  rig.engine.Start(rig.host.form);

  ASSERT_EQ(rig.host.rows.size(), 1u);
  EXPECT_EQ(rig.host.rows[0][1], L"2014/07/13 10:59");
  EXPECT_EQ(rig.host.rows[0][2], L"2014/07/13 11:59");
  EXPECT_EQ(rig.host.rows[0][3], L"OK");
  const std::string after = ReadBytes(photo.path);
  EXPECT_TRUE(after == MakeJpeg("2013:10:05 10:00:00", "2014-07-13T11:59:04"));

  const std::vector<std::wstring> fields = RecordFields(rig);
  ASSERT_EQ(fields.size(), 8u);
  EXPECT_EQ(fields[4], FormatLogNumber(LocalTimeFromFields(2014, 7, 13, 10, 59, 4)));
  EXPECT_EQ(fields[5], L"");
  EXPECT_EQ(fields[6], L"");
  // Each changed place with its old and new bytes, XMP first.
  const std::size_t xmp = photo.bytes.find("2014-07-13T10:59:04");
  const std::size_t exif = photo.bytes.find("2013:10:05 09:00:00");
  EXPECT_EQ(fields[7], L"@" + std::to_wstring(xmp) + L"/2014-07-13T10:59:04/2014-07-13T11:59:04;" +
                           std::to_wstring(exif) + L"/2013:10:05 09:00:00/2013:10:05 10:00:00");

  EngineRig fresh;
  fresh.engine.SetLogPath(rig.logPath);
  fresh.engine.Undo();
  EXPECT_EQ(ReadTimes(photo.path), photo.times);
  EXPECT_EQ(ReadBytes(photo.path), photo.bytes);
}

TEST(PhotoEntry, ExifDateIsTheOldDateWithoutXmp) {
  TempDir tree;
  const Photo photo = MakePhoto(tree, L"IMG.JPG", "2013:10:05 10:59:04", "");
  EngineRig rig;
  SetShiftForm(rig, photo.path, L"-1");
  rig.engine.Start(rig.host.form);
  ASSERT_EQ(rig.host.rows.size(), 1u);
  EXPECT_EQ(rig.host.rows[0][1], L"2013/10/05 10:59");
  EXPECT_EQ(rig.host.rows[0][2], L"2013/10/05 09:59");
  EXPECT_TRUE(ReadBytes(photo.path) == MakeJpeg("2013:10:05 09:59:04", ""));
  const std::vector<std::wstring> fields = RecordFields(rig);
  ASSERT_EQ(fields.size(), 8u);
  EXPECT_EQ(fields[4], FormatLogNumber(LocalTimeFromFields(2013, 10, 5, 10, 59, 4)));

  EngineRig fresh;
  fresh.engine.SetLogPath(rig.logPath);
  fresh.engine.Undo();
  EXPECT_EQ(ReadTimes(photo.path), photo.times);
  EXPECT_EQ(ReadBytes(photo.path), photo.bytes);
}

// No usable EXIF date: the file-system time stands in, never the instant 0,
// so a negative shift does not end the run.
TEST(PhotoEntry, WithoutAUsableDateTheFileTimeIsTheOldDate) {
  const char* exifDates[] = {"", "0000:00:00 00:00:00", "2013:13:45 99:99:99"};
  for (const char* exif : exifDates) {
    SCOPED_TRACE(exif);
    TempDir tree;
    const Photo photo = MakePhoto(tree, L"p.jpeg", exif, "");
    EngineRig rig;
    SetShiftForm(rig, photo.path, L"-2");
    rig.engine.Start(rig.host.form);
    EXPECT_TRUE(rig.host.errorReports.empty());
    ASSERT_EQ(rig.host.rows.size(), 1u);
    EXPECT_EQ(rig.host.rows[0][1], FormatListTime(photo.times.lastWrite));
    EXPECT_EQ(rig.host.rows[0][2], FormatListTime(photo.times.lastWrite - 7200));
    const std::vector<std::wstring> fields = RecordFields(rig);
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(fields[4], FormatLogNumber(photo.times.lastWrite));
    // A shift leaves a value that is not a date as it is.
    EXPECT_EQ(fields[7], L"@");
    EXPECT_TRUE(ReadBytes(photo.path) == photo.bytes);
    EngineRig fresh;
    fresh.engine.SetLogPath(rig.logPath);
    fresh.engine.Undo();
    EXPECT_EQ(ReadBytes(photo.path), photo.bytes);
  }
}

TEST(PhotoEntry, DateTakenOffTreatsAPhotoLikeAnyFile) {
  TempDir tree;
  const Photo photo = MakePhoto(tree, L"img.jpg", "2013:10:05 10:59:04", "2014-07-13T10:59:04");
  EngineRig rig;
  SetShiftForm(rig, photo.path, L"1");
  rig.host.form.changeDateTaken = 0;
  rig.engine.Start(rig.host.form);
  ASSERT_EQ(rig.host.rows.size(), 1u);
  EXPECT_EQ(rig.host.rows[0][1], FormatListTime(photo.times.lastWrite));
  EXPECT_EQ(ReadBytes(photo.path), photo.bytes);
  const std::vector<std::wstring> fields = RecordFields(rig);
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[4], L"");
}

TEST(PhotoEntry, ASixFieldLogPutsBackTheXmpDateOnly) {
  TempDir tree;
  const Photo photo = MakePhoto(tree, L"old.jpg", "2013:10:05 10:59:04", "2014-07-13T10:59:04");
  const std::string changed = MakeJpeg("2001:01:01 01:01:01", "2001-01-01T01:01:01");
  WriteBytes(photo.path, changed);
  const std::wstring log = tree.Join(L"old.log");
  WriteBytes(log, Narrow(EscapeLogPath(photo.path)) + "," + std::to_string(photo.times.creation) +
                      "," + std::to_string(photo.times.lastWrite) + "," +
                      std::to_string(photo.times.lastAccess) + "," +
                      std::to_string(LocalTimeFromFields(2014, 7, 13, 10, 59, 4)) +
                      ",2001:01:01 01:01:01\r\r\n");
  EngineRig rig;
  rig.engine.SetLogPath(log);
  rig.engine.Undo();
  EXPECT_EQ(ReadBytes(photo.path), MakeJpeg("2001:01:01 01:01:01", "2014-07-13T10:59:04"));
  EXPECT_EQ(ReadTimes(photo.path).lastWrite, photo.times.lastWrite);
}

// The photo is opened once: renamed away after its dates were read, it
// still gets them through the same handle (the file that was read, never
// another one at its path); its stamps cannot be set there, so the row
// says FALSE, and Undo, with the record written first, puts everything
// back.
TEST(PhotoEntry, APhotoRenamedDuringItsStepIsWrittenThroughTheOneHandle) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows does not rename a file while it is open";
#endif
  TempDir tree;
  const Photo photo = MakePhoto(tree, L"gone.jpg", "2013:10:05 10:59:04", "2014-07-13T10:59:04");
  const std::wstring aside = tree.Join(L"aside");
  EngineRig rig;
  SetShiftForm(rig, photo.path, L"1");
  // The photo vanishes once its row shows the new date, before any write.
  rig.host.onEntryShown = [&] { std::filesystem::rename(FsPath(photo.path), FsPath(aside)); };
  rig.engine.Start(rig.host.form);
  EXPECT_EQ(rig.host.errorReports.size(), 0u);
  ASSERT_EQ(rig.host.rows.size(), 1u);
  EXPECT_EQ(rig.host.rows[0][3], L"FALSE");
  EXPECT_EQ(RecordFields(rig).size(), 8u);
  EXPECT_EQ(ReadBytes(aside), MakeJpeg("2013:10:05 11:59:04", "2014-07-13T11:59:04"));

  std::filesystem::rename(FsPath(aside), FsPath(photo.path));
  StampWriteAndAccess(photo.path, 1, 1);
  EngineRig fresh;
  fresh.engine.SetLogPath(rig.logPath);
  fresh.engine.Undo();
  EXPECT_EQ(ReadTimes(photo.path).lastWrite, photo.times.lastWrite);
  EXPECT_EQ(ReadTimes(photo.path).lastAccess, photo.times.lastAccess);
  EXPECT_EQ(ReadBytes(photo.path), photo.bytes);
}

// The EXIF date moves from its own value, whatever the file time: one
// without a local form does not keep it from moving.
TEST(PhotoEntry, TheExifDateMovesWhateverTheFileTime) {
  TempDir tree;
  const Photo photo = MakePhoto(tree, L"early.jpg", "2013:10:05 10:59:04", "");
  StampWriteAndAccess(photo.path, 1000, 1390000000);
  EngineRig rig;
  rig.SetForm(photo.path, L"Relative Date", L"-1");
  rig.host.form.changeCreation = 0;
  rig.host.form.changeLastAccess = 0;
  rig.engine.Start(rig.host.form);
  EXPECT_TRUE(rig.host.errorReports.empty());
  ASSERT_EQ(rig.host.rows.size(), 1u);
  EXPECT_EQ(rig.host.rows[0][2], L"2013/10/05 09:59");
  EXPECT_TRUE(ReadBytes(photo.path) == MakeJpeg("2013:10:05 09:59:04", ""));
}

// A log of the older seven-field form puts back each EXIF block's own date,
// as it always did.
TEST(PhotoEntry, ASevenFieldLogPutsBackEveryExifBlocksOwnDate) {
  TempDir tree;
  const std::wstring path = tree.Join(L"two_exif_blocks.jpg");
  const std::string bytes = ReadBytes(TextPath(std::filesystem::path(QM_SOURCE_DIR) / "tests" /
                                               "fixtures" / "photos" / "two_exif_blocks.jpg"));
  ASSERT_FALSE(bytes.empty());
  std::string changed = bytes;
  for (const char* old : {"2013:10:05 10:59:04", "2012:01:02 03:04:05"}) {
    changed.replace(changed.find(old), 19, "2001:01:01 01:01:01");
  }
  WriteBytes(path, changed);
  const FileTimes times = StampWriteAndAccess(path, 1380970744, 1390000000);
  const std::wstring log = tree.Join(L"old.log");
  WriteBytes(log, Narrow(EscapeLogPath(path)) + "," + std::to_string(times.creation) + "," +
                      std::to_string(times.lastWrite) + "," + std::to_string(times.lastAccess) +
                      ",1380970744,2001:01:01 01:01:01,2013:10:05 10:59:04;2012:01:02 03:04:05" +
                      "\r\r\n");
  EngineRig rig;
  rig.engine.SetLogPath(log);
  rig.engine.Undo();
  EXPECT_EQ(ReadTimes(path), times);
  EXPECT_TRUE(ReadBytes(path) == bytes);
}

TEST(PhotoEntry, AFolderEntryIsNeverAPhoto) {
  TempDir tree;
  const std::wstring folder = tree.Join(L"photos.jpg");
  MakeFolder(folder);
  EngineRig rig;
  SetShiftForm(rig, folder, L"1");
  rig.engine.Start(rig.host.form);
  ASSERT_EQ(rig.host.rows.size(), 1u);
  EXPECT_EQ(RecordFields(rig).size(), 5u);
}

}  // namespace
}  // namespace qm::test
