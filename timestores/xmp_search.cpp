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

// The first fill reads little: most photos hold their XMP packet near the
// start. Each later fill reads twice as much, up to the window's capacity.
constexpr std::size_t kFirstFill = std::size_t{16} << 10;
// Reads land on a cache-line boundary, where the kernel copies fastest.
constexpr std::size_t kReadAlignment = 64;

// The bytes of the data from `start` on that are held in memory. The bytes
// kept from one fill to the next (less than a block) lie just before the
// place where reads land.
class ReadWindow {
 public:
  ReadWindow(const XmpReadFunction& read, std::size_t capacity)
      : read_(read),
        capacity_(std::max(capacity, kBlockSize)),
        storage_(new std::uint8_t[kBlockSize + kReadAlignment + capacity_]),
        fill_(std::min(capacity_, kFirstFill)) {
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.get() + kBlockSize);
    readArea_ =
        storage_.get() + kBlockSize + (kReadAlignment - address % kReadAlignment) % kReadAlignment;
    data_ = readArea_;
  }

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
    return data_ + std::min(offset, size_);
  }

 private:
  // Drops the bytes before `offset` and reads the next fill after the rest.
  void Slide(std::size_t offset) {
    const std::size_t keep = size_ - std::min(offset, size_);
    std::uint8_t* kept = readArea_ - keep;
    if (keep > 0) std::memmove(kept, data_ + offset, keep);
    start_ += static_cast<std::int64_t>(offset);
    data_ = kept;
    std::size_t filled = 0;
    while (filled < fill_) {
      const std::size_t got = read_(readArea_ + filled, fill_ - filled);
      if (got == 0) {
        atEnd_ = true;
        break;
      }
      filled += got;
    }
    size_ = keep + filled;
    fill_ = std::min(capacity_, fill_ * 2);
  }

  const XmpReadFunction& read_;
  std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> storage_;
  std::size_t fill_;
  std::uint8_t* readArea_ = nullptr;
  std::uint8_t* data_ = nullptr;  // the window's first byte
  std::int64_t start_ = 0;        // data offset of data_[0]
  std::size_t size_ = 0;
  bool atEnd_ = false;
};

struct BlockScan {
  std::size_t matched = 0;           // pattern bytes matched when the block ended
  std::optional<std::size_t> found;  // the index of the byte after a usable match
};

// Sixteen bytes, compared at once.
typedef std::uint8_t Lane __attribute__((vector_size(16)));
typedef std::uint64_t LaneHalves __attribute__((vector_size(16)));
constexpr std::size_t kLaneSize = 16;

// The pattern written out literally at `at` ('?' taking any byte).
bool HoldsPatternAt(const std::uint8_t* at) {
  return at[0] == kPattern[0] && std::memcmp(at + 2, kPattern + 2, kPatternSize - 2) == 0;
}

Lane LoadLane(const std::uint8_t* at) {
  Lane lane;
  std::memcpy(&lane, at, kLaneSize);
  return lane;
}

// The pattern's third and fourth bytes ("p:"): a pair at a fixed place in
// every match, and rare in other data.
constexpr std::uint8_t kThird = kPattern[2];
constexpr std::uint8_t kFourth = kPattern[3];

// For each of the 16 places from `at`: whether the pattern's third and
// fourth bytes follow two places later.
Lane PatternPairsAt(const std::uint8_t* at) {
  return (LoadLane(at + 2) == kThird) & (LoadLane(at + 3) == kFourth);
}

// The places tested together: four lanes, joined before one branch.
constexpr std::size_t kGroupSize = 4 * kLaneSize;

// Whether the pattern may start at one of the 64 places from `at`. The
// bytes up to at + 66 must be there.
bool GroupMayHoldPattern(const std::uint8_t* at) {
  const Lane any = PatternPairsAt(at) | PatternPairsAt(at + kLaneSize) |
                   PatternPairsAt(at + 2 * kLaneSize) | PatternPairsAt(at + 3 * kLaneSize);
  const auto halves = reinterpret_cast<LaneHalves>(any);
  return (halves[0] | halves[1]) != 0;
}

bool HoldsPatternIn(const std::uint8_t* block, std::size_t first, std::size_t end) {
  for (std::size_t place = first; place < end; ++place) {
    if (HoldsPatternAt(block + place)) return true;
  }
  return false;
}

// The same search with 32-byte lanes, on processors that have them (the
// loop is repeated so that the test inlines into it).
#if defined(__x86_64__) && defined(__GNUC__)
#define QM_WIDE_LANES 1
typedef std::uint8_t WideLane __attribute__((vector_size(32)));
typedef std::uint64_t WideLaneQuarters __attribute__((vector_size(32)));

__attribute__((target("avx2"))) bool WideGroupMayHoldPattern(const std::uint8_t* at) {
  WideLane lanes[4];
  std::memcpy(&lanes[0], at + 2, 32);
  std::memcpy(&lanes[1], at + 3, 32);
  std::memcpy(&lanes[2], at + 34, 32);
  std::memcpy(&lanes[3], at + 35, 32);
  const WideLane any = ((lanes[0] == kThird) & (lanes[1] == kFourth)) |
                       ((lanes[2] == kThird) & (lanes[3] == kFourth));
  const auto quarters = reinterpret_cast<WideLaneQuarters>(any);
  return (quarters[0] | quarters[1] | quarters[2] | quarters[3]) != 0;
}

__attribute__((target("avx2"))) bool WideHoldsWholePattern(const std::uint8_t* block,
                                                           std::size_t places) {
  for (std::size_t next = 0;; next += kGroupSize) {
    const std::size_t first = std::min(next, places - kGroupSize);
    if (WideGroupMayHoldPattern(block + first) &&
        HoldsPatternIn(block, first, first + kGroupSize)) {
      return true;
    }
    if (first + kGroupSize == places) return false;
  }
}
#endif

// Whether the pattern lies written out whole somewhere in the block. The
// last group of places overlaps the one before it, so every group is whole.
bool HoldsWholePattern(const std::uint8_t* block, std::size_t size) {
  if (size < kPatternSize) return false;
  const std::size_t places = size - kPatternSize + 1;
  if (places < kGroupSize) return HoldsPatternIn(block, 0, places);
#ifdef QM_WIDE_LANES
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) return WideHoldsWholePattern(block, places);
#endif
  for (std::size_t next = 0;; next += kGroupSize) {
    const std::size_t first = std::min(next, places - kGroupSize);
    if (GroupMayHoldPattern(block + first) && HoldsPatternIn(block, first, first + kGroupSize)) {
      return true;
    }
    if (first + kGroupSize == places) return false;
  }
}

// Scans one block with the match count starting at 0. Every match the count
// completes is the pattern written out whole, and a count still running at
// the block's end began at an 'x' among its last 13 bytes; a block with
// neither is passed over at once. While nothing is matched only an 'x' can
// start a match, so the scan jumps to the next one.
BlockScan ScanBlock(const std::uint8_t* block, std::size_t size) {
  BlockScan scan;
  const std::size_t tail = std::min(size, kPatternSize - 1);
  if (!HoldsWholePattern(block, size) &&
      std::memchr(block + size - tail, kPattern[0], tail) == nullptr) {
    return scan;
  }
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
