#include "timestores/xmp_search.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace qm {

namespace {

constexpr char kPattern[] = "x?p:CreateDate";
constexpr std::size_t kPatternSize = sizeof kPattern - 1;
constexpr std::size_t kBlockSize = 4096;
constexpr std::int64_t kStepBack = 100;
// A complete match this close to a block's end may have its value cut off.
constexpr std::int64_t kValueRoom = 20;

// The bytes of the data from `start` on that are held in memory.
class ReadWindow {
 public:
  ReadWindow(const XmpReadFunction& read, std::size_t capacity)
      : read_(read),
        capacity_(std::max(capacity, kBlockSize)),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity_)) {}

  // Makes the block at `blockStart` (at or after the window's start) lie in
  // the window, or as much of it as the data holds. Gives its first byte and
  // sets `size` to its length.
  const std::uint8_t* Block(std::int64_t blockStart, std::size_t& size) {
    auto offset = static_cast<std::size_t>(blockStart - start_);
    if (!atEnd_ && size_ - std::min(offset, size_) < kBlockSize) {
      Slide(offset);
      offset = 0;
    }
    const std::size_t held = size_ - std::min(offset, size_);
    size = std::min(held, kBlockSize);
    return buffer_.get() + std::min(offset, size_);
  }

 private:
  // Drops the bytes before `offset` and fills the rest of the buffer.
  void Slide(std::size_t offset) {
    const std::size_t keep = size_ - std::min(offset, size_);
    if (keep > 0) std::memmove(buffer_.get(), buffer_.get() + offset, keep);
    start_ += static_cast<std::int64_t>(offset);
    size_ = keep;
    while (size_ < capacity_) {
      const std::size_t got = read_(buffer_.get() + size_, capacity_ - size_);
      if (got == 0) {
        atEnd_ = true;
        break;
      }
      size_ += got;
    }
  }

  const XmpReadFunction& read_;
  std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::int64_t start_ = 0;  // data offset of buffer_[0]
  std::size_t size_ = 0;
  bool atEnd_ = false;
};

struct BlockScan {
  std::size_t matched = 0;           // pattern bytes matched when the block ended
  std::optional<std::size_t> found;  // the index of the byte after a usable match
};

// Scans one block with the match count starting at 0. While nothing is
// matched only an 'x' can start a match, so the scan jumps to the next one.
BlockScan ScanBlock(const std::uint8_t* block, std::size_t size) {
  BlockScan scan;
  std::size_t& m = scan.matched;
  std::size_t k = 0;
  while (k < size) {
    if (m == 0 && block[k] != kPattern[0]) {
      const void* x = std::memchr(block + k, kPattern[0], size - k);
      if (x == nullptr) break;
      k = static_cast<std::size_t>(static_cast<const std::uint8_t*>(x) - block);
    }
    if (m == kPatternSize) {
      if (static_cast<std::int64_t>(k) >= static_cast<std::int64_t>(size) - kValueRoom) break;
      scan.found = k;
      return scan;
    }
    m = kPattern[m] == '?' || static_cast<std::uint8_t>(kPattern[m]) == block[k] ? m + 1 : 0;
    ++k;
  }
  return scan;
}

}  // namespace

std::optional<std::int64_t> FindXmpValuePosition(const XmpReadFunction& read,
                                                 std::size_t chunkSize) {
  ReadWindow window(read, chunkSize);
  std::int64_t blockStart = 0;
  for (;;) {
    std::size_t size = 0;
    const std::uint8_t* block = window.Block(blockStart, size);
    const BlockScan scan = ScanBlock(block, size);
    if (scan.found) {
      const std::size_t k = *scan.found;
      return blockStart + static_cast<std::int64_t>(k) + (block[k] == '=' ? 2 : 1);
    }
    std::int64_t next = blockStart + static_cast<std::int64_t>(size);
    if (scan.matched > 0) next -= kStepBack;
    if (size != kBlockSize) return std::nullopt;
    blockStart = next;
  }
}

std::optional<std::int64_t> FindXmpValuePosition(std::span<const std::uint8_t> bytes,
                                                 std::size_t chunkSize) {
  std::size_t position = 0;
  const XmpReadFunction read = [&](std::uint8_t* buffer, std::size_t count) {
    const std::size_t n = std::min(count, bytes.size() - position);
    if (n > 0) std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    return n;
  };
  return FindXmpValuePosition(read, chunkSize);
}

}  // namespace qm
