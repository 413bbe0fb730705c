// The CRC-32 of PNG chunks (ISO 3309 / ITU-T V.42: polynomial 0xEDB88320
// reflected, starting from and finished with all ones).
#pragma once

#include <cstdint>
#include <span>

namespace qm::photo {

// The CRC of `bytes`. To go on over more bytes, pass the result back as
// `previous`: Crc32(b, Crc32(a)) is the CRC of a followed by b.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous = 0);

}  // namespace qm::photo
