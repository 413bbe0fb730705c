// Any bytes as a TIFF file and as a TIFF block inside a larger file: the
// walk ends and every place lies inside the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_places_check.h"
#include "photodates/tiff_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  qm::photo::MemoryReader reader(bytes);
  qm::fuzz::CheckScan(bytes, qm::photo::ScanTiffFile(reader));
  // The same bytes as an EXIF block at offset 3 of a file, with a seal.
  std::vector<std::uint8_t> file(3, 0xAA);
  file.insert(file.end(), data, data + size);
  qm::photo::ContainerScan scan;
  scan.blocks.push_back(
      {qm::photo::EmbeddedBlock::Kind::Tiff, 3, size, qm::photo::Seal{0, 3 + size, 0}});
  qm::fuzz::CheckScan(file, scan);
  return 0;
}
