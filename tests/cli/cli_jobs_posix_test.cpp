// quillmark-cli run with several threads against the same run with one:
// the rows, standard error, the exit status, the change log's bytes, and
// every entry's access, write and birth times (to the nanosecond) and bytes
// come out the same. Each tree is run with one thread and undone, which
// must put back every stamp exactly, then run with more threads and undone
// again: the same entries each time, so the birth times the log holds are
// the same too.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/cli_run_posix.h"
#include "tests/cli/edge_tree_posix.h"
#include "tests/support/test_support.h"

namespace qm::test {
namespace {

// What an entry is and its stamps as statx reads them, and the bytes of a
// regular file. (A link's target is left unread: reading it would move the
// link's access time.)
struct Seen {
  std::string stamps;
  std::string bytes;
  friend bool operator==(const Seen&, const Seen&) = default;
};
using Entries = std::map<std::string, Seen>;

std::string Time(const statx_timestamp& time) {
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%09u", static_cast<long long>(time.tv_sec), time.tv_nsec);
  return text;
}

std::string Describe(const struct statx& seen) {
  std::string text = "mode " + std::to_string(seen.stx_mode) + " size " +
                     std::to_string(seen.stx_size) + " access " + Time(seen.stx_atime) + " write " +
                     Time(seen.stx_mtime) + " birth ";
  text += (seen.stx_mask & STATX_BTIME) ? Time(seen.stx_btime) : std::string("-");
  return text;
}

// The bytes of a file, read without moving its access time where the
// system allows it.
std::string ReadAt(int folder, const char* name) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::openat(folder, name, kFlags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::openat(folder, name, kFlags);
  if (fd < 0) return std::string("cannot open: ") + std::strerror(errno);
  std::string bytes;
  char chunk[65536];
  for (ssize_t count; (count = ::read(fd, chunk, sizeof chunk)) > 0;) {
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return bytes;
}

void AddEntry(int folder, const char* name, const std::string& path, Entries& entries);

// Every entry of an open folder, by names relative to it: any depth.
void AddFolder(int fd, const std::string& path, Entries& entries) {
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* item = ::readdir(listing)) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    AddEntry(::dirfd(listing), item->d_name, path + "/" + item->d_name, entries);
  }
  ::closedir(listing);
}

void AddEntry(int folder, const char* name, const std::string& path, Entries& entries) {
  struct statx seen {};
  if (::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &seen) != 0) {
    entries[path].stamps = std::string("cannot read: ") + std::strerror(errno);
    return;
  }
  Seen& entry = entries[path];
  entry.stamps = Describe(seen);
  if (S_ISREG(seen.stx_mode)) {
    entry.bytes = ReadAt(folder, name);
  } else if (S_ISDIR(seen.stx_mode)) {
    const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) AddFolder(fd, path, entries);  // a closed folder: the entry alone
  }
}

Entries TakeEntries(const std::string& base) {
  Entries entries;
  AddEntry(AT_FDCWD, base.c_str(), ".", entries);
  return entries;
}

// The first few entries that differ, for the failure message; empty when
// there are none.
std::string Differences(const Entries& want, const Entries& got) {
  std::string text;
  int shown = 0;
  const auto say = [&](const std::string& path, const std::string& line) {
    if (shown++ < 8) text += path + ": " + line + "\n";
  };
  for (const auto& [path, entry] : want) {
    const auto found = got.find(path);
    if (found == got.end()) {
      say(path, "gone");
    } else if (found->second.stamps != entry.stamps) {
      say(path, entry.stamps + " became " + found->second.stamps);
    } else if (found->second.bytes != entry.bytes) {
      say(path, "bytes differ");
    }
  }
  for (const auto& [path, entry] : got) {
    if (!want.contains(path)) say(path, "new");
  }
  if (shown > 8) text += std::to_string(shown - 8) + " more\n";
  return text;
}

