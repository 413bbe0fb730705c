// quillmark-cli end to end: the change log and its undo: creation times a
// file system cannot store, refusals that keep the last log, an undo that
// reports what it could not restore, links and second names, and an undo
// after a run killed in the middle, with one thread or eight.
#include <gtest/gtest.h>

#include "tests/cli/cli_run_posix.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

TEST(QuillmarkCli, DefaultStampsWorkWhereCreationCannotBeStored) {
  TempDir state;
  TempDir tree;
  const std::wstring root = MakeFlatTree(tree, 3);
  const Snapshot before = TakeSnapshot(root);
  const std::string log = Native(state.Join(L"run.log"));

  const Outcome run = RunCli({"run", "--path", Native(root), "--shift", "1", "--log", log}, state);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  for (const std::string& row : Lines(run.out)) EXPECT_EQ(row.substr(row.rfind('\t')), "\tOK");
  const Snapshot after = TakeSnapshot(root);
  for (const auto& [path, entry] : before) {
    EXPECT_EQ(after.at(path).times.lastWrite, entry.times.lastWrite + 3600) << path;
    EXPECT_EQ(after.at(path).times.lastAccess, entry.times.lastAccess + 3600) << path;
  }
  const Outcome help = RunCli({"run", "--help"}, state);
  EXPECT_NE(help.out.find("(default: modified,access,taken; creation only when named"),
            std::string::npos)
      << help.out;
}

TEST(QuillmarkCli, ACreationTimeThatCannotBeStoredIsSaidOnce) {
  TempDir state;
  TempDir tree;
  if (CreationTimeIsStored(tree)) GTEST_SKIP() << "this file system stores creation times";
  const std::wstring root = MakeFlatTree(tree, 3);
  const Snapshot before = TakeSnapshot(root);
  const Outcome run = RunCli({"run", "--path", Native(root), "--shift", "1", "--stamps",
                              "creation,modified", "--log", Native(state.Join(L"run.log"))},
                             state);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> rows = Lines(run.out);
  EXPECT_EQ(rows.size(), before.size());
  for (const std::string& row : rows) EXPECT_EQ(row.substr(row.rfind('\t')), "\tFALSE");
  const std::vector<std::string> messages = Lines(run.err);
  ASSERT_EQ(messages.size(), 1u) << run.err;
  const std::string type = FileSystemType(root);
  ASSERT_FALSE(type.empty());
  EXPECT_EQ(messages[0].rfind("The file system " + type +
                                  " cannot store creation times (first seen at " + Native(root),
                              0),
            0u)
      << messages[0];
  EXPECT_NE(messages[0].find("): the other stamps were written and the rows say FALSE; leave "
                             "creation out of --stamps to change only those"),
            std::string::npos)
      << messages[0];
  // What the message says: the last-write times were written.
  const Snapshot after = TakeSnapshot(root);
  for (const auto& [path, entry] : before) {
    EXPECT_EQ(after.at(path).times.lastWrite, entry.times.lastWrite + 3600) << path;
  }
}

// A starting path that does not exist, or a log path that is not a change
// log, refuses the run (status 2) with a message naming the path; the last
// log stays for its undo, and the node at the log's path stays what it was.
TEST(QuillmarkCli, RefusalsThatKeepTheLastLog) {
  TempDir state;
  TempDir tree;
  const std::wstring file = tree.Join(L"f.txt");
  WriteBytes(file, "x");
  const FileTimes before = StampWriteAndAccess(file, 1400000000, 1400000000);
  const std::string log = Native(state.Join(L"run.log"));
  const std::string oldLog = Native(EscapeLogPath(file)) + ",1,1300000000,1300000000,\r\r\n";
  WriteBytes(state.Join(L"run.log"), oldLog);

  const std::string missing = Native(tree.Join(L"missing"));
  Outcome outcome = RunCli({"run", "--path", missing, "--shift", "1", "--log", log}, state);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err,
            "Cannot find the starting path " + missing + ": No such file or directory\n");
  EXPECT_EQ(ReadBytes(state.Join(L"run.log")), oldLog);

  const std::wstring letter = tree.Join(L"letter.txt");
  WriteBytes(letter, "Dear Sir,\n");
  outcome = RunCli({"run", "--path", Native(file), "--shift", "1", "--log", Native(letter)}, state);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "Cannot use " + Native(letter) +
                             " as the change log: it holds something else (line 1 is not a "
                             "change record)\n");
  EXPECT_EQ(ReadBytes(letter), "Dear Sir,\n");

  const std::string fifo = Native(tree.Join(L"fifo"));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = Native(tree.Join(L"link"));
  ASSERT_EQ(::symlink(log.c_str(), link.c_str()), 0);
  std::vector<std::pair<std::string, std::string>> nodes{{fifo, "a FIFO"},
                                                         {link, "a symbolic link"}};
  const std::string device = Native(tree.Join(L"null"));
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    nodes.push_back({device, "a device"});
  for (const auto& [node, kind] : nodes) {
    SCOPED_TRACE(node);
    struct stat was;
    ASSERT_EQ(::lstat(node.c_str(), &was), 0);
    outcome = RunCli({"run", "--path", Native(file), "--shift", "1", "--log", node}, state);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              "Cannot use " + node + " as the change log: it is " + kind + ", not a file\n");
    outcome = RunCli({"undo", "--log", node}, state);  // never waited on
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              "Cannot use " + node + " as the change log: it is " + kind + ", not a file\n");
    struct stat is;
    ASSERT_EQ(::lstat(node.c_str(), &is), 0);
    EXPECT_EQ(is.st_ino, was.st_ino);
    EXPECT_EQ(is.st_mode, was.st_mode);
  }
  EXPECT_EQ(ReadTimes(file), before);
  EXPECT_EQ(ReadBytes(state.Join(L"run.log")), oldLog);
}

