/*
 * Checksums bytes one at a time through a 256-entry table built at compile time.
 */
#include "photodates/crc32.h"

#include <array>

namespace qm::photo {
namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // One step per bit of n, lowest first.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
  // Undoes the earlier call's closing inversion so chaining resumes its state; 0 gives all ones.
  std::uint32_t c = previous ^ 0xFFFFFFFFu;
  for (std::uint8_t byte : bytes) c = kTable[(c ^ byte) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

}  // namespace qm::photo
