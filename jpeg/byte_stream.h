// The byte stream the JPEG section reader walks: byte read, block read,
// relative seek and block write, over a file or over bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/platform.h"

namespace qm {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // The next byte, or -1 at the end or on an error.
  virtual int GetByte() = 0;
  // Reads up to `count` bytes; the number read.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Moves the position by `offset` bytes; false when refused.
  virtual bool SeekFromCurrent(std::int64_t offset) = 0;
  // Writes at the position; the number written.
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
};

// An open platform::UpdateStream (the caller opens and closes it).
class FileByteStream : public ByteStream {
 public:
  explicit FileByteStream(platform::UpdateStream& file) : file_(file) {}
  int GetByte() override { return file_.GetByte(); }
  std::size_t Read(void* buffer, std::size_t count) override { return file_.Read(buffer, count); }
  bool SeekFromCurrent(std::int64_t offset) override { return file_.SeekFromCurrent(offset); }
  std::size_t Write(const void* buffer, std::size_t count) override {
    return file_.Write(buffer, count);
  }

 private:
  platform::UpdateStream& file_;
};

// Bytes in memory, positioned at their start. Writes overwrite and, past the
// end, extend the bytes; seeks stay within 0 to the size.
class MemoryByteStream : public ByteStream {
 public:
  explicit MemoryByteStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::size_t Position() const { return position_; }
  // Lets only `count` more bytes be written; later writes fail (for tests of
  // a refused write).
  void LimitWrites(std::size_t count) { writeLimit_ = count; }

  int GetByte() override;
  std::size_t Read(void* buffer, std::size_t count) override;
  bool SeekFromCurrent(std::int64_t offset) override;
  std::size_t Write(const void* buffer, std::size_t count) override;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
  std::size_t writeLimit_ = std::numeric_limits<std::size_t>::max();
};

}  // namespace qm
