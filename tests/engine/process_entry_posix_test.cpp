// The per-file step on what only POSIX names can be: bytes that are not
// valid text, and links that lead nowhere.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>

#include "platform/platform.h"
#include "tests/support/engine_support.h"

namespace qm::test {
namespace {

// A fixed date is stored as its clock less the zone's offset in force at the
// moment of the run (the file-time conversions use that offset for every
// date), in either daylight-saving state of the date.
TEST(ProcessEntryPosix, AFixedDateIsStoredAsItsLocalClockInADaylightSavingZone) {
  QM_PIN_TIME_ZONE("Europe/Berlin");
  TempDir tree;
  const struct {
    const wchar_t* fixed;
    std::time_t clockAsUtc;  // the date's clock read as UTC
  } cases[] = {
      {L"2014/07/13 10:59:04", 1405249144},
      {L"2014/01/13 10:59:04", 1389610744},
  };
  platform::FileTicks local = 0;
  ASSERT_TRUE(platform::UtcTicksToLocalTicks(0, local));
  const auto offsetNow = static_cast<std::time_t>(local / 10000000);
  ASSERT_TRUE(offsetNow == 3600 || offsetNow == 7200);
  for (const auto& c : cases) {
    const std::wstring file = tree.Join(L"f");
    WriteBytes(file, "x");
    EngineRig rig;
    rig.SetForm(file, L"Fixed Date", c.fixed);
    rig.host.form.changeCreation = 0;
    rig.engine.Start(rig.host.form);
    struct stat st {};
    ASSERT_EQ(::stat(platform::NativeFromText(file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, c.clockAsUtc - offsetNow) << platform::NativeFromText(c.fixed);
    EXPECT_EQ(st.st_atime, c.clockAsUtc - offsetNow) << platform::NativeFromText(c.fixed);
  }
}

TEST(ProcessEntryPosix, ANameThatIsNotTextRoundTripsThroughTheLog) {
  TempDir tree;
  const std::wstring name = platform::TextFromNative("caf\xC3\xA9-\xFF,x.txt");
  const std::wstring file = tree.Join(name);
  WriteBytes(file, "x");
  const FileTimes before = StampWriteAndAccess(file, 1400000000, 1400000000);
  EngineRig rig;
  rig.SetForm(file, L"Relative Date", L"1");
  rig.host.form.changeCreation = 0;
  rig.engine.Start(rig.host.form);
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
  fresh.engine.Undo();
  EXPECT_EQ(ReadTimes(file), before);
}

// A record the log cannot take (the disk is full, here a file-size limit)
// ends the run before its entry is changed: nothing goes unlogged.
TEST(ProcessEntryPosix, ARecordThatCannotBeWrittenStopsTheRun) {
  TempDir tree;
  std::vector<std::wstring> files;
  std::vector<FileTimes> before;
  for (int i = 0; i < 20; ++i) {
    files.push_back(tree.Join(L"file" + std::to_wstring(i) + L".txt"));
    WriteBytes(files.back(), "x");
    before.push_back(StampWriteAndAccess(files.back(), 1400000000, 1400000000));
  }
  EngineRig rig;
  rig.SetForm(tree.Path(), L"Relative Date", L"1");
  rig.host.form.changeCreation = 0;

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 400;  // a few records
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  rig.engine.Start(rig.host.form);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedSignal);

  ASSERT_EQ(rig.host.errorReports.size(), 1u);
  EXPECT_EQ(rig.engine.LastOutcome(), RunOutcome::Failed);
  const std::size_t logged = ReadLines(rig.logPath).size();
  EXPECT_LT(logged, files.size());
  EngineRig fresh;
  fresh.engine.SetLogPath(rig.logPath);
  fresh.engine.Undo();
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(ReadTimes(files[i]), before[i]) << i;
}

// A link that leads nowhere is an entry of its own: its own stamps are read
// and changed, and nothing is made where it points.
TEST(ProcessEntryPosix, ADanglingLinkIsAnEntryOfItsOwn) {
  TempDir tree;
  const std::wstring link = tree.Join(L"dangling");
  ASSERT_EQ(::symlink("nowhere", platform::NativeFromText(link).c_str()), 0);
  EngineRig rig;
  rig.SetForm(tree.Path(), L"Relative Date", L"1");
  rig.host.form.changeCreation = 0;
  rig.engine.Start(rig.host.form);
  EXPECT_EQ(rig.host.RowPaths(),
            (std::vector<std::wstring>{platform::FolderEntry(tree.Path()), link}));
  EXPECT_EQ(rig.host.progressPosition, 2u);
  EXPECT_EQ(ReadLines(rig.logPath).size(), 2u);
  EXPECT_FALSE(platform::FileExists(tree.Join(L"nowhere")));
}

}  // namespace
}  // namespace qm::test
