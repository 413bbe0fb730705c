// What the Windows backend adds to the portable contract: share modes, the
// read-only attribute, backup-semantics folder opens, the system's texts for
// error codes and the enumeration's full paths. Run under Wine in CI; where
// Wine cannot show a behaviour the test says so and skips.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "platform/platform.h"
#include "timestores/checked_file.h"
#include "tests/support/test_support.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// 2013-10-05 10:59:04 UTC and 2013-10-06 10:59:04 UTC with a fraction, as
// FILETIME ticks.
constexpr FileTicks kEarlier = 130254443440000000ull + 1234567;
// One day later: 86,400 seconds of 10,000,000 ticks each.
constexpr FileTicks kLater = kEarlier + 864000000000ull;

// Owns a handle opened by the test itself, standing for another program.
class OtherHandle {
 public:
  // OPEN_EXISTING means the probe cannot create the file it looks for. A refused open is not an
  // error here; the tests ask IsOpen for the outcome.
  OtherHandle(const std::wstring& path, DWORD access, DWORD share, DWORD flags = 0)
      : handle_(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr)) {}
  // Used as a temporary, the object closes its handle at the end of the expression, so a probe
  // that did get in leaves no hold behind for the next check.
  ~OtherHandle() {
    if (IsOpen()) CloseHandle(handle_);
  }
  // A copy would close the same handle a second time.
  OtherHandle(const OtherHandle&) = delete;
  OtherHandle& operator=(const OtherHandle&) = delete;
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Gives each test an empty folder of its own. The process id keeps test programs that run at the
// same time apart, and the serial number separates the tests within one process.
class Win32PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> serial{0};
    folder_ = fs::temp_directory_path() / (L"qm_win32_" + std::to_wstring(GetCurrentProcessId()) +
                                           L"_" + std::to_wstring(serial++));
    // Process ids are used again, so a folder left by an earlier run may have this name; its files
    // would upset tests that list the folder.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // Windows refuses to delete a read-only file, and one of the tests leaves one behind. The
    // attributes are therefore reset before the folder is removed.
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    // With an error code the removal does not throw, so a leftover file does not fail a test that
    // has passed.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::wstring Folder() const { return folder_.wstring(); }
  std::wstring PathOf(const std::wstring& name) const { return (folder_ / name).wstring(); }

  // The handle is closed before returning. It shares nothing, so left open it would make the opens
  // under test fail for the wrong reason.
  std::wstring MakeFile(const std::wstring& name, const std::string& bytes = "x") const {
    const std::wstring path = PathOf(name);
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return path;
  }

  std::wstring MakeFolder(const std::wstring& name) const {
    const std::wstring path = PathOf(name);
    fs::create_directories(path);
    return path;
  }

 private:
  fs::path folder_;
};

// All three parameters have the same type, so a swapped pair would compile. The order is creation,
// last access, last write.
EntryStamps StampsOf(FileTicks creation, FileTicks lastAccess, FileTicks lastWrite) {
  EntryStamps stamps;
  stamps.creation = creation;
  stamps.lastAccess = lastAccess;
  stamps.lastWrite = lastWrite;
  return stamps;
}

// ------------------------------------------------------------ share modes

struct ShareCase {
  const char* name;
  DWORD otherAccess;
  DWORD otherShare;
  // The expected results of ReadEntryStamps and WriteEntryStamps while the other handle is open.
  bool readsStamps;
  bool writesStamps;
};

