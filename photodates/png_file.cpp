#include "photodates/png_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "photodates/byte_view.h"

namespace qm::photo {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";
// Chunks looked at in one file (a large image holds a few thousand IDATs),
// and the bytes of an iTXt header read to find where its text begins.
constexpr std::size_t kMaxChunks = 1 << 20;
constexpr std::uint64_t kMaxTextHeader = 1024;
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

struct Chunk {
  std::uint64_t offset = 0;  // of its length field
  std::uint32_t length = 0;  // of its data
  char type[4] = {};
  std::uint64_t DataOffset() const { return offset + 8; }
  Seal MakeSeal() const { return {offset + 4, std::uint64_t{4} + length, DataOffset() + length}; }
};

// The iTXt data:
//   keyword (1-79 bytes), NUL
//   compression flag (1 byte, 0 = uncompressed), compression method (1 byte)
//   language tag, NUL; translated keyword (UTF-8), NUL
//   the text, to the chunk's end
// Adds the text as an Xmp block when the keyword is XMP's. A compressed
// packet refuses the file: its dates cannot be rewritten in place, and a
// run must not move the other dates and leave these behind.
void AddXmpText(RandomReader& reader, const Chunk& chunk, ContainerScan& scan) {
  const std::uint64_t headerLength = std::min<std::uint64_t>(chunk.length, kMaxTextHeader);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(headerLength));
  if (!reader.ReadAt(chunk.DataOffset(), bytes)) return;
  const ByteView header(bytes);
  constexpr std::size_t keywordSize = sizeof kXmpKeyword;  // with its NUL
  if (!header.Matches(0, kXmpKeyword, keywordSize)) return;
  if (!header.Contains(keywordSize, 2)) return;
  if (header.Byte(keywordSize) != 0) {
    scan.refusal = "compressed XMP (iTXt)";
    return;
  }
  std::uint64_t at = keywordSize + 2;
  for (int field = 0; field < 2; ++field) {
    const auto* start = bytes.data() + at;
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(start, 0, bytes.size() - at));
    if (!nul) return;
    at += static_cast<std::uint64_t>(nul - start) + 1;
  }
  EmbeddedBlock block;
  block.kind = EmbeddedBlock::Kind::Xmp;
  block.offset = chunk.DataOffset() + at;
  block.length = chunk.length - at;
  block.seal = chunk.MakeSeal();
  scan.blocks.push_back(block);
}

// The eXIf data: a TIFF block from its byte-order mark (some writers put
// JPEG's "Exif\0\0" before it).
void AddExif(RandomReader& reader, const Chunk& chunk, ContainerScan& scan) {
  EmbeddedBlock block;
  block.kind = EmbeddedBlock::Kind::Tiff;
  block.offset = chunk.DataOffset();
  block.length = chunk.length;
  block.seal = chunk.MakeSeal();
  std::uint8_t prefix[6];
  if (chunk.length >= sizeof prefix && reader.ReadAt(block.offset, prefix) &&
      std::memcmp(prefix, "Exif\0\0", sizeof prefix) == 0) {
    block.offset += sizeof prefix;
    block.length -= sizeof prefix;
  }
  scan.blocks.push_back(block);
}

}  // namespace

// The file: the 8-byte signature, then chunks:
//   0       4  length L of the data, big-endian, at most 2^31 - 1
//   4       4  type (four ASCII letters)
//   8       L  data
//   8 + L   4  CRC-32 of the type and the data, big-endian
ContainerScan ScanPngFile(RandomReader& reader) {
  ContainerScan scan;
  std::uint8_t signature[8];
  if (!reader.ReadAt(0, signature) || std::memcmp(signature, kSignature, 8) != 0) {
    scan.refusal = "no PNG signature";
    return scan;
  }
  const std::uint64_t size = reader.Size();
  std::uint64_t offset = sizeof signature;
  for (std::size_t n = 0; n < kMaxChunks; ++n) {
    std::uint8_t head[8];
    if (!reader.ReadAt(offset, head)) break;
    Chunk chunk;
    chunk.offset = offset;
    chunk.length = ByteView(head, 8).U32(0, true);
    std::memcpy(chunk.type, head + 4, 4);
    if (chunk.length > kMaxChunkLength ||
        !FitsIn(size, offset + 8, std::uint64_t{chunk.length} + 4)) {
      break;
    }
    if (std::memcmp(chunk.type, "eXIf", 4) == 0) AddExif(reader, chunk, scan);
    if (std::memcmp(chunk.type, "iTXt", 4) == 0) AddXmpText(reader, chunk, scan);
    if (!scan.refusal.empty()) {
      scan.blocks.clear();
      break;
    }
    if (std::memcmp(chunk.type, "IEND", 4) == 0) break;
    offset += 12 + std::uint64_t{chunk.length};
  }
  return scan;
}

}  // namespace qm::photo
