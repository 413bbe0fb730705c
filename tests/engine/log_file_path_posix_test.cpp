// Where the change log lives on POSIX: the user's state folder, since the
// program's own folder is usually not writable.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/batch_engine.h"
#include "platform/platform.h"
#include "tests/support/fake_host.h"
#include "tests/support/test_support.h"

namespace qm::test {
namespace {

TEST(LogFilePath, InTheStateFolder) {
  TempDir state;
  const char* previous = std::getenv("XDG_STATE_HOME");
  const std::string saved = previous ? previous : "";
  ::setenv("XDG_STATE_HOME", platform::NativeFromText(state.Path()).c_str(), 1);
  const std::wstring expected = state.Path() + L"/quillmark/quillmark.log";
  EXPECT_EQ(LogFilePath(), expected);
  FakeHost host;
  BatchEngine engine(host);
  EXPECT_EQ(engine.LogPath(), expected);
  if (previous) {
    ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_STATE_HOME");
  }
}

}  // namespace
}  // namespace qm::test
