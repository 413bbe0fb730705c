/*
 * Keeps one position, shared by reads, writes and seeks, that never passes the end of the bytes.
 */
#include "jpeg/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace qm {

int MemoryByteStream::GetByte() {
  if (position_ >= bytes_.size()) return -1;
  return bytes_[position_++];
}

std::size_t MemoryByteStream::Read(void* buffer, std::size_t count) {
  const std::size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
  const std::size_t n = std::min(count, available);
  if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

bool MemoryByteStream::SeekFromCurrent(std::int64_t offset) {
  const auto size = static_cast<std::int64_t>(bytes_.size());
  const auto position = static_cast<std::int64_t>(position_);
  // Comparing with the room on each side avoids overflow in the sum: at position 4 of 10, offsets
  // -4 to 6 pass.
  if (offset < -position || offset > size - position) return false;
  position_ = static_cast<std::size_t>(position + offset);
  return true;
}

std::size_t MemoryByteStream::Write(const void* buffer, std::size_t count) {
  const std::size_t n = std::min(count, writeLimit_);
  writeLimit_ -= n;
  // Grows only by what overruns the end: 5 bytes written at position 8 of 10 make the size 13.
  if (bytes_.size() - position_ < n) bytes_.resize(position_ + n);
  if (n > 0) std::memcpy(bytes_.data() + position_, buffer, n);
  position_ += n;
  return n;
}

}  // namespace qm
