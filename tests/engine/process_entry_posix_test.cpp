// The per-file step on what only POSIX names can be: bytes that are not
// valid text, and links that lead nowhere.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "platform/platform.h"
#include "tests/support/engine_support.h"

namespace qm::test {
namespace {

TEST(ProcessEntryPosix, ANameThatIsNotTextRoundTripsThroughTheLog) {
  TempDir tree;
  const std::wstring name = platform::TextFromNative("caf\xC3\xA9-\xFF,x.txt");
  const std::wstring file = tree.Join(name);
  WriteBytes(file, "x");
  const FileTimes before = StampWriteAndAccess(file, 1400000000, 1400000000);
  EngineRig rig;
  rig.SetForm(file, L"Relative Date", L"1");
  rig.host.form.changeCreation = 0;
  rig.engine.OnStart();
  ASSERT_EQ(rig.host.RowPaths(), std::vector<std::wstring>{file});
  const std::vector<std::string> lines = ReadLines(rig.logPath);
  ASSERT_EQ(lines.size(), 1u);
  // Five fields (the name's comma is escaped), no control bytes before the
  // line end, and the byte 0xE9 for the letter that ISO-8859-1 holds.
  const std::string record = lines[0].substr(0, lines[0].size() - 3);
  EXPECT_EQ(std::count(record.begin(), record.end(), ','), 4);
  EXPECT_TRUE(std::none_of(record.begin(), record.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x20; }));
  EXPECT_NE(record.find("caf\xE9-|"), std::string::npos);
  EXPECT_EQ(ReadTimes(file).lastWrite, before.lastWrite + 3600);
  EngineRig fresh;
  fresh.engine.SetLogPath(rig.logPath);
  fresh.engine.OnUndo();
  EXPECT_EQ(ReadTimes(file), before);
}

TEST(ProcessEntryPosix, AnEntryWhoseTimesCannotBeReadIsSkipped) {
  TempDir tree;
  const std::wstring link = tree.Join(L"dangling");
  ASSERT_EQ(::symlink("nowhere", platform::NativeFromText(link).c_str()), 0);
  EngineRig rig;
  rig.SetForm(tree.Path(), L"Relative Date", L"1");
  rig.host.form.changeCreation = 0;
  rig.engine.OnStart();
  EXPECT_EQ(rig.host.RowPaths(), std::vector<std::wstring>{platform::FolderEntry(tree.Path())});
  EXPECT_EQ(rig.host.progressPosition, 2);
  EXPECT_EQ(ReadLines(rig.logPath).size(), 1u);
}

}  // namespace
}  // namespace qm::test
