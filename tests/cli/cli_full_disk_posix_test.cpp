// What quillmark-cli says when the change log's disk fills up during a run:
// the cause, the log's path and the system's own text, through the real
// program on a real tree and a real, small file system.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/text.h"
#include "tests/support/test_support.h"

namespace qm::test {
namespace {

const std::string kProgram = QM_BINARY_DIR "/bin/quillmark-cli";

std::string Native(const std::wstring& text) {
  return platform::NativeFromText(text);
}

// A tmpfs of a few pages mounted for the life of the object, filled to the
// last byte so that a new file can be made but not written. Needs root.
class FullVolume {
 public:
  // `room`: the bytes left free (whole pages of tmpfs).
  explicit FullVolume(std::size_t room = 0) {
    path_ = Native(dir_.Path());
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=16k") != 0) return;
    mounted_ = true;
    std::FILE* filler = std::fopen((path_ + "/filler").c_str(), "wb");
    if (filler == nullptr) return;
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const char byte = 'x';
    std::size_t written = 0;
    while ((room == 0 || written < 16384 - room) && std::fwrite(&byte, 1, 1, filler) == 1) {
      ++written;
    }
    std::fclose(filler);
  }
  ~FullVolume() {
    if (mounted_) ::umount(path_.c_str());
  }
  FullVolume(const FullVolume&) = delete;
  FullVolume& operator=(const FullVolume&) = delete;
  bool Mounted() const { return mounted_; }
  std::string Join(const std::string& name) const { return path_ + "/" + name; }

 private:
  TempDir dir_;
  std::string path_;
  bool mounted_ = false;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CliFullDisk, TheLogWriteNamesTheLogAndTheSystemText) {
  FullVolume volume;
  if (!volume.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  TempDir tree;
  for (int i = 0; i < 200; ++i) {
    std::ofstream(Native(tree.Join(L"file" + std::to_wstring(i) + L".txt"))) << "x";
  }
  TempDir state;
  const std::string log = volume.Join("q.log");
  const std::string err = Native(state.Join(L"stderr"));
  const std::string command = "TZ=UTC HOME='" + Native(state.Path()) + "' XDG_STATE_HOME='" +
                              Native(state.Path()) + "' '" + kProgram + "' run --path '" +
                              Native(tree.Path()) + "' --shift 1 --stamps modified --log '" + log +
                              "' >/dev/null 2>'" + err + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  const std::string message = ReadAll(err);
  EXPECT_NE(message.find(log), std::string::npos) << message;
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  EXPECT_NE(message.find("Writing the change log"), std::string::npos) << message;
}

// The records go to the log in batches; when the disk takes only part of a
// batch, exactly the entries whose records it took are changed and shown,
// as when each record was written alone, so Undo finds every change.
TEST(CliFullDisk, ABatchTakenInPartChangesOnlyTheEntriesItHolds) {
  FullVolume volume(4096);
  if (!volume.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  TempDir tree;
  for (int i = 0; i < 200; ++i) {
    const std::string file = Native(tree.Join(L"file" + std::to_wstring(i) + L".txt"));
    std::ofstream(file) << "x";
    ASSERT_EQ(std::system(("touch -d '2013-10-05 10:59:04Z' '" + file + "'").c_str()), 0);
  }
  TempDir state;
  const std::string log = volume.Join("q.log");
  const std::string rows = Native(state.Join(L"rows"));
  const std::string command = "TZ=UTC HOME='" + Native(state.Path()) + "' XDG_STATE_HOME='" +
                              Native(state.Path()) + "' '" + kProgram + "' run --path '" +
                              Native(tree.Path()) + "' --shift 1 --stamps modified --log '" + log +
                              "' >'" + rows + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);

  // The records the log holds whole, by path.
  const std::string logged = ReadAll(log);
  std::size_t records = 0;
  for (std::size_t at = 0; (at = logged.find("\r\r\n", at)) != std::string::npos; at += 3) {
    ++records;
  }
  ASSERT_GT(records, 10u);
  ASSERT_LT(records, 200u);
  std::size_t changed = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "file" + std::to_string(i) + ".txt";
    const std::string file = Native(tree.Join(L"file" + std::to_wstring(i) + L".txt"));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    const bool isChanged = info.st_mtime == 1380970744 + 3600;
    const std::size_t found = logged.find("/" + name + ",");
    const bool whole =
        found != std::string::npos && logged.find("\r\r\n", found) != std::string::npos;
    EXPECT_EQ(isChanged, whole) << name;
    changed += isChanged ? 1 : 0;
  }
  // Every changed entry has its OK row; the one whose record failed shows
  // unfinished.
  const std::string shown = ReadAll(rows);
  std::size_t ok = 0;
  for (std::size_t at = 0; (at = shown.find("\tOK\n", at)) != std::string::npos; ++at) ++ok;
  EXPECT_EQ(ok, records);
  EXPECT_EQ(changed + 1, records);  // the folder's own record too
}

}  // namespace
}  // namespace qm::test
