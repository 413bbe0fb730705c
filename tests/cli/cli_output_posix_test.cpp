// quillmark-cli end to end: what it writes and where: slips refused and
// named, output that cannot be written, a closed pipe, names that cannot
// drive the terminal in messages or rows, and the progress on a terminal.
#include <gtest/gtest.h>

#include <set>

#include "tests/cli/cli_run_posix.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Each slip is run against a small tree and a log that already holds a record. The refusal must
// exit with 2, print exactly the expected message and no rows, and leave both the log's bytes and
// the tree's snapshot as they were. The runs after the loop then show that correct spellings of
// the same options do change stamps.
TEST(QuillmarkCli, SlipsAreRefusedAndNamed) {
  TempDir state;
  TempDir tree;
  const std::wstring root = MakeFlatTree(tree, 2);
  // The upper-case extension is for the ".jpg" query further down, which must match it in any
  // letter case. The bytes need not be a real photo, since that run changes the modified stamp
  // alone.
  WriteBytes(root + L"/photo.JPG", "not a photo");
  StampTree(root);
  const std::string path = Native(root);
  const std::wstring log = state.Join(L"run.log");
  // Shaped like a change record: a path, three numbers and an empty last field. A log that holds
  // something else is refused with status 2 as well, which would hide the message each case is
  // after.
  const std::string kept = "kept,1,2,3,\r\r\n";
  const std::string dateForm = ": expected yyyy/MM/dd hh:mm:ss, example 2013/10/05 10:59:04\n";
  const std::string shiftForm =
      ": expected hours[:minutes[:seconds]] or decimal hours, signed, example -1:30 or 7.5\n";
  // The message is compared whole, so a change of wording in the program has to be made here too.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The short options and the --change/--value and --criterion/--query pairs are both covered,
  // because the message must name the option that was typed: "abc" is reported in --shift,
  // "1:2:3:4" in --value. The bad values fail in different ways: a month 13, a day 32, a year
  // 1900, a trailing PM, two signs, four parts where three are the most.
  const Case cases[] = {
      {{"--criterion", "File typ", "--query", ".jpg", "--shift", "1"},
       "Unknown criterion \"File typ\" in --criterion: use \"All Files\", \"Certain Date\", "
       "\"Contain string\" or \"File Type\" (any letter case)\n"},
      {{"--change", "Shift", "--value", "1"},
       "Unknown change kind \"Shift\" in --change: use \"Fixed Date\", \"Relative Date\" or "
       "\"From Date Taken\" (any letter case)\n"},
      {{"--fixed", "2013/13/05"}, "Bad date \"2013/13/05\" in --fixed" + dateForm},
      {{"--fixed", "1900/01/01"}, "Bad date \"1900/01/01\" in --fixed" + dateForm},
      {{"--change", "fixed date", "--value", "2013/10/05 10:59:04 PM"},
       "Bad date \"2013/10/05 10:59:04 PM\" in --value" + dateForm},
      {{"--criterion", "certain date", "--query", "2013/10/32", "--shift", "1"},
       "Bad date \"2013/10/32\" in --query: expected yyyy/MM/dd, example 2013/10/05\n"},
      {{"--criterion", "Certain Date", "--query", "2013-10-05", "--shift", "1"},
       "Bad date \"2013-10-05\" in --query: expected yyyy/MM/dd, example 2013/10/05\n"},
      {{"--shift", "abc"}, "Bad shift \"abc\" in --shift" + shiftForm},
      {{"--shift", "--1"}, "Bad shift \"--1\" in --shift" + shiftForm},
      {{"--change", "RELATIVE DATE", "--value", "1:2:3:4"},
       "Bad shift \"1:2:3:4\" in --value" + shiftForm},
      {{"--from-taken=abc"}, "Bad shift \"abc\" in --from-taken" + shiftForm},
      {{"--change", "from date taken", "--value", "2013/10/05"},
       "Bad shift \"2013/10/05\" in --value" + shiftForm},
      {{"--from-taken", "--shift", "1"},
       "--shift excludes --from-taken\nRun with --help for more information.\n"},
      {{"--from-taken", "--stamps", "taken"}, "Please check date type\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"run", "--path", path, "--log", Native(log)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The log is written afresh for each case, so one that damaged it cannot make the following
    // ones fail too.
    WriteBytes(log, kept);
    const Snapshot before = TakeSnapshot(root);
    const Outcome outcome = RunCli(args, state);
    EXPECT_EQ(outcome.status, 2) << c.err;
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(ReadBytes(log), kept);
    EXPECT_EQ(TakeSnapshot(root), before) << c.err;
  }

  // Any letter case selects as the listed text does, and the shift's sign
  // covers the whole value.
  const Snapshot before = TakeSnapshot(root);
  const Outcome typed =
      RunCli({"run", "--path", path, "--criterion", "file TYPE", "--query", ".jpg", "--change",
              "relative date", "--value", "-1:30", "--stamps", "modified", "--log", Native(log)},
             state);
  EXPECT_EQ(typed.status, 0) << typed.err;
  // Only photo.JPG is selected; the folder and the other files get no row.
  ASSERT_EQ(Lines(typed.out).size(), 1u) << typed.out;
  const std::string photo = Native(root + L"/photo.JPG");
  // -1:30 is -(3600 + 1800) = -5400 seconds. If the sign covered the hours alone it would be -3600
  // + 1800 = -1800.
  EXPECT_EQ(TakeSnapshot(root).at(photo).times.lastWrite, before.at(photo).times.lastWrite - 5400);

  const Outcome decimal = RunCli(
      {"run", "--path", photo, "--shift", "7.5", "--stamps", "modified", "--log", Native(log)},
      state);
  EXPECT_EQ(decimal.status, 0) << decimal.err;
  // The snapshot was taken before both runs, so their shifts add up: -5400 from the first and 7.5
  // * 3600 = 27000 from this one.
  EXPECT_EQ(TakeSnapshot(root).at(photo).times.lastWrite,
            before.at(photo).times.lastWrite - 5400 + 27000);

  const Outcome help = RunCli({"run", "--help"}, state);
  EXPECT_NE(help.out.find("hours[:minutes[:seconds]] or decimal hours, signed"), std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("yyyy/MM/dd hh:mm:ss"), std::string::npos) << help.out;
}

TEST(QuillmarkCli, OutputThatCannotBeWrittenIsAFailure) {
  TempDir state;
  TempDir tree;
  const std::wstring root = MakeFlatTree(tree, 3);
  const Snapshot before = TakeSnapshot(root);
  const std::wstring log = state.Join(L"run.log");
  const std::vector<std::string> args{"run",   "--path",    Native(root), "--shift", "1",
                                      "--log", Native(log), "--stamps",   "modified"};
  // /dev/full opens like any file but fails every write with ENOSPC, which is the reason the
  // expected message gives in brackets.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const int errFd =
      ::open(Native(state.Join(L"stderr")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = Spawn(args, state, full, errFd);
  ::close(full);
  ::close(errFd);
  int status = 0;
  // The program must have ended before its standard error, the log and the tree are read, or they
  // could be seen half done.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  EXPECT_EQ(ReadBytes(state.Join(L"stderr")),
            "Rows could not all be written to standard output (No space left on device); the "
            "work went on without them\n");
  // One record for each entry: the rows are lost, the records are not, so the run can still be
  // undone.
  EXPECT_EQ(ReadLines(log).size(), before.size());
  const Snapshot after = TakeSnapshot(root);
  for (const auto& [path, entry] : before) {
    EXPECT_EQ(after.at(path).times.lastWrite, entry.times.lastWrite + 3600) << path;
  }

  // The same for the version, and for a message that cannot be written.
  const auto statusInto = [&](std::vector<std::string> childArgs, const char* out,
                              const char* err) {
    const int outFd = ::open(out, O_WRONLY | O_CLOEXEC);
    const int errFd = ::open(err, O_WRONLY | O_CLOEXEC);
    const pid_t child = Spawn(std::move(childArgs), state, outFd, errFd);
    ::close(outFd);
    ::close(errFd);
    int childStatus = 0;
    // An exit status lies between 0 and 255, so -1 cannot be taken for one when the wait fails or
    // a signal ends the program.
    if (::waitpid(child, &childStatus, 0) != child || !WIFEXITED(childStatus)) return -1;
    return WEXITSTATUS(childStatus);
  };
  EXPECT_EQ(statusInto({"--version"}, "/dev/full", "/dev/null"), 4);
  // Only such a file system gives this run a message to lose. The rows go to /dev/null, which
  // accepts them, so the 4 comes from standard error and takes the place of the 1 that FALSE rows
  // give.
  if (!CreationTimeIsStored(tree)) {
    // Rows FALSE (1), and the message about creation times is lost.
    EXPECT_EQ(statusInto({"run", "--path", Native(root), "--shift", "1", "--stamps",
                          "creation,modified", "--log", Native(log)},
                         "/dev/null", "/dev/full"),
              4);
  }
}

// | head -1: the reader goes after the first row; the run goes on to its end.
TEST(QuillmarkCli, AClosedPipeDoesNotEndTheRun) {
  TempDir state;
  TempDir tree;
  // Far more rows than the pipe and the program's own buffer hold.
  const std::wstring root =
      MakeFlatTree(tree, 3000, L"a file with a name long enough to fill the pipe soon ");
  const Snapshot before = TakeSnapshot(root);
  const std::wstring log = state.Join(L"run.log");
  int pipeFds[2];
  // Close-on-exec keeps the read end out of the program. A copy held there would count as a
  // reader, and once the pipe was full the run would block for good instead of getting EPIPE.
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  const int errFd =
      ::open(Native(state.Join(L"stderr")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = Spawn(
      {"run", "--path", Native(root), "--shift", "1", "--stamps", "modified", "--log", Native(log)},
      state, pipeFds[1], errFd);
  ::close(pipeFds[1]);
  ::close(errFd);
  ASSERT_GT(pid, 0);
  // Read byte by byte up to the first newline; the read end is then closed with the other rows
  // unread.
  std::string first;
  char c = 0;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') first += c;
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // SIGPIPE ends a process by default, so a normal exit shows that the run outlives the broken
  // pipe.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 4);
  // Three tabs make four cells: the one row that was read came through whole.
  EXPECT_EQ(std::count(first.begin(), first.end(), '\t'), 3) << first;
  EXPECT_EQ(ReadBytes(state.Join(L"stderr")),
            "Rows could not all be written to standard output (Broken pipe); the work went on "
            "without them\n");
  EXPECT_EQ(ReadLines(log).size(), before.size());
  const Snapshot after = TakeSnapshot(root);
  for (const auto& [path, entry] : before) {
    EXPECT_EQ(after.at(path).times.lastWrite, entry.times.lastWrite + 3600) << path;
  }
}

TEST(QuillmarkCli, NamesInMessagesCannotDriveTheTerminal) {
  TempDir state;
  TempDir tree;
  const std::wstring file = tree.Join(L"f.txt");
  WriteBytes(file, "x");
  const std::string folder = Native(tree.Path());
  struct Case {
    std::vector<std::string> args;
    std::string shown;  // found in standard error
  };
  // Each control byte becomes one "?", so the three in the second case give three, and the rest of
  // an escape sequence stays as plain text. The cases reach standard error by different ways: a
  // log that cannot be created, a log that is not there, a bad criterion, a bad shift and a stray
  // argument.
  const Case cases[] = {
      {{"run", "--path", Native(file), "--shift", "1", "--log", folder + "/no\x1b[31m/run.log"},
       "Cannot create log file: " + folder + "/no?[31m/run.log: "},
      {{"run", "--path", Native(file), "--shift", "1", "--log", folder + "/no\x9b\x07\r/run.log"},
       "Cannot create log file: " + folder + "/no" + std::string(3, '?') + "/run.log: "},
      {{"undo", "--log", folder + "/gone\x1b]0;title\x07.log"},
       "No change log at " + folder + "/gone?]0;title?.log: nothing to undo\n"},
      {{"run", "--path", Native(file), "--criterion", "\x1b[2J", "--shift", "1"},
       "Unknown criterion \"?[2J\" in --criterion"},
      {{"run", "--path", Native(file), "--shift", "1\x1b[2J"}, "Bad shift \"1?[2J\" in --shift"},
      {{"run", "\x1b[2J"}, "?[2J"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunCli(c.args, state);
    EXPECT_NE(outcome.err.find(c.shown), std::string::npos) << outcome.err;
    for (const char byte : outcome.err) {
      // Where char is signed, a byte such as 0x9B would be negative and fail the range test below
      // for the wrong reason.
      const auto code = static_cast<unsigned char>(byte);
      // Newline, 0x20 to 0x7E and 0xA0 to 0xFF pass. Bytes 0x80 to 0x9F fail even inside valid
      // UTF-8, so a case with a euro sign (E2 82 AC) would fail here.
      EXPECT_TRUE(code == '\n' || (code >= 0x20 && code != 0x7F && (code < 0x80 || code > 0x9F)))
          << "byte " << int(code) << " in " << outcome.err;
    }
  }
}

// A row's cells are the names' own bytes, controls aside: every control
// character, C1 ones in UTF-8 and as raw bytes included, shows as "?", and
// any other byte, valid UTF-8 or not, is written as it is.
TEST(QuillmarkCli, RowsKeepNamesAndHideControls) {
  TempDir state;
  TempDir tree;
  const std::string root = Native(tree.Path());
  struct Case {
    std::string name;
    std::string shown;
  };
  // The two bytes C2 9B are one control character and show as one "?", as the raw 9B does. The 82
  // inside the euro sign belongs to a valid sequence and is kept, and E9 FF is not valid UTF-8 but
  // holds no control, so it is kept too. The shown names must differ from each other, because they
  // are compared as sets.
  const Case cases[] = {
      {"plain.txt", "plain.txt"},
      {"tab\there", "tab?here"},
      {"esc\x1b[2J", "esc?[2J"},
      {"c1 \xc2\x9b utf8", "c1 ? utf8"},
      {"c1 \x9b raw", "c1 ? raw"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"latin \xe9\xff", "latin \xe9\xff"},
      {"del\x7f", "del?"},
  };
  // The starting folder has a row of its own, with "/." after its path. A set is used so that the
  // order of the rows does not matter.
  std::set<std::string> expected{root + "/."};
  for (const Case& c : cases) {
    const int fd = ::open((root + "/" + c.name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << c.name;
    ::close(fd);
    expected.insert(root + "/" + c.shown);
  }
  // The log lies beside the tree, not in it, so it gets no row; it is removed by hand at the end.
  const Outcome outcome =
      RunCli({"run", "--path", root, "--shift", "1", "--log", root + ".log"}, state);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  std::set<std::string> shown;
  for (const std::string& line : Lines(outcome.out)) {
    EXPECT_EQ(line.substr(line.size() - 3), "\tOK") << line;
    // The name is the text before the first tab. A tab left in a name would cut it short, "tab"
    // instead of "tab?here", and the sets would differ.
    shown.insert(line.substr(0, line.find('\t')));
  }
  EXPECT_EQ(shown, expected);
  ::unlink((root + ".log").c_str());
}

// The progress counts every entry the run steps through, folders included,
// and ends at the total: a tree of a folder, a subfolder and three files is
// five entries, not the three files.
TEST(QuillmarkCli, ProgressOnATerminalCountsEveryEntry) {
  TempDir state;
  TempDir tree;
  const std::wstring root = tree.Join(L"root");
  MakeFolder(root);
  MakeFolder(Child(root, L"sub"));
  WriteBytes(Child(root, L"a"), "1");
  WriteBytes(Child(root, L"b"), "2");
  WriteBytes(Child(Child(root, L"sub"), L"c"), "3");
  const Outcome run = RunCliOnTerminal(
      {"run", "--path", Native(root), "--shift", "1", "--log", Native(state.Join(L"run.log"))},
      state);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out).size(), 5u);
  EXPECT_NE(run.err.find("] 5/5"), std::string::npos) << run.err;
  // A total of 3 would mean that only the files were counted.
  EXPECT_EQ(run.err.find("/3"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("entries/s"), std::string::npos) << run.err;

  // Undo steps through the log's lines.
  const Outcome undo = RunCliOnTerminal({"undo", "--log", Native(state.Join(L"run.log"))}, state);
  EXPECT_EQ(undo.status, 0) << undo.err;
  // The run logged one record for each of its five entries, so the undo has the same total.
  EXPECT_NE(undo.err.find("] 5/5"), std::string::npos) << undo.err;
}

}  // namespace
}  // namespace qm::test
