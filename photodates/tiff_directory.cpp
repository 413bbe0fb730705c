#include "photodates/tiff_directory.h"

#include "photodates/byte_view.h"

namespace qm::photo {
namespace {

constexpr std::uint16_t kTiffMagic = 42;
constexpr std::uint16_t kBigTiffMagic = 43;
constexpr std::uint16_t kOrfMagic = 0x4F52;   // "IIRO", "MMOR"
constexpr std::uint16_t kOrfMagicS = 0x5352;  // "IIRS"
constexpr std::uint16_t kRw2Magic = 0x0055;   // "IIU\0"
constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint16_t kTypeIfd = 13;
constexpr std::uint64_t kEntrySize = 12;

}  // namespace

unsigned TiffTypeSize(std::uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;  // BYTE ASCII SBYTE UNDEFINED
    case 3:
    case 8:
      return 2;  // SHORT SSHORT
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;  // LONG SLONG FLOAT IFD
    case 5:
    case 10:
    case 12:
      return 8;  // RATIONAL SRATIONAL DOUBLE
    default:
      return 0;
  }
}

TiffBlock::TiffBlock(RandomReader& reader, std::uint64_t offset, std::uint64_t length)
    : reader_(reader), offset_(offset) {
  // A block reaching beyond the file is cut at the file's end.
  const std::uint64_t size = reader.Size();
  if (offset > size) {
    offset_ = size;
    length_ = 0;
  } else {
    length_ = length < size - offset ? length : size - offset;
  }
}

bool TiffBlock::Read(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (!FitsIn(length_, offset, out.size())) return false;
  return reader_.ReadAt(offset_ + offset, out);
}

// The header, at the block's start:
//   0  2  byte-order mark: "II" little-endian, "MM" big-endian
//   2  2  magic: 42 for TIFF; "RO"/"RS" (0x4F52, 0x5352) in Olympus ORF,
//         0x55 in Panasonic RW2; 43 is BigTIFF, whose offsets are 64-bit
//   4  4  offset of IFD0
std::string TiffBlock::ReadHeader() {
  std::uint8_t bytes[8];
  if (!Read(0, bytes)) return "no TIFF header";
  const ByteView header(bytes, sizeof bytes);
  if (header.Matches(0, "II", 2)) {
    bigEndian_ = false;
  } else if (header.Matches(0, "MM", 2)) {
    bigEndian_ = true;
  } else {
    return "no TIFF header";
  }
  const std::uint16_t magic = header.U16(2, bigEndian_);
  if (magic == kBigTiffMagic) return "BigTIFF";
  if (magic != kTiffMagic && magic != kOrfMagic && magic != kOrfMagicS && magic != kRw2Magic) {
    return "no TIFF header";
  }
  firstDirectory_ = header.U32(4, bigEndian_);
  return {};
}

// A directory at `offset`:
//   0         2      N, the number of entries
//   2         12·N   entries: tag u16, type u16, count u32, then four bytes
//                    that hold the value when count × type size <= 4, else
//                    the value's offset
//   2 + 12·N  4      offset of the next directory, 0 for none (absent when
//                    the block ends first)
bool TiffBlock::ReadDirectory(std::uint64_t offset, TiffDirectory& out) {
  out = {};
  std::uint8_t countBytes[2];
  if (!Read(offset, countBytes)) return false;
  const std::uint32_t count = ByteView(countBytes, 2).U16(0, bigEndian_);
  if (count > kMaxEntries) return false;
  const std::uint64_t entriesOffset = offset + 2;
  const std::uint64_t entriesSize = kEntrySize * count;
  if (!FitsIn(length_, entriesOffset, entriesSize)) return false;
  const bool hasNext = FitsIn(length_, entriesOffset, entriesSize + 4);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(entriesSize + (hasNext ? 4 : 0)));
  if (!Read(entriesOffset, bytes)) return false;
  const ByteView view(bytes);
  out.entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t at = kEntrySize * i;
    TiffEntry entry;
    entry.tag = view.U16(at, bigEndian_);
    entry.type = view.U16(at + 2, bigEndian_);
    entry.count = view.U32(at + 4, bigEndian_);
    entry.field = view.U32(at + 8, bigEndian_);
    // At most 2^32 - 1 values of at most 8 bytes: no overflow in 64 bits.
    entry.byteCount = std::uint64_t{entry.count} * TiffTypeSize(entry.type);
    entry.valueOffset = entry.byteCount <= 4 ? entriesOffset + at + 8 : entry.field;
    entry.valueInBlock = entry.byteCount > 0 && FitsIn(length_, entry.valueOffset, entry.byteCount);
    out.entries.push_back(entry);
  }
  if (hasNext) {
    const std::uint32_t next = view.U32(entriesSize, bigEndian_);
    if (next != 0) out.next = next;
  }
  return true;
}

std::optional<std::uint32_t> TiffBlock::ReadU32Value(const TiffEntry& entry, std::uint32_t index) {
  if (entry.type != kTypeLong && entry.type != kTypeIfd) return std::nullopt;
  if (index >= entry.count || !entry.valueInBlock) return std::nullopt;
  if (entry.count == 1) return entry.field;
  std::uint8_t bytes[4];
  if (!Read(entry.valueOffset + std::uint64_t{4} * index, bytes)) return std::nullopt;
  return ByteView(bytes, 4).U32(0, bigEndian_);
}

}  // namespace qm::photo
