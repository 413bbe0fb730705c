/*
 * Splits a log into lines from either end without loading it whole. Next and Previous move two
 * independent cursors, front_ and back_, but share one cached chunk that Load replaces when a
 * wanted byte lies outside it. The Find methods locate a line's ends through that chunk, and Fill
 * then builds the text.
 */
#include "engine/log_lines.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/platform.h"

namespace qm {

namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << 16;

}  // namespace

// back_ starts from length_, so the class must declare length_ before it.
LogLineReader::LogLineReader(std::int64_t length, ReadAt readAt, std::size_t maxLine)
    : length_(std::max<std::int64_t>(length, 0)),
      readAt_(std::move(readAt)),
      maxLine_(maxLine),
      back_(length_) {}

// The file is captured by reference and must outlive the reader. Its length is taken once, here;
// bytes appended later are not seen.
LogLineReader::LogLineReader(platform::TextFile& file)
    : LogLineReader(file.Length(), [&file](std::int64_t offset, char* buffer, std::size_t count) {
        return file.ReadAt(offset, buffer, count);
      }) {}

// Keeps the chunk that holds the byte at `pos` (forward) or the byte before
// it (backward), so that short lines are found in the bytes already read.
bool LogLineReader::Load(std::int64_t pos, bool backward) {
  const std::int64_t chunkEnd = chunkStart_ + static_cast<std::int64_t>(chunk_.size());
  // The two directions differ at the edges: with bytes 0 to 65535 loaded, position 65536 is a hit
  // backward, which needs byte 65535, but a miss forward.
  if (backward ? (chunkStart_ < pos && pos <= chunkEnd) : (chunkStart_ <= pos && pos < chunkEnd)) {
    return true;
  }
  const std::int64_t start = backward ? std::max<std::int64_t>(0, pos - kChunkBytes) : pos;
  const std::int64_t end = backward ? pos : std::min<std::int64_t>(length_, pos + kChunkBytes);
  chunk_.resize(static_cast<std::size_t>(end - start));
  chunk_.resize(readAt_(start, chunk_.data(), chunk_.size()));
  chunkStart_ = start;
  // After a short read the chunk may end before pos, and the byte before pos would then be
  // missing.
  if (backward) return chunkStart_ + static_cast<std::int64_t>(chunk_.size()) >= pos && pos > start;
  return !chunk_.empty();
}

std::int64_t LogLineReader::FindForward(std::int64_t from, std::int64_t to) {
  while (from < to) {
    if (!Load(from, false)) return to;  // the file shrank or cannot be read
    const std::int64_t stop = std::min(to, chunkStart_ + static_cast<std::int64_t>(chunk_.size()));
    const char* base = chunk_.data() + (from - chunkStart_);
    const void* lf = std::memchr(base, '\n', static_cast<std::size_t>(stop - from));
    if (lf != nullptr) return from + (static_cast<const char*>(lf) - base);
    from = stop;
  }
  return to;
}

// Gives the offset just after the last LF before `to`, which is where the line starts, or `from`
// when there is none.
std::int64_t LogLineReader::FindBackward(std::int64_t from, std::int64_t to) {
  while (to > from) {
    if (!Load(to, true)) return from;
    const std::int64_t stop = std::max(from, chunkStart_);
    for (std::int64_t i = to; i > stop; --i) {
      if (chunk_[static_cast<std::size_t>(i - 1 - chunkStart_)] == '\n') return i;
    }
    to = stop;
  }
  return from;
}

// The line's bytes [start, end), read once its ends are known.
void LogLineReader::Fill(std::int64_t start, std::int64_t end, bool ended, LogLine& line) {
  line.text.clear();
  line.ended = ended;
  // An overlong line is flagged without being read; the callers still move their cursor past it.
  line.tooLong = static_cast<std::uint64_t>(end - start) > maxLine_;
  if (line.tooLong) return;
  // A line inside the chunk already read is taken from it: no read per line.
  std::string bytes;
  const std::int64_t chunkEnd = chunkStart_ + static_cast<std::int64_t>(chunk_.size());
  if (chunkStart_ <= start && end <= chunkEnd) {
    bytes.assign(chunk_.data() + (start - chunkStart_), static_cast<std::size_t>(end - start));
  } else {
    bytes.assign(static_cast<std::size_t>(end - start), '\0');
    bytes.resize(readAt_(start, bytes.data(), bytes.size()));
  }
  // Only one CR is dropped, so a record ending in CR CR LF keeps a CR at the end of its text.
  if (ended && !bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  line.text.reserve(bytes.size());
  // Without the unsigned step, a byte such as 0xE9 could be sign-extended instead of becoming
  // U+00E9.
  for (const char c : bytes) line.text += static_cast<wchar_t>(static_cast<unsigned char>(c));
}

bool LogLineReader::Next(LogLine& line) {
  if (front_ >= length_) return false;
  const std::int64_t lf = FindForward(front_, length_);
  const bool ended = lf < length_;
  Fill(front_, lf, ended, line);
  front_ = ended ? lf + 1 : length_;
  return true;
}

bool LogLineReader::Previous(LogLine& line) {
  if (back_ <= 0) return false;
  std::int64_t end = back_;
  bool ended = false;
  if (Load(end, true) && chunk_[static_cast<std::size_t>(end - 1 - chunkStart_)] == '\n') {
    ended = true;
    --end;
  }
  // For "ab\ncd\n", end drops from 6 to 5 and the search gives 3: the line is "cd", and back_ = 3
  // leaves "ab" for the next call.
  const std::int64_t start = FindBackward(0, end);
  Fill(start, end, ended, line);
  back_ = start;
  return true;
}

// Uses its own position, so neither cursor moves. A last line without LF counts too: "a\nb" gives
// 2.
int LogLineReader::CountLines() {
  std::int64_t count = 0;
  std::int64_t pos = 0;
  while (pos < length_) {
    const std::int64_t lf = FindForward(pos, length_);
    ++count;
    pos = lf + 1;
  }
  return static_cast<int>(std::min<std::int64_t>(count, INT_MAX));
}

}  // namespace qm
