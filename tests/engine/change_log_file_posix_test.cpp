// The change log's file on Linux: replaced in place under its lock, so that
// two runs never remove each other's log, and a start path whose absolute
// form cannot be worked out is refused before the log is touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/change_log.h"
#include "engine/change_log_file.h"
#include "platform/platform.h"
#include "tests/support/engine_support.h"

namespace qm::test {
namespace {

ino_t InodeOf(const std::wstring& path) {
  struct stat info;
  return ::lstat(platform::NativeFromText(path).c_str(), &info) == 0 ? info.st_ino : 0;
}

// A run empties the log it holds; it never removes the file and makes a new
// one, which a second run could do to the log the first has just made.
TEST(ChangeLogFile, ARunReplacesTheLogInPlace) {
  TempDir tree;
  WriteBytes(tree.Join(L"f"), "x");
  EngineRig rig;
  WriteBytes(rig.logPath, "old,1,2,3,\r\r\n");
  const ino_t before = InodeOf(rig.logPath);
  // Held open (unlocked) so that a removed log's number cannot be reused.
  const int reader = ::open(platform::NativeFromText(rig.logPath).c_str(), O_RDONLY | O_CLOEXEC);
  rig.SetForm(tree.Join(L"f"), L"Relative Date", L"1");
  rig.host.form.changeCreation = 0;
  rig.engine.Start(rig.host.form);
  EXPECT_TRUE(rig.host.messages.empty());
  EXPECT_EQ(InodeOf(rig.logPath), before);
  EXPECT_EQ(ReadLines(rig.logPath).size(), 1u);
  ::close(reader);
}

// Two replacers at once: whenever one holds the log, the path names the file
// it holds, so what it writes is what the path then reads.
TEST(ChangeLogFile, TwoReplacersNeverLoseTheHeldLog) {
  TempDir folder;
  const std::wstring path = folder.Join(L"run.log");
  std::atomic<int> lost{0};
  std::atomic<int> held{0};
  const auto replace = [&](char mark) {
    for (int i = 0; i < 400; ++i) {
      platform::TextFile file;
      if (!ReplaceChangeLog(file, path).empty()) continue;
      ++held;
      const std::string record = std::string(1, mark) + std::to_string(i) + ",1,2,3,";
      file.WriteString(platform::TextFromNative(record) + kRecordEnd);
      file.Flush();
      if (ReadBytes(path) != record + "\r\r\n") ++lost;
      file.Close();
    }
  };
  std::thread first(replace, 'a');
  std::thread second(replace, 'b');
  first.join();
  second.join();
  EXPECT_GT(held.load(), 0);
  EXPECT_EQ(lost.load(), 0);
}

// Goes down into (and back out of) a folder deeper than PATH_MAX, one level
// at a time, as no single path can name it.
class DeepWorkingFolder {
 public:
  explicit DeepWorkingFolder(const std::wstring& base) : before_(std::filesystem::current_path()) {
    EXPECT_EQ(::chdir(platform::NativeFromText(base).c_str()), 0);
    for (int i = 0; i < kLevels; ++i) {
      ::mkdir(kName.c_str(), 0700);
      EXPECT_EQ(::chdir(kName.c_str()), 0);
    }
  }
  ~DeepWorkingFolder() {
    for (int i = 0; i < kLevels; ++i) {
      std::filesystem::remove_all("x");
      (void)::chdir("..");
      ::rmdir(kName.c_str());
    }
    std::filesystem::current_path(before_);
  }

 private:
  static constexpr int kLevels = 24;
  inline static const std::string kName = std::string(200, 'd');
  std::filesystem::path before_;
};

// Never a relative record: a start path whose absolute form is longer than
// PATH_MAX is walked all the same, and its records name it in full; one
// whose absolute form cannot be worked out is refused, and the last log
// stays.
TEST(ChangeLogFile, AStartPathWithoutAUsableAbsoluteFormIsRefused) {
  TempDir tree;
  EngineRig rig;
  WriteBytes(rig.logPath, "old,1,2,3,\r\r\n");
  {
    DeepWorkingFolder deep(tree.Path());
    ::mkdir("x", 0700);
    WriteBytes(L"x/f", "x");
    rig.SetForm(L"x", L"Relative Date", L"1");
    rig.engine.Start(rig.host.form);
  }
  EXPECT_TRUE(rig.host.messages.empty());
  const std::string deepLog = ReadBytes(rig.logPath);
  EXPECT_EQ(deepLog.find("old,"), std::string::npos);
  EXPECT_EQ(deepLog.front(), '/');
  EXPECT_GT(deepLog.find("/x/f,"), std::size_t{24 * 200});
  ASSERT_EQ(rig.host.rows.size(), 2u);  // the folder and its file
  WriteBytes(rig.logPath, "old,1,2,3,\r\r\n");

  // A working folder that was removed has no absolute form at all.
  const std::filesystem::path before = std::filesystem::current_path();
  const std::wstring gone = tree.Join(L"gone");
  MakeFolder(gone);
  ASSERT_EQ(::chdir(platform::NativeFromText(gone).c_str()), 0);
  ASSERT_EQ(::rmdir(platform::NativeFromText(gone).c_str()), 0);
  rig.host.messages.clear();
  rig.engine.Start(rig.host.form);
  std::filesystem::current_path(before);
  EXPECT_EQ(
      rig.host.messages,
      std::vector<std::wstring>{L"Cannot work out the full path of x: No such file or directory"});
  EXPECT_EQ(ReadBytes(rig.logPath), "old,1,2,3,\r\r\n");
  EXPECT_EQ(rig.engine.LastOutcome(), RunOutcome::Refused);
}

}  // namespace
}  // namespace qm::test
