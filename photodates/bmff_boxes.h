// A bounded walk over the boxes of an ISO base media file (HEIF, CR3,
// QuickTime, MP4). It reads box headers only, one small read each, and the
// few payload bytes a reader asks for; every box must lie inside its parent,
// checked without overflow in 64 bits. A depth cap and a cap on the boxes
// read per file end hostile nesting and floods of tiny boxes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "photodates/date_place.h"

namespace qm::photo::bmff {

// A four-character box type as the big-endian number of its bytes.
constexpr std::uint32_t FourCC(const char (&text)[5]) {
  return (std::uint32_t{static_cast<std::uint8_t>(text[0])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(text[1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(text[2])} << 8) |
         std::uint32_t{static_cast<std::uint8_t>(text[3])};
}

// The printable form of a box type ("moov"; other bytes as '?').
std::string TypeText(std::uint32_t type);

using Uuid = std::array<std::uint8_t, 16>;

struct Box {
  std::uint32_t type = 0;
  Uuid uuid{};                   // the extended type of a 'uuid' box
  std::uint64_t offset = 0;      // of the box's size field
  std::uint64_t size = 0;        // of the whole box, header included
  std::uint32_t headerSize = 0;  // 8, 16 with a largesize, +16 for 'uuid'
  std::uint32_t depth = 0;       // 0 for the file itself, 1 for top-level boxes

  std::uint64_t PayloadOffset() const { return offset + headerSize; }
  std::uint64_t PayloadSize() const { return size - headerSize; }
  std::uint64_t End() const { return offset + size; }
};

struct BoxLimits {
  std::uint32_t maxDepth = 12;     // levels of nesting below the file
  std::uint32_t maxBoxes = 50000;  // box headers read per file
};

class BoxWalker {
 public:
  explicit BoxWalker(RandomReader& reader, BoxLimits limits = {});

  // The file as the parent of its top-level boxes.
  Box File() const;

  // The next child of `parent` at `cursor` (a payload offset of `parent`,
  // which starts at the first child and moves past each child read). Empty at
  // the parent's end or on a fault; Fault() then tells which.
  std::optional<Box> Next(const Box& parent, std::uint64_t& cursor);
  // The first child of `parent` at or after `from` with this type (and this
  // extended type for 'uuid'); empty when there is none or on a fault.
  std::optional<Box> FindChild(const Box& parent, std::uint32_t type,
                               std::optional<std::uint64_t> from = std::nullopt);
  std::optional<Box> FindUuidChild(const Box& parent, const Uuid& uuid);

  // Reads `out.size()` bytes at `offset` of `box`'s payload; false (and a
  // fault) when they do not all lie in the payload.
  bool ReadPayload(const Box& box, std::uint64_t offset, std::span<std::uint8_t> out);
  // A full box's version and flags: its first four payload bytes.
  bool ReadVersionAndFlags(const Box& box, std::uint8_t& version, std::uint32_t& flags);

  // What ended the walk ("" while nothing did): the box, its offset and why.
  const std::string& Fault() const { return fault_; }
  // Records a fault found by a reader (the first one is kept).
  void SetFault(std::string text);

 private:
  std::optional<Box> ReadHeader(const Box& parent, std::uint64_t at);

  RandomReader& reader_;
  BoxLimits limits_;
  std::uint32_t boxesRead_ = 0;
  std::string fault_;
};

// The brands of an 'ftyp' box: its major brand, then the compatible ones.
// Empty, with a fault, when the box is cut short or holds more than 256.
std::vector<std::uint32_t> ReadBrands(BoxWalker& walker, const Box& ftyp);

// Big-endian numbers from bytes known to be long enough.
std::uint16_t ReadU16(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint64_t ReadU64(std::span<const std::uint8_t> bytes, std::size_t at);

// Whether [offset, offset + length) lies in [0, size), without overflow.
constexpr bool FitsIn(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && size - offset >= length;
}

}  // namespace qm::photo::bmff
