#include "photodates/webp_file.h"

#include <cstring>

#include "photodates/byte_view.h"

namespace qm::photo {
namespace {

constexpr std::size_t kMaxChunks = 1 << 16;

void AddBlock(RandomReader& reader, EmbeddedBlock::Kind kind, std::uint64_t offset,
              std::uint32_t length, ContainerScan& scan) {
  EmbeddedBlock block{kind, offset, length, std::nullopt};
  std::uint8_t prefix[6];
  if (kind == EmbeddedBlock::Kind::Tiff && length >= sizeof prefix &&
      reader.ReadAt(offset, prefix) && std::memcmp(prefix, "Exif\0\0", sizeof prefix) == 0) {
    block.offset += sizeof prefix;
    block.length -= sizeof prefix;
  }
  scan.blocks.push_back(block);
}

}  // namespace

// The file, little-endian:
//   0   4  "RIFF"
//   4   4  S, the size of what follows (the form ends at 8 + S)
//   8   4  "WEBP"
//   12     chunks: fourcc (4), data size N (4), N bytes of data, and one pad
//          byte when N is odd
ContainerScan ScanWebpFile(RandomReader& reader) {
  ContainerScan scan;
  std::uint8_t header[12];
  if (!reader.ReadAt(0, header) || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WEBP", 4) != 0) {
    scan.refusal = "no WebP header";
    return scan;
  }
  const std::uint64_t formEnd = 8 + std::uint64_t{ByteView(header, 12).U32(4, false)};
  const std::uint64_t end = formEnd < reader.Size() ? formEnd : reader.Size();
  std::uint64_t offset = sizeof header;
  for (std::size_t n = 0; n < kMaxChunks; ++n) {
    std::uint8_t head[8];
    if (!FitsIn(end, offset, sizeof head) || !reader.ReadAt(offset, head)) break;
    const std::uint32_t length = ByteView(head, 8).U32(4, false);
    if (!FitsIn(end, offset + 8, length)) break;
    if (std::memcmp(head, "EXIF", 4) == 0) {
      AddBlock(reader, EmbeddedBlock::Kind::Tiff, offset + 8, length, scan);
    } else if (std::memcmp(head, "XMP ", 4) == 0) {
      AddBlock(reader, EmbeddedBlock::Kind::Xmp, offset + 8, length, scan);
    }
    offset += 8 + std::uint64_t{length} + (length & 1);
  }
  return scan;
}

}  // namespace qm::photo
