// What a run touches on POSIX beyond plain files: symbolic links (their own
// stamps, never their targets), several names of one file (changed once),
// FIFOs and devices named like photos (never waited on), the access times of
// what the run only reads, and the stamps it was not asked to change.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "platform/platform.h"
#include "tests/support/engine_support.h"
#include "tests/support/photo_bytes.h"

namespace qm::test {
namespace {

constexpr TimeValue kStamp = 1400000000;   // 2014-05-13 16:53:20 UTC
constexpr TimeValue kLongAgo = 946684800;  // 2000-01-01 00:00:00 UTC

std::string Native(const std::wstring& path) {
  return platform::NativeFromText(path);
}

// The entry's own stamps, a link not followed.
struct stat OwnStat(const std::wstring& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(Native(path).c_str(), &info), 0) << Native(path);
  return info;
}

// Sets an entry's own access and write times (a link's, not its target's).
void StampOwn(const std::wstring& path, TimeValue access, long accessNanoseconds, TimeValue write) {
  const timespec times[2] = {{access, accessNanoseconds}, {write, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Native(path).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

void Link(const std::wstring& target, const std::wstring& link) {
  ASSERT_EQ(::symlink(Native(target).c_str(), Native(link).c_str()), 0);
}

std::size_t LinesNaming(const std::vector<std::string>& lines, const std::wstring& path) {
  const std::string name = Native(path) + ",";
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const auto& line) { return line.rfind(name, 0) == 0; }));
}

std::wstring ResultOf(const FakeHost& host, const std::wstring& path) {
  for (const auto& row : host.rows) {
    if (row[0] == path) return row[3];
  }
  return L"(no row)";
}

// A file with a hard link and a symbolic link to it in the tree, and a
// symbolic link to a file and one to a folder outside it: the file moves by
// the shift once, every link moves its own stamps, nothing outside changes,
// and Undo puts everything back.
TEST(LinksPosix, EveryObjectIsChangedOnceAndNothingOutsideTheTree) {
  TempDir outside;
  const std::wstring outsideFile = outside.Join(L"outside.txt");
  WriteBytes(outsideFile, "x");
  const std::wstring outsideFolder = outside.Join(L"folder");
  MakeFolder(outsideFolder);
  const std::wstring outsideInner = outsideFolder + L"/inner.txt";
  WriteBytes(outsideInner, "x");
  TempDir tree;
  const std::wstring file = tree.Join(L"a.txt");
  WriteBytes(file, "x");
  const std::wstring hard = tree.Join(L"b.txt");
  ASSERT_EQ(::link(Native(file).c_str(), Native(hard).c_str()), 0);
  const std::wstring inLink = tree.Join(L"c.txt");
  const std::wstring outLink = tree.Join(L"d.txt");
  const std::wstring folderLink = tree.Join(L"e");
  Link(file, inLink);
  Link(outsideFile, outLink);
  Link(outsideFolder, folderLink);
  for (const auto& path : {file, outsideFile, outsideInner}) StampOwn(path, kStamp, 0, kStamp);
  for (const auto& path : {inLink, outLink, folderLink}) StampOwn(path, kStamp, 0, kStamp);

  EngineRig rig;
  rig.SetForm(tree.Path(), L"Relative Date", L"1");
  rig.host.form.changeCreation = 0;
  rig.engine.Start(rig.host.form);

  EXPECT_EQ(OwnStat(file).st_mtime, kStamp + 3600);
  for (const auto& path : {inLink, outLink, folderLink}) {
    EXPECT_EQ(OwnStat(path).st_mtime, kStamp + 3600) << Native(path);
    EXPECT_EQ(ResultOf(rig.host, path), L"OK") << Native(path);
  }
  for (const auto& path : {outsideFile, outsideInner}) {
    EXPECT_EQ(OwnStat(path).st_mtime, kStamp) << Native(path);
    EXPECT_EQ(OwnStat(path).st_atime, kStamp) << Native(path);
  }
  // Not descended into: nothing under the linked folder is listed.
  EXPECT_EQ(ResultOf(rig.host, Child(folderLink, L"inner.txt")), L"(no row)");
  // The second name of the file is shown, not changed, not logged.
  const std::wstring first = ResultOf(rig.host, file) == L"OK" ? file : hard;
  const std::wstring second = first == file ? hard : file;
  EXPECT_EQ(ResultOf(rig.host, second), L"SAME FILE");
  const std::vector<std::string> lines = ReadLines(rig.logPath);
  EXPECT_EQ(LinesNaming(lines, first), 1u);
  EXPECT_EQ(LinesNaming(lines, second), 0u);

  EngineRig fresh;
  fresh.engine.SetLogPath(rig.logPath);
  fresh.engine.Undo();
  for (const auto& path : {file, inLink, outLink, folderLink, outsideFile, outsideInner}) {
    EXPECT_EQ(OwnStat(path).st_mtime, kStamp) << Native(path);
  }
}

// A file bound over another name in the tree (a mount) is one object with
// a single link: it moves by the shift once, in whichever order the walk
// meets its names, with one "SAME FILE" row, and with several threads too.
TEST(LinksPosix, AFileMountedOverAnotherNameIsChangedOnce) {
  for (const unsigned threads : {1u, 8u}) {
    TempDir tree;
    MakeFolder(tree.Join(L"one"));
    MakeFolder(tree.Join(L"two"));
    const std::wstring file = tree.Join(L"one/file");
    WriteBytes(file, "x");
    // Bound both ways round, so one of the two meets the mount first.
    const std::wstring overFirst = tree.Join(L"one/over");
    const std::wstring overSecond = tree.Join(L"two/over");
    for (const auto& over : {overFirst, overSecond}) WriteBytes(over, "");
    if (::mount(Native(file).c_str(), Native(overFirst).c_str(), nullptr, MS_BIND, nullptr) != 0) {
      GTEST_SKIP() << "mounting needs privileges: " << std::strerror(errno);
    }
    ASSERT_EQ(::mount(Native(file).c_str(), Native(overSecond).c_str(), nullptr, MS_BIND, nullptr),
              0);
    StampOwn(file, kStamp, 0, kStamp);

    EngineRig rig;
    rig.SetForm(tree.Path(), L"Relative Date", L"1");
    rig.host.form.changeCreation = 0;
    rig.engine.SetRecordsPerLogWrite(256);
    rig.engine.SetThreads(threads);
    rig.engine.Start(rig.host.form);
    const TimeValue moved = OwnStat(file).st_mtime;
    ::umount(Native(overSecond).c_str());
    ::umount(Native(overFirst).c_str());

    EXPECT_EQ(moved, kStamp + 3600) << threads << " threads";
    std::size_t same = 0;
    for (const auto& path : {file, overFirst, overSecond})
      same += ResultOf(rig.host, path) == L"SAME FILE";
    EXPECT_EQ(same, 2u) << threads << " threads";
  }
}

// A starting path that is a link to a folder is the link's own entry: the
// folder it leads to is neither counted nor walked.
TEST(LinksPosix, AStartingLinkToAFolderIsNotWalked) {
  TempDir outside;
  const std::wstring inner = outside.Join(L"inner.txt");
  WriteBytes(inner, "x");
  StampOwn(inner, kStamp, 0, kStamp);
  TempDir tree;
  const std::wstring link = tree.Join(L"link");
  Link(outside.Path(), link);
  StampOwn(link, kStamp, 0, kStamp);
  EngineRig rig;
  rig.SetForm(link, L"Relative Date", L"1");
  rig.host.form.changeCreation = 0;
  rig.engine.Start(rig.host.form);
  EXPECT_EQ(rig.host.RowPaths(), std::vector<std::wstring>{link});
  EXPECT_EQ(rig.host.totals.files, 0u);
  EXPECT_EQ(rig.host.totals.entries, 1u);
  EXPECT_EQ(OwnStat(link).st_mtime, kStamp + 3600);
  EXPECT_EQ(OwnStat(inner).st_mtime, kStamp);
}

// A FIFO or a device named like a photo is never read as one: the run ends,
// with a "FALSE" row for it, and its undo ends too. The alarm turns a hang
// into a failure.
TEST(LinksPosix, AFifoOrDeviceNamedLikeAPhotoDoesNotHangTheRun) {
  TempDir tree;
  const std::wstring fifo = tree.Join(L"pipe.jpg");
  ASSERT_EQ(::mkfifo(Native(fifo).c_str(), 0600), 0);
  const std::wstring device = tree.Join(L"zero.jpg");
  const bool haveDevice = ::mknod(Native(device).c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
  const std::wstring photo = tree.Join(L"photo.jpg");
  WriteBytes(photo, MakeJpeg("2013:10:05 10:59:04", ""));
  for (const auto& path : {fifo, photo}) StampOwn(path, kStamp, 0, kStamp);
  if (haveDevice) StampOwn(device, kStamp, 0, kStamp);

  ::alarm(60);
  EngineRig rig;
  rig.SetForm(tree.Path(), L"Relative Date", L"1");
  rig.host.form.changeCreation = 0;
  rig.host.form.changeDateTaken = 1;
  rig.engine.Start(rig.host.form);
  EXPECT_EQ(rig.engine.LastOutcome(), RunOutcome::Completed);
  EXPECT_EQ(ResultOf(rig.host, fifo), L"FALSE");
  if (haveDevice) {
    EXPECT_EQ(ResultOf(rig.host, device), L"FALSE");
  }
  EXPECT_EQ(ResultOf(rig.host, photo), L"OK");
  EngineRig fresh;
  fresh.engine.SetLogPath(rig.logPath);
  fresh.engine.Undo();
  ::alarm(0);
  EXPECT_EQ(OwnStat(fifo).st_mtime, kStamp);
  EXPECT_EQ(OwnStat(photo).st_mtime, kStamp);
}

// What the run only reads keeps its access time: the folders it counts and
// lists, and the photos whose dates it reads, with "Last access date" off,
// in a run and in a dry run. The times lie far in the past, which relatime
// would move on any read.
TEST(LinksPosix, ReadingDoesNotMoveAccessTimes) {
  for (const bool dryRun : {false, true}) {
    TempDir tree;
    const std::wstring sub = tree.Join(L"sub");
    MakeFolder(sub);
    const std::wstring photo = sub + L"/photo.jpg";
    WriteBytes(photo, MakeJpeg("2013:10:05 10:59:04", "2014-07-13T10:59:04"));
    for (const auto& path : {photo, sub, tree.Path()}) StampOwn(path, kLongAgo, 0, kStamp);
    EngineRig rig;
    rig.SetForm(tree.Path(), L"Relative Date", L"1");
    rig.host.form.changeCreation = 0;
    rig.host.form.changeLastAccess = 0;
    rig.host.form.changeDateTaken = 1;
    rig.engine.SetDryRun(dryRun);
    rig.engine.Start(rig.host.form);
    ASSERT_EQ(rig.host.rows.size(), 3u);
    for (const auto& path : {photo, sub, tree.Path()}) {
      EXPECT_EQ(OwnStat(path).st_atime, kLongAgo) << Native(path) << " dry run " << dryRun;
    }
  }
}

// A stamp the run does not change is not written, by the run or by its
// undo: it keeps its fraction of a second.
TEST(LinksPosix, StampsNotChangedKeepTheirFraction) {
  TempDir tree;
  const std::wstring file = tree.Join(L"a.txt");
  WriteBytes(file, "x");
  StampOwn(file, kStamp, 123456789, kStamp);
  EngineRig rig;
  rig.SetForm(file, L"Relative Date", L"1");
  rig.host.form.changeCreation = 0;
  rig.host.form.changeLastAccess = 0;
  rig.engine.Start(rig.host.form);
  const struct stat after = OwnStat(file);
  EXPECT_EQ(after.st_mtime, kStamp + 3600);
  EXPECT_EQ(after.st_atim.tv_sec, kStamp);
  EXPECT_EQ(after.st_atim.tv_nsec, 123456789);

  EngineRig undo;
  undo.engine.SetLogPath(rig.logPath);
  undo.engine.Undo();
  const struct stat undone = OwnStat(file);
  EXPECT_EQ(undone.st_mtime, kStamp);
  EXPECT_EQ(undone.st_atim.tv_sec, kStamp);
  EXPECT_EQ(undone.st_atim.tv_nsec, 123456789);
}

}  // namespace
}  // namespace qm::test
