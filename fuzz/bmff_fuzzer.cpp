// The ISO base media readers (HEIF, CR3, QuickTime/MP4) on any bytes: each
// ends cleanly, finds nothing when it refuses, and every place and block it
// yields lies inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "photodates/cr3_file.h"
#include "photodates/heif_file.h"
#include "photodates/quicktime_file.h"

namespace {

bool Inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && size - offset >= length;
}

void Check(const qm::photo::ContainerScan& scan, std::uint64_t size) {
  if (!scan.refusal.empty() && (!scan.places.empty() || !scan.blocks.empty())) std::abort();
  for (const qm::photo::DatePlace& place : scan.places) {
    if (place.length == 0 || !Inside(place.offset, place.length, size)) std::abort();
  }
  for (const qm::photo::EmbeddedBlock& block : scan.blocks) {
    if (block.length == 0 || !Inside(block.offset, block.length, size)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qm::photo::MemoryReader reader(std::span<const std::uint8_t>(data, size));
  Check(qm::photo::ScanQuickTimeFile(reader), size);
  Check(qm::photo::ScanHeifFile(reader), size);
  Check(qm::photo::ScanCr3File(reader), size);
  return 0;
}