// An open succeeds only if each side's access is allowed by the other side's share mode. A reader
// that shares only reading blocks the stamp writer, which asks for write access. A writer that
// shares both blocks the stamp reader, which does not share writing, but lets the stamp writer in.
TEST_F(Win32PlatformTest, StampOperationsAdmitOnlyTheirShareModes) {
  // Reading asks GENERIC_READ and shares only reading; writing asks
  // GENERIC_READ|GENERIC_WRITE and shares reading and writing.
  const ShareCase cases[] = {
      {"other reader sharing read", GENERIC_READ, FILE_SHARE_READ, true, false},
      {"other reader sharing read|write", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true,
       true},
      {"other writer sharing read|write", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false,
       true},
      {"other writer sharing nothing", GENERIC_READ | GENERIC_WRITE, 0, false, false},
  };
  const std::wstring path = MakeFile(L"shared.txt");
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(c.name);
    OtherHandle other(path, c.otherAccess, c.otherShare);
    ASSERT_TRUE(other.IsOpen());
    // Recognisable values, so the check below can see that a failed read left the caller's stamps
    // as they were.
    EntryStamps stamps = StampsOf(1, 2, 3);
    EXPECT_EQ(ReadEntryStamps(path, stamps), c.readsStamps);
    if (!c.readsStamps) {
      EXPECT_EQ(stamps.lastWrite, 3u) << "stamps changed by a failed read";
    }
    EXPECT_EQ(WriteEntryStamps(path, StampsOf(kEarlier, kEarlier, kEarlier)), c.writesStamps);
  }
}

TEST_F(Win32PlatformTest, OpenTextFileSharesNothing) {
  const std::wstring path = PathOf(L"change.log");
  // Writing comes first because it creates the log that the second pass opens for reading.
  for (const bool writing : {true, false}) {
    SCOPED_TRACE(writing ? "open for writing" : "open for reading");
    TextFile log;
    ASSERT_TRUE(writing ? log.OpenForWriting(path) : log.OpenForReading(path));

    TextFile second;
    EXPECT_FALSE(second.OpenForReading(path));
    EXPECT_FALSE(second.OpenForWriting(path));
    // Even a request that shares both reading and writing is refused, since the log's own handle
    // shares nothing.
    EXPECT_FALSE(OtherHandle(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE).IsOpen());
    UpdateStream stream;
    EXPECT_FALSE(stream.Open(path));
    EXPECT_FALSE(RemoveFile(path));
    EXPECT_TRUE(FileExists(path));

    log.Close();
    // The same object that was refused above now gets in, so the refusals came from the hold and
    // not from the file. It closes at the end of the pass, which frees the log for the next one.
    EXPECT_TRUE(second.OpenForReading(path));
  }
}

TEST_F(Win32PlatformTest, TextFileWorksOnlyInTheDirectionItWasOpened) {
  const std::wstring path = PathOf(L"change.log");
  TextFile log;
  ASSERT_TRUE(log.OpenForWriting(path));
  std::wstring line;
  EXPECT_FALSE(log.ReadString(line));
  // The refused read must not have spoiled the file for writing.
  ASSERT_TRUE(log.WriteString(L"kept\n"));
  log.Close();
  ASSERT_TRUE(log.OpenForReading(path));
  EXPECT_FALSE(log.WriteString(L"lost\n"));
  EXPECT_FALSE(log.Flush());
  // The refused write and flush left the reading position alone: the first line still comes,
  // without its line break, and the next call reports the end by returning false.
  ASSERT_TRUE(log.ReadString(line));
  EXPECT_EQ(line, L"kept");
  EXPECT_FALSE(log.ReadString(line));
  log.Close();
  EXPECT_EQ(test::ReadBytes(path), "kept\n");
}

// The change log is only ever a file on a disk: a device or a folder is
// refused by what it is, and a held log by its sharing.
TEST_F(Win32PlatformTest, TheLogFileOpensOnlyAFileOnADisk) {
  const std::wstring folder = PathOf(L"folder");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  // The device name can be opened like a file, so a successful open proves nothing and the kind
  // has to be checked. A folder must be reported as a folder and not as a general failure to open.
  const struct {
    std::wstring path;
    std::wstring kind;
  } cases[] = {{L"NUL", L"a device"}, {folder, L"a folder"}};
  for (const auto& c : cases) {
    TextFile log;
    EXPECT_FALSE(log.OpenForReplacing(c.path));
    EXPECT_EQ(log.Problem(), TextFileProblem::NotAFile);
    EXPECT_EQ(log.ProblemText(), c.kind);
    EXPECT_FALSE(log.OpenForReading(c.path));
    EXPECT_EQ(log.Problem(), TextFileProblem::NotAFile);
  }
  const std::wstring path = PathOf(L"change.log");
  TextFile held;
  ASSERT_TRUE(held.OpenForReplacing(path));
  TextFile second;
  EXPECT_FALSE(second.OpenForReplacing(path));
  // A log that is held is a real file, so the problem must be InUse and not NotAFile; the two call
  // for different messages.
  EXPECT_EQ(second.Problem(), TextFileProblem::InUse);
}