// The first line where two texts differ; empty when they are the same.
std::string FirstDifference(const std::string& want, const std::string& got) {
  if (want == got) return {};
  const std::vector<std::string> a = Lines(want);
  const std::vector<std::string> b = Lines(got);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string left = i < a.size() ? a[i] : "(nothing)";
    const std::string right = i < b.size() ? b[i] : "(nothing)";
    if (left != right) {
      return "line " + std::to_string(i + 1) + ": \"" + left + "\" became \"" + right + "\"";
    }
  }
  return "the same lines, other bytes after the last one";
}

// Whole-second stamps in the past for writes, and access times in the
// future, which reading an entry leaves alone: the entry and, for a folder,
// everything in it, by names relative to open folders (any depth).
void StampAt(int folder, const char* name, TimeValue& stamp, TimeValue soon) {
  const timespec times[2] = {{static_cast<time_t>(soon + stamp % 997), 0},
                             {static_cast<time_t>(stamp), 0}};
  ::utimensat(folder, name, times, AT_SYMLINK_NOFOLLOW);
  stamp += 61;
  const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* item = ::readdir(listing)) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    StampAt(::dirfd(listing), item->d_name, stamp, soon);
  }
  ::closedir(listing);
}

void StampAll(const std::string& base) {
  TimeValue stamp = 1380970744;
  StampAt(AT_FDCWD, base.c_str(), stamp, static_cast<TimeValue>(std::time(nullptr)) + 86400);
}

void Write(const std::string& path, const std::string& bytes) {
  WriteBytes(platform::TextFromNative(path), bytes);
}

void Folder(const std::string& path) {
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path << ": " << std::strerror(errno);
}

std::vector<fs::path> PhotoFixtures() {
  std::vector<fs::path> photos;
  const fs::path fixtures = fs::path(QM_SOURCE_DIR) / "tests" / "fixtures";
  for (const char* kind : {"photos", "media"}) {
    for (const auto& item : fs::directory_iterator(fixtures / kind)) photos.push_back(item.path());
  }
  std::sort(photos.begin(), photos.end());
  return photos;
}

void Copy(const fs::path& from, const std::string& to) {
  fs::copy_file(from, fs::path(to));
}

// The edge-case tree, as the pinned test builds it.
void BuildEdgeTree(const std::string& base) {
  bool flagsSet = false;
  MakeEdgeTree(base + "/tree", flagsSet);
}

// Every photo and video fixture, a few plain files among them, and a
// subfolder with more.
void BuildPhotoTree(const std::string& base) {
  const std::string root = base + "/tree";
  Folder(root);
  Folder(root + "/more");
  int i = 0;
  for (const fs::path& photo : PhotoFixtures()) {
    Copy(photo, (i % 3 == 2 ? root + "/more/" : root + "/") + photo.filename().string());
    Write(root + "/plain" + std::to_string(i++) + ".txt", "text");
  }
  Write(root + "/more/notes.txt", "notes");
  StampAll(base);
}

