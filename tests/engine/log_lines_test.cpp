// The log's lines read forward and backward: the same lines either way, the
// line ends as ReadString splits them, and a line longer than the limit
// passed over without being held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/log_lines.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace qm::test {
namespace {

// Runs the log line reader over bytes held in memory and over a real file, and compares what it
// yields forward, backward and by count. Each line it returns is turned into this narrow form,
// whose memberwise equality lets a whole vector be checked against a table of expected lines.
// Text, line end and over-limit mark must all agree for two lines to match.
struct Line {
  std::string text;
  bool ended;
  bool tooLong;
  friend bool operator==(const Line&, const Line&) = default;
};

// The callback keeps a reference to the bytes, so the string must outlive the returned reader; a
// temporary passed here would dangle.
LogLineReader ReaderOf(const std::string& bytes, std::size_t maxLine) {
  return LogLineReader(
      static_cast<std::int64_t>(bytes.size()),
      [&bytes](std::int64_t offset, char* buffer, std::size_t count) {
        if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size()) return std::size_t{0};
        // The last chunk is cut to what remains: with 5 bytes, a read of 4 at offset 3 gives 2.
        const std::size_t got = std::min(count, bytes.size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer, bytes.data() + offset, got);
        return got;
      },
      maxLine);
}

Line Narrow(const LogLine& line) {
  return {platform::AnsiFromText(line.text), line.ended, line.tooLong};
}

TEST(LogLineReader, ForwardAndBackwardGiveTheSameLines) {
  const std::string longRun(70000, 'x');  // across the reader's chunks
  const struct {
    const char* name;
    std::string bytes;
    // One CR directly before an LF belongs to the line end, so "a,1\r\r\n" keeps a CR. The limit
    // of 8 is inclusive: eight digits come through whole, nine give empty text marked too long.
    std::vector<Line> lines;
  } cases[] = {
      {"empty", "", {}},
      {"one LF", "\n", {{"", true, false}}},
      {"records", "a,1\r\r\nb,2\r\r\n", {{"a,1\r", true, false}, {"b,2\r", true, false}}},
      {"a last line without LF keeps its CR",
       "a\r\nb\r",
       {{"a", true, false}, {"b\r", false, false}}},
      {"LF without CR", "a\nb\n", {{"a", true, false}, {"b", true, false}}},
      {"lines over the limit",
       "123456789\n12345678\n123456789",
       {{"", true, true}, {"12345678", true, false}, {"", false, true}}},
      {"bytes above 0x7F", "\xe9\xff\n", {{"\xe9\xff", true, false}}},
      {"a long line among short ones",
       "a\n" + longRun + "\nb",
       {{"a", true, false}, {"", true, true}, {"b", false, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogLineReader forward = ReaderOf(c.bytes, 8);
    std::vector<Line> lines;
    LogLine line;
    while (forward.Next(line)) lines.push_back(Narrow(line));
    EXPECT_EQ(lines, c.lines);
    // A fresh reader asked for the previous line starts at the end of the bytes.
    LogLineReader backward = ReaderOf(c.bytes, 8);
    std::vector<Line> reversed;
    while (backward.Previous(line)) reversed.push_back(Narrow(line));
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(reversed, c.lines);
    // Lines over the limit and a last line without LF count too; empty input gives 0.
    EXPECT_EQ(ReaderOf(c.bytes, 8).CountLines(), static_cast<int>(c.lines.size()));
  }
}

// A file of many megabytes without a line end is one line over the limit,
// read through the log file itself, never held whole.
TEST(LogLineReader, AHugeLineIsPassedOver) {
  TempDir dir;
  const std::wstring path = dir.Join(L"huge.log");
  WriteBytes(path, std::string(kMaxLogLineBytes * 8, '7') + "\n/a,1,2,3,\r\r\n");
  platform::TextFile file;
  ASSERT_TRUE(file.OpenForReading(path));
  LogLineReader reader(file);
  // Counting leaves the position alone: the next call still returns the first line.
  EXPECT_EQ(reader.CountLines(), 2);
  LogLine line;
  ASSERT_TRUE(reader.Next(line));
  EXPECT_TRUE(line.tooLong);
  EXPECT_TRUE(line.text.empty());
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line.text, L"/a,1,2,3,\r");
  // The position lies between lines, so turning round returns the line just read once more.
  ASSERT_TRUE(reader.Previous(line));
  EXPECT_EQ(line.text, L"/a,1,2,3,\r");
  ASSERT_TRUE(reader.Previous(line));
  EXPECT_TRUE(line.tooLong);
  EXPECT_FALSE(reader.Previous(line));
}

}  // namespace
}  // namespace qm::test
