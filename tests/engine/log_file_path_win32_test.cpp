// Where the change log lives on Windows: the executable's path with ".log"
// appended, its own extension kept.
#include <gtest/gtest.h>

#include "engine/batch_engine.h"
#include "platform/platform.h"
#include "tests/support/fake_host.h"

namespace qm::test {
namespace {

TEST(LogFilePath, BesideTheExecutable) {
  const std::wstring executable = platform::ExecutablePath();
  ASSERT_GE(executable.size(), 4u);
  EXPECT_EQ(executable.substr(executable.size() - 4), L".exe");
  EXPECT_EQ(LogFilePath(), executable + L".log");
  FakeHost host;
  BatchEngine engine(host);
  EXPECT_EQ(engine.LogPath(), executable + L".log");
}

}  // namespace
}  // namespace qm::test
