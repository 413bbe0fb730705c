// The lines of the change log, read from the first on or from the last back,
// in time linear in the file's length and in bounded memory: a line longer
// than any record is passed over, never held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qm {

namespace platform {
class TextFile;
}

// The longest line a reader holds; every record the program writes is far
// shorter (a path of 32767 UTF-16 units, each escaped, takes 200 KB).
inline constexpr std::size_t kMaxLogLineBytes = std::size_t{1} << 20;

struct LogLine {
  std::wstring text;     // each byte as the character of the same value, line end dropped
  bool ended = false;    // it ended in LF (only the last line may not)
  bool tooLong = false;  // longer than the reader's limit: `text` is empty
};

class LogLineReader {
 public:
  // Reads `length` bytes through `readAt` (offset, buffer, count: bytes read).
  using ReadAt = std::function<std::size_t(std::int64_t, char*, std::size_t)>;
  LogLineReader(std::int64_t length, ReadAt readAt, std::size_t maxLine = kMaxLogLineBytes);
  // Reads the open file as it is now.
  explicit LogLineReader(platform::TextFile& file);

  // The next line from the start; false when none is left. As ReadString
  // splits: at LF, a CR right before the LF dropped with it, a last line
  // without LF returned whole.
  bool Next(LogLine& line);
  // The line before the last one returned by Previous, starting from the
  // last line of the file; false when none is left.
  bool Previous(LogLine& line);
  // The number of lines (as many as Next returns), capped at INT_MAX.
  int CountLines();

 private:
  // The position of the first LF at or after `from` (before `to`), or `to`.
  std::int64_t FindForward(std::int64_t from, std::int64_t to);
  // The position just after the last LF before `to` (at or after `from`), or `from`.
  std::int64_t FindBackward(std::int64_t from, std::int64_t to);
  bool Load(std::int64_t pos, bool backward);
  void Fill(std::int64_t start, std::int64_t end, bool ended, LogLine& line);

  std::int64_t length_;
  ReadAt readAt_;
  std::size_t maxLine_;
  std::int64_t front_ = 0;  // where Next reads on
  std::int64_t back_;       // where the line Previous returns next ends
  std::int64_t chunkStart_ = 0;
  std::string chunk_;  // bytes from chunkStart_ on, as read
};

}  // namespace qm