TEST_F(Win32PlatformTest, RemoveFileSucceedsOnceTheLogIsClosed) {
  const std::wstring path = PathOf(L"change.log");
  TextFile log;
  ASSERT_TRUE(log.OpenForWriting(path));
  ASSERT_TRUE(log.WriteString(L"line\n"));
  EXPECT_FALSE(RemoveFile(path));
  log.Close();
  EXPECT_TRUE(RemoveFile(path));
  EXPECT_FALSE(FileExists(path));
  EXPECT_FALSE(RemoveFile(path)) << "removing a missing file reported success";
}

// Returns the cause of a failed Open and checks on the way that the error carries the path and a
// system error code. If nothing is thrown, the failure is recorded and Generic is returned, which
// no caller here expects, so the comparison fails too.
FileFailure OpenFailure(CheckedFile& file, const std::wstring& path) {
  try {
    file.Open(path);
  } catch (const FileError& error) {
    EXPECT_EQ(error.FileName(), path);
    EXPECT_NE(error.OsError(), 0);
    return error.Cause();
  }
  ADD_FAILURE() << "Open did not throw";
  return FileFailure::Generic;
}

TEST_F(Win32PlatformTest, BinaryFileNamesWhyItCannotOpen) {
  const std::wstring photo = MakeFile(L"photo.jpg");
  // Stays open to the end of the test. A CheckedFile does not let a second one open the same file,
  // which gives the sharing violation below.
  CheckedFile holder;
  holder.Open(photo);

  // One object makes all four attempts, so a failed Open must leave it fit for another.
  CheckedFile file;
  EXPECT_EQ(OpenFailure(file, photo), FileFailure::SharingViolation);
  EXPECT_EQ(OpenFailure(file, PathOf(L"missing.jpg")), FileFailure::NotFound);
  // A missing folder on the way is told apart from a missing file in a folder that exists.
  EXPECT_EQ(OpenFailure(file, PathOf(L"no such folder\\photo.jpg")), FileFailure::BadPath);
  EXPECT_EQ(OpenFailure(file, MakeFolder(L"folder")), FileFailure::AccessDenied);
}

TEST_F(Win32PlatformTest, BinaryFileRefusesANegativeSeek) {
  CheckedFile file;
  file.Open(MakeFile(L"photo.jpg", "abcd"));
  file.SeekTo(2);
  try {
    // From position 2 this would lead to -1. The seek must be refused as a whole, leaving the
    // position at 2 and not moving it to the start.
    file.SeekFromCurrent(-3);
    ADD_FAILURE() << "a seek before the start did not throw";
  } catch (const FileError& error) {
    EXPECT_EQ(error.Cause(), FileFailure::BadSeek);
  }
  EXPECT_EQ(file.Position(), 2);
}

