#include "timestores/xmp_search.h"

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        fillLimit_(std::min(capacity_, kFirstFill)),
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
    while (size_ < fillLimit_) {
      const std::size_t got = read_(buffer_.get() + size_, fillLimit_ - size_);
      if (got == 0) {
        atEnd_ = true;
        break;
      }
      size_ += got;
    }
    fillLimit_ = std::min(capacity_, fillLimit_ * 2);
  }

  // Most photos hold their XMP packet near the start, so the first read is
  // small; each later one doubles, up to the capacity, for files searched to
  // the end.
  static constexpr std::size_t kFirstFill = std::size_t{64} << 10;

  const XmpReadFunction& read_;
  std::size_t capacity_;
  std::size_t fillLimit_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::int64_t start_ = 0;  // data offset of buffer_[0]
  std::size_t size_ = 0;
  bool atEnd_ = false;
};

struct BlockScan {
  std::size_t matched = 0;           // pattern bytes matched when the block ended
  std::optional<std::size_t> found;  // the index of the byte after a usable match
};

// A full match starts at an 'x' two bytes before a 'p'. The first such
// position in [from, limit), or limit; bytes up to limit + 1 are read.
std::size_t FindCandidate(const std::uint8_t* block, std::size_t from, std::size_t limit) {
  std::size_t k = from;
#if defined(__SSE2__)
  const __m128i x = _mm_set1_epi8(kPattern[0]);
  const __m128i p = _mm_set1_epi8(kPattern[2]);
  for (; limit - k >= 16 && k < limit; k += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + k));
    const __m128i twoOn = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + k + 2));
    const int mask =
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, x), _mm_cmpeq_epi8(twoOn, p)));
    if (mask != 0) return k + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; k < limit; ++k) {
    if (block[k] == kPattern[0] && block[k + 2] == kPattern[2]) return k;
  }
  return limit;
}

// A position at or before `target` where the match count is known to be 0,
// given that it is 0 at `resume` and no candidate lies in [resume, target):
// every match begun there breaks by its third byte, so a position with no
// 'x' in the two bytes before it starts afresh.
std::size_t FindRestartPoint(const std::uint8_t* block, std::size_t resume, std::size_t target) {
  std::size_t s = target;
  while (s > resume) {
    if (s == resume + 1) return block[resume] == kPattern[0] ? resume : s;
    if (block[s - 1] != kPattern[0] && block[s - 2] != kPattern[0]) return s;
    --s;
  }
  return s;
}

// Scans one block with the match count starting at 0, byte by byte as the
// match count would run over it: the count restarts at the byte that breaks a
// match, without trying that byte again. Stretches that hold no candidate are
// skipped, and the exact count is run only from a restart point before each
// candidate and before the block's end.
BlockScan ScanBlock(const std::uint8_t* block, std::size_t size) {
  BlockScan scan;
  const std::size_t candidateLimit = size >= 2 ? size - 2 : 0;
  std::size_t resume = 0;
  for (;;) {
    // Without a candidate the exact count runs on to the block's end, where
    // the bytes matched so far decide the next block's start.
    const std::size_t candidate = FindCandidate(block, resume, candidateLimit);
    const bool toTheEnd = candidate >= candidateLimit;
    std::size_t m = 0;
    std::size_t k = FindRestartPoint(block, resume, std::max(candidate, resume));
    for (; k < size; ++k) {
      if (m == kPatternSize) {
        if (static_cast<std::int64_t>(k) >= static_cast<std::int64_t>(size) - kValueRoom) break;
        scan.found = k;
        return scan;
      }
      if (m == 0 && k > candidate && !toTheEnd) break;
      m = kPattern[m] == '?' || static_cast<std::uint8_t>(kPattern[m]) == block[k] ? m + 1 : 0;
    }
    if (k >= size || m == kPatternSize) {
      scan.matched = m;
      return scan;
    }
    resume = k;
  }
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