// A few thousand entries: folders of varied sizes nested three deep, photos
// among plain files, a file and a photo with names in several folders,
// symbolic links to entries in the tree (a photo among them) and out of it,
// empty folders, a folder that cannot be listed by anyone but root, and a
// chain of 200 folders.
void BuildLargeTree(const std::string& base) {
  const std::string root = base + "/tree";
  const std::string outside = base + "/outside";
  Folder(root);
  Folder(outside);
  Write(outside + "/target.txt", "outside");
  const std::vector<fs::path> photos = PhotoFixtures();
  int files = 0;
  const auto fill = [&](const std::string& folder, int count) {
    for (int i = 0; i < count; ++i, ++files) {
      if (files % 97 == 13) {
        Copy(photos[static_cast<std::size_t>(files) % photos.size()],
             folder + "/p" + std::to_string(i) + "_" +
                 photos[static_cast<std::size_t>(files) % photos.size()].filename().string());
      } else {
        Write(folder + "/f" + std::to_string(i) + ".txt", std::string(i % 5, 'x'));
      }
    }
  };
  for (const int size : {0, 1, 2, 7, 40, 300, 2000}) {
    const std::string top = root + "/n" + std::to_string(size);
    Folder(top);
    fill(top, size);
    Folder(top + "/inner");
    fill(top + "/inner", size / 3);
    Folder(top + "/inner/deeper");
    fill(top + "/inner/deeper", size / 9);
  }
  ASSERT_EQ(::link((root + "/n40/f3.txt").c_str(), (root + "/n300/inner/linked").c_str()), 0);
  ASSERT_EQ(::link((root + "/n40/f3.txt").c_str(), (root + "/n2000/inner/deeper/also").c_str()), 0);
  Copy(fs::path(QM_SOURCE_DIR) / "tests/fixtures/photos/exif_intel_order.jpg",
       root + "/n300/shared.jpg");
  ASSERT_EQ(::link((root + "/n300/shared.jpg").c_str(), (root + "/n2/shared too.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("../n300/shared.jpg", (root + "/n7/to-photo.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("../n40/f4.txt", (root + "/n7/to-file").c_str()), 0);
  ASSERT_EQ(::symlink("../n40", (root + "/n7/to-folder").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (root + "/n7/dangling").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/target.txt").c_str(), (root + "/n2/out-file").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (root + "/n2/out-folder").c_str()), 0);
  Folder(root + "/empty");
  Folder(root + "/n7/empty");
  Folder(root + "/n7/empty/also empty");
  Folder(root + "/closed");
  fill(root + "/closed", 5);
  std::string chain = root + "/chain";
  Folder(chain);
  for (int depth = 1; depth <= 200; ++depth) {
    chain += "/c";
    Folder(chain);
    if (depth % 10 == 0) Write(chain + "/f", "x");
  }
  StampAll(base);
  ASSERT_EQ(::chmod((root + "/closed").c_str(), 0), 0);
}

// Forty folders of 200-byte names, a file in each: paths twice as long as
// PATH_MAX.
void BuildDeepTree(const std::string& base) {
  const std::string root = base + "/tree";
  Folder(root);
  const std::string name(200, 'd');
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int depth = 0; depth <= 40; ++depth) {
    const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "x", 1), 1);
    ::close(file);
    if (depth == 40) break;
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
  }
  ::close(fd);
  StampAll(base);
}

struct Case {
  const char* name;
  void (*build)(const std::string& base);
  std::vector<std::string> options;
  // Run as the trees' unprivileged owner, whom the closed folder refuses
  // (root lists every folder).
  bool unprivileged = false;
};

std::ostream& operator<<(std::ostream& out, const Case& given) {
  return out << given.name;
}

const Case kCases[] = {
    {"EdgeTree", BuildEdgeTree, {"--shift", "1"}},
    {"EdgeTreeDryRun", BuildEdgeTree, {"--shift", "1", "--dry-run"}},
    {"EdgeTreeContainString",
     BuildEdgeTree,
     {"--criterion", "Contain string", "--query", "/sub/", "--fixed", "2001/02/03 04:05:06"}},
    {"PhotosFromDateTaken", BuildPhotoTree, {"--from-taken", "--stamps", "access,modified"}},
    {"PhotosTakenRewritten",
     BuildPhotoTree,
     {"--shift", "-1:30", "--stamps", "access,modified,taken", "--dates", "all"}},
    {"LargeTree", BuildLargeTree, {"--shift", "2", "--stamps", "access,modified,taken"}},
    {"LargeTreeUnprivileged",
     BuildLargeTree,
     {"--shift", "2", "--stamps", "access,modified,taken"},
     true},
    {"DeeperThanPathMax", BuildDeepTree, {"--shift", "1", "--stamps", "access,modified"}},
    {"LargeTreeContainString",
     BuildLargeTree,
     {"--criterion", "Contain string", "--query", "inner", "--shift", "-3"}},
};

struct Result {
  Outcome outcome;
  std::string log;
  Entries entries;
};

class RunWithThreads : public ::testing::TestWithParam<Case> {
 protected:
  ~RunWithThreads() override {
    Shell("cd " + Quoted(base_ + "/tree") +
          " && { chattr -i immutable.txt; chattr -a appendonly.txt; chmod 0755 closed; } "
          ">/dev/null 2>&1");
  }

  Result Run(unsigned jobs) {
    const std::string log = Native(state_.Join(L"jobs" + std::to_wstring(jobs) + L".log"));
    std::vector<std::string> args{"run", "--path", base_ + "/tree",     "--log",
                                  log,   "--jobs", std::to_string(jobs)};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    Result result;
    result.outcome = Invoke(args);
    result.log = Slurp(log);
    result.entries = TakeEntries(base_);
    return result;
  }

  // The program, as root or as the unprivileged owner of the trees.
  Outcome Invoke(const std::vector<std::string>& args) {
    if (!GetParam().unprivileged) return RunCli(args, state_);
    const std::string state = Native(state_.Path());
    std::string command =
        "setpriv --reuid=65534 --regid=65534 --clear-groups env TZ=UTC HOME=" + Quoted(state) +
        " XDG_STATE_HOME=" + Quoted(state) + " " + Quoted(kProgram);
    for (const std::string& arg : args) command += " " + Quoted(arg);
    command += " >" + Quoted(state + "/stdout") + " 2>" + Quoted(state + "/stderr");
    const int status = std::system(command.c_str());
    return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(state + "/stdout"),
                   Slurp(state + "/stderr")};
  }

  // Hands the trees and the state folder to the unprivileged user.
  void GiveAway() {
    if (::geteuid() != 0) GTEST_SKIP() << "the other cases run unprivileged already";
    if (!Shell("command -v setpriv >/dev/null")) GTEST_SKIP() << "setpriv is missing";
    ASSERT_TRUE(
        Shell("chown -R -h 65534:65534 " + Quoted(base_) + " " + Quoted(Native(state_.Path()))));
  }

  bool DryRun() const {
    const std::vector<std::string>& options = GetParam().options;
    return std::find(options.begin(), options.end(), "--dry-run") != options.end();
  }

  // Undoes the last run; every entry must be as it was before the first.
  void ExpectUndone(unsigned jobs, const Entries& before) {
    if (DryRun()) return;
    const std::string log = Native(state_.Join(L"jobs" + std::to_wstring(jobs) + L".log"));
    const Outcome undo = Invoke({"undo", "--log", log});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(Differences(before, TakeEntries(base_)), "") << "after undoing --jobs " << jobs;
  }

  TempDir dir_;
  TempDir state_;
  const std::string base_ = Native(dir_.Path());
};

