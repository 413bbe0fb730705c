#include "photodates/tiff_file.h"

#include "photodates/tiff_directory.h"

namespace qm::photo {
namespace {

constexpr std::uint16_t kTagXmp = 0x02BC;

constexpr std::string_view kExtensions[] = {".tif", ".tiff", ".nef", ".nrw", ".cr2", ".dng",
                                            ".arw", ".sr2",  ".orf", ".rw2", ".pef"};

// The XMP packet: entry 0x02BC of IFD0, BYTE or UNDEFINED (some writers
// use ASCII), count = the packet's length in bytes.
void AddXmpBlock(TiffBlock& tiff, ContainerScan& scan) {
  TiffDirectory ifd0;
  if (!tiff.ReadDirectory(tiff.FirstDirectory(), ifd0)) return;
  for (const TiffEntry& entry : ifd0.entries) {
    if (entry.tag != kTagXmp || !entry.valueInBlock) continue;
    if (entry.type != 1 && entry.type != 2 && entry.type != 7) continue;
    EmbeddedBlock block;
    block.kind = EmbeddedBlock::Kind::Xmp;
    block.offset = tiff.Absolute(entry.valueOffset);
    block.length = entry.byteCount;
    scan.blocks.push_back(block);
    return;
  }
}

}  // namespace

std::span<const std::string_view> TiffFileExtensions() {
  return kExtensions;
}

// The file: a TIFF header at offset 0 (see TiffBlock::ReadHeader), then
// directories and values anywhere in the file, at offsets from its start.
ContainerScan ScanTiffFile(RandomReader& reader) {
  ContainerScan scan;
  TiffBlock tiff(reader, 0, reader.Size());
  scan.refusal = tiff.ReadHeader();
  if (!scan.refusal.empty()) return scan;
  scan.blocks.push_back({EmbeddedBlock::Kind::Tiff, 0, reader.Size(), std::nullopt});
  AddXmpBlock(tiff, scan);
  return scan;
}

}  // namespace qm::photo
