/*
 * Checks TextFile on real files in temporary folders. Writing is judged by the raw bytes left on
 * disk and reading by files made from raw bytes, so a mistake shared by both directions cannot
 * hide; a round trip then joins the two. The remaining tests cover refusals: a missing file, and
 * one that another TextFile holds open.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace qm::platform {
namespace {

// ASSERT_TRUE cannot be used here: on failure it returns without a value, and this function must
// return one.
std::vector<std::wstring> ReadAllLines(const std::wstring& path) {
  TextFile file;
  EXPECT_TRUE(file.OpenForReading(path));
  std::vector<std::wstring> lines;
  std::wstring line;
  while (file.ReadString(line)) lines.push_back(line);
  return lines;
}

TEST(TextFileTest, WritesOneBytePerCharacterAsGiven) {
  test::TempDir dir;
  const std::wstring path = dir.Join(L"log.txt");
  TextFile file;
  ASSERT_TRUE(file.OpenForWriting(path));
  ASSERT_TRUE(file.WriteString(L"a\nb\r\n"));
  // Characters up to 0xFF become the byte of the same value; 0x100, 0x20AC and the null each
  // become a question mark. The null is appended separately because a string built from a literal
  // would end at it.
  ASSERT_TRUE(file.WriteString(std::wstring(L"\x0001\x00E9\x00FF|\x0100\x20AC|") + L'\0' + L"\n"));
  ASSERT_TRUE(file.Flush());
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(test::ReadBytes(path), std::string("a\nb\r\n\x01\xE9\xFF|??|?\n"));
}

TEST(TextFileTest, OpenForWritingEmptiesAnExistingFile) {
  test::TempDir dir;
  const std::wstring path = dir.Join(L"log.txt");
  // 26 bytes against the 3 written later, so a file that was not emptied would show a leftover
  // tail.
  test::WriteBytes(path, "old content that is longer");
  TextFile file;
  ASSERT_TRUE(file.OpenForWriting(path));
  ASSERT_TRUE(file.WriteString(L"new"));
  file.Close();
  EXPECT_EQ(test::ReadBytes(path), "new");
}

TEST(TextFileTest, ReadsLinesSplitAtLf) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::wstring> lines;
  };
  // In the mixed case the first line ends in two CRs and an LF: the LF and one CR go, the other CR
  // stays. The final c keeps its CR because no LF follows it.
  const Case cases[] = {
      {"empty file", "", {}},
      {"one line without end", "last", {L"last"}},
      {"line ends are not lines", "one\r\ntwo\n", {L"one", L"two"}},
      {"empty lines kept", "\r\n\n\r\nx", {L"", L"", L"", L"x"}},
      {"only the cr before lf is dropped", "a\rb\r\r\nc\r", {L"a\rb\r", L"c\r"}},
      {"bytes are characters", "\xE9\xFF\x01\n", {L"\x00E9\x00FF\x0001"}},
      {"long line", std::string(100000, 'x') + "\ny", {std::wstring(100000, L'x'), L"y"}},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::wstring path = dir.Join(L"log.txt");
    test::WriteBytes(path, c.bytes);
    EXPECT_EQ(ReadAllLines(path), c.lines) << c.name;
  }
}

TEST(TextFileTest, ReadsBackWhatItWrote) {
  test::TempDir dir;
  const std::wstring path = dir.Join(L"log.txt");
  {
    TextFile file;
    ASSERT_TRUE(file.OpenForWriting(path));
    // About 35 KB without a Flush, so leaving the block must write out whatever is still held, and
    // also release the file before ReadAllLines opens it.
    for (int i = 0; i < 3000; ++i) file.WriteString(L"record " + std::to_wstring(i) + L"\n");
  }  // closing flushes
  const std::vector<std::wstring> lines = ReadAllLines(path);
  ASSERT_EQ(lines.size(), 3000u);
  EXPECT_EQ(lines.front(), L"record 0");
  EXPECT_EQ(lines.back(), L"record 2999");
}

TEST(TextFileTest, CannotReadAMissingFile) {
  test::TempDir dir;
  TextFile file;
  EXPECT_FALSE(file.OpenForReading(dir.Join(L"missing")));
  EXPECT_FALSE(file.IsOpen());
}

// The change log is never shared while open: not with a second open, not
// with deletion; a refused open for writing leaves the content alone.
TEST(TextFileTest, IsNotSharedWhileOpen) {
  test::TempDir dir;
  const std::wstring path = dir.Join(L"log.txt");
  TextFile holder;
  ASSERT_TRUE(holder.OpenForWriting(path));
  ASSERT_TRUE(holder.WriteString(L"kept\n"));
  ASSERT_TRUE(holder.Flush());

  TextFile other;
  EXPECT_FALSE(other.OpenForReading(path));
  EXPECT_FALSE(other.OpenForWriting(path));
  EXPECT_FALSE(RemoveFile(path));
  EXPECT_TRUE(FileExists(path));
#ifdef _WIN32
  // Here the open file shuts out the plain read as well; on other systems that read gets through
  // and sees the flushed line.
  EXPECT_EQ(test::ReadBytes(path), "") << "read while the log is open";
#else
  EXPECT_EQ(test::ReadBytes(path), "kept\n");
#endif

  holder.Close();
  EXPECT_EQ(test::ReadBytes(path), "kept\n");
  ASSERT_TRUE(other.OpenForReading(path));
  TextFile third;
  EXPECT_FALSE(third.OpenForReading(path));
  EXPECT_FALSE(RemoveFile(path));
  other.Close();
  EXPECT_TRUE(RemoveFile(path));
  EXPECT_FALSE(FileExists(path));
}

}  // namespace
}  // namespace qm::platform