// Undo restores what it can, names on standard error each record it could
// not restore, sums up, and exits 1.
TEST(QuillmarkCli, UndoReportsWhatItCouldNotRestore) {
  TempDir state;
  TempDir tree;
  const std::wstring root = tree.Join(L"root");
  MakeFolder(root);
  for (const wchar_t* name : {L"a.txt", L"b.jpg", L"c.txt"}) WriteBytes(root + L"/" + name, "x");
  WriteBytes(root + L"/b.jpg", MakeJpeg("2013:10:05 10:59:04", "2014-07-13T10:59:04"));
  StampTree(root);
  const Snapshot before = TakeSnapshot(root);
  const std::string log = Native(state.Join(L"run.log"));
  Outcome outcome = RunCli({"run", "--path", Native(root), "--shift", "2", "--stamps",
                            "access,modified,taken", "--log", log},
                           state);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string photo = Native(root + L"/b.jpg");
  const std::string gone = Native(root + L"/c.txt");
  ASSERT_EQ(::unlink(photo.c_str()), 0);
  ASSERT_EQ(::unlink(gone.c_str()), 0);

  outcome = RunCli({"undo", "--log", log}, state);
  EXPECT_EQ(outcome.status, 1);
  const std::vector<std::string> lines = Lines(outcome.err);
  ASSERT_EQ(lines.size(), 3u) << outcome.err;
  std::vector<std::string> skipped{lines[0], lines[1]};
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped[0],
            "Not restored: Cannot set the times of " + gone + ": No such file or directory");
  EXPECT_EQ(skipped[1], "Not restored: The file " + photo + " could not be found.");
  EXPECT_EQ(lines[2], "restored 2, skipped 2");
  const Snapshot after = TakeSnapshot(root);
  EXPECT_EQ(after.at(Native(root + L"/a.txt")), before.at(Native(root + L"/a.txt")));

  // With nothing skipped: the summary alone, and status 0.
  outcome = RunCli({"run", "--path", Native(root + L"/a.txt"), "--shift", "1", "--stamps",
                    "access,modified", "--log", log},
                   state);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  outcome = RunCli({"undo", "--log", log}, state);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "restored 1, skipped 0\n");
}

