// One TIFF block read through a RandomReader a piece at a time: its header,
// then one directory (IFD) at a time, then single values. Every offset is
// relative to the block's byte-order mark and checked against the block
// (clipped to the file) before anything is read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "photodates/date_place.h"

namespace qm::photo {

// One directory entry, with the place of its value worked out.
struct TiffEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint32_t field = 0;        // the entry's last four bytes as a number
  std::uint64_t byteCount = 0;    // count × the type's size; 0 for an unknown type
  std::uint64_t valueOffset = 0;  // in the block: the field itself when byteCount <= 4
  bool valueInBlock = false;      // the byteCount bytes at valueOffset lie in the block
};

struct TiffDirectory {
  std::vector<TiffEntry> entries;
  std::optional<std::uint64_t> next;  // the next directory's offset, when not 0
};

class TiffBlock {
 public:
  // Directories of more entries than this are refused as broken.
  static constexpr std::uint32_t kMaxEntries = 1024;

  TiffBlock(RandomReader& reader, std::uint64_t offset, std::uint64_t length);

  // Reads the header. Empty on success, else why the block is refused.
  std::string ReadHeader();
  bool BigEndian() const { return bigEndian_; }
  std::uint64_t FirstDirectory() const { return firstDirectory_; }
  std::uint64_t Length() const { return length_; }
  // The file offset of a block offset (which lies in the block).
  std::uint64_t Absolute(std::uint64_t offset) const { return offset_ + offset; }

  // Reads the directory at `offset`. False when it does not lie in the block,
  // holds more than kMaxEntries entries or cannot be read.
  bool ReadDirectory(std::uint64_t offset, TiffDirectory& out);
  // Reads bytes of the block. False when they do not all lie in it.
  bool Read(std::uint64_t offset, std::span<std::uint8_t> out);
  // The `index`th 32-bit number of an entry of type LONG or IFD; nullopt
  // when the entry is of another type, too short or unreadable.
  std::optional<std::uint32_t> ReadU32Value(const TiffEntry& entry, std::uint32_t index);

 private:
  RandomReader& reader_;
  std::uint64_t offset_ = 0;
  std::uint64_t length_ = 0;
  bool bigEndian_ = false;
  std::uint64_t firstDirectory_ = 0;
};

// The size in bytes of one value of a TIFF field type; 0 for unknown types.
unsigned TiffTypeSize(std::uint16_t type);

}  // namespace qm::photo
