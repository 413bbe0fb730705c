// The per-file step on plain files and folders: criteria, new times by change
// kind and switches, the rows and the log's exact bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>

#include "core/errors.h"
#include "core/text_fields.h"
#include "engine/change_log.h"
#include "engine/process_entry.h"
#include "platform/platform.h"
#include "tests/support/engine_support.h"
#include "platform/local_time.h"

namespace qm::test {
namespace {

// Takes its list by value, so the caller's list keeps its order. Folder listings come in whatever
// order the file system gives, so rows are compared after sorting; a row shown twice still fails,
// since duplicates are kept.
std::vector<std::wstring> Sorted(std::vector<std::wstring> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Gives the native bytes of a wide text, both for failure messages and for comparison with the
// bytes of the log.
std::string Narrow(const std::wstring& text) {
  return platform::NativeFromText(text);
}

// One tree is run once per criterion. The criterion decides which entries get a row and a log
// record, but not which entries the progress counts.
TEST(ProcessEntry, Criteria) {
  TempDir tree;
  const std::wstring root = tree.Join(L"root");
  MakeFolder(root);
  MakeFolder(Child(root, L"docs"));
  WriteBytes(Child(Child(root, L"docs"), L"a.txt"), "1");
  MakeFolder(Child(root, L"x"));
  WriteBytes(Child(Child(root, L"x"), L"report.doc"), "2");
  WriteBytes(Child(root, L"a.jpgx"), "3");
  MakeFolder(Child(root, L"x.jpg"));
  WriteBytes(Child(Child(root, L"x.jpg"), L"b.txt"), "4");
  WriteBytes(Child(root, L"Upper.DOC"), "5");
  WriteBytes(Child(root, L"CAF\u00c9.txt"), "6");

  const std::wstring rootEntry = Shown(platform::FolderEntry(root));
  // The cases below name their expected rows by index into this list, so inserting an entry in the
  // middle shifts every later index. An entry added to the tree has to be listed here too, because
  // the progress check uses the size of the list.
  const std::vector<std::wstring> everything{
      rootEntry,
      Shown(platform::FolderEntry(Child(root, L"docs"))),
      Shown(Child(Child(root, L"docs"), L"a.txt")),
      Shown(platform::FolderEntry(Child(root, L"x"))),
      Shown(Child(Child(root, L"x"), L"report.doc")),
      Shown(Child(root, L"a.jpgx")),
      Shown(platform::FolderEntry(Child(root, L"x.jpg"))),
      Shown(Child(Child(root, L"x.jpg"), L"b.txt")),
      Shown(Child(root, L"Upper.DOC")),
      Shown(Child(root, L"CAF\u00c9.txt")),
  };
  // The query is looked for anywhere in the path, not just in the last name or at its end. ".jpg"
  // therefore selects a.jpgx, the folder x.jpg and also b.txt inside that folder, while "DOC"
  // selects a.txt because its folder is called docs.
  const struct {
    const wchar_t* criterion;
    const wchar_t* query;
    std::vector<std::wstring> rows;
  } cases[] = {
      {L"Contain string", L"DOC", {everything[1], everything[2], everything[4], everything[8]}},
      {L"File Type", L".jpg", {everything[5], everything[6], everything[7]}},
      {L"File Type", L"caf\u00e9", {}},  // only A to Z are lowered
      {L"File Type", L"caf\u00c9", {everything[9]}},
      {L"All Files", L"", everything},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(std::wstring(c.criterion) + L" " + c.query));
    EngineRig rig;
    // A shift of zero hours leaves the stamps at their values, so each case can run over the same
    // tree.
    rig.SetForm(root, L"Relative Date", L"0");
    rig.host.form.criterion = c.criterion;
    rig.host.form.queryText = c.query;
    rig.host.form.changeDateTaken = 0;
    rig.engine.Start(rig.host.form);
    EXPECT_EQ(Sorted(rig.host.RowPaths()), Sorted(c.rows));
    // An entry the criterion passes over is neither shown nor logged, so rows and records agree in
    // number.
    EXPECT_EQ(ReadLines(rig.logPath).size(), c.rows.size());
    // The position still reaches all ten entries, even for the case that selects none; the bar
    // would stop short if skipped entries were not stepped.
    EXPECT_EQ(rig.host.progressPosition, everything.size());
  }
}

// Works with whatever creation time the file got, since not every system lets a test set one. The
// other two stamps are put in 2001, so a match on either of them would select the file for neither
// query.
TEST(ProcessEntry, CertainDateLooksAtTheCreationDay) {
  TempDir tree;
  const std::wstring file = tree.Join(L"f.txt");
  WriteBytes(file, "x");
  const FileTimes times = StampWriteAndAccess(file, 1000000000, 1000000000);
  const auto day = LocalFieldsFromTime(times.creation);
  ASSERT_TRUE(day);
  const TimeValue creationMidnight = LocalTimeFromFields(day->year, day->month, day->day, 0, 0, 0);
  // 36 hours after midnight lands near noon of the following day. That holds on a day of 23 or 25
  // hours as well, where the result is 13:00 or 11:00, so a clock change cannot put it back on the
  // same day.
  const auto next = LocalFieldsFromTime(creationMidnight + 36 * 3600);
  ASSERT_TRUE(next);
  // Month and day are written without leading zeros, as in 2013/10/5, so the query also has to be
  // understood in that form.
  const auto dayText = [](const LocalFields& f) {
    return std::to_wstring(f.year) + L"/" + std::to_wstring(f.month) + L"/" +
           std::to_wstring(f.day);
  };
  const struct {
    std::wstring query;
    bool selected;
  } cases[] = {{dayText(*day), true}, {dayText(*next), false}};
  // The same file is asked for twice, once by its own creation day and once by the day after, and
  // only the first may give a row.
  for (const auto& c : cases) {
    EngineRig rig;
    rig.SetForm(file, L"Relative Date", L"0");
    rig.host.form.criterion = L"Certain Date";
    rig.host.form.queryText = c.query;
    // Only the last-write time is changed; the creation time still decides.
    rig.host.form.changeCreation = 0;
    rig.host.form.changeLastAccess = 0;
    rig.engine.Start(rig.host.form);
    EXPECT_EQ(rig.host.rows.size(), c.selected ? 1u : 0u) << Narrow(c.query);
  }
}

// Checks both sides of midnight. One file is created at 23:59 on the 5th and otherwise stamped on
// the 6th, the other the reverse, so looking at a wrong stamp would select the wrong file.
TEST(ProcessEntry, CertainDateBoundsOfTheDay) {
  TempDir tree;
  if (!CreationTimeIsStored(tree)) GTEST_SKIP() << "no settable creation time here";
  const std::wstring late = tree.Join(L"late.txt");
  const std::wstring early = tree.Join(L"early.txt");
  WriteBytes(late, "x");
  WriteBytes(early, "x");
  const TimeValue lateTime = LocalTimeFromFields(2013, 10, 5, 23, 59, 0);
  const TimeValue nextDay = LocalTimeFromFields(2013, 10, 6, 0, 0, 0);
  // The stamps are given in the order creation, last write, last access, which is also their order
  // in a log record.
  ASSERT_TRUE(StampTimes(late, FileTimes{lateTime, nextDay, nextDay}));
  ASSERT_TRUE(StampTimes(early, FileTimes{nextDay, lateTime, lateTime}));
  EngineRig rig;
  rig.SetForm(tree.Path(), L"Relative Date", L"0");
  rig.host.form.criterion = L"Certain Date";
  rig.host.form.queryText = L"2013/10/05";
  rig.engine.Start(rig.host.form);
  // The folder is an entry as well, but it was created during this test and not on the queried
  // day, so it has no row.
  EXPECT_EQ(rig.host.RowPaths(), std::vector<std::wstring>{Shown(late)});
}

// Where the file system cannot store a creation time, the row says FALSE,
// the other stamps are written all the same and the host hears of it.
TEST(ProcessEntry, ACreationTimeThatCannotBeStoredIsNamedToTheHost) {
  TempDir tree;
  const std::wstring file = tree.Join(L"f.txt");
  WriteBytes(file, "x");
  // Write and access get different values so that a mix-up of the two would show. Only the write
  // time may move in this run; the access time is switched off below.
  const FileTimes old = StampWriteAndAccess(file, 1400000000, 1300000000);
  EngineRig rig;
  rig.SetForm(file, L"Relative Date", L"1");
  rig.host.form.changeLastAccess = 0;
  rig.host.form.changeDateTaken = 0;
  rig.engine.Start(rig.host.form);

  ASSERT_EQ(rig.host.rows.size(), 1u);
  const FileTimes now = ReadTimes(file);
  EXPECT_EQ(now.lastWrite, old.lastWrite + 3600);
  EXPECT_EQ(now.lastAccess, old.lastAccess);
  // The fourth column of a row holds the result; the columns before it are the path, the old time
  // and the new time.
  const bool reportedStored = rig.host.rows[0][3] == L"OK";
#ifndef _WIN32
  // POSIX reads back what was stored; Wine takes a creation time that its
  // file system cannot keep.
  EXPECT_EQ(reportedStored, CreationTimeIsStored(tree));
#endif
  // Either outcome is accepted on Windows, but the row, the result and the host's list of names
  // have to tell the same story.
  if (reportedStored) {
    EXPECT_TRUE(rig.host.creationNotStored.empty());
  } else {
    EXPECT_EQ(rig.host.rows[0][3], L"FALSE");
    EXPECT_EQ(rig.host.results, std::vector<EntryResult>{EntryResult::CreationNotStored});
    EXPECT_EQ(rig.host.creationNotStored, std::vector<std::wstring>{Shown(file)});
  }

  // Without the creation time asked for, nothing is said.
  EngineRig without;
  without.SetForm(file, L"Relative Date", L"1");
  without.host.form.changeCreation = 0;
  without.engine.Start(without.host.form);
  // The row is OK even where creation times cannot be stored, because a stamp that was not asked
  // for cannot fail.
  EXPECT_EQ(without.host.rows.at(0)[3], L"OK");
  EXPECT_TRUE(without.host.creationNotStored.empty());
}

// Each case works out the wanted stamps from the old ones and the switches, then compares them
// with the row and with what the file system reads back. The stamp in the row is the first one
// switched on, in the order creation, write, access, and the creation time when none is.
TEST(ProcessEntry, NewTimesByChangeKindAndSwitches) {
  TempDir tree;
  const bool creationStored = CreationTimeIsStored(tree);
  const TimeValue fixed = LocalTimeFromFields(2013, 10, 5, 10, 59, 4);
  struct Case {
    const char* name;
    const wchar_t* kind;
    const wchar_t* value;
    int creation, lastModified, lastAccess;
    // Expected new stamps as offsets from the old ones (relative) or the
    // fixed date where marked.
    bool fixedCreation, fixedWrite, fixedAccess;
    // The expected shift in seconds. A sign covers the whole text, so "-1:30" is -(3600 + 1800) =
    // -5400, and "0:0:10" is 10. An old access time of 1300000000 thus becomes 1299994600.
    TimeValue shift;
    char displayed;  // the stamp shown as old: 'c', 'w' or 'a'
  };
  const Case cases[] = {
      {"relative, last modified", L"Relative Date", L"1", 0, 1, 0, false, false, false, 3600, 'w'},
      {"relative, last access", L"Relative Date", L"-1:30", 0, 0, 1, false, false, false, -5400,
       'a'},
      {"relative, creation", L"Relative Date", L"0:0:10", 1, 0, 0, false, false, false, 10, 'c'},
      {"relative, all", L"Relative Date", L"2", 1, 1, 1, false, false, false, 7200, 'c'},
      {"fixed, none", L"Fixed Date", L"2013/10/05 10:59:04", 0, 0, 0, false, false, false, 0, 'c'},
      {"fixed, write and access", L"Fixed Date", L"2013:10:05:10:59:04", 0, 1, 1, false, true, true,
       0, 'w'},
      {"fixed, all", L"Fixed Date", L"2013/10/05 10:59:04", 1, 1, 1, true, true, true, 0, 'c'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring file = tree.Join(L"f.txt");
    WriteBytes(file, "x");
    // The file is stamped afresh for each case, or the changes of one case would be the starting
    // point of the next. The creation time in the returned value is whatever the file has at that
    // moment.
    const FileTimes old = StampWriteAndAccess(file, 1400000000, 1300000000);
    EngineRig rig;
    rig.SetForm(file, c.kind, c.value);
    rig.host.form.changeCreation = c.creation;
    rig.host.form.changeLastModified = c.lastModified;
    rig.host.form.changeLastAccess = c.lastAccess;
    rig.engine.Start(rig.host.form);

    const bool isFixed = std::wstring(c.kind) == L"Fixed Date";
    FileTimes wanted = old;
    if (isFixed) {
      if (c.fixedCreation) wanted.creation = fixed;
      if (c.fixedWrite) wanted.lastWrite = fixed;
      if (c.fixedAccess) wanted.lastAccess = fixed;
    } else {
      if (c.creation) wanted.creation += c.shift;
      if (c.lastModified) wanted.lastWrite += c.shift;
      if (c.lastAccess) wanted.lastAccess += c.shift;
    }
    const TimeValue oldDisplay = c.displayed == 'c'   ? old.creation
                                 : c.displayed == 'w' ? old.lastWrite
                                                      : old.lastAccess;
    // A fixed date is shown as the new time even when no switch is on. In "fixed, none" the row
    // announces 2013/10/05 10:59 while the wanted stamps remain the old ones.
    const TimeValue newDisplay = isFixed ? fixed : oldDisplay + c.shift;
    const bool creationChanges = wanted.creation != old.creation;

    ASSERT_EQ(rig.host.rows.size(), 1u);
    EXPECT_EQ(rig.host.rows[0][1], FormatListTime(oldDisplay));
    EXPECT_EQ(rig.host.rows[0][2], FormatListTime(newDisplay));
    const FileTimes now = ReadTimes(file);
    EXPECT_EQ(now.lastWrite, wanted.lastWrite);
    EXPECT_EQ(now.lastAccess, wanted.lastAccess);
    // Write and access are checked on every system, the creation time only where it can be stored.
    // Where it cannot, the row must be OK only if the creation time was not to change; the
    // remaining combination has its own test above.
    if (creationStored) {
      EXPECT_EQ(now.creation, wanted.creation);
      EXPECT_EQ(rig.host.rows[0][3], L"OK");
    } else if (!creationChanges) {
      EXPECT_EQ(rig.host.rows[0][3], L"OK");
    }
  }
}

// The run moves the write times by an hour, yet the record must hold the values from before, since
// they are what Undo puts back.
TEST(ProcessEntry, TheLogHoldsTheOldTimesInExactBytes) {
  TempDir tree;
  const std::wstring root = tree.Join(L"Root");
  MakeFolder(root);
  const std::wstring file = Child(root, L"Report.doc");
  WriteBytes(file, "x");
  const FileTimes fileTimes = StampWriteAndAccess(file, 1380970744, 1405238400);
  // A folder's access time in the future, which reading the folder leaves
  // alone (relatime moves only access times that are not newer than the
  // last change).
  const TimeValue soon = static_cast<TimeValue>(std::time(nullptr)) + 86400;
  // The folder is stamped after the file has been made in it, because adding an entry moves the
  // folder's own last-write time.
  const FileTimes folderTimes = StampWriteAndAccess(root, 1380959944, soon);
  EngineRig rig;
  rig.SetForm(root, L"Relative Date", L"1");
  rig.host.form.changeCreation = 0;
  rig.engine.Start(rig.host.form);
  // Builds a record as path, creation, write, access and a closing comma, then two carriage
  // returns and a line feed. The file is read as raw bytes, so any other line end fails.
  const auto line = [](const std::wstring& path, const FileTimes& t) {
    return Narrow(EscapeLogPath(path)) + "," + std::to_string(t.creation) + "," +
           std::to_string(t.lastWrite) + "," + std::to_string(t.lastAccess) + ",\r\r\n";
  };
  EXPECT_EQ(ReadBytes(rig.logPath),
            line(Shown(platform::FolderEntry(root)), folderTimes) + line(Shown(file), fileTimes));
}

// The record of every entry is on disk before the next entry starts.
TEST(ProcessEntry, EachRecordReachesTheFileAtOnce) {
  TempDir tree;
  for (const wchar_t* name : {L"f1", L"f2", L"f3"}) WriteBytes(tree.Join(name), "x");
  EngineRig rig;
  rig.SetForm(tree.Path(), L"Relative Date", L"1");
  rig.host.form.changeCreation = 0;
  std::vector<std::size_t> linesOnDisk;
  // The hook runs before each entry, so it sees the records of the entries already finished. The
  // folder and three files make four calls that find 0, 1, 2 and 3 lines; a record held back in a
  // buffer would lower a count.
  rig.host.onDispatch = [&](int) {
    // A plain read, which the log's lock does not keep out on POSIX; on
    // Windows the run's exclusive open refuses it and nothing is seen.
    std::ifstream in(FsPath(rig.logPath), std::ios::binary);
    if (!in) return;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    linesOnDisk.push_back(
        static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')));
  };
  rig.engine.Start(rig.host.form);
  if (linesOnDisk.empty()) GTEST_SKIP() << "the open log cannot be read here";
  EXPECT_EQ(linesOnDisk, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(ProcessEntry, AReadOnlyFileIsFalseAndStillLogged) {
  TempDir tree;
  const std::wstring file = tree.Join(L"locked.txt");
  WriteBytes(file, "x");
  const FileTimes before = StampWriteAndAccess(file, 1400000000, 1400000000);
  std::filesystem::permissions(FsPath(file), std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::group_read |
                                                 std::filesystem::perms::others_read);
  // Tries an append, which leaves the contents alone, because a privileged user can write the file
  // whatever its mode says. Without this check the test would fail for such a user.
  const bool writable = static_cast<bool>(std::ofstream(FsPath(file), std::ios::app));
  if (writable) {
    std::filesystem::permissions(FsPath(file), std::filesystem::perms::owner_all);
    GTEST_SKIP() << "this user may write read-only files";
  }
  EngineRig rig;
  rig.SetForm(file, L"Relative Date", L"1");
  rig.host.form.changeCreation = 0;
  rig.engine.Start(rig.host.form);
  // The permissions are given back before the first assertion, so that a failing one does not
  // leave a read-only file behind.
  std::filesystem::permissions(FsPath(file), std::filesystem::perms::owner_all);
  ASSERT_EQ(rig.host.rows.size(), 1u);
  EXPECT_EQ(rig.host.rows[0][3], L"FALSE");
  EXPECT_EQ(rig.host.results, std::vector<EntryResult>{EntryResult::StampsNotWritten});
  // The record is there although the stamps could not be written, because logging comes before the
  // change.
  EXPECT_EQ(ReadLines(rig.logPath).size(), 1u);
  EXPECT_EQ(ReadTimes(file), before);
}

// Where names are case-sensitive the entry is worked, shown and logged by
// the name it has; where they are not, by its lowered path.
TEST(ProcessEntry, NamesAsFoundWhereCaseMatters) {
  TempDir tree;
  const std::wstring file = tree.Join(L"Mixed.TXT");
  WriteBytes(file, "x");
  const FileTimes before = StampWriteAndAccess(file, 1400000000, 1400000000);
  EngineRig rig;
  rig.SetForm(tree.Path(), L"Relative Date", L"1");
  rig.host.form.criterion = L"File Type";
  rig.host.form.queryText = L".TXT";
  rig.host.form.changeCreation = 0;
  rig.engine.Start(rig.host.form);
  std::wstring shown = file;
  // Only A to Z are lowered, the same rule the criteria follow.
  if (platform::kNamesIgnoreCase) LowerAscii(shown);
  EXPECT_EQ(rig.host.RowPaths(), std::vector<std::wstring>{shown});
  ASSERT_EQ(ReadLines(rig.logPath).size(), 1u);
  // Just the leading path is compared; the times after it are covered by the exact-bytes test.
  EXPECT_EQ(ReadLines(rig.logPath)[0].substr(0, Narrow(shown).size()), Narrow(shown));
  EXPECT_EQ(ReadTimes(file).lastWrite, before.lastWrite + 3600);
}

TEST(ProcessEntry, StampsNotAskedForStayInADaylightSavingZone) {
  QM_PIN_TIME_ZONE("Europe/Berlin");
  TempDir tree;
  const std::wstring file = tree.Join(L"f.txt");
  WriteBytes(file, "x");
  // Stamps in the daylight-saving state of the moment of the run.
  const auto now = LocalFieldsFromTime(static_cast<TimeValue>(std::time(nullptr)));
  ASSERT_TRUE(now);
  const bool summer = now->month >= 5 && now->month <= 9;
  // The 13th of July or of January lies well away from both clock changes.
  const TimeValue stamp = LocalTimeFromFields(2014, summer ? 7 : 1, 13, 10, 59, 4);
  const FileTimes before = StampWriteAndAccess(file, stamp, stamp);
  EngineRig rig;
  rig.SetForm(file, L"Fixed Date", L"2013/10/05");
  rig.host.form.changeCreation = 0;
  rig.host.form.changeLastModified = 0;
  rig.host.form.changeLastAccess = 0;
  rig.engine.Start(rig.host.form);
  ASSERT_EQ(rig.host.rows.size(), 1u);
  // A fixed date without a clock time means midnight. The row shows it although all three switches
  // are off and the file keeps its stamps.
  EXPECT_EQ(rig.host.rows[0][2], L"2013/10/05 00:00");
  EXPECT_EQ(rig.host.rows[0][3], L"OK");
  EXPECT_EQ(ReadTimes(file), before);
}

// In a zone with daylight saving, a shift moves the stored stamps by exactly
// the shift whatever the daylight-saving state of the stamp and of the
// moment of the run, and undo puts back exactly what was stored.
TEST(ProcessEntry, StoredStampsInADaylightSavingZone) {
  QM_PIN_TIME_ZONE("Europe/Berlin");
  TempDir tree;
  // One month lies in winter time and one in summer time, so whenever the test runs, one of the
  // two stamps is in the other state.
  for (const int month : {1, 7}) {
    const std::wstring file = tree.Join(L"m" + std::to_wstring(month));
    WriteBytes(file, "x");
    const TimeValue stamp = LocalTimeFromFields(2014, month, 13, 10, 59, 4);
    // The access time is a minute later than the write time, so exchanging the two would be
    // noticed.
    const FileTimes before = StampWriteAndAccess(file, stamp, stamp + 60);
    ASSERT_EQ(before.lastWrite, stamp) << month;
    ASSERT_EQ(before.lastAccess, stamp + 60) << month;
    EngineRig rig;
    rig.SetForm(file, L"Relative Date", L"-1:30");
    rig.host.form.changeCreation = 0;
    rig.engine.Start(rig.host.form);
    ASSERT_EQ(rig.host.rows.size(), 1u);
    EXPECT_EQ(rig.host.rows[0][3], L"OK");
    FileTimes after = ReadTimes(file);
    EXPECT_EQ(after.lastWrite, stamp - 5400) << month;
    EXPECT_EQ(after.lastAccess, stamp + 60 - 5400) << month;

    EngineRig fresh;
    // The second engine knows nothing of the run but the log's path, so the old stamps can only
    // come from the file.
    fresh.engine.SetLogPath(rig.logPath);
    fresh.engine.Undo();
    after = ReadTimes(file);
    EXPECT_EQ(after.lastWrite, before.lastWrite) << month;
    EXPECT_EQ(after.lastAccess, before.lastAccess) << month;
  }
}

TEST(IsSameDay, Table) {
  // With UTC a day is 86400 seconds long, so 1380931200 + 86399 is the last second of 2013-10-05
  // and one more second is the next day.
  QM_PIN_TIME_ZONE("UTC");
  const struct {
    TimeValue a, b;
    bool same;
  } cases[] = {
      {1380931200, 1380931200 + 86399, true},   // 2013-10-05 00:00 and 23:59:59
      {1380931200, 1380931200 + 86400, false},  // the next day
      {1380931200, 1380931200 - 1, false},
      {-1, -2, true},  // both without a breakdown: day 0 of month 0 of year 0
      {-1, 0, false},
      {kLastTimeValue, kLastTimeValue + 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSameDay(c.a, c.b), c.same) << c.a << " " << c.b;
}

// Seconds are dropped and not rounded, so 10:59:04 is shown as 10:59. Zero and the last time value
// can still be shown; one step beyond either end throws.
TEST(FormatListTime, Table) {
  QM_PIN_TIME_ZONE("UTC");
  EXPECT_EQ(FormatListTime(1380970744), L"2013/10/05 10:59");
  EXPECT_EQ(FormatListTime(0), L"1970/01/01 00:00");
  EXPECT_EQ(FormatListTime(kLastTimeValue), L"3001/01/01 07:59");
  EXPECT_THROW(FormatListTime(-1), DateNotRepresentable);
  EXPECT_THROW(FormatListTime(kLastTimeValue + 1), DateNotRepresentable);
}

// Shape and meaning are checked apart. A text has the shape if it is exactly 19 characters with
// digits, colons and the space in their places; month 13 or a year of zeros passes that but gives
// no time, as does a date before 1970.
TEST(ExifDates, ShapeAndLocalTime) {
  QM_PIN_TIME_ZONE("UTC");
  const struct {
    const char* text;
    bool shaped;
    std::optional<TimeValue> time;
  } cases[] = {
      {"2013:10:05 10:59:04", true, 1380970744},
      {"0000:00:00 00:00:00", true, std::nullopt},
      {"2013:13:05 10:59:04", true, std::nullopt},
      {"1969:12:31 23:59:59", true, std::nullopt},
      {"", false, std::nullopt},
      {"2013:10:05 10:59:0", false, std::nullopt},
      {"2013:10:05 10:59:04 ", false, std::nullopt},
      {"2013-10-05 10:59:04", false, std::nullopt},
      {"2013:10:05,10:59:04", false, std::nullopt},
      {"201a:10:05 10:59:04", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasExifDateShape(c.text), c.shaped) << c.text;
    EXPECT_EQ(ExifDateTime(c.text), c.time) << c.text;
  }
  EXPECT_EQ(FormatExifDate(1380970744), "2013:10:05 10:59:04");
  // A time before 1970 gives an empty result here, where the list's formatter throws.
  EXPECT_EQ(FormatExifDate(-1), std::nullopt);
}

}  // namespace
}  // namespace qm::test
