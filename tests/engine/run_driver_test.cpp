// The run driver through a fake window on real temporary trees: walk order,
// progress, pause, the change log's life and the run's refusals.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/errors.h"
#include "core/text_fields.h"
#include "engine/change_log.h"
#include "engine/log_lines.h"
#include "engine/process_entry.h"
#include "engine/run_driver.h"
#include "platform/platform.h"
#include "tests/support/engine_support.h"
#include "platform/local_time.h"

namespace qm::test {
namespace {

// A form that changes only the last-write time by a shift, which every file
// system stores.
void SetShiftForm(EngineRig& rig, const std::wstring& path, const std::wstring& shift) {
  rig.SetForm(path, L"Relative Date", shift);
  // Of the stamps these switches control, only the last-write time is left to change. Creation
  // times cannot be stored everywhere, and access times can move when a file is merely read.
  rig.host.form.changeCreation = 0;
  rig.host.form.changeLastAccess = 0;
  rig.host.form.changeDateTaken = 0;
}

// Returns the names in the order the platform lists them, unsorted, since that is the order the
// walk is held to. The entries for the folder itself and its parent are left out.
std::vector<std::wstring> ListedNames(const std::wstring& folder) {
  std::vector<std::wstring> names;
  platform::EnumerateFolder(platform::FolderEntry(folder), [&](const platform::FoundEntry& entry) {
    if (!entry.isDots) names.push_back(entry.name);
  });
  return names;
}

// The expected rows are built from a real listing because the order of a1, B and a2 depends on the
// file system. What is fixed is that a folder comes before its contents, and that b1 follows B
// before the walk returns to the rest of A.
TEST(RunDriver, WalksFoldersFirstThenContentsInListedOrder) {
  EngineRig rig;
  TempDir tree;
  const std::wstring a = tree.Join(L"A");
  MakeFolder(a);
  WriteBytes(Child(a, L"a1"), "1");
  MakeFolder(Child(a, L"B"));
  WriteBytes(Child(Child(a, L"B"), L"b1"), "2");
  WriteBytes(Child(a, L"a2"), "3");

  std::vector<std::wstring> expected{Shown(platform::FolderEntry(a))};
  for (const std::wstring& name : ListedNames(a)) {
    if (name == L"B") {
      expected.push_back(Shown(platform::FolderEntry(Child(a, L"B"))));
      expected.push_back(Shown(Child(Child(a, L"B"), L"b1")));
    } else {
      expected.push_back(Shown(Child(a, name)));
    }
  }
  SetShiftForm(rig, a, L"1");
  rig.engine.Start(rig.host.form);

  EXPECT_EQ(rig.host.RowPaths(), expected);
  // One dispatch for each of the five entries: A, a1, B, b1 and a2.
  EXPECT_EQ(rig.host.dispatchCount, 5);
  EXPECT_TRUE(rig.host.messages.empty());
  EXPECT_EQ(rig.engine.LastOutcome(), RunOutcome::Completed);
}

TEST(RunDriver, CountsEntriesAndFilesAndStepsOncePerEntry) {
  EngineRig rig;
  TempDir tree;
  // 10 files in 4 subfolders: 15 entries, 10 of them files.
  const std::wstring root = tree.Join(L"root");
  MakeFolder(root);
  int files = 0;
  for (const wchar_t* sub : {L"s1", L"s2", L"s3", L"s4"}) {
    MakeFolder(Child(root, sub));
    // The first subfolder gets four files and the others two each: 4 + 2 + 2 + 2 = 10. With four
    // subfolders and the root that makes 15 entries.
    for (int i = 0; i < (sub[1] == L'1' ? 4 : 2); ++i) {
      WriteBytes(Child(Child(root, sub), L"f" + std::to_wstring(i)), "x");
      ++files;
    }
  }
  ASSERT_EQ(files, 10);
  // The count taken on its own has to agree with the totals the host is told below, or the
  // progress would end early or run over.
  EXPECT_EQ(CountTree(root).files, 10u);
  EXPECT_EQ(CountTree(root).entries, 15u);

  SetShiftForm(rig, root, L"1");
  rig.engine.Start(rig.host.form);
  EXPECT_EQ(rig.host.totals.files, 10u);
  EXPECT_EQ(rig.host.totals.entries, 15u);
  std::vector<std::uint64_t> steps;
  for (std::uint64_t i = 1; i <= 15; ++i) steps.push_back(i);
  // Each position from 1 to 15 is set once and in order, with no step left out or repeated.
  EXPECT_EQ(rig.host.positionsSet, steps);

  // A second run counts from 1 again.
  rig.engine.Start(rig.host.form);
  // The fake window keeps the positions of both runs in one list, so index 15 is the first step of
  // the second run.
  ASSERT_EQ(rig.host.positionsSet.size(), 30u);
  EXPECT_EQ(rig.host.positionsSet[15], 1u);
  EXPECT_EQ(rig.host.progressPosition, 15u);
  EXPECT_EQ(rig.host.rows.size(), 15u);  // the list was emptied first
}

// A single file and an empty folder are both runs of one entry. Each rig starts with an old log
// and a stale row, to show that an accepted run replaces both and a refused one keeps both.
TEST(RunDriver, StartPathKinds) {
  TempDir tree;
  const std::wstring file = tree.Join(L"single.txt");
  WriteBytes(file, "x");
  const std::wstring empty = tree.Join(L"empty");
  MakeFolder(empty);
  const std::wstring missing = tree.Join(L"missing");

  struct Case {
    std::wstring path;
    std::vector<std::wstring> rows;
  } cases[] = {
      {file, {Shown(file)}},
      {empty, {Shown(platform::FolderEntry(empty))}},
  };
  for (const Case& c : cases) {
    EngineRig rig;
    // A well-formed record, so the run takes the file for a change log and may replace it.
    WriteBytes(rig.logPath, "old,1,2,3,\r\r\n");
    rig.host.rows.push_back({L"stale"});
    SetShiftForm(rig, c.path, L"1");
    rig.engine.Start(rig.host.form);
    EXPECT_EQ(rig.host.RowPaths(), c.rows);
    // A start path that is itself a file counts as an entry but not as a file; the file total
    // covers what is found inside folders.
    EXPECT_EQ(rig.host.totals.files, 0u);
    EXPECT_EQ(rig.host.totals.entries, 1u);
    EXPECT_TRUE(rig.host.messages.empty());
    EXPECT_EQ(ReadLines(rig.logPath).size(), c.rows.size());  // the old log replaced
  }

  // A path that does not exist is refused before the log is touched, so
  // the last run can still be undone.
  EngineRig rig;
  WriteBytes(rig.logPath, "old,1,2,3,\r\r\n");
  rig.host.rows.push_back({L"stale"});
  SetShiftForm(rig, missing, L"1");
  rig.engine.Start(rig.host.form);
  ASSERT_EQ(rig.host.messages.size(), 1u);
  // Searching backwards from position 0 matches only at the start of the text. The system's own
  // reason follows the prefix and differs between systems, so the test only asks that something is
  // there.
  EXPECT_EQ(rig.host.messages[0].rfind(L"Cannot find the starting path " + missing + L": ", 0), 0u)
      << platform::NativeFromText(rig.host.messages[0]);
  EXPECT_GT(rig.host.messages[0].size(),
            (L"Cannot find the starting path " + missing + L": ").size());
  EXPECT_EQ(rig.host.RowPaths(), std::vector<std::wstring>{L"stale"});
  EXPECT_EQ(ReadBytes(rig.logPath), "old,1,2,3,\r\r\n");
  EXPECT_EQ(rig.engine.LastOutcome(), RunOutcome::Refused);
}

// A typed relative path is walked from its absolute form, so that the log
// never names an entry relative to a working folder that Undo may not share.
TEST(RunDriver, ARelativeStartPathIsLoggedInFull) {
  TempDir tree;
  const std::wstring folder = tree.Join(L"rel");
  MakeFolder(folder);
  WriteBytes(Child(folder, L"a.txt"), "x");
  const std::filesystem::path before = std::filesystem::current_path();
  // The working folder belongs to the whole process. It is put back before the first assertion,
  // because one that fails returns from the test and would leave later tests in this folder.
  std::filesystem::current_path(std::filesystem::path(tree.Path()));
  EngineRig rig;
  SetShiftForm(rig, L"rel", L"1");
  rig.engine.Start(rig.host.form);
  // Taken while the working folder is still the tree; after the switch back, the same relative
  // name would mean another place.
  const std::wstring absolute = platform::AbsolutePath(L"rel");
  std::filesystem::current_path(before);

  // Guards the checks below, which would prove nothing if the path had stayed relative.
  ASSERT_NE(absolute, L"rel");
  EXPECT_EQ(rig.host.RowPaths(), (std::vector<std::wstring>{Shown(platform::FolderEntry(absolute)),
                                                            Shown(Child(absolute, L"a.txt"))}));
  const std::vector<std::string> lines = ReadLines(rig.logPath);
  ASSERT_EQ(lines.size(), 2u);
  // The comma is part of the prefix, so the logged path must end exactly there and not merely
  // begin the same way.
  EXPECT_EQ(
      lines[0].rfind(platform::NativeFromText(Shown(platform::FolderEntry(absolute))) + ",", 0), 0u)
      << lines[0];
}

// The folder and three files make four entries. Dispatch 2 comes after the first entry and before
// the second, so a pause made there must hold with one row shown and the position at 1.
TEST(RunDriver, PauseFromInsideADispatchHoldsTheRunBeforeTheEntry) {
  EngineRig rig;
  TempDir tree;
  for (const wchar_t* name : {L"f1", L"f2", L"f3"}) WriteBytes(tree.Join(name), "x");
  SetShiftForm(rig, tree.Path(), L"1");

  std::vector<int> positionsWhilePaused;
  std::vector<std::size_t> rowsWhilePaused;
  std::vector<bool> pausedStates;
  // While paused the run sleeps and dispatches in turn, which is how the call to Resume can get
  // in. Dispatches 3, 4 and 5 each follow a sleep, giving three sleeps; dispatch 5 resumes, and
  // the second entry is then worked.
  rig.host.onDispatch = [&](int dispatch) {
    if (dispatch == 2) {
      rig.engine.Pause();
      pausedStates.push_back(rig.engine.IsPaused());
    } else if (dispatch == 3 || dispatch == 4) {
      positionsWhilePaused.push_back(static_cast<int>(rig.host.progressPosition));
      rowsWhilePaused.push_back(rig.host.rows.size());
    } else if (dispatch == 5) {
      rig.engine.Resume();
      pausedStates.push_back(rig.engine.IsPaused());
    }
  };
  rig.engine.Start(rig.host.form);

  EXPECT_EQ(pausedStates, (std::vector<bool>{true, false}));
  EXPECT_EQ(rig.host.sleepCount, 3);
  // Two looks during the pause find the same position, so waiting does not advance the progress.
  EXPECT_EQ(positionsWhilePaused, (std::vector<int>{1, 1}));
  EXPECT_EQ(rowsWhilePaused, (std::vector<std::size_t>{1, 1}));
  EXPECT_EQ(rig.host.rows.size(), 4u);
  EXPECT_EQ(rig.host.progressPosition, 4u);
}

TEST(RunDriver, BusyDuringARunAndIdleAfter) {
  EngineRig rig;
  TempDir tree;
  WriteBytes(tree.Join(L"f"), "x");
  SetShiftForm(rig, tree.Path(), L"1");
  bool busyDuring = false;
  bool engineBusyDuring = false;
  // Both flags are read from inside the run, the one the window was told and the engine's own,
  // since neither can be observed from outside while Start is still working.
  rig.host.onDispatch = [&](int) {
    busyDuring = rig.host.busy;
    engineBusyDuring = rig.engine.IsBusy();
  };
  rig.engine.Start(rig.host.form);
  EXPECT_TRUE(busyDuring);
  EXPECT_TRUE(engineBusyDuring);
  EXPECT_FALSE(rig.host.busy);
  // Start and end are told to the host once each, so the window's controls are locked and released
  // in pairs.
  EXPECT_EQ(rig.host.commandsStarted, 1);
  EXPECT_EQ(rig.host.commandsEnded, 1);
  EXPECT_EQ(rig.host.totals.kind, CommandKind::Run);
}

TEST(RunDriver, UndoPressedDuringARunDoesNothing) {
  EngineRig rig;
  TempDir tree;
  const std::wstring file = tree.Join(L"f");
  WriteBytes(file, "x");
  const FileTimes before = StampWriteAndAccess(file, 1400000000, 1400000000);
  SetShiftForm(rig, file, L"1");
  rig.engine.Start(rig.host.form);  // +1 hour, logged
  bool busyInside = false;
  // The hook is set after the first run, so it only fires in the second, when a complete log from
  // the first has already existed.
  rig.host.onDispatch = [&](int) {
    busyInside = rig.engine.IsBusy();
    rig.engine.Undo();
  };
  rig.engine.Start(rig.host.form);  // another hour; Undo inside must not read this log
  EXPECT_TRUE(busyInside);
  // Two runs of one hour give 7200 seconds. Had the inner Undo acted, an hour would be missing.
  EXPECT_EQ(ReadTimes(file).lastWrite, before.lastWrite + 7200);
  // The press is ignored without a word, unlike a Start during Undo, which is answered with a
  // message.
  EXPECT_TRUE(rig.host.messages.empty());
}

// Each case spoils one field of an otherwise usable form. The criterion must match in full and in
// its exact letters: "Cert" and "contain string" are both turned down.
TEST(RunDriver, RefusedInputsKeepTheLastLog) {
  struct Case {
    const char* name;
    std::wstring path, criterion, query, changeKind, changeText;
    std::wstring message;  // empty: an error report
  };
  TempDir tree;
  const std::wstring file = tree.Join(L"f");
  WriteBytes(file, "x");
  const Case cases[] = {
      {"empty path", L"", L"All Files", L"", L"Relative Date", L"1", L"Please input Folder Path"},
      {"empty change", file, L"All Files", L"", L"Relative Date", L"", L"Please input Change Time"},
      {"empty query", file, L"File Type", L"", L"Relative Date", L"1", L"Please input Query"},
      {"unknown change kind", file, L"All Files", L"", L"Shift", L"1",
       L"Please choose Fixed Date, Relative Date or From Date Taken"},
      {"unknown criterion", file, L"Cert", L"2013/10/05", L"Relative Date", L"1",
       L"Please choose All Files, Certain Date, Contain string or File Type"},
      {"criterion in other letters", file, L"contain string", L"f", L"Relative Date", L"1",
       L"Please choose All Files, Certain Date, Contain string or File Type"},
      {"shift that is not a number", file, L"All Files", L"", L"Relative Date", L"abc",
       L"Please input Change Time"},
      {"date out of range", file, L"Certain Date", L"2013/13/01", L"Relative Date", L"1", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    // The old log is a valid record, so the refusal comes from the form and not from what the log
    // holds. It has to survive byte for byte, as it is what Undo needs.
    const std::string oldLog = "c:\\data\\report.doc,1380970744,1380970744,1405238400,\r\r\n";
    WriteBytes(rig.logPath, oldLog);
    const FileTimes before = ReadTimes(file);
    rig.SetForm(c.path, c.changeKind, c.changeText);
    rig.host.form.criterion = c.criterion;
    rig.host.form.queryText = c.query;
    rig.engine.Start(rig.host.form);
    // A date with month 13 has the right form but no meaning, and it reaches the host as an error
    // report instead of a message. The report carries no entry name, because no entry had been
    // started.
    if (c.message.empty()) {
      EXPECT_EQ(rig.host.errorReports,
                std::vector<std::wstring>{SystemDateRangeError().Description()});
    } else {
      EXPECT_EQ(rig.host.messages, std::vector<std::wstring>{c.message});
    }
    EXPECT_EQ(ReadBytes(rig.logPath), oldLog);
    EXPECT_EQ(ReadTimes(file), before);
    EXPECT_TRUE(rig.host.rows.empty());
    EXPECT_EQ(rig.engine.LastOutcome(), RunOutcome::Refused);
  }
}

// Whatever is wrong with the form, the answer is about the log, so the check for a running Undo
// has to come before the checks of the form.
TEST(RunDriver, StartDuringUndoSaysTheLogIsHeldWhateverTheForm) {
  TempDir tree;
  const std::wstring file = tree.Join(L"f");
  WriteBytes(file, "x");
  const FileTimes before = StampWriteAndAccess(file, 1400000000, 1400000000);
  struct Form {
    const char* name;
    std::wstring path, criterion, changeText;
  };
  const Form forms[] = {
      {"empty form", L"", L"All Files", L""},
      {"unknown criterion", file, L"Cert", L"1"},
      {"shift that is not a number", file, L"All Files", L"abc"},
      {"valid form", file, L"All Files", L"1"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    EngineRig rig;
    SetShiftForm(rig, file, L"1");
    // This run makes the log and the one-hour shift that Undo takes back. The form is changed only
    // afterwards, so the bad values meet the inner Start alone.
    rig.engine.Start(rig.host.form);
    const std::string log = ReadBytes(rig.logPath);
    rig.host.form.startPath = form.path;
    rig.host.form.criterion = form.criterion;
    rig.host.form.changeText = form.changeText;
    rig.host.onDispatch = [&](int) {
      rig.host.onDispatch = nullptr;
      rig.engine.Start(rig.host.form);
    };
    // Undo dispatches as a run does, which is what lets the hook call Start in the middle of it.
    rig.engine.Undo();
    EXPECT_EQ(rig.host.messages, std::vector<std::wstring>{L"Please close log file"});
    EXPECT_EQ(ReadBytes(rig.logPath), log);
    EXPECT_EQ(ReadTimes(file), before);  // the undo went on
  }
}

TEST(RunDriver, ALogThatCannotBeCreatedStopsTheRun) {
  EngineRig rig;
  TempDir tree;
  const std::wstring file = tree.Join(L"f");
  WriteBytes(file, "x");
  const FileTimes before = ReadTimes(file);
  // The parent folder does not exist, so creating the log must fail on every system.
  const std::wstring logPath = Child(Child(rig.logFolder.Path(), L"no such folder"), L"run.log");
  rig.engine.SetLogPath(logPath);
  SetShiftForm(rig, file, L"1");
  rig.engine.Start(rig.host.form);
  ASSERT_EQ(rig.host.messages.size(), 1u);
  const std::wstring prefix = L"Cannot create log file: " + logPath + L": ";
  EXPECT_EQ(rig.host.messages[0].rfind(prefix, 0), 0u);  // then the system's own text
  EXPECT_GT(rig.host.messages[0].size(), prefix.size());
  // No row and unchanged stamps show that the log is opened before the first entry is worked;
  // otherwise that entry could not be undone.
  EXPECT_TRUE(rig.host.rows.empty());
  EXPECT_EQ(ReadTimes(file), before);
  EXPECT_EQ(rig.engine.LastOutcome(), RunOutcome::Refused);
}

// The log's path only ever holds a change log: a folder or a file with
// other content is refused and left as it is; every form of log the program
// ever wrote is taken and replaced.
TEST(RunDriver, TheLogPathHoldsOnlyAChangeLog) {
  TempDir tree;
  const std::wstring file = tree.Join(L"f");
  WriteBytes(file, "x");
  const FileTimes before = StampWriteAndAccess(file, 1400000000, 1400000000);
  struct Refused {
    const char* name;
    std::string bytes;  // empty: a folder
    std::wstring cause;
  } refused[] = {
      {"a folder", "", L"it is a folder, not a file"},
      {"a letter", "Dear Sir,\nplease find attached\n",
       L"it holds something else (line 1 is not a change record)"},
      {"a table with text in the times", "name,1,2,3,\r\r\nsize,big,small,none,\r\r\n",
       L"it holds something else (line 2 is not a change record)"},
      {"a binary file", std::string("c:\\a,1,2,3,\0\r\r\n", 15),
       L"it holds something else (line 1 is not a change record)"},
      {"only blank lines", "\n\n", L"it holds something else (line 1 is not a change record)"},
      {"a line longer than any record", std::string(kMaxLogLineBytes + 1, '1') + "\n",
       L"it holds something else (line 1 is not a change record)"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    // Here an empty text stands for a folder at the log's path, while in the second table it
    // stands for an empty file, which is accepted.
    if (c.bytes.empty()) {
      MakeFolder(rig.logPath);
    } else {
      WriteBytes(rig.logPath, c.bytes);
    }
    SetShiftForm(rig, file, L"1");
    rig.engine.Start(rig.host.form);
    EXPECT_EQ(rig.host.messages, std::vector<std::wstring>{L"Cannot use " + rig.logPath +
                                                           L" as the change log: " + c.cause});
    EXPECT_EQ(rig.engine.LastOutcome(), RunOutcome::Refused);
    EXPECT_EQ(ReadTimes(file), before);
    if (c.bytes.empty()) {
      EXPECT_EQ(platform::QueryPathKind(rig.logPath), platform::PathKind::Folder);
    } else {
      // The refused file keeps its exact bytes, so it is examined before it is opened for writing.
      EXPECT_EQ(ReadBytes(rig.logPath), c.bytes);
    }
  }

  // Records differ in path escaping, number width and extra date-taken fields, and blank lines
  // between them are passed over. An incomplete record is tolerated as the last line, as a run cut
  // off in mid-write would leave it.
  const struct {
    const char* name;
    std::string bytes;
  } taken[] = {
      {"empty", ""},
      {"plain and date-taken records of the first form",
       "c:\\data\\report.doc,1380970744,1380970744,1405238400,\r\r\n"
       "c:\\photos\\*,1380959944,1380970744,1405238400,\r\r\n"
       "c:\\photos\\img_0001.jpg,1380959944,1380959944,1405238400,1380959944,2013:10:05 "
       "10:59:04\r\r\n"},
      {"a comma in a path of the first form", "c:\\a,b\\x.txt,-5,0,2147483647,\r\r\n"},
      {"escapes, wide numbers and EXIF texts",
       "/a|2c;b,+4102444800,+-4102444800,7,0,,2013:10:05 10:59:04;\r\r\n"},
      {"line ends stripped of CRs, with blank lines", "/a,1,2,3,\n\n/b,1,2,3,\n"},
      {"a last record cut short", "/a,1,2,3,\r\r\n/b,1,2"},
  };
  for (const auto& c : taken) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    WriteBytes(rig.logPath, c.bytes);
    SetShiftForm(rig, file, L"1");
    rig.engine.Start(rig.host.form);
    EXPECT_TRUE(rig.host.messages.empty());
    EXPECT_EQ(rig.engine.LastOutcome(), RunOutcome::Completed);
    EXPECT_EQ(ReadLines(rig.logPath).size(), 1u);  // replaced by this run's record
    // Puts the stamps back, so the hour added by this case does not carry over into the next.
    StampWriteAndAccess(file, before.lastWrite, before.lastAccess);
  }
}

TEST(RunDriver, ALogHeldOpenElsewhereIsKept) {
  EngineRig rig;
  TempDir tree;
  const std::wstring file = tree.Join(L"f");
  WriteBytes(file, "x");
  WriteBytes(rig.logPath, "kept,1,2,3,\r\r\n");
  platform::TextFile holder;
  // An open reader is enough to keep the run out, because the run wants the log to itself. The
  // content is a valid record, so the holding is the only ground for refusal.
  ASSERT_TRUE(holder.OpenForReading(rig.logPath));
  SetShiftForm(rig, file, L"1");
  rig.engine.Start(rig.host.form);
  // Closed before the log is read back, since a held file may refuse a second reader.
  holder.Close();
  EXPECT_EQ(rig.host.messages, std::vector<std::wstring>{L"Please close log file"});
  EXPECT_EQ(ReadBytes(rig.logPath), "kept,1,2,3,\r\r\n");
  EXPECT_TRUE(rig.host.rows.empty());
}

TEST(RunDriver, AnErrorEndsTheRunWithAReportAfterTheCleanUp) {
  EngineRig rig;
  TempDir tree;
  const std::wstring file = tree.Join(L"f");
  WriteBytes(file, "x");
  const FileTimes before = StampWriteAndAccess(file, 1400000000, 1400000000);
  // A shift to before 1970 cannot be shown in the list.
  SetShiftForm(rig, file, L"-500000");
  bool closedAtReport = false;
  // The shift is 500000 hours or 1800000000 seconds, so 1400000000 becomes -400000000. Formatting
  // that for the list throws, which ends the run at its only entry.
  rig.engine.Start(rig.host.form);
  // The report names the entry.
  ASSERT_EQ(
      rig.host.errorReports,
      std::vector<std::wstring>{Shown(file) + L": " + SystemDateNotRepresentable().Description()});
  EXPECT_EQ(rig.engine.LastOutcome(), RunOutcome::Failed);
  EXPECT_FALSE(rig.host.busy);  // the run ended before the report
  // The report is the last thing the host hears, after the end of the command, so a window showing
  // it is already usable again.
  EXPECT_EQ(rig.host.events.back(), L"error " + rig.host.errorReports[0]);
  EXPECT_FALSE(rig.engine.IsBusy());
  // The new time is formatted before the stamps are written, so the failure leaves the file as it
  // was.
  EXPECT_EQ(ReadTimes(file), before);
  // The log was closed: the next Start replaces it.
  platform::TextFile probe;
  closedAtReport = probe.OpenForReading(rig.logPath);
  // The probe must let go of the log, or the next Start would be refused because the file is held.
  probe.Close();
  EXPECT_TRUE(closedAtReport);
  SetShiftForm(rig, file, L"1");
  rig.engine.Start(rig.host.form);
  EXPECT_TRUE(rig.host.messages.empty());
  EXPECT_EQ(rig.engine.LastOutcome(), RunOutcome::Completed);
}

// A dry run goes through the same steps up to the row, showing the old time and the one an hour
// later, but neither the file nor the log may change.
TEST(RunDriver, ADryRunShowsRowsAndWritesNothing) {
  EngineRig rig;
  TempDir tree;
  const std::wstring file = tree.Join(L"f");
  WriteBytes(file, "x");
  const FileTimes before = StampWriteAndAccess(file, 1400000000, 1400000000);
  // An earlier log is put in place to show that a dry run does not replace it, so the last real
  // run can still be undone.
  WriteBytes(rig.logPath, "kept,1,2,3,\r\r\n");
  rig.engine.SetDryRun(true);
  SetShiftForm(rig, file, L"1");
  rig.engine.Start(rig.host.form);
  ASSERT_EQ(rig.host.rows.size(), 1u);
  EXPECT_EQ(rig.host.rows[0][1], FormatListTime(before.lastWrite));
  EXPECT_EQ(rig.host.rows[0][2], FormatListTime(before.lastWrite + 3600));
  // The result column stays empty because nothing was attempted; OK or FALSE would claim a write.
  EXPECT_EQ(rig.host.rows[0][3], L"");
  EXPECT_EQ(ReadTimes(file), before);
  EXPECT_EQ(ReadBytes(rig.logPath), "kept,1,2,3,\r\r\n");
}

}  // namespace
}  // namespace qm::test
