// The section walk and the EXIF parser in read mode, on any bytes: as a
// file that begins 0xFF, and as an EXIF block handed over directly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "jpeg/jpeg_exif_reader.h"

namespace {

void ScanAsFile(const std::uint8_t* data, std::size_t size) {
  qm::MemoryByteStream stream(std::vector<std::uint8_t>(data, data + size));
  qm::PhotoInfo info;
  qm::JpegExifReader reader(info);
  if (stream.GetByte() != 0xFF) return;
  reader.ScanSections(stream, {}, false);
  if (stream.Bytes() != std::vector<std::uint8_t>(data, data + size)) std::abort();
}

void ParseAsBlock(const std::uint8_t* data, std::size_t size) {
  if (size > 65533) return;
  std::vector<std::uint8_t> block(data, data + size);
  qm::PhotoInfo info;
  qm::JpegExifReader reader(info);
  reader.ParseExifBlock(block.data(), static_cast<std::uint32_t>(size + 2), {}, false);
  if (block != std::vector<std::uint8_t>(data, data + size)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ScanAsFile(data, size);
  ParseAsBlock(data, size);
  return 0;
}
