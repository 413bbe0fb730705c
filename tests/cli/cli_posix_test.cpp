// quillmark-cli end to end: a run and its undo on a real tree of files,
// folders and photos, the exit statuses, and an undo after a run killed in
// the middle.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <thread>

#include "engine/change_log.h"
#include "engine/process_entry.h"
#include "platform/platform.h"
#include "quillmark_version.h"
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
  // Photos whose date taken cannot be moved (not seen in full, or a date
  // alone that an hour cannot move) have "FALSE" rows.
  const std::vector<std::string> notMoved{"more_than_20_sections.jpg", "truncated_after_exif.jpg",
                                          "xmp_date_only.jpg"};
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> rows = Lines(run.out);
  EXPECT_EQ(rows.size(), before.size());
  for (const std::string& row : rows) {
    const std::size_t tabs = static_cast<std::size_t>(std::count(row.begin(), row.end(), '\t'));
    EXPECT_EQ(tabs, 3u) << row;
    const std::string name = fs::path(row.substr(0, row.find('\t'))).filename().string();
    const bool moved = std::find(notMoved.begin(), notMoved.end(), name) == notMoved.end();
    EXPECT_EQ(row.substr(row.rfind('\t') + 1), moved ? "OK" : "FALSE") << row;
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

std::string Exiftool(const std::string& options, const std::wstring& file) {
  std::string output;
  FILE* pipe = popen(("exiftool -q -q -a -s3 " + options + " '" + Native(file) + "'").c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, n);
  pclose(pipe);
  return output;
}

// The date taken moves from its own value, in every place and form, as
// exiftool reads it; a fixed date replaces even a blank one; Undo gives
// every byte back.
TEST(QuillmarkCli, TheDateTakenMovesFromItsOwnValue) {
  if (std::system("command -v exiftool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no exiftool";
  TempDir state;
  TempDir tree;
  const std::wstring root = tree.Join(L"root");
  MakeFolder(root);
  const fs::path fixtures = fs::path(QM_SOURCE_DIR) / "tests" / "fixtures" / "photos";
  for (const char* name :
       {"two_exif_blocks.jpg", "xmp_date_without_seconds.jpg", "xmp_zoned_date.jpg",
        "exif_blank_date.jpg", "more_than_20_sections.jpg"}) {
    fs::copy_file(fixtures / name, FsPath(root) / name);
  }
  StampTree(root);
  const Snapshot before = TakeSnapshot(root);
  const std::string log = Native(state.Join(L"run.log"));
  const Outcome run = RunCli({"run", "--path", Native(root), "--shift", "1:00:00", "--stamps",
                              "modified,taken", "--log", log},
                             state);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("xmp_date_without_seconds.jpg\t2013/09/23 10:09\t2013/09/23 11:09\tOK\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("more_than_20_sections.jpg\t"), std::string::npos);
  EXPECT_EQ(Exiftool("-DateTimeOriginal", root + L"/two_exif_blocks.jpg"),
            "2013:10:05 11:59:04\n2012:01:02 04:04:05\n");
  EXPECT_EQ(
      Exiftool("-XMP-xmp:CreateDate -DateTimeOriginal", root + L"/xmp_date_without_seconds.jpg"),
      "2013:09:23 11:09+02:00\n2013:10:05 11:59:04\n");
  EXPECT_EQ(Exiftool("-XMP-xmp:CreateDate", root + L"/xmp_zoned_date.jpg"),
            "2014:07:13 11:59:04.25-05:30\n");
  EXPECT_EQ(Exiftool("-DateTimeOriginal", root + L"/exif_blank_date.jpg"), "    :  :     :  :\n");
  // Not seen by the read, never written.
  const std::string cut = Native(root + L"/more_than_20_sections.jpg");
  EXPECT_TRUE(TakeSnapshot(root).at(cut).bytes == before.at(cut).bytes);

  const Outcome fixed = RunCli(
      {"run", "--path", Native(root + L"/exif_blank_date.jpg"), "--fixed", "2020/02/03 04:05:06",
       "--stamps", "taken", "--log", Native(state.Join(L"fixed.log"))},
      state);
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(Exiftool("-DateTimeOriginal", root + L"/exif_blank_date.jpg"), "2020:02:03 04:05:06\n");
  EXPECT_EQ(RunCli({"undo", "--log", Native(state.Join(L"fixed.log"))}, state).status, 0);

  const Outcome undo = RunCli({"undo", "--log", log}, state);
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(TakeSnapshot(root), before);
}

// --from-taken: the named stamps take the date taken (plus the shift), the
// photos' bytes stay as they are, entries without a date taken are "FALSE"
// and untouched, and Undo puts every stamp back.
TEST(QuillmarkCli, FromTakenSetsTheStampsFromTheDateTaken) {
  QM_PIN_TIME_ZONE("UTC");  // the zone the program runs in
  TempDir state;
  TempDir tree;
  const std::wstring root = tree.Join(L"root");
  MakeFolder(root);
  MakeFolder(root + L"/sub");
  const fs::path fixtures = fs::path(QM_SOURCE_DIR) / "tests" / "fixtures" / "photos";
  for (const char* name :
       {"exif_intel_order.jpg", "xmp_element_form.jpg", "jpeg_without_exif.jpg"}) {
    fs::copy_file(fixtures / name, FsPath(root) / name);
  }
  WriteBytes(root + L"/notes.txt", "notes");
  StampTree(root, true);
  const Snapshot before = TakeSnapshot(root);
  const std::string log = Native(state.Join(L"run.log"));
  struct Expected {
    const wchar_t* name;
    TimeValue taken;  // 0: none
  };
  const Expected expected[] = {
      {L"exif_intel_order.jpg", 1380970744},  // DateTimeOriginal 2013:10:05 10:59:04
      {L"xmp_element_form.jpg", 1405249144},  // CreateDate 2014-07-13T10:59:04 before EXIF's
      {L"jpeg_without_exif.jpg", 0},         {L"notes.txt", 0}, {L"sub", 0},
  };
  const char* shifts[] = {"--from-taken", "--from-taken=+1:00", "--from-taken=0"};
  for (const char* option : shifts) {
    SCOPED_TRACE(option);
    const TimeValue shift = std::string(option) == "--from-taken=+1:00" ? 3600 : 0;
    const Outcome run = RunCli(
        {"run", "--path", Native(root), option, "--stamps", "modified", "--log", log}, state);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Lines(run.out).size(), before.size());
    const Snapshot changed = TakeSnapshot(root);
    for (const Expected& e : expected) {
      const std::string path = Native(root + L"/" + e.name);
      const Entry& old = before.at(path);
      const std::string oldShown = Native(FormatListTime(old.times.lastWrite));
      const std::string newShown = e.taken ? Native(FormatListTime(e.taken + shift)) : oldShown;
      const std::string shownPath = e.taken || e.name != std::wstring(L"sub") ? path : path + "/.";
      const std::string row =
          shownPath + "\t" + oldShown + "\t" + newShown + "\t" + (e.taken ? "OK" : "FALSE") + "\n";
      EXPECT_NE(run.out.find(row), std::string::npos) << row << run.out;
      EXPECT_EQ(changed.at(path).times.lastWrite, e.taken ? e.taken + shift : old.times.lastWrite)
          << path;
      EXPECT_EQ(changed.at(path).times.lastAccess, old.times.lastAccess) << path;
      EXPECT_TRUE(changed.at(path).bytes == old.bytes) << path;
    }
    // Only the two photos with a date taken are logged.
    EXPECT_EQ(ReadLines(platform::TextFromNative(log)).size(), 2u);
    const Outcome undo = RunCli({"undo", "--log", log}, state);
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(TakeSnapshot(root), before);
  }
  const Outcome help = RunCli({"run", "--help"}, state);
  EXPECT_NE(help.out.find("--from-taken [SHIFT]"), std::string::npos) << help.out;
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
  EXPECT_EQ(outcome.out, QM_VERSION_TEXT "\n");

  outcome = RunCli({"run", "--shift", "1", "--log", log}, state);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "Please input Folder Path\n");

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

// The file system type of a path, as df names it.
std::string FileSystemType(const std::wstring& path) {
  const std::string command = "df --output=fstype '" + Native(path) + "' | tail -n 1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string type;
  if (pipe == nullptr) return type;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) type += buffer;
  ::pclose(pipe);
  while (!type.empty() && (type.back() == '\n' || type.back() == ' ')) type.pop_back();
  return type;
}

std::wstring MakeFlatTree(const TempDir& tree, int files, const std::wstring& stem = L"f") {
  const std::wstring root = tree.Join(L"flat");
  MakeFolder(root);
  for (int i = 0; i < files; ++i) {
    WriteBytes(root + L"/" + stem + std::to_wstring(i) + L".txt", "x");
  }
  StampTree(root);
  return root;
}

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

TEST(QuillmarkCli, SlipsAreRefusedAndNamed) {
  TempDir state;
  TempDir tree;
  const std::wstring root = MakeFlatTree(tree, 2);
  WriteBytes(root + L"/photo.JPG", "not a photo");
  StampTree(root);
  const std::string path = Native(root);
  const std::wstring log = state.Join(L"run.log");
  const std::string kept = "kept,1,2,3,\r\r\n";
  const std::string dateForm = ": expected yyyy/MM/dd hh:mm:ss, example 2013/10/05 10:59:04\n";
  const std::string shiftForm =
      ": expected hours[:minutes[:seconds]] or decimal hours, signed, example -1:30 or 7.5\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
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
  ASSERT_EQ(Lines(typed.out).size(), 1u) << typed.out;
  const std::string photo = Native(root + L"/photo.JPG");
  EXPECT_EQ(TakeSnapshot(root).at(photo).times.lastWrite, before.at(photo).times.lastWrite - 5400);

  const Outcome decimal = RunCli(
      {"run", "--path", photo, "--shift", "7.5", "--stamps", "modified", "--log", Native(log)},
      state);
  EXPECT_EQ(decimal.status, 0) << decimal.err;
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
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const int errFd =
      ::open(Native(state.Join(L"stderr")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = Spawn(args, state, full, errFd);
  ::close(full);
  ::close(errFd);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  EXPECT_EQ(ReadBytes(state.Join(L"stderr")),
            "Rows could not all be written to standard output (No space left on device); the "
            "work went on without them\n");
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
    if (::waitpid(child, &childStatus, 0) != child || !WIFEXITED(childStatus)) return -1;
    return WEXITSTATUS(childStatus);
  };
  EXPECT_EQ(statusInto({"--version"}, "/dev/full", "/dev/null"), 4);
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
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  const int errFd =
      ::open(Native(state.Join(L"stderr")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = Spawn(
      {"run", "--path", Native(root), "--shift", "1", "--stamps", "modified", "--log", Native(log)},
      state, pipeFds[1], errFd);
  ::close(pipeFds[1]);
  ::close(errFd);
  ASSERT_GT(pid, 0);
  std::string first;
  char c = 0;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') first += c;
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 4);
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
      const auto code = static_cast<unsigned char>(byte);
      EXPECT_TRUE(code == '\n' || (code >= 0x20 && code != 0x7F && (code < 0x80 || code > 0x9F)))
          << "byte " << int(code) << " in " << outcome.err;
    }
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

// Standard error on a pseudo-terminal, as a user at a terminal sees it:
// everything written there while the program runs. Rows go to a file.
Outcome RunCliOnTerminal(const std::vector<std::string>& args, const TempDir& state) {
  Outcome outcome;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return outcome;
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  const std::wstring outPath = state.Join(L"stdout");
  const int outFd = ::open(Native(outPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = Spawn(args, state, outFd, terminal);
  ::close(outFd);
  ::close(terminal);
  // Read until every writer has gone (EIO on Linux once the last one closes).
  char chunk[4096];
  for (ssize_t count; (count = ::read(master, chunk, sizeof chunk)) > 0;) {
    outcome.err.append(chunk, static_cast<std::size_t>(count));
  }
  ::close(master);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  }
  outcome.out = ReadBytes(outPath);
  return outcome;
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
  EXPECT_EQ(run.err.find("/3"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("entries/s"), std::string::npos) << run.err;

  // Undo steps through the log's lines.
  const Outcome undo = RunCliOnTerminal({"undo", "--log", Native(state.Join(L"run.log"))}, state);
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_NE(undo.err.find("] 5/5"), std::string::npos) << undo.err;
}

}  // namespace
}  // namespace qm::test
