// "From Date Taken": the switched-on file-system stamps take the photo's
// date taken plus the shift; the photo itself is left alone, and entries
// without a date taken get a "FALSE" row, no change and no record.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/process_entry.h"
#include "engine/run_settings.h"
#include "platform/platform.h"
#include "tests/support/engine_support.h"
#include "tests/support/photo_bytes.h"

namespace qm::test {
namespace {

constexpr TimeValue kOldWrite = 1380970744;   // 2013-10-05 10:59:04 UTC
constexpr TimeValue kOldAccess = 1390000000;  // 2014-01-17 23:06:40 UTC

// Whether reading a photo keeps its last-access time although nothing is
// written after: Windows keeps it for the engine's handle, Wine does not.
#ifdef _WIN32
constexpr bool kReadKeepsAccessTime = false;
#else
constexpr bool kReadKeepsAccessTime = true;
#endif

struct Entry {
  const wchar_t* name;
  std::optional<std::string> bytes;  // no value: a folder
  std::optional<TimeValue> taken;    // the date taken the stamps get
};

const FakeHost::Row* FindRow(const FakeHost& host, const std::wstring& path) {
  for (const FakeHost::Row& row : host.rows) {
    if (row[0] == path) return &row;
  }
  return nullptr;
}

TEST(FromDateTaken, CheckedStampsTakeTheDateTakenAndUndoPutsThemBack) {
  QM_PIN_TIME_ZONE("UTC");
  const Entry entries[] = {
      {L"exif.jpg", MakeJpeg("2013:10:05 08:15:30", ""), 1380960930},
      {L"xmp.jpg", MakeJpeg("", "2014-07-13T10:59:04"), 1405249144},
      {L"nodate.jpg", MakeJpeg("", ""), std::nullopt},
      {L"notes.txt", std::string("plain text"), std::nullopt},
      {L"sub", std::nullopt, std::nullopt},
  };
  const std::pair<const wchar_t*, TimeValue> shifts[] = {{L"0", 0}, {L"", 0}, {L"+1:00", 3600}};
  for (const auto& [shiftText, shift] : shifts) {
    SCOPED_TRACE(platform::NativeFromText(shiftText));
    TempDir tree;
    const bool creationStored = CreationTimeIsStored(tree);
    std::vector<FileTimes> before;
    for (const Entry& entry : entries) {
      const std::wstring path = tree.Join(entry.name);
      if (entry.bytes) {
        WriteBytes(path, *entry.bytes);
      } else {
        MakeFolder(path);
      }
      before.push_back(StampWriteAndAccess(path, kOldWrite, kOldAccess));
    }
    EngineRig rig;
    rig.SetForm(tree.Path(), kFromDateTaken, shiftText);
    rig.host.form.changeCreation = false;
    rig.host.form.changeLastAccess = false;
    rig.host.form.changeDateTaken = true;  // no say for this kind
    rig.engine.Start(rig.host.form);
    ASSERT_TRUE(rig.host.messages.empty());

    int records = 0;
    for (std::size_t i = 0; i < std::size(entries); ++i) {
      const Entry& entry = entries[i];
      SCOPED_TRACE(platform::NativeFromText(entry.name));
      const std::wstring path = tree.Join(entry.name);
      const FakeHost::Row* row =
          FindRow(rig.host, Shown(entry.bytes ? path : platform::FolderEntry(path)));
      ASSERT_NE(row, nullptr);
      const FileTimes now = ReadTimes(path);
      EXPECT_EQ((*row)[1], FormatListTime(kOldWrite));
      // A photo without a date is read and then not written.
      const bool readNotWritten =
          entry.bytes && !entry.taken && entry.name != std::wstring(L"notes.txt");
      if (kReadKeepsAccessTime || !readNotWritten) {
        EXPECT_EQ(now.lastAccess, before[i].lastAccess);
      }
      if (creationStored) {
        EXPECT_EQ(now.creation, before[i].creation);
      }
      if (entry.taken) {
        ++records;
        EXPECT_EQ((*row)[2], FormatListTime(*entry.taken + shift));
        EXPECT_EQ((*row)[3], L"OK");
        EXPECT_EQ(now.lastWrite, *entry.taken + shift);
      } else {
        EXPECT_EQ((*row)[2], (*row)[1]);
        EXPECT_EQ((*row)[3], L"FALSE");
        EXPECT_EQ(now.lastWrite, kOldWrite);
      }
    }
    // Only the two photos with a date taken are logged.
    EXPECT_EQ(ReadLines(rig.logPath).size(), static_cast<std::size_t>(records));

    EngineRig undo;
    undo.engine.SetLogPath(rig.logPath);
    undo.engine.Undo();
    for (std::size_t i = 0; i < std::size(entries); ++i) {
      if (!entries[i].bytes) continue;  // a folder's times move with its contents
      const std::wstring path = tree.Join(entries[i].name);
      const FileTimes now = ReadTimes(path);
      EXPECT_EQ(now.lastWrite, before[i].lastWrite) << platform::NativeFromText(entries[i].name);
      EXPECT_EQ(now.creation, before[i].creation) << platform::NativeFromText(entries[i].name);
      if (kReadKeepsAccessTime || entries[i].taken) {
        EXPECT_EQ(now.lastAccess, before[i].lastAccess)
            << platform::NativeFromText(entries[i].name);
      }
      // Read last, as reading moves the last-access time: the dates inside
      // were left alone.
      EXPECT_TRUE(ReadBytes(path) == *entries[i].bytes);
    }
  }
}

// A dry run shows the same rows, with no result, and changes nothing.
TEST(FromDateTaken, DryRunShowsTheDateTakenAndWritesNothing) {
  QM_PIN_TIME_ZONE("UTC");
  TempDir tree;
  const std::wstring photo = tree.Join(L"p.jpg");
  WriteBytes(photo, MakeJpeg("2013:10:05 08:15:30", ""));
  const FileTimes before = StampWriteAndAccess(photo, kOldWrite, kOldAccess);
  EngineRig rig;
  rig.SetForm(photo, kFromDateTaken, L"-0:15");
  rig.host.form.changeCreation = false;
  rig.engine.SetDryRun(true);
  rig.engine.Start(rig.host.form);
  ASSERT_EQ(rig.host.rows.size(), 1u);
  EXPECT_EQ(rig.host.rows[0][1], L"2013/10/05 10:59");
  EXPECT_EQ(rig.host.rows[0][2], L"2013/10/05 08:00");
  EXPECT_EQ(rig.host.rows[0][3], L"");
  const FileTimes now = ReadTimes(photo);
  EXPECT_EQ(now.lastWrite, before.lastWrite);
  EXPECT_EQ(now.creation, before.creation);
  if (kReadKeepsAccessTime) {
    EXPECT_EQ(now.lastAccess, before.lastAccess);
  }
}

}  // namespace
}  // namespace qm::test
