/*
 * Checks folder listing, path queries and file removal against a small real folder tree that is
 * built anew for each test. Listing takes a folder entry made by FolderEntry, not the plain path,
 * and hands each item to a visitor. The tests collect what the visitor gets and compare it with
 * the known tree or with the standard library's own listing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace qm::platform {
namespace {

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteBytes(dir_.Join(L"b.txt"), "b");
    test::WriteBytes(dir_.Join(L".hidden"), "h");
    test::WriteBytes(dir_.Join(L"a.jpg"), "a");
    test::MakeFolder(dir_.Join(L"sub"));
    test::WriteBytes(dir_.Join(L"sub") + kPathSeparator + L"inner.txt", "i");
  }

  std::vector<FoundEntry> Enumerate(const std::wstring& folder) {
    std::vector<FoundEntry> found;
    // False means the folder could not be listed, so an empty result is not mistaken for an empty
    // folder.
    EXPECT_TRUE(
        EnumerateFolder(FolderEntry(folder), [&](const FoundEntry& e) { found.push_back(e); }));
    return found;
  }

  test::TempDir dir_;
};

TEST_F(FoldersTest, ListsEveryEntryWithDotsAndHiddenOnes) {
  const std::vector<FoundEntry> found = Enumerate(dir_.Path());
  std::vector<std::wstring> names;
  for (const FoundEntry& e : found) {
    names.push_back(e.name);
    EXPECT_EQ(e.isDots, e.name == L"." || e.name == L"..");
    EXPECT_EQ(e.isDirectory, e.isDots || e.name == L"sub") << test::FsPath(e.name).string();
    if (!e.isDots) {
      EXPECT_EQ(e.fullPath, dir_.Join(e.name));
    }
  }
  // The listing order is up to the file system, so names are sorted before they are compared with
  // a fixed list.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::wstring>{L".", L"..", L".hidden", L"a.jpg", L"b.txt", L"sub"}));
}

TEST_F(FoldersTest, ListsInTheFileSystemsOrder) {
  std::vector<std::wstring> listed;
  for (const FoundEntry& e : Enumerate(dir_.Path())) {
    if (!e.isDots) listed.push_back(e.name);
  }
  std::vector<std::wstring> expected;
  // The standard iterator leaves out the dot entries, which is why they are dropped from `listed`
  // too.
  for (const auto& item : std::filesystem::directory_iterator(test::FsPath(dir_.Path()))) {
    expected.push_back(test::TextPath(item.path().filename()));
  }
  EXPECT_EQ(listed, expected);
}

TEST_F(FoldersTest, VisitorMayDescend) {
  std::vector<std::wstring> inner;
  ASSERT_TRUE(EnumerateFolder(FolderEntry(dir_.Path()), [&](const FoundEntry& e) {
    // Without the check for dots the visitor would go into the folder itself and its parent. The
    // inner listing runs while the outer one is still open, so neither may disturb the other.
    if (!e.isDirectory || e.isDots) return;
    EXPECT_TRUE(EnumerateFolder(FolderEntry(e.fullPath), [&](const FoundEntry& f) {
      if (!f.isDots) inner.push_back(f.fullPath);
    }));
  }));
  EXPECT_EQ(inner, (std::vector<std::wstring>{dir_.Join(L"sub") + kPathSeparator + L"inner.txt"}));
}

TEST_F(FoldersTest, CannotEnumerateWhatIsNoFolder) {
  const auto ignore = [](const FoundEntry&) {};
  EXPECT_FALSE(EnumerateFolder(FolderEntry(dir_.Join(L"missing")), ignore));
  EXPECT_FALSE(EnumerateFolder(FolderEntry(dir_.Join(L"b.txt")), ignore));
}

TEST_F(FoldersTest, FolderEntryNamesTheFolder) {
  const std::wstring entry = FolderEntry(dir_.Path());
  EXPECT_TRUE(IsFolderEntry(entry));
  EXPECT_FALSE(IsFolderEntry(dir_.Path()));
  EXPECT_FALSE(IsFolderEntry(dir_.Join(L"b.txt")));
  EXPECT_EQ(QueryPathKind(OpenablePath(entry)), PathKind::Folder);
}

TEST_F(FoldersTest, TellsFilesFoldersAndMissingPaths) {
  EXPECT_EQ(QueryPathKind(dir_.Join(L"b.txt")), PathKind::File);
  EXPECT_EQ(QueryPathKind(dir_.Join(L"sub")), PathKind::Folder);
  EXPECT_EQ(QueryPathKind(dir_.Join(L"missing")), PathKind::Missing);
  EXPECT_TRUE(FileExists(dir_.Join(L"b.txt")));
  // FileExists is true for a folder as well; QueryPathKind is the call that tells the two apart.
  EXPECT_TRUE(FileExists(dir_.Join(L"sub")));
  EXPECT_FALSE(FileExists(dir_.Join(L"missing")));
}

TEST_F(FoldersTest, RemovesFilesOnly) {
  EXPECT_FALSE(RemoveFile(dir_.Join(L"missing")));
  EXPECT_FALSE(RemoveFile(dir_.Join(L"sub")));
  EXPECT_TRUE(FileExists(dir_.Join(L"sub")));
  EXPECT_TRUE(RemoveFile(dir_.Join(L"b.txt")));
  EXPECT_FALSE(FileExists(dir_.Join(L"b.txt")));
}

TEST(ExecutablePathTest, NamesThisProgram) {
  const std::wstring path = ExecutablePath();
  // Relies on the test program's name containing `folders_test`, so renaming the build target
  // breaks it.
  EXPECT_NE(path.find(L"folders_test"), std::wstring::npos);
  EXPECT_EQ(QueryPathKind(path), PathKind::File);
}

}  // namespace
}  // namespace qm::platform