// Links on a real tree: a file with a hard link and a symbolic link to it,
// and a symbolic link to a file outside the tree. The file moves by the
// shift once (its second name is listed as the same file and not logged),
// each link moves its own stamps, the outside file keeps its stamps, and
// Undo puts every stamp back.
TEST(QuillmarkCli, LinksAndSecondNamesAreChangedOnce) {
  TempDir state;
  TempDir outside;
  const std::wstring outsideFile = outside.Join(L"outside.txt");
  WriteBytes(outsideFile, "x");
  StampWriteAndAccess(outsideFile, 1400000000, 1400000000);
  TempDir tree;
  const std::wstring root = tree.Join(L"root");
  MakeFolder(root);
  const std::wstring file = root + L"/a.txt";
  WriteBytes(file, "x");
  StampWriteAndAccess(file, 1400000000, 1400000000);
  ASSERT_EQ(::link(Native(file).c_str(), Native(root + L"/b.txt").c_str()), 0);
  ASSERT_EQ(::symlink(Native(file).c_str(), Native(root + L"/c.txt").c_str()), 0);
  ASSERT_EQ(::symlink(Native(outsideFile).c_str(), Native(root + L"/d.txt").c_str()), 0);
  const std::string log = Native(state.Join(L"run.log"));
  struct stat link {};
  ASSERT_EQ(::lstat(Native(root + L"/d.txt").c_str(), &link), 0);

  const Outcome run = RunCli(
      {"run", "--path", Native(root), "--shift", "1", "--stamps", "modified", "--log", log}, state);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> rows = Lines(run.out);
  EXPECT_EQ(rows.size(), 5u);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const std::string& row) { return row.ends_with("\tSAME FILE"); }),
            1);
  EXPECT_EQ(ReadTimes(file).lastWrite, 1400000000 + 3600);
  EXPECT_EQ(ReadTimes(outsideFile).lastWrite, 1400000000);
  struct stat after {};
  ASSERT_EQ(::lstat(Native(root + L"/d.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtime, link.st_mtime + 3600);
  EXPECT_EQ(ReadLines(state.Join(L"run.log")).size(), 4u);  // the folder, a file, two links

  const Outcome undo = RunCli({"undo", "--log", log}, state);
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(ReadTimes(file).lastWrite, 1400000000);
  ASSERT_EQ(::lstat(Native(root + L"/d.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtime, link.st_mtime);
}

// Where a run is killed: once the log holds this many records (the first
// batch, or well into the run), and with how many threads.
struct KillPoint {
  unsigned jobs;
  std::size_t logged;
};

std::ostream& operator<<(std::ostream& out, const KillPoint& point) {
  return out << point.jobs << " jobs, " << point.logged << " records";
}

class QuillmarkCliKilled : public ::testing::TestWithParam<KillPoint> {};

TEST_P(QuillmarkCliKilled, UndoAfterARunKilledInTheMiddle) {
  const KillPoint point = GetParam();
  TempDir state;
  TempDir tree;
  const std::wstring root = tree.Join(L"big");
  MakeFolder(root);
  for (int folder = 0; folder < 8; ++folder) {
    const std::wstring sub = root + L"/folder" + std::to_wstring(folder);
    MakeFolder(sub);
    for (int i = 0; i < 500; ++i) {
      WriteBytes(sub + L"/a file with a longer name " + std::to_wstring(i) + L".txt", "x");
    }
    WriteBytes(sub + L"/photo.jpg", MakeJpeg("2013:10:05 10:59:04", "2014-07-13T10:59:04"));
  }
  // Access times in the future: the photo the run is reading when it is
  // killed is not logged yet, and the read itself must not move its stamp.
  StampTree(root, true);
  const Snapshot before = TakeSnapshot(root);
  const std::wstring log = state.Join(L"run.log");

  // Standard output is a pipe nobody reads: once it is full the run blocks,
  // so it cannot finish before it is killed.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const int errFd = ::open(Native(state.Join(L"stderr")).c_str(), O_WRONLY | O_CREAT, 0600);
  const pid_t pid =
      Spawn({"run", "--path", Native(root), "--shift", "2", "--stamps", "access,modified,taken",
             "--log", Native(log), "--jobs", std::to_string(point.jobs)},
            state, pipeFds[1], errFd);
  ::close(pipeFds[1]);
  ::close(errFd);
  ASSERT_GT(pid, 0);
  std::size_t logged = 0;
  for (int wait = 0; wait < 30000 && logged < point.logged; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    logged = ReadLines(log).size();
  }
  ASSERT_GE(logged, point.logged);
  // Well into the run some entries have changed (with several threads the
  // changes follow their records a moment later); at the first batch
  // perhaps none yet.
  bool changed = false;
  for (int wait = 0; point.logged >= 200 && wait < 5000 && !changed; ++wait) {
    changed = TakeSnapshot(root) != before;
    if (!changed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(pipeFds[0]);
  EXPECT_TRUE(WIFSIGNALED(status));
  const std::size_t finalLines = ReadLines(log).size();
  EXPECT_LT(finalLines, before.size());
  if (point.logged >= 200) {
    EXPECT_TRUE(changed);
  }

  const Outcome undo = RunCli({"undo", "--log", Native(log)}, state);
  EXPECT_EQ(undo.status, 0) << undo.err;
  const Snapshot after = TakeSnapshot(root);
  std::size_t differing = 0;
  for (const auto& [path, entry] : before) {
    if (after.at(path) == entry) continue;
    ++differing;
    const FileTimes& was = entry.times;
    const FileTimes& is = after.at(path).times;
    ADD_FAILURE() << path << ": " << was.creation << "," << was.lastWrite << "," << was.lastAccess
                  << " became " << is.creation << "," << is.lastWrite << "," << is.lastAccess
                  << (after.at(path).bytes == entry.bytes ? "" : ", bytes differ");
  }
  EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Runs, QuillmarkCliKilled,
                         ::testing::Values(KillPoint{1, 200}, KillPoint{8, 1}, KillPoint{8, 200}),
                         [](const auto& info) {
                           return "Jobs" + std::to_string(info.param.jobs) + "After" +
                                  std::to_string(info.param.logged) + "Records";
                         });

}  // namespace
}  // namespace qm::test
