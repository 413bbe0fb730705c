// Undo through a fake window: restores from the last record to the first
// from the log on disk, with progress and pause, goes on past records it
// cannot restore and reports them, and only ever writes to the path that was
// changed.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "core/text_fields.h"
#include "engine/change_log.h"
#include "engine/log_lines.h"
#include "platform/platform.h"
#include "tests/support/engine_support.h"

namespace qm::test {
namespace {

// Log records are byte strings while paths are wide text, so the hand-built logs below pass their
// paths through here. It also makes wide host messages printable in a failed check.
std::string Narrow(const std::wstring& text) {
  return platform::NativeFromText(text);
}

// The shift counts hours: a later test passes -1 and finds the write time 3600 seconds earlier.
// The creation time is switched off in the form, so these runs are about the write and access
// times.
void SetShiftForm(EngineRig& rig, const std::wstring& path, const std::wstring& shift) {
  rig.SetForm(path, L"Relative Date", shift);
  rig.host.form.changeCreation = 0;
}

// A second engine on the same log, as after a restart of the program.
struct FreshEngine {
  // The log path is all this engine is given, so whatever Undo restores has to come from the file
  // and not from a run it remembers.
  explicit FreshEngine(const std::wstring& logPath) { engine.SetLogPath(logPath); }
  // Must stay above the engine: members are built in the order they are declared, and the engine
  // is constructed from this host.
  FakeHost host;
  BatchEngine engine{host};
};

TEST(Undo, RestoresEveryRecordAfterARestart) {
  TempDir tree;
  const std::wstring names[] = {L"a.txt", L"b.txt", L"c.txt"};
  std::vector<FileTimes> before;
  for (int i = 0; i < 3; ++i) {
    WriteBytes(tree.Join(names[i]), "x");
    // Each file gets times of its own (the third one 1400002000 and 1300000014), so a record put
    // back on the wrong file fails the comparison.
    before.push_back(
        StampWriteAndAccess(tree.Join(names[i]), 1400000000 + i * 1000, 1300000000 + i * 7));
  }
  // Listing a folder can refresh its access time. A value one day ahead is newer than the folder's
  // other times, which keeps file systems that refresh only stale access times from changing it
  // during the test.
  const TimeValue soon = static_cast<TimeValue>(std::time(nullptr)) + 86400;
  // Stamped after the files exist, because creating an entry in a folder moves the folder's own
  // write time.
  const FileTimes folderBefore = StampWriteAndAccess(tree.Path(), 1200000000, soon);
  EngineRig rig;
  SetShiftForm(rig, tree.Path(), L"5");
  rig.engine.Start(rig.host.form);
  // Three files and the folder itself.
  ASSERT_EQ(rig.host.rows.size(), 4u);
  // Proves that the run changed something; otherwise the comparisons after Undo would hold without
  // any restoring.
  ASSERT_NE(ReadTimes(tree.Join(names[0])), before[0]);

  FreshEngine fresh(rig.logPath);
  fresh.engine.Undo();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadTimes(tree.Join(names[i])), before[i]) << i;
  EXPECT_EQ(ReadTimes(tree.Path()), folderBefore);
  EXPECT_EQ(fresh.host.totals.kind, CommandKind::Undo);
  EXPECT_EQ(fresh.host.totals.entries, 4u);
  // The position counts finished steps, not lines of the log: it rises from 1 to 4 although the
  // records are taken from the last to the first.
  EXPECT_EQ(fresh.host.positionsSet, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  // Rows belong to a run; Undo shows its work through the progress position and the totals.
  EXPECT_TRUE(fresh.host.rows.empty());
  EXPECT_TRUE(fresh.host.messages.empty());
  EXPECT_FALSE(fresh.host.busy);
  EXPECT_EQ(fresh.engine.LastOutcome(), RunOutcome::Completed);

  // Undo leaves the log as it was, so it can be pressed again.
  const std::string log = ReadBytes(rig.logPath);
  SetShiftForm(rig, tree.Path(), L"0");
  // Moves one file away again. The second Undo must bring it back from the same log, while the
  // other records set times their entries already have.
  StampWriteAndAccess(tree.Join(names[1]), 1, 1);
  fresh.engine.Undo();
  EXPECT_EQ(ReadTimes(tree.Join(names[1])), before[1]);
  EXPECT_EQ(ReadBytes(rig.logPath), log);
}

// Builds a record without photo fields: the escaped path, then creation, last write and last
// access in seconds, a comma after each, and CR CR LF as the line end. The times 7, 8 and 9 give
// ",7,8,9," after the path.
std::string PlainRecord(const std::wstring& path, TimeValue c, TimeValue w, TimeValue a) {
  return Narrow(EscapeLogPath(path)) + "," + std::to_string(c) + "," + std::to_string(w) + "," +
         std::to_string(a) + ",\r\r\n";
}

// An entry named twice (by two names, or by a log of an older version) ends
// at the times of its first record: records are put back last to first.
TEST(Undo, WritesEachRecordsOwnFieldsFromTheLastToTheFirst) {
  TempDir tree;
  const std::wstring file = tree.Join(L"f.txt");
  WriteBytes(file, "x");
  // The records carry the file's real creation time, so they differ from the file and from each
  // other only in the write and access times.
  const FileTimes now = ReadTimes(file);
  // The engine gets the path before the file exists. That works because the log is opened by Undo,
  // not by setting the path.
  FreshEngine fresh(tree.Join(L"run.log"));
  // Two good records for one file with a line of too few fields between them, so the walk has to
  // get past the bad line to reach the first record.
  WriteBytes(tree.Join(L"run.log"), PlainRecord(file, now.creation, 1100000000, 1000000000) +
                                        "short,1,2\r\r\n" +
                                        PlainRecord(file, now.creation, 1200000000, 1000000001));
  fresh.engine.Undo();
  // The third line sets 1200000000, then the first sets 1100000000. A walk from first to last
  // would leave 1200000000 here.
  EXPECT_EQ(ReadTimes(file).lastWrite, 1100000000);
  EXPECT_EQ(ReadTimes(file).lastAccess, 1000000000);
  // The unreadable line counts as a step too, so the position reaches the total of 3.
  EXPECT_EQ(fresh.host.positionsSet, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(fresh.host.totals.entries, 3u);
  // The line number is counted from the start of the log, although the walk comes from its end.
  EXPECT_EQ(fresh.host.skipped,
            std::vector<std::wstring>{L"Line 2 of the change log is not a change record"});
  // The pair holds the restored records first, then the skipped ones.
  EXPECT_EQ(fresh.host.undoEnds, (std::vector<std::pair<int, int>>{{2, 1}}));
}

// A record Undo cannot restore (its entry gone, its photo gone) is skipped
// and reported with its path and cause; every other record is restored.
TEST(Undo, GoesOnPastRecordsItCannotRestoreAndReportsThem) {
  TempDir tree;
  const std::wstring first = tree.Join(L"first.txt");
  const std::wstring photo = tree.Join(L"photo.jpg");
  const std::wstring gone = tree.Join(L"gone.txt");
  const std::wstring last = tree.Join(L"last.txt");
  for (const std::wstring& path : {first, photo, gone, last}) WriteBytes(path, "x");
  const FileTimes firstBefore = StampWriteAndAccess(first, 1400000000, 1400000000);
  const FileTimes lastBefore = StampWriteAndAccess(last, 1400000000, 1400000000);
  EngineRig rig;
  // The log is written by hand to fix the order of its records: the two that will fail stand
  // between two that can be restored. The photo's line has a longer shape, with a 1 before the
  // three times and two date texts after them.
  WriteBytes(
      rig.logPath,
      PlainRecord(first, firstBefore.creation, firstBefore.lastWrite, firstBefore.lastAccess) +
          Narrow(EscapeLogPath(photo)) + ",1,1400000000,1400000000,1400000000," +
          "2013:10:05 10:59:04,2013:10:05 10:59:04\r\r\n" +
          PlainRecord(gone, 1, 1400000000, 1400000000) +
          PlainRecord(last, lastBefore.creation, lastBefore.lastWrite, lastBefore.lastAccess));
  // Moves both surviving files off their recorded times, so that only a real restore makes them
  // match again.
  StampWriteAndAccess(first, 1500000000, 1500000000);
  StampWriteAndAccess(last, 1500000000, 1500000000);
  // Removed only now, after the log names them, as if the user had deleted them since the run.
  std::filesystem::remove(FsPath(photo));
  std::filesystem::remove(FsPath(gone));

  rig.engine.Undo();
  // This record is the last one reached, after both failures, so it shows that neither of them
  // ended the walk.
  EXPECT_EQ(ReadTimes(first), firstBefore);
  EXPECT_EQ(ReadTimes(last), lastBefore);
  // Stops the test on a wrong count, since the next checks index both elements.
  ASSERT_EQ(rig.host.skipped.size(), 2u);
  // Last to first: the missing text file, then the missing photo.
  EXPECT_EQ(rig.host.skipped[0].rfind(L"Cannot set the times of " + gone + L": ", 0), 0u)
      << Narrow(rig.host.skipped[0]);
  // Some cause must follow the path. Its wording is left open, as it can differ between systems.
  EXPECT_GT(rig.host.skipped[0].size(), (L"Cannot set the times of " + gone + L": ").size());
  EXPECT_NE(rig.host.skipped[1].find(photo), std::wstring::npos) << Narrow(rig.host.skipped[1]);
  EXPECT_EQ(rig.host.undoEnds, (std::vector<std::pair<int, int>>{{2, 2}}));
  // Skipped records go to their own list: no error report, no message, and the outcome is still
  // Completed.
  EXPECT_TRUE(rig.host.errorReports.empty());
  EXPECT_TRUE(rig.host.messages.empty());
  EXPECT_EQ(rig.engine.LastOutcome(), RunOutcome::Completed);
  EXPECT_EQ(rig.host.events.back(), L"undo end");
}

// A cut number can look whole: "13" may be the start of 1300000000, and restoring it would set a
// wrong time. So the last line counts only if at least one byte of its line end is there, be it CR
// CR without LF or LF alone.
TEST(Undo, ALastLineCutShortIsSkipped) {
  TempDir tree;
  const std::wstring file = tree.Join(L"f.txt");
  WriteBytes(file, "x");
  const FileTimes now = StampWriteAndAccess(file, 1400000000, 1400000000);
  // The common start of every case, up to the creation time. The cases differ in how much of the
  // rest reached the disk.
  const std::string record = Narrow(EscapeLogPath(file)) + "," + std::to_string(now.creation);
  const struct {
    const char* name;
    std::string log;
    // The write time expected after Undo: the file's own if the line is dropped, 1100000000 if it
    // is restored.
    TimeValue lastWrite;
  } cases[] = {
      {"cut in a number", record + ",1100000000,13", now.lastWrite},
      {"cut before the line end", record + ",1100000000,1000000000,", now.lastWrite},
      {"without its LF", record + ",1100000000,1000000000,\r\r", 1100000000},
      {"with its LF but no CR", record + ",1100000000,1000000000,\n", 1100000000},
      {"whole", record + ",1100000000,1000000000,\r\r\n", 1100000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the same times, as an earlier one may have set 1100000000.
    StampWriteAndAccess(file, now.lastWrite, now.lastAccess);
    const std::wstring log = tree.Join(L"run.log");
    WriteBytes(log, c.log);
    FreshEngine fresh(log);
    fresh.engine.Undo();
    EXPECT_EQ(ReadTimes(file).lastWrite, c.lastWrite);
    // A dropped line still takes its step, so the position reaches 1 in each case.
    EXPECT_EQ(fresh.host.positionsSet, std::vector<std::uint64_t>{1});
  }
}

// A last line longer than any record is no record cut short: it is
// reported, and the records before it are restored.
TEST(Undo, ALineLongerThanAnyRecordIsReported) {
  TempDir tree;
  const std::wstring file = tree.Join(L"f.txt");
  WriteBytes(file, "x");
  const FileTimes before = StampWriteAndAccess(file, 1400000000, 1400000000);
  FreshEngine fresh(tree.Join(L"run.log"));
  // The second line has no line end either, just like a record cut short. Its length of one byte
  // over the limit is what tells the two apart.
  WriteBytes(tree.Join(L"run.log"), PlainRecord(file, before.creation, 1100000000, 1000000000) +
                                        std::string(kMaxLogLineBytes + 1, '1'));
  fresh.engine.Undo();
  EXPECT_EQ(ReadTimes(file).lastWrite, 1100000000);
  EXPECT_EQ(fresh.host.skipped,
            std::vector<std::wstring>{L"Line 2 of the change log is not a change record"});
  EXPECT_EQ(fresh.host.undoEnds, (std::vector<std::pair<int, int>>{{1, 1}}));
}

TEST(Undo, WithoutALogNothingChanges) {
  TempDir tree;
  FreshEngine fresh(tree.Join(L"none.log"));
  fresh.engine.Undo();
  // A missing log does not even start a command, unlike the empty log in the next test.
  EXPECT_EQ(fresh.host.commandsStarted, 0);
  EXPECT_TRUE(fresh.host.events.empty());
  EXPECT_TRUE(fresh.host.positionsSet.empty());
}

TEST(Undo, AnEmptyLogHasNoSteps) {
  TempDir tree;
  WriteBytes(tree.Join(L"run.log"), "");
  FreshEngine fresh(tree.Join(L"run.log"));
  // A leftover value: the 0 expected below must have been set by Undo and cannot be the initial
  // state.
  fresh.host.totals.entries = 9;
  fresh.engine.Undo();
  // The command starts and ends although there is nothing to restore, so the host leaves its busy
  // state.
  EXPECT_EQ(fresh.host.commandsStarted, 1);
  EXPECT_EQ(fresh.host.totals.entries, 0u);
  EXPECT_FALSE(fresh.host.busy);
}

TEST(Undo, ALogHeldElsewhereIsReportedNotRead) {
  TempDir tree;
  // The line has the shape of a valid record, so the refusal can only come from the open file.
  WriteBytes(tree.Join(L"run.log"), "x,1,2,3,\r\r\n");
  // Stays open until the test ends, so the log is held during the whole Undo.
  platform::TextFile holder;
  ASSERT_TRUE(holder.OpenForReading(tree.Join(L"run.log")));
  FreshEngine fresh(tree.Join(L"run.log"));
  fresh.engine.Undo();
  EXPECT_EQ(fresh.host.messages, std::vector<std::wstring>{L"Please close log file"});
  EXPECT_EQ(fresh.engine.LastOutcome(), RunOutcome::Refused);
  EXPECT_TRUE(fresh.host.positionsSet.empty());
}

// The host callback plays the user who presses buttons while Undo is working. Dispatch numbers run
// on from the first run, so the undo's own dispatches begin at 5.
TEST(Undo, PauseAndStartFromInsideUndo) {
  TempDir tree;
  std::vector<FileTimes> before;
  for (const wchar_t* name : {L"a", L"b", L"c"}) {
    WriteBytes(tree.Join(name), "x");
    before.push_back(StampWriteAndAccess(tree.Join(name), 1400000000, 1400000000));
  }
  EngineRig rig;
  SetShiftForm(rig, tree.Path(), L"1");
  rig.engine.Start(rig.host.form);
  const std::string log = ReadBytes(rig.logPath);

  std::vector<int> positionsWhilePaused;
  std::vector<bool> pausedStates;
  rig.host.onDispatch = [&](int dispatch) {
    if (dispatch == 7) {  // the third line of the undo (the run took 4)
      rig.engine.Pause();
      pausedStates.push_back(rig.engine.IsPaused());
    } else if (dispatch == 8) {
      // Dispatches go on while paused, but the position stays at the two records finished before
      // the pause.
      positionsWhilePaused.push_back(static_cast<int>(rig.host.progressPosition));
      rig.engine.Start(rig.host.form);  // the log is held by the undo
    } else if (dispatch == 9) {
      // Resuming must happen inside the callback, because Undo does not return to the test while
      // it is paused.
      rig.engine.Resume();
      pausedStates.push_back(rig.engine.IsPaused());
    }
  };
  // Leaves only the undo's own positions for the check below.
  rig.host.positionsSet.clear();
  rig.engine.Undo();
  EXPECT_EQ(pausedStates, (std::vector<bool>{true, false}));
  EXPECT_EQ(rig.host.messages, std::vector<std::wstring>{L"Please close log file"});
  EXPECT_EQ(positionsWhilePaused, std::vector<int>{2});
  // The pause neither loses nor repeats a step.
  EXPECT_EQ(rig.host.positionsSet, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  // The refused Start has neither emptied the log nor added to it.
  EXPECT_EQ(ReadBytes(rig.logPath), log);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ReadTimes(tree.Join(std::wstring(1, L"abc"[i]))), before[i]);
}

// A comma in a name must not let a record's times land on another entry.
TEST(Undo, NeverAppliesARecordToAnotherPath) {
  TempDir tree;
  const std::wstring decoy = tree.Join(L"a");
  // Written without escaping, this name would read as the path "a" followed by the times 5, 5 and
  // 5, which is the decoy's path.
  const std::wstring tricky = tree.Join(L"a,5,5,5");
  // Characters outside ASCII and a space must also survive the way into the log and back.
  const std::wstring wide = tree.Join(L"\u20ac\u4e2d x.txt");
  WriteBytes(decoy, "x");
  WriteBytes(tricky, "x");
  WriteBytes(wide, "x");
  const FileTimes decoyBefore = StampWriteAndAccess(decoy, 1400000000, 1400000000);
  const FileTimes trickyBefore = StampWriteAndAccess(tricky, 1400000000, 1400000000);
  const FileTimes wideBefore = StampWriteAndAccess(wide, 1400000000, 1400000000);
  for (const std::wstring& path : {tricky, wide}) {
    EngineRig rig;
    SetShiftForm(rig, path, L"1");
    rig.engine.Start(rig.host.form);
    ASSERT_EQ(rig.host.rows.size(), 1u);
    // Moves the decoy to a value found in no record, so any write to it during Undo shows.
    StampWriteAndAccess(decoy, 1500000000, 1500000000);
    FreshEngine fresh(rig.logPath);
    fresh.engine.Undo();
    EXPECT_EQ(ReadTimes(decoy).lastWrite, 1500000000);
    // Puts the decoy back, so the second round starts like the first.
    StampWriteAndAccess(decoy, decoyBefore.lastWrite, decoyBefore.lastAccess);
  }
  EXPECT_EQ(ReadTimes(tricky), trickyBefore);
  EXPECT_EQ(ReadTimes(wide), wideBefore);
}

TEST(Undo, RestoresTimesBeyondThe32BitRange) {
  TempDir tree;
  const std::wstring file = tree.Join(L"future.txt");
  WriteBytes(file, "x");
  // Both values are above 2147483647, the largest signed 32-bit number. They differ by one second,
  // so exchanged fields would be noticed.
  const FileTimes before = StampWriteAndAccess(file, 2208988800, 2208988801);  // in 2040
  // Checks first that the file system itself can hold such a time; without that, the rest would
  // prove nothing.
  ASSERT_EQ(before.lastWrite, 2208988800);
  EngineRig rig;
  SetShiftForm(rig, file, L"-1");
  rig.engine.Start(rig.host.form);
  ASSERT_EQ(ReadTimes(file).lastWrite, 2208988800 - 3600);
  FreshEngine fresh(rig.logPath);
  fresh.engine.Undo();
  EXPECT_EQ(ReadTimes(file), before);
}

}  // namespace
}  // namespace qm::test
