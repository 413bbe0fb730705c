// The run's counts on a tree too large for a 16-bit progress range.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "engine/batch_engine.h"
#include "platform/platform.h"
#include "tests/support/engine_support.h"

namespace qm::test {
namespace {

// The totals and the steps are whole counts: past 65,536 entries (where a
// 16-bit progress range wraps) they go on counting.
TEST(RunDriver, CountsPastSixteenBits) {
  EngineRig rig;
  TempDir tree;
  const std::wstring root = tree.Join(L"many");
  MakeFolder(root);
  constexpr std::uint64_t kFiles = 65537;
  for (std::uint64_t i = 0; i < kFiles; ++i) {
    const int fd = ::open(platform::NativeFromText(Child(root, std::to_wstring(i))).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  rig.SetForm(root, L"Relative Date", L"1");
  rig.engine.SetDryRun(true);
  rig.engine.Start(rig.host.form);
  EXPECT_EQ(rig.host.totals.files, kFiles);
  EXPECT_EQ(rig.host.totals.entries, kFiles + 1);
  EXPECT_EQ(rig.host.progressPosition, kFiles + 1);
  EXPECT_EQ(rig.host.positionsSet.size(), kFiles + 1);
  EXPECT_EQ(rig.host.rows.size(), kFiles + 1);
}

}  // namespace
}  // namespace qm::test
