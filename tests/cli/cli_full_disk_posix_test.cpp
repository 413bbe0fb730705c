// What quillmark-cli says when the change log's disk fills up during a run:
// the cause, the log's path and the system's own text, through the real
// program on a real tree and a real, small file system.
#include <gtest/gtest.h>

#include <sys/mount.h>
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
  FullVolume() {
    path_ = Native(dir_.Path());
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=16k") != 0) return;
    mounted_ = true;
    std::FILE* filler = std::fopen((path_ + "/filler").c_str(), "wb");
    if (filler == nullptr) return;
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const char byte = 'x';
    while (std::fwrite(&byte, 1, 1, filler) == 1) {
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

}  // namespace
}  // namespace qm::test
