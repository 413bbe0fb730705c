// Any bytes as a PNG, a WebP and an XMP packet, and behind the PNG
// signature and a WebP header so that the chunk walks are reached: every
// scan ends and every block, place and seal lies inside its input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_places_check.h"
#include "photodates/png_file.h"
#include "photodates/webp_file.h"

namespace {

void CheckAll(std::span<const std::uint8_t> bytes) {
  qm::photo::MemoryReader reader(bytes);
  qm::fuzz::CheckScan(bytes, qm::photo::ScanPngFile(reader));
  qm::fuzz::CheckScan(bytes, qm::photo::ScanWebpFile(reader));
}

std::vector<std::uint8_t> Prefixed(std::span<const std::uint8_t> head,
                                   std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> file(head.begin(), head.end());
  file.insert(file.end(), bytes.begin(), bytes.end());
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  CheckAll(bytes);
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  CheckAll(Prefixed(kPng, bytes));
  const std::uint32_t riffSize = static_cast<std::uint32_t>(size + 4);
  const std::uint8_t webp[] = {'R',
                               'I',
                               'F',
                               'F',
                               static_cast<std::uint8_t>(riffSize),
                               static_cast<std::uint8_t>(riffSize >> 8),
                               static_cast<std::uint8_t>(riffSize >> 16),
                               static_cast<std::uint8_t>(riffSize >> 24),
                               'W',
                               'E',
                               'B',
                               'P'};
  CheckAll(Prefixed(webp, bytes));
  qm::photo::ContainerScan xmp;
  xmp.blocks.push_back({qm::photo::EmbeddedBlock::Kind::Xmp, 0, size, std::nullopt});
  qm::fuzz::CheckScan(bytes, xmp);
  return 0;
}