TEST_P(RunWithThreads, GivesTheRowsLogAndStampsOfOneThread) {
  GetParam().build(base_);
  if (GetParam().unprivileged) GiveAway();
  if (HasFatalFailure() || IsSkipped()) return;
  // The folder above the tree is listed too: its access time in the future.
  const timespec times[2] = {{std::time(nullptr) + 86400, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, base_.c_str(), times, 0), 0);
  const Entries before = TakeEntries(base_);
  const Result one = Run(1);
  ASSERT_FALSE(one.outcome.out.empty()) << one.outcome.err;
  if (GetParam().unprivileged) {
    EXPECT_NE(one.outcome.err.find("Cannot list the folder " + base_ + "/tree/closed"),
              std::string::npos)
        << one.outcome.err;
  }
  if (DryRun()) {
    EXPECT_EQ(one.log, "");
    EXPECT_EQ(Differences(before, one.entries), "");
  } else {
    EXPECT_NE(Differences(before, one.entries), "") << "the run changed nothing";
  }
  ExpectUndone(1, before);
  for (const unsigned jobs : {2u, 8u}) {
    SCOPED_TRACE("--jobs " + std::to_string(jobs));
    const Result many = Run(jobs);
    EXPECT_EQ(many.outcome.status, one.outcome.status);
    EXPECT_EQ(FirstDifference(one.outcome.out, many.outcome.out), "") << "in the rows";
    EXPECT_EQ(FirstDifference(one.outcome.err, many.outcome.err), "") << "on standard error";
    EXPECT_EQ(FirstDifference(one.log, many.log), "") << "in the log";
    EXPECT_EQ(Differences(one.entries, many.entries), "");
    ExpectUndone(jobs, before);
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, RunWithThreads, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::test
