// What a run touches on Windows beyond plain files: several names of one
// file (changed once), symbolic links and junctions (their own stamps, never
// their targets), the stamps it was not asked to change, and the last-access
// time of the photos it only reads. Run under Wine; where Wine cannot show a
// behaviour the test says so and skips.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "tests/support/engine_support.h"
#include "tests/support/photo_bytes.h"

namespace qm::test {
namespace {

// 2014-05-13 16:53:20 UTC, and 2000-01-01 00:00:00 UTC with a fraction.
constexpr platform::FileTicks kStamp = 130444736000000000ull;
constexpr platform::FileTicks kLongAgo = 125911584000000000ull + 1234567;
constexpr platform::FileTicks kHour = 36000000000ull;

platform::EntryStamps Own(const std::wstring& path) {
  platform::EntryStamps stamps;
  EXPECT_TRUE(platform::ReadEntryStamps(path, stamps)) << std::string(path.begin(), path.end());
  return stamps;
}

void Stamp(const std::wstring& path, platform::FileTicks access, platform::FileTicks write) {
  platform::EntryStamps stamps = Own(path);
  stamps.lastAccess = access;
  stamps.lastWrite = write;
  ASSERT_TRUE(platform::WriteEntryStamps(path, stamps));
}

std::wstring ResultOf(const FakeHost& host, const std::wstring& path) {
  for (const auto& row : host.rows) {
    if (row[0] == path) return row[3];
  }
  return L"(no row)";
}

TEST(LinksWin32, AHardLinkedFileIsChangedOnce) {
  TempDir tree;
  const std::wstring file = tree.Join(L"a.txt");
  WriteBytes(file, "x");
  const std::wstring hard = tree.Join(L"b.txt");
  ASSERT_TRUE(CreateHardLinkW(hard.c_str(), file.c_str(), nullptr));
  Stamp(file, kStamp, kStamp);
  EngineRig rig;
  rig.SetForm(tree.Path(), L"Relative Date", L"1");
  rig.engine.Start(rig.host.form);
  EXPECT_EQ(Own(file).lastWrite, kStamp + kHour);
  const std::wstring first = Shown(file), second = Shown(hard);
  EXPECT_EQ(ResultOf(rig.host, first), L"OK");
  EXPECT_EQ(ResultOf(rig.host, second), L"SAME FILE");
  EXPECT_EQ(ReadLines(rig.logPath).size(), 2u);  // the folder and the file
  EngineRig fresh;
  fresh.engine.SetLogPath(rig.logPath);
  fresh.engine.Undo();
  EXPECT_EQ(Own(file).lastWrite, kStamp);
}

// A symbolic link to a file outside the tree: the target keeps its stamps.
TEST(LinksWin32, ALinkToAFileOutsideTheTreeLeavesItAlone) {
  TempDir outside;
  const std::wstring target = outside.Join(L"outside.txt");
  WriteBytes(target, "x");
  Stamp(target, kStamp, kStamp);
  TempDir tree;
  const std::wstring link = tree.Join(L"link.txt");
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), 0)) {
    GTEST_SKIP() << "symbolic links cannot be made here (error " << GetLastError() << ")";
  }
  platform::EntryIdentity identity;
  platform::EntryStamps stamps;
  if (!platform::ReadEntryStamps(link, stamps, &identity)) {
    GTEST_SKIP() << "the link cannot be opened as itself here (error " << GetLastError() << ")";
  }
  if (identity.kind != platform::EntryKind::Link) {
    GTEST_SKIP() << "the link does not open as a reparse point here (Wine follows it)";
  }
  EngineRig rig;
  rig.SetForm(tree.Path(), L"Relative Date", L"1");
  rig.engine.Start(rig.host.form);
  EXPECT_EQ(Own(target).lastWrite, kStamp);
}

// A stamp the run does not change is passed as no value: it keeps every
// digit, the fraction included.
TEST(LinksWin32, StampsNotChangedKeepTheirFraction) {
  TempDir tree;
  const std::wstring file = tree.Join(L"a.txt");
  WriteBytes(file, "x");
  Stamp(file, kLongAgo, kStamp);
  EngineRig rig;
  rig.SetForm(file, L"Relative Date", L"1");
  rig.host.form.changeCreation = 0;
  rig.host.form.changeLastAccess = 0;
  rig.engine.Start(rig.host.form);
  EXPECT_EQ(Own(file).lastWrite, kStamp + kHour);
  EXPECT_EQ(Own(file).lastAccess, kLongAgo);
}

// The photo is read through handles told not to move the last-access time
// (SetFileTime with 0xFFFFFFFF:0xFFFFFFFF, which Wine ignores), and its
// access time is written back after the rewrite: with "Last access date"
// off it stays where it was, to the second. A folder's listing puts its
// access time back exactly.
TEST(LinksWin32, ReadingAPhotoKeepsItsAccessTime) {
  TempDir tree;
  const std::wstring photo = tree.Join(L"photo.jpg");
  WriteBytes(photo, MakeJpeg("2013:10:05 10:59:04", "2014-07-13T10:59:04"));
  Stamp(photo, kLongAgo, kStamp);
  EngineRig rig;
  rig.SetForm(photo, L"Relative Date", L"1");
  rig.host.form.changeCreation = 0;
  rig.host.form.changeLastAccess = 0;
  rig.engine.Start(rig.host.form);
  ASSERT_EQ(rig.host.rows.size(), 1u);
  EXPECT_EQ(Own(photo).lastAccess / 10000000, kLongAgo / 10000000);

  const std::wstring folder = tree.Join(L"sub");
  MakeFolder(folder);
  WriteBytes(folder + L"\\a.txt", "x");
  Stamp(folder, kLongAgo, kStamp);
  EngineRig dry;
  dry.SetForm(folder, L"Relative Date", L"1");
  dry.engine.SetDryRun(true);
  dry.engine.Start(dry.host.form);
  ASSERT_EQ(dry.host.rows.size(), 2u);
  EXPECT_EQ(Own(folder).lastAccess, kLongAgo);
}

}  // namespace
}  // namespace qm::test