TEST_F(Win32PlatformTest, UpdateStreamsShareTheFileFully) {
  const std::wstring path = MakeFile(L"photo.nef", "0123456789");
  UpdateStream first, second;
  ASSERT_TRUE(first.Open(path));
  ASSERT_TRUE(second.Open(path));
  // The reader has to share writing as well, because the file is already open for writing; without
  // FILE_SHARE_WRITE its own open would be refused.
  OtherHandle reader(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_TRUE(reader.IsOpen());

  ASSERT_TRUE(first.SeekTo(4));
  ASSERT_EQ(first.Write("AB", 2), 2u);
  // The streams are separate, so the bytes have to leave the first one before the second can be
  // expected to see them.
  ASSERT_TRUE(first.Flush());
  ASSERT_TRUE(second.SeekTo(3));
  char bytes[4] = {};
  ASSERT_EQ(second.Read(bytes, 4), 4u);
  // Writing "AB" at offset 4 turns the content into 0123AB6789. Four bytes from offset 3 are
  // "3AB6", and the position ends at 3 + 4 = 7.
  EXPECT_EQ(std::string(bytes, 4), "3AB6");
  EXPECT_EQ(second.Tell(), 7);
}

// ------------------------------------------------------------ read-only files

TEST_F(Win32PlatformTest, ReadOnlyFileKeepsItsStamps) {
  const std::wstring path = MakeFile(L"readonly.txt");
  ASSERT_TRUE(WriteEntryStamps(path, StampsOf(kEarlier, kEarlier, kEarlier)));
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  // Tries the access that writing stamps needs. Where the system grants it in spite of the
  // attribute, the refusal below cannot occur.
  if (OtherHandle(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE).IsOpen()) {
    GTEST_SKIP() << "this system lets GENERIC_WRITE open a read-only file (Wine running as "
                    "root does); the refusal shows only as an unprivileged user";
  }
  EntryStamps before;
  ASSERT_TRUE(ReadEntryStamps(path, before));
  // The new stamps are a day later than the stored ones, so even one stamp changed by the refused
  // write would show in the comparison.
  EXPECT_FALSE(WriteEntryStamps(path, StampsOf(kLater, kLater, kLater)));
  EntryStamps after;
  ASSERT_TRUE(ReadEntryStamps(path, after));
  EXPECT_EQ(after.lastWrite, before.lastWrite);
  EXPECT_EQ(after.lastAccess, before.lastAccess);
  EXPECT_EQ(after.creation, before.creation);
}

// ------------------------------------------------------------ stamps

TEST_F(Win32PlatformTest, StampsOfFilesAndFolderEntriesRoundTripToTheTick) {
  const std::wstring file = MakeFile(L"file.txt");
  const std::wstring folderEntry = FolderEntry(MakeFolder(L"folder"));
  // A folder entry is a pattern and cannot be opened as it stands, so OpenablePath turns it into
  // the folder's own path first.
  for (const std::wstring& path : {file, OpenablePath(folderEntry)}) {
    SCOPED_TRACE(path);
    // Last write is one tick past kLater, so rounding to anything coarser than 100 ns would fail.
    // Creation is left out of the checks here, as not every system stores it; the next test deals
    // with it.
    ASSERT_TRUE(WriteEntryStamps(path, StampsOf(kLater, kEarlier, kLater + 1)));
    EntryStamps read;
    ASSERT_TRUE(ReadEntryStamps(path, read));
    EXPECT_EQ(read.lastAccess, kEarlier);
    EXPECT_EQ(read.lastWrite, kLater + 1);
  }
}

TEST_F(Win32PlatformTest, CreationStampIsStoredApartFromLastWrite) {
  const std::wstring path = MakeFile(L"file.txt");
  // Creation is a day before the other two, so a file system that merely repeats the last-write
  // time gives itself away by returning kLater.
  ASSERT_TRUE(WriteEntryStamps(path, StampsOf(kEarlier, kLater, kLater)));
  EntryStamps read;
  ASSERT_TRUE(ReadEntryStamps(path, read));
  if (read.creation == kLater) {
    GTEST_SKIP() << "this file system reports the last-write time as the creation time "
                    "(Wine does not store creation times); the POSIX tests cover creation "
                    "on NTFS";
  }
  EXPECT_EQ(read.creation, kEarlier);
}

TEST_F(Win32PlatformTest, FolderEntryOpensTheFolderItself) {
  const std::wstring folder = MakeFolder(L"folder");
  const std::wstring entry = FolderEntry(folder);
  EXPECT_EQ(entry, folder + L"\\*");
  EXPECT_TRUE(IsFolderEntry(entry));
  // Only the asterisk is dropped; the backslash stays.
  EXPECT_EQ(OpenablePath(entry), folder + L"\\");

  EntryStamps stamps;
  EXPECT_TRUE(ReadEntryStamps(OpenablePath(entry), stamps));
  // An asterisk is not allowed in a Windows file name, so opening the pattern has to fail.
  EXPECT_FALSE(ReadEntryStamps(entry, stamps)) << "the pattern itself was opened";
}

// The rule looks at the last two characters only. The shortest match is a backslash and an
// asterisk alone, which leaves a backslash. A doubled asterisk, a forward slash before it or an
// asterisk further up the path does not count, and such a path comes back unchanged.
TEST(Win32PathTest, OnlyATrailingBackslashAsteriskIsAFolderEntry) {
  struct Case {
    const wchar_t* path;
    bool isFolderEntry;
    const wchar_t* openable;
  };
  const Case cases[] = {
      {L"c:\\photos\\*", true, L"c:\\photos\\"},
      {L"\\*", true, L"\\"},
      {L"c:\\photos\\\\*", true, L"c:\\photos\\\\"},
      {L"c:\\photos*", false, L"c:\\photos*"},
      {L"c:\\photos\\**", false, L"c:\\photos\\**"},
      {L"c:\\photos/*", false, L"c:\\photos/*"},
      {L"c:\\*\\a.jpg", false, L"c:\\*\\a.jpg"},
      {L"*", false, L"*"},
      {L"", false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "path " << NativeFromText(c.path));
    EXPECT_EQ(IsFolderEntry(c.path), c.isFolderEntry);
    EXPECT_EQ(OpenablePath(c.path), c.openable);
  }
}

TEST_F(Win32PlatformTest, PathEndingInAsteriskWithoutBackslashOpensUnchanged) {
  const std::wstring file = MakeFile(L"photo");
  EntryStamps stamps;
  // Shows that the file itself can be read, so the failures below are due to the asterisk. If
  // OpenablePath cut it off, the calls would reach "photo" and succeed.
  ASSERT_TRUE(ReadEntryStamps(file, stamps));
  const std::wstring starred = file + L"*";
  EXPECT_EQ(OpenablePath(starred), starred);
  EXPECT_FALSE(ReadEntryStamps(OpenablePath(starred), stamps));
  EXPECT_FALSE(WriteEntryStamps(OpenablePath(starred), stamps));
}

// ------------------------------------------------------------ enumeration

TEST_F(Win32PlatformTest, EnumerationReportsDotsHiddenEntriesAndFullPaths) {
  MakeFile(L"a.txt");
  SetFileAttributesW(MakeFile(L"hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
  MakeFolder(L"sub");
  std::vector<FoundEntry> found;
  ASSERT_TRUE(EnumerateFolder(FolderEntry(Folder()),
                              [&](const FoundEntry& entry) { found.push_back(entry); }));

  std::vector<std::wstring> names;
  for (const FoundEntry& entry : found) {
    names.push_back(entry.name);
    SCOPED_TRACE(NativeFromText(entry.name));
    // The dot entries are joined like the others and not resolved, so "." gives the folder's path
    // followed by a backslash and a dot.
    EXPECT_EQ(entry.fullPath, Folder() + L"\\" + entry.name);
    EXPECT_EQ(entry.isDots, entry.name == L"." || entry.name == L"..");
    // Dot entries count as directories too. A walk has to test isDots before it goes down into a
    // directory, or it would visit the same folder again and climb to the parent.
    EXPECT_EQ(entry.isDirectory, entry.isDots || entry.name == L"sub");
  }
  // The order of a listing depends on the file system, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L".", L"..", L"a.txt", L"hidden.txt", L"sub"}));
}

TEST_F(Win32PlatformTest, EnumerationGivesAbsolutePathsForARelativePattern) {
  MakeFile(L"a.txt");
  const fs::path before = fs::current_path();
  fs::current_path(Folder());
  std::vector<std::wstring> paths;
  const bool listed = EnumerateFolder(FolderEntry(L"."), [&](const FoundEntry& entry) {
    if (!entry.isDots) paths.push_back(entry.fullPath);
  });
  // Restored before the ASSERT, which returns on failure. Windows does not remove a folder that is
  // a process's working folder, so the cleanup would fail as well.
  fs::current_path(before);
  ASSERT_TRUE(listed);
  // The path is fully resolved: the "." of the pattern does not appear in it.
  EXPECT_EQ(paths, std::vector<std::wstring>{PathOf(L"a.txt")});
}

TEST_F(Win32PlatformTest, EnumerationRefusesWhatIsNotAListableFolder) {
  const std::wstring file = MakeFile(L"a.txt");
  // Lengthened by the loop below to at least MAX_PATH, 260 characters, before FolderEntry adds two
  // more.
  std::wstring deep = Folder();
  while (deep.size() < MAX_PATH) deep += L"\\x";
  struct Case {
    const char* name;
    std::wstring pattern;
  };
  const Case cases[] = {
      {"missing folder", FolderEntry(PathOf(L"missing"))},
      {"a file's path", FolderEntry(file)},
      {"pattern of 260 characters or more", FolderEntry(deep)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int visits = 0;
    // A refused listing must not call the visitor at all, so a caller that collects entries is
    // left with none.
    EXPECT_FALSE(EnumerateFolder(c.pattern, [&](const FoundEntry&) { ++visits; }));
    EXPECT_EQ(visits, 0);
  }
}

// ------------------------------------------------------------ local time

// The run-time library's local time and the system's file-time conversion
// must use one zone: at the present instant the offset in force now is the
// offset of that instant. (Under Wine the run-time library would otherwise
// misread a POSIX TZ such as "Europe/Berlin" as its own format.)
TEST(Win32LocalTimeTest, RunTimeLibraryFollowsTheSystemZone) {
  const std::int64_t now = std::time(nullptr);
  CalendarFields library;
  ASSERT_TRUE(BreakDownLocalTime(now, library));
  FileTicks local = 0;
  // File times count from 1601 and time_t from 1970; the distance is 11,644,473,600 seconds. It is
  // added first, then the sum is multiplied by 10,000,000 to get ticks.
  ASSERT_TRUE(UtcTicksToLocalTicks(static_cast<FileTicks>(now + 11644473600) * 10000000, local));
  SystemFields system;
  ASSERT_TRUE(TicksToSystemFields(local, system));
  // Both sides start from the same instant, so the clock moving on cannot make them differ. Years
  // are full years, months start at 1 and Sunday is day 0 on both sides, so the fields compare
  // directly.
  EXPECT_EQ(library.year, system.year);
  EXPECT_EQ(library.month, system.month);
  EXPECT_EQ(library.day, system.day);
  EXPECT_EQ(library.hour, system.hour);
  EXPECT_EQ(library.minute, system.minute);
  EXPECT_EQ(library.dayOfWeek, system.dayOfWeek);
}

TEST(Win32LocalTimeTest, PinnedZonesGiveTheirOffsetsOfTheDate) {
  struct Case {
    const char* zone;
    std::int64_t instant;
    int hour;  // local hour of the instant
  };
  const Case cases[] = {
      {"UTC", 1357041600, 12},              // 2013-01-01 12:00 UTC
      {"UTC", 1372680000, 12},              // 2013-07-01 12:00 UTC
      {"Europe/Berlin", 1357041600, 13},    // winter: UTC+1
      {"Europe/Berlin", 1372680000, 14},    // summer: UTC+2
      {"America/New_York", 1357041600, 7},  // winter: UTC-5
      {"America/New_York", 1372680000, 8},  // summer: UTC-4
  };
  int checked = 0;
  for (const Case& c : cases) {
    QM_PIN_TIME_ZONE_OR_NEXT(c.zone);
    // Counted only once the zone is in force. Cases whose zone this process was not started in are
    // passed over, and if that leaves none the test is reported as skipped and not as passed.
    ++checked;
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.instant);
    CalendarFields fields;
    ASSERT_TRUE(BreakDownLocalTime(c.instant, fields));
    EXPECT_EQ(fields.hour, c.hour);
    std::int64_t back = 0;
    // The way back must give the same instant, which fails if one direction uses the winter offset
    // and the other the summer one.
    ASSERT_TRUE(MakeLocalTime(fields, back));
    EXPECT_EQ(back, c.instant);
  }
  if (checked == 0) GTEST_SKIP() << "started in none of these zones; each has a run of its own";
}

TEST(Win32SystemTimeTest, RefusesTheFieldsWindowsRefuses) {
  struct Case {
    std::uint16_t year, month, day, hour;
  };
  // Besides days past the end of a month, these are the year after the last accepted one, the last
  // day before file times begin in 1601, and hour 24, as hours run from 0 to 23.
  const Case cases[] = {
      {30828, 1, 1, 0}, {1600, 12, 31, 0}, {2013, 2, 29, 0},
      {1900, 2, 29, 0}, {2013, 4, 31, 0},  {2013, 1, 1, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour);
    SystemFields fields;
    fields.year = c.year;
    fields.month = c.month;
    fields.day = c.day;
    fields.hour = c.hour;
    FileTicks ticks = 1;
    EXPECT_FALSE(SystemFieldsToTicks(fields, ticks));
  }
  // The counterpart to the refused 29 February of 2013 and 1900: in a leap year the same day must
  // be accepted.
  SystemFields leapDay;
  leapDay.year = 2012;
  leapDay.month = 2;
  leapDay.day = 29;
  FileTicks ticks = 0;
  EXPECT_TRUE(SystemFieldsToTicks(leapDay, ticks));
}

// ------------------------------------------------------------ system services

TEST(Win32SystemTest, ErrorCodesHaveTheSystemsText) {
  // The wording depends on the language of the system, so only its form is checked.
  for (const std::uint32_t code : {kErrorFail, kErrorInvalidArgument}) {
    SCOPED_TRACE(code);
    const std::wstring text = DescribeErrorCode(code);
    EXPECT_FALSE(text.empty());
    // System messages end in a line break, which has to be cut off so that the text can stand
    // inside a line.
    EXPECT_EQ(text.find_last_of(L"\r\n"), std::wstring::npos);
  }
  // Two different texts show that the codes are really looked up and do not share one general
  // answer.
  EXPECT_NE(DescribeErrorCode(kErrorFail), DescribeErrorCode(kErrorInvalidArgument));
}

TEST(Win32SystemTest, ChangeLogSitsBesideTheExecutable) {
  const std::wstring exe = ExecutablePath();
  // The running program is this test, so its file name is part of the check and has to change if
  // the program is renamed.
  EXPECT_TRUE(exe.ends_with(L"platform_win32_test.exe")) << NativeFromText(exe);
  EXPECT_EQ(QueryPathKind(exe), PathKind::File);
  // The ending is added to the full name and does not replace ".exe", giving
  // "platform_win32_test.exe.log".
  EXPECT_EQ(ChangeLogLocation(), exe + L".log");
}

TEST_F(Win32PlatformTest, PathKindsAndExistence) {
  const std::wstring file = MakeFile(L"a.txt");
  const std::wstring folder = MakeFolder(L"sub");
  EXPECT_EQ(QueryPathKind(file), PathKind::File);
  EXPECT_EQ(QueryPathKind(folder), PathKind::Folder);
  EXPECT_EQ(QueryPathKind(PathOf(L"missing")), PathKind::Missing);
  EXPECT_TRUE(FileExists(file));
  // FileExists is true for a folder as well. Code that needs a file has to ask QueryPathKind.
  EXPECT_TRUE(FileExists(folder));
  EXPECT_FALSE(FileExists(PathOf(L"missing")));
}

// The ANSI conversions are checked with ASCII only, since other characters depend on the system's
// code page. The native conversions use UTF-8, so U+00E9 becomes the two bytes C3 A9.
TEST(Win32SystemTest, AnsiConversionsKeepAsciiDates) {
  EXPECT_EQ(TextFromAnsi("2013:10:05 10:59:04"), L"2013:10:05 10:59:04");
  EXPECT_EQ(AnsiFromText(L"2013-10-05T10:59:04"), "2013-10-05T10:59:04");
  EXPECT_EQ(NativeFromText(L"caf\u00e9"), "caf\xc3\xa9");
  EXPECT_EQ(TextFromNative("caf\xc3\xa9"), L"caf\u00e9");
}

}  // namespace
}  // namespace qm::platform
