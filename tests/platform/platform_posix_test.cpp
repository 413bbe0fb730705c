// What the Linux backend must do that Windows never meets: names that are
// bytes, "*" in names, symbolic links, locks between processes, the XDG log
// folder and time-zone rules in place of fixed biases.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "platform/platform.h"
#include "timestores/checked_file.h"
#include "tests/support/test_support.h"
#include "timestores/file_times.h"

namespace qm::platform {
namespace {

// Each byte that is not part of valid UTF-8 becomes one code point, 0xDC00 plus the byte, so 0xE9
// gives U+DCE9. Valid sequences decode as usual: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
TEST(NativeTextTest, DecodesUtf8AndKeepsEveryOtherByte) {
  struct Case {
    std::string bytes;
    std::wstring text;
  };
  const Case cases[] = {
      {"plain", L"plain"},
      {"caf\xC3\xA9", L"caf\x00E9"},
      {"\xE2\x82\xAC", L"\x20AC"},
      {"\xF0\x9F\x93\xB7", std::wstring(1, static_cast<wchar_t>(0x1F4F7))},
      {"\xF4\x8F\xBF\xBF", std::wstring(1, static_cast<wchar_t>(0x10FFFF))},
      {"caf\xE9", L"caf\xDCE9"},                          // Latin-1 byte
      {"\xC0\xAF", L"\xDCC0\xDCAF"},                      // overlong "/"
      {"\xED\xA0\x80", L"\xDCED\xDCA0\xDC80"},            // encoded surrogate
      {"\xED\xB2\x80", L"\xDCED\xDCB2\xDC80"},            // encoded escape code point
      {"\xF4\x90\x80\x80", L"\xDCF4\xDC90\xDC80\xDC80"},  // beyond U+10FFFF
      {"\xE2\x82", L"\xDCE2\xDC82"},                      // cut short
      {"\xFF\xFE", L"\xDCFF\xDCFE"},
      {"a\x80z", L"a\xDC80z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextFromNative(c.bytes), c.text) << c.bytes;
    // The way back must restore the exact bytes, or a file listed under such a name could not be
    // opened again. This is why ED B2 80 is not decoded to U+DC80: that code point stands for the
    // single byte 0x80, and two of the three bytes would be lost.
    EXPECT_EQ(NativeFromText(TextFromNative(c.bytes)), c.bytes) << c.bytes;
  }
}

// Byte and code point have the same value here, so 0x80 becomes U+0080 and not the euro sign. On
// the way back a character above 0xFF, such as U+20AC, has no byte and becomes "?".
TEST(NativeTextTest, AnsiIsOneBytePerCharacter) {
  EXPECT_EQ(TextFromAnsi("\xE9\x80\x01"), L"\x00E9\x0080\x0001");
  EXPECT_EQ(AnsiFromText(L"\x00E9\x0080\x20AC"), "\xE9\x80?");
}

TEST(DescribeErrorCodeTest, GivesTheWindowsTexts) {
  EXPECT_EQ(DescribeErrorCode(0x80004005), L"Unspecified error");
  EXPECT_EQ(DescribeErrorCode(0x80070057), L"The parameter is incorrect.");
}

// Codes without a text of their own fall back to eight hexadecimal digits, padded with zeros, so
// even 0 gives a full-length number.
TEST(DescribeErrorCodeTest, NamesOtherCodesByNumber) {
  EXPECT_EQ(DescribeErrorCode(0x80070005), L"Error 0x80070005");
  EXPECT_EQ(DescribeErrorCode(0), L"Error 0x00000000");
}

// Takes the plain folder path and builds the folder entry itself. A failed listing is recorded as
// a test failure but still returns what was collected, so callers check the size before they
// index.
std::vector<FoundEntry> EnumerateAll(const std::wstring& folder) {
  std::vector<FoundEntry> found;
  EXPECT_TRUE(EnumerateFolder(FolderEntry(folder), [&](const FoundEntry& e) {
    if (!e.isDots) found.push_back(e);
  }));
  return found;
}

TEST(PosixNamesTest, NamesThatAreNotUtf8RoundTrip) {
  test::TempDir dir;
  const std::string folder = NativeFromText(dir.Path());
  // Two names are invalid UTF-8, one is valid, and one holds a backslash, which is an ordinary
  // character in a POSIX name and must not be taken for a separator.
  const std::vector<std::string> names = {"caf\xE9.jpg", "\xFF\xFE", "ok\xC3\xA9", "a\\b"};
  for (const std::string& name : names) {
    // The files are made with the raw bytes of the name, so the listing is checked against names
    // that did not pass through the text conversion first.
    const int fd = ::open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  const std::vector<FoundEntry> found = EnumerateAll(dir.Path());
  // Listing order is not defined. Equal counts, together with each listed name being found in the
  // table, show that both hold the same names.
  ASSERT_EQ(found.size(), names.size());
  for (const FoundEntry& e : found) {
    const std::string native = NativeFromText(e.name);
    EXPECT_NE(std::find(names.begin(), names.end(), native), names.end()) << native;
    EXPECT_EQ(NativeFromText(e.fullPath), folder + "/" + native);
    // A path taken from the listing must work unchanged in the other calls that take one: the
    // existence check, the stamps and opening for writing.
    EXPECT_TRUE(FileExists(e.fullPath)) << native;
    FileTimes times;
    EXPECT_TRUE(GetFileTimes(e.fullPath, times)) << native;
    TextFile file;
    EXPECT_TRUE(file.OpenForWriting(e.fullPath)) << native;
  }
}

// A folder entry ends in "/." here, not in an asterisk. No real file can be named ".", so a file
// called "*" cannot be mistaken for its folder.
TEST(PosixNamesTest, AsteriskIsAnOrdinaryName) {
  test::TempDir dir;
  test::WriteBytes(dir.Join(L"*"), "x");
  const std::vector<FoundEntry> found = EnumerateAll(dir.Path());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, L"*");
  EXPECT_FALSE(found[0].isDirectory);
  EXPECT_FALSE(IsFolderEntry(found[0].fullPath));
  EXPECT_EQ(QueryPathKind(found[0].fullPath), PathKind::File);
  EXPECT_NE(FolderEntry(dir.Path()), found[0].fullPath);
}

// A link is reported as not a folder, so a walk never follows one; a link
// to the folder itself cannot make a walk endless.
TEST(PosixFoldersTest, SymbolicLinksAreNotFolders) {
  test::TempDir dir;
  test::MakeFolder(dir.Join(L"real"));
  std::filesystem::create_directory_symlink(test::FsPath(dir.Path()),
                                            test::FsPath(dir.Join(L"loop")));
  for (const FoundEntry& e : EnumerateAll(dir.Path())) {
    EXPECT_EQ(e.isDirectory, e.name == L"real") << test::FsPath(e.name);
  }
}

TEST(PosixFoldersTest, FullPathIsAbsoluteWithoutResolvingLinks) {
  test::TempDir dir;
  test::MakeFolder(dir.Join(L"sub"));
  test::WriteBytes(dir.Join(L"sub/f"), "x");
  std::filesystem::create_directory_symlink(test::FsPath(dir.Join(L"sub")),
                                            test::FsPath(dir.Join(L"link")));
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(test::FsPath(dir.Path()));
  // The working folder belongs to the whole process, and a failed ASSERT returns early, so a
  // destructor puts it back. It is declared after dir and therefore runs first: the process has
  // left the temporary folder when dir is destroyed.
  struct Restore {
    std::filesystem::path path;
    ~Restore() { std::filesystem::current_path(path); }
  } restore{previous};

  struct Case {
    std::wstring folder;
    std::wstring fullPath;
  };
  // A relative folder is made absolute and a trailing slash is not doubled. The path through the
  // link stays "link/f", although the file lies in "sub".
  const Case cases[] = {
      {L"sub", dir.Join(L"sub/f")},
      {L"sub/", dir.Join(L"sub/f")},
      {L"link", dir.Join(L"link/f")},
      {dir.Join(L"sub/"), dir.Join(L"sub/f")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderEntry(c.folder).back(), L'.');
    const std::vector<FoundEntry> found = EnumerateAll(c.folder);
    ASSERT_EQ(found.size(), 1u) << test::FsPath(c.folder);
    EXPECT_EQ(found[0].fullPath, c.fullPath) << test::FsPath(c.folder);
  }
  EXPECT_EQ(FolderEntry(L"sub/"), L"sub/.");
  EXPECT_EQ(FolderEntry(L"sub"), L"sub/.");
}

// The root already ends in a slash, so joining must not add a second one: the entry is "/." and a
// child is "/tmp", not "//tmp".
TEST(PosixFoldersTest, RootFolderEntry) {
  EXPECT_EQ(FolderEntry(L"/"), L"/.");
  bool sawTmp = false;
  ASSERT_TRUE(EnumerateFolder(FolderEntry(L"/"), [&](const FoundEntry& e) {
    // The flag is set only when the name is listed and its full path is right, so one check at the
    // end covers both.
    if (e.name == L"tmp") sawTmp = e.fullPath == L"/tmp";
  }));
  EXPECT_TRUE(sawTmp);
}

// Another Quillmark process holding the change log keeps it from being
// deleted, reopened or emptied here, as share mode 0 does on Windows.
// The photo readers open only regular files: a FIFO (which would wait for a
// writer), a link (whose target may lie anywhere) and a folder are refused
// at once, by both kinds of file.
TEST(PosixPhotoFilesTest, OnlyARegularFileOpens) {
  test::TempDir dir;
  const std::wstring file = dir.Join(L"photo.jpg");
  test::WriteBytes(file, "x");
  const std::wstring fifo = dir.Join(L"pipe.jpg");
  ASSERT_EQ(::mkfifo(NativeFromText(fifo).c_str(), 0600), 0);
  const std::wstring link = dir.Join(L"link.jpg");
  // The link leads to the regular file that opens below, so its refusal is due to the link itself
  // and not to its target.
  ASSERT_EQ(::symlink(NativeFromText(file).c_str(), NativeFromText(link).c_str()), 0);
  for (const std::wstring& refused : {fifo, link, dir.Path()}) {
    UpdateStream stream;
    // The two kinds of file report a refusal differently: UpdateStream returns false, CheckedFile
    // throws FileError.
    EXPECT_FALSE(stream.Open(refused)) << NativeFromText(refused);
    CheckedFile binary;
    EXPECT_THROW(binary.Open(refused), FileError) << NativeFromText(refused);
  }
  // The same file must open through both. The stream is still open when the CheckedFile opens, so
  // its hold does not shut the other out.
  UpdateStream stream;
  ASSERT_TRUE(stream.Open(file));
  EXPECT_EQ(stream.GetByte(), 'x');
  CheckedFile binary;
  EXPECT_NO_THROW(binary.Open(file));
}

// Two pipes fix the order between the processes. The child opens the log and then writes to ready;
// the parent makes its checks and then writes to release; only after that does the child exit and
// give up the log.
TEST(PosixLockTest, LogHeldByAnotherProcessIsNotTouched) {
  test::TempDir dir;
  const std::wstring path = dir.Join(L"quillmark.log");
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves through _exit on each path, so it runs no destructors: that of dir belongs
    // to the parent, which still needs the folder. Since _exit does not write out buffers either,
    // the text must be flushed here.
    TextFile file;
    const bool ok = file.OpenForWriting(path) && file.WriteString(L"held\n") && file.Flush();
    // Failure is sent as a byte too, so the parent's read returns in both cases and the comparison
    // with '1' tells them apart.
    const char signal = ok ? '1' : '0';
    if (::write(ready[1], &signal, 1) != 1) ::_exit(1);
    char wait = 0;
    if (::read(release[0], &wait, 1) != 1) ::_exit(1);
    ::_exit(0);
  }
  char signal = 0;
  ASSERT_EQ(::read(ready[0], &signal, 1), 1);
  ASSERT_EQ(signal, '1');

  EXPECT_FALSE(RemoveFile(path));
  TextFile other;
  EXPECT_FALSE(other.OpenForWriting(path));
  EXPECT_FALSE(other.OpenForReading(path));
  // The refused OpenForWriting must not have emptied the file on its way to finding the lock, so
  // the child's text is still there.
  EXPECT_EQ(test::ReadBytes(path), "held\n");

  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int status = 0;
  // The child's hold ends with its process. Without this wait the removal below could run while
  // the log is still held.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  EXPECT_TRUE(RemoveFile(path));
}

// SystemTimeToFileTime refuses days beyond the month and years after its
// documented last year (Wine is more lenient, so these live here).
TEST(PosixTimeTest, SystemFieldsRefuseDatesWindowsRefuses) {
  struct Case {
    int year, month, day;
  };
  // The first case is one year past the last accepted year, 30827. The others are one day past the
  // end of their month; 1900 divides by 100 but not by 400, so it is no leap year.
  const Case cases[] = {{30828, 1, 1}, {2013, 2, 29}, {1900, 2, 29}, {2013, 4, 31}};
  for (const Case& c : cases) {
    SystemFields fields;
    fields.year = static_cast<std::uint16_t>(c.year);
    fields.month = static_cast<std::uint16_t>(c.month);
    fields.day = static_cast<std::uint16_t>(c.day);
    FileTicks ticks = 0;
    EXPECT_FALSE(SystemFieldsToTicks(fields, ticks)) << c.year << "-" << c.month << "-" << c.day;
  }
}

// Flush hands the bytes to the system while the file stays open (on Windows
// nothing else could open it to look).
TEST(PosixTextFileTest, FlushWritesWhileOpenAndDirectionIsChecked) {
  test::TempDir dir;
  const std::wstring path = dir.Join(L"log.txt");
  TextFile file;
  ASSERT_TRUE(file.OpenForWriting(path));
  ASSERT_TRUE(file.WriteString(L"a\n"));
  ASSERT_TRUE(file.Flush());
  EXPECT_EQ(test::ReadBytes(path), "a\n");
  std::wstring line;
  EXPECT_FALSE(file.ReadString(line));
  // The same object changes direction only through Close and a new open; after that the refusal is
  // the other way round.
  file.Close();
  ASSERT_TRUE(file.OpenForReading(path));
  EXPECT_FALSE(file.WriteString(L"x"));
}

// Sets an environment variable for the length of a scope and then restores what was there. A
// variable that was not set is removed again and not left empty, since the two can mean different
// things to the code that reads it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid after the variable changes.
    if (const char* old = std::getenv(name)) previous_ = old, had_ = true;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (had_) {
      ::setenv(name_, previous_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* name_;
  std::string previous_;
  bool had_ = false;
};

// Asking for the location also creates the folder, so the caller can open the log at once. The
// folder checks must therefore come after the call.
TEST(ChangeLogLocationTest, FollowsTheStateFolderAndCreatesIt) {
  test::TempDir dir;
  const std::string base = NativeFromText(dir.Path());
  {
    ScopedVariable state("XDG_STATE_HOME", base + "/state");
    EXPECT_EQ(ChangeLogLocation(), dir.Join(L"state/quillmark/quillmark.log"));
    EXPECT_EQ(QueryPathKind(dir.Join(L"state/quillmark")), PathKind::Folder);
  }
  {
    // A relative XDG_STATE_HOME is ignored, and the default below HOME is used. Not even the
    // "home" folder exists at this point, so the whole chain of folders has to be created.
    ScopedVariable state("XDG_STATE_HOME", "relative/state");
    ScopedVariable home("HOME", base + "/home");
    EXPECT_EQ(ChangeLogLocation(), dir.Join(L"home/.local/state/quillmark/quillmark.log"));
    EXPECT_EQ(QueryPathKind(dir.Join(L"home/.local/state/quillmark")), PathKind::Folder);
  }
}

// The bias is what is added to local time during daylight saving to get back to standard time, so
// a clock put forward by an hour gives -60 and one put forward by half an hour gives -30. Zones
// without daylight saving give 0.
TEST(PosixTimeTest, DaylightBiasComesFromTheZoneRules) {
  struct Case {
    const char* zone;
    std::int32_t bias;
  };
  const Case cases[] = {
      {"UTC", 0},
      {"Asia/Tokyo", 0},
      {"Europe/Berlin", -60},
      {"America/New_York", -60},
      {"Australia/Sydney", -60},  // daylight saving in January
      {"Europe/Dublin", -60},     // tzdata: winter is the negative "daylight" time
      {"Australia/Lord_Howe", -30},
      {"EST5EDT", -60},
      {"JST-9", 0},
  };
  for (const Case& c : cases) {
    QM_PIN_TIME_ZONE(c.zone);
    EXPECT_EQ(DaylightBiasMinutes(), c.bias) << c.zone;
  }
}

TEST(PosixTimeTest, OffsetInForceNowIsTheLocalOffsetOfNow) {
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Australia/Sydney"}) {
    QM_PIN_TIME_ZONE(zone);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ASSERT_NE(::localtime_r(&now, &local), nullptr);
    FileTicks ticks = 0;
    // This tick count is 100,000,000 seconds after 1601, a date in 1604. The offset must still be
    // the present one, so the date of the ticks plays no part.
    ASSERT_TRUE(UtcTicksToLocalTicks(1'000'000'000'000'000, ticks));
    // The difference is made signed before the division, so a zone behind UTC gives a negative
    // offset. One hour ahead is 36,000,000,000 ticks, which gives 3600 seconds.
    EXPECT_EQ(static_cast<std::int64_t>(ticks - 1'000'000'000'000'000) / 10'000'000,
              local.tm_gmtoff)
        << zone;
  }
}

// mktime's -1 is also the instant one second before 1970; it is not taken
// for a failure.
TEST(PosixTimeTest, MakeLocalTimeTellsMinusOneFromFailure) {
  QM_PIN_TIME_ZONE("UTC");
  CalendarFields fields;
  fields.year = 1969;
  fields.month = 12;
  fields.day = 31;
  fields.hour = 23;
  fields.minute = 59;
  fields.second = 59;
  // Starting at 0 shows that the -1 below was really written by the call.
  std::int64_t seconds = 0;
  ASSERT_TRUE(MakeLocalTime(fields, seconds));
  EXPECT_EQ(seconds, -1);
}

TEST(PosixFilesTest, BinaryFileNamesTheCause) {
  test::TempDir dir;
  test::WriteBytes(dir.Join(L"file"), "x");
  struct Case {
    std::wstring path;
    FileFailure cause;
  };
  // The last path goes through a regular file as if it were a folder. That is reported as a bad
  // path, apart from a name that is merely missing.
  const Case cases[] = {
      {dir.Join(L"missing"), FileFailure::NotFound},
      {dir.Path(), FileFailure::AccessDenied},
      {dir.Join(L"file/inner"), FileFailure::BadPath},
  };
  for (const Case& c : cases) {
    CheckedFile file;
    try {
      file.Open(c.path);
      ADD_FAILURE() << "opened " << test::FsPath(c.path);
    } catch (const FileError& error) {
      EXPECT_EQ(error.Cause(), c.cause) << test::FsPath(c.path);
    }
  }
}

}  // namespace
}  // namespace qm::platform
