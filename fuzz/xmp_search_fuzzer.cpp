// The chunked XMP search against the plain block-by-block reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "tests/timestores/xmp_search_reference.h"
#include "timestores/xmp_search.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto expected =
      qm::test::ReferenceSearch(std::string_view(reinterpret_cast<const char*>(data), size));
  // The answer must not depend on where a chunk boundary cuts the input, so each size has to give
  // the same position, or the same absence of one, as the reference.
  for (const std::size_t chunk : {std::size_t{4096}, std::size_t{4099}, qm::kXmpSearchChunkSize}) {
    if (qm::FindXmpValuePosition(bytes, chunk) != expected) std::abort();
  }
  // A position equal to the size passes.
  if (expected && (*expected < 15 || static_cast<std::size_t>(*expected) > size)) std::abort();
  return 0;
}
