// A bounded view of untrusted bytes: every read is checked against the view's
// size first, with offset arithmetic that cannot overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qm {

class ByteView {
 public:
  ByteView() = default;
  ByteView(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Size() const { return size_; }

  // True when the `count` bytes at `offset` lie inside the view.
  bool Contains(std::uint64_t offset, std::uint64_t count) const {
    return offset <= size_ && size_ - offset >= count;
  }

  // The view of the `count` bytes at `offset`; empty when they do not lie
  // inside this one.
  ByteView Sub(std::uint64_t offset, std::uint64_t count) const {
    if (!Contains(offset, count)) return {};
    return ByteView(data_ + offset, static_cast<std::size_t>(count));
  }

  // Reads give 0 for bytes outside the view; callers test Contains first
  // wherever the difference matters.
  std::uint8_t Byte(std::uint64_t offset) const { return Contains(offset, 1) ? data_[offset] : 0; }
  std::uint16_t U16(std::uint64_t offset, bool bigEndian) const {
    return static_cast<std::uint16_t>(Number(offset, 2, bigEndian));
  }
  std::uint32_t U32(std::uint64_t offset, bool bigEndian) const {
    return static_cast<std::uint32_t>(Number(offset, 4, bigEndian));
  }

  // True when the bytes at `offset` are exactly `text` (`count` bytes).
  bool Matches(std::uint64_t offset, const void* text, std::size_t count) const {
    return Contains(offset, count) && std::memcmp(data_ + offset, text, count) == 0;
  }

 private:
  std::uint64_t Number(std::uint64_t offset, unsigned width, bool bigEndian) const {
    if (!Contains(offset, width)) return 0;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
      const unsigned index = bigEndian ? i : width - 1 - i;
      value = (value << 8) | data_[offset + index];
    }
    return value;
  }

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace qm
