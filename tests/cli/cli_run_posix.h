// Runs of the real quillmark-cli for its end-to-end tests: the program
// started with its own state folder, standard output and standard error
// caught (or standard error on a pseudo-terminal), and trees of files,
// folders and photos with their snapshots.
#pragma once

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

extern char** environ;

namespace qm::test {

namespace fs = std::filesystem;

inline const std::string kProgram = QM_BINARY_DIR "/bin/quillmark-cli";

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string Native(const std::wstring& text) {
  return platform::NativeFromText(text);
}

inline std::vector<std::string> ChildEnvironment(const TempDir& state) {
  std::vector<std::string> env{"TZ=UTC", "XDG_STATE_HOME=" + Native(state.Path()),
                               "HOME=" + Native(state.Path())};
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  return env;
}

inline std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts the program with standard output on `outFd` and standard error on
// `errFd`; returns its process id.
inline pid_t Spawn(std::vector<std::string> args, const TempDir& state, int outFd, int errFd) {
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

inline Outcome RunCli(const std::vector<std::string>& args, const TempDir& state) {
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

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Every entry of a tree: its stamps and, for files, its bytes.
struct TreeEntry {
  FileTimes times;
  std::string bytes;
  friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};
using Snapshot = std::map<std::string, TreeEntry>;

// The bytes of a file, read without moving its access time.
inline std::string ReadQuietly(const std::wstring& path) {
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

inline Snapshot TakeSnapshot(const std::wstring& root) {
  Snapshot snapshot;
  snapshot[Native(root)] = TreeEntry{ReadTimes(root), {}};
  for (const auto& item : fs::recursive_directory_iterator(FsPath(root))) {
    const std::wstring path = TextPath(item.path());
    snapshot[item.path().native()] =
        TreeEntry{ReadTimes(path), item.is_directory() ? std::string() : ReadQuietly(path)};
  }
  return snapshot;
}

// Whole-second stamps in the past for files, and folder access times in the
// future, which reading a folder leaves alone (relatime moves only access
// times that are not newer than the last change). With `futureAccess` the
// files' access times are in the future too, so that reading them does not
// move them either.
inline void StampTree(const std::wstring& root, bool futureAccess = false) {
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
inline std::wstring MakeTree(const TempDir& tree, bool futureAccess = false) {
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

inline std::string Exiftool(const std::string& options, const std::wstring& file) {
  std::string output;
  FILE* pipe = popen(("exiftool -q -q -a -s3 " + options + " '" + Native(file) + "'").c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, n);
  pclose(pipe);
  return output;
}

// The file system type of a path, as df names it.
inline std::string FileSystemType(const std::wstring& path) {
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

inline std::wstring MakeFlatTree(const TempDir& tree, int files, const std::wstring& stem = L"f") {
  const std::wstring root = tree.Join(L"flat");
  MakeFolder(root);
  for (int i = 0; i < files; ++i) {
    WriteBytes(root + L"/" + stem + std::to_wstring(i) + L".txt", "x");
  }
  StampTree(root);
  return root;
}

// Standard error on a pseudo-terminal, as a user at a terminal sees it:
// everything written there while the program runs. Rows go to a file.
inline Outcome RunCliOnTerminal(const std::vector<std::string>& args, const TempDir& state) {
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

}  // namespace qm::test
