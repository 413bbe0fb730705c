// quillmark-cli end to end: a run and its undo on a real tree of files,
// folders and photos, the exit statuses, and an undo after a run killed in
// the middle.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/platform.h"
#include "tests/support/engine_support.h"
#include "tests/support/photo_bytes.h"

extern char** environ;

namespace qm::test {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = QM_BINARY_DIR "/bin/quillmark-cli";

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Native(const std::wstring& text) {
  return platform::NativeFromText(text);
}

std::vector<std::string> ChildEnvironment(const TempDir& state) {
  std::vector<std::string> env{"TZ=UTC", "XDG_STATE_HOME=" + Native(state.Path()),
                               "HOME=" + Native(state.Path())};
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts the program with standard output on `outFd` and standard error on
// `errFd`; returns its process id.
pid_t Spawn(std::vector<std::string> args, const TempDir& state, int outFd, int errFd) {
  args.insert(args.begin(), kProgram);
  std::vector<std::string> env = ChildEnvironment(state);
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  pid_t pid = -1;
  if (posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

Outcome RunCli(const std::vector<std::string>& args, const TempDir& state) {
  const std::wstring outPath = state.Join(L"stdout");
  const std::wstring errPath = state.Join(L"stderr");
  const int outFd = ::open(Native(outPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int errFd = ::open(Native(errPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Outcome outcome;
  const pid_t pid = Spawn(args, state, outFd, errFd);
  ::close(outFd);
  ::close(errFd);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  }
  outcome.out = ReadBytes(outPath);
  outcome.err = ReadBytes(errPath);
  return outcome;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Every entry of a tree: its stamps and, for files, its bytes.
struct Entry {
  FileTimes times;
  std::string bytes;
  friend bool operator==(const Entry&, const Entry&) = default;
};
using Snapshot = std::map<std::string, Entry>;

// The bytes of a file, read without moving its access time.
std::string ReadQuietly(const std::wstring& path) {
  const int fd = ::open(Native(path).c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
  std::string bytes;
  if (fd < 0) return bytes;
  char chunk[65536];
  for (ssize_t count; (count = ::read(fd, chunk, sizeof chunk)) > 0;) {
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return bytes;
}

Snapshot TakeSnapshot(const std::wstring& root) {
  Snapshot snapshot;
  snapshot[Native(root)] = Entry{ReadTimes(root), {}};
  for (const auto& item : fs::recursive_directory_iterator(FsPath(root))) {
    const std::wstring path = TextPath(item.path());
    snapshot[item.path().native()] =
        Entry{ReadTimes(path), item.is_directory() ? std::string() : ReadQuietly(path)};
  }
  return snapshot;
}

// Whole-second stamps in the past for files, and folder access times in the
// future, which reading a folder leaves alone (relatime moves only access
// times that are not newer than the last change). With `futureAccess` the
// files' access times are in the future too, so that reading them does not
// move them either.
void StampTree(const std::wstring& root, bool futureAccess = false) {
  const TimeValue soon = static_cast<TimeValue>(std::time(nullptr)) + 86400;
  TimeValue stamp = 1380970744;
  std::vector<fs::path> folders{FsPath(root)};
  for (const auto& item : fs::recursive_directory_iterator(FsPath(root))) {
    if (item.is_directory()) {
      folders.push_back(item.path());
    } else {
      StampWriteAndAccess(TextPath(item.path()), stamp, futureAccess ? soon : stamp + 7);
      stamp += 61;
    }
  }
  for (const fs::path& folder : folders) StampWriteAndAccess(TextPath(folder), stamp, soon);
}

// A tree of plain files, a subfolder, built photos and the photo fixtures.
std::wstring MakeTree(const TempDir& tree, bool futureAccess = false) {
  const std::wstring root = tree.Join(L"root");
  MakeFolder(root);
  const std::wstring sub = root + L"/Sub Folder";
  MakeFolder(sub);
  for (int i = 0; i < 5; ++i) WriteBytes(root + L"/file" + std::to_wstring(i) + L".txt", "text");
  WriteBytes(sub + L"/Notes.TXT", "notes");
  WriteBytes(root + L"/both.jpg", MakeJpeg("2013:10:05 10:59:04", "2014-07-13T10:59:04"));
  WriteBytes(sub + L"/exif only.JPEG", MakeJpeg("2012:01:02 03:04:05", ""));
  WriteBytes(sub + L"/nothing.jpg", MakeJpeg("", ""));
  WriteBytes(root + L"/raw.nef",
             "II*\0 not a jpeg xmp:CreateDate=\"2011-05-06T07:08:09\" trailing bytes");
  const fs::path fixtures = fs::path(QM_SOURCE_DIR) / "tests" / "fixtures" / "photos";
  std::error_code error;
  if (fs::is_directory(fixtures, error)) {
    for (const auto& item : fs::directory_iterator(fixtures)) {
      if (item.is_regular_file()) fs::copy_file(item.path(), FsPath(sub) / item.path().filename());
    }
  }
  StampTree(root, futureAccess);
  return root;
}

TEST(QuillmarkCli, RunThenUndoRestoresEveryStampAndDate) {
  TempDir state;
  TempDir tree;
  const std::wstring root = MakeTree(tree);
  const Snapshot before = TakeSnapshot(root);
  const std::string log = Native(state.Join(L"run.log"));

  const Outcome run = RunCli({"run", "--path", Native(root), "--shift", "1:00:00", "--stamps",
                              "access,modified,taken", "--log", log},
                             state);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> rows = Lines(run.out);
  EXPECT_EQ(rows.size(), before.size());
  for (const std::string& row : rows) {
    const std::size_t tabs = static_cast<std::size_t>(std::count(row.begin(), row.end(), '\t'));
    EXPECT_EQ(tabs, 3u) << row;
    EXPECT_EQ(row.substr(row.rfind('\t') + 1), "OK") << row;
  }
  const Snapshot changed = TakeSnapshot(root);
  const std::string both = Native(root + L"/both.jpg");
  EXPECT_EQ(changed.at(both).times.lastWrite, before.at(both).times.lastWrite + 3600);
  EXPECT_NE(changed.at(both).bytes, before.at(both).bytes);

  const Outcome undo = RunCli({"undo", "--log", log}, state);
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.out, "");
  const Snapshot after = TakeSnapshot(root);
  for (const auto& [path, entry] : before) {
    ASSERT_TRUE(after.count(path)) << path;
    EXPECT_EQ(after.at(path).times, entry.times) << path;
    EXPECT_TRUE(after.at(path).bytes == entry.bytes) << path;
  }
}

TEST(QuillmarkCli, DryRunWritesNothing) {
  TempDir state;
  TempDir tree;
  // A dry run still reads the photos' dates.
  const std::wstring root = MakeTree(tree, true);
  const Snapshot before = TakeSnapshot(root);
  const std::wstring log = state.Join(L"run.log");
  WriteBytes(log, "kept,1,2,3,\r\r\n");
  const Outcome run = RunCli({"run", "--path", Native(root), "--fixed", "2013/10/05 10:59:04",
                              "--log", Native(log), "--dry-run"},
                             state);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out).size(), before.size());
  EXPECT_NE(run.out.find("\t2013/10/05 10:59\t\n"), std::string::npos);
  EXPECT_EQ(TakeSnapshot(root), before);
  EXPECT_EQ(ReadBytes(log), "kept,1,2,3,\r\r\n");
}

TEST(QuillmarkCli, ExitStatuses) {
  TempDir state;
  TempDir tree;
  const std::wstring file = tree.Join(L"f.txt");
  WriteBytes(file, "x");
  StampWriteAndAccess(file, 1400000000, 1400000000);
  const std::string log = Native(state.Join(L"run.log"));
  const std::string path = Native(file);

  Outcome outcome = RunCli({"--version"}, state);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "1.0.0.1\n");

  outcome = RunCli({"run", "--shift", "1", "--log", log}, state);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "Please input Folder Path\n");

  outcome =
      RunCli({"run", "--path", path, "--change", "Shift", "--value", "1", "--log", log}, state);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "Please choose Fixed Date or Relative Date\n");

  outcome =
      RunCli({"run", "--path", path, "--shift", "1", "--stamps", "size", "--log", log}, state);
  EXPECT_EQ(outcome.status, 2);

  outcome = RunCli({"run", "--path", path, "--no-such-option"}, state);
  EXPECT_EQ(outcome.status, 2);

  // A shift to before 1970 cannot be shown: the run ends on an error.
  outcome = RunCli(
      {"run", "--path", path, "--shift", "-500000", "--stamps", "modified", "--log", log}, state);
  EXPECT_EQ(outcome.status, 3);
  EXPECT_NE(outcome.err.find("Error: "), std::string::npos);

  if (!CreationTimeIsStored(tree)) {
    // The creation time cannot be set here, which the row reports.
    outcome = RunCli({"run", "--path", path, "--shift", "1", "--stamps", "creation", "--log", log},
                     state);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.out.find("\tFALSE\n"), std::string::npos);
  }

  outcome = RunCli({"undo", "--log", Native(state.Join(L"none.log"))}, state);
  EXPECT_EQ(outcome.status, 0);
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

TEST(QuillmarkCli, UndoAfterARunKilledInTheMiddle) {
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
  const pid_t pid = Spawn({"run", "--path", Native(root), "--shift", "2", "--stamps",
                           "access,modified,taken", "--log", Native(log)},
                          state, pipeFds[1], errFd);
  ::close(pipeFds[1]);
  ::close(errFd);
  ASSERT_GT(pid, 0);
  std::size_t logged = 0;
  for (int wait = 0; wait < 3000 && logged < 200; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    logged = ReadLines(log).size();
  }
  ASSERT_GE(logged, 200u);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(pipeFds[0]);
  EXPECT_TRUE(WIFSIGNALED(status));
  const std::size_t finalLines = ReadLines(log).size();
  EXPECT_LT(finalLines, before.size());
  EXPECT_NE(TakeSnapshot(root), before);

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

}  // namespace
}  // namespace qm::test
