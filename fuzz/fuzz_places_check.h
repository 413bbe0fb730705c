// The checks the container fuzz targets make on what a reader yields: every
// block, place and seal lies inside the input; anything else aborts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "photodates/date_place.h"
#include "photodates/tiff_places.h"
#include "photodates/xmp_places.h"

namespace qm::fuzz {

inline bool Fits(std::uint64_t size, std::uint64_t offset, std::uint64_t count) {
  return offset <= size && size - offset >= count;
}

inline void CheckPlace(std::span<const std::uint8_t> bytes, const photo::DatePlace& place) {
  if (place.length == 0 || !Fits(bytes.size(), place.offset, place.length)) std::abort();
  // An EXIF place ends before the value's NUL.
  if (place.encoding == photo::DateEncoding::ExifText &&
      std::memchr(bytes.data() + place.offset, 0, place.length)) {
    std::abort();
  }
  if (place.seal) {
    const photo::Seal& seal = *place.seal;
    if (!Fits(bytes.size(), seal.coveredOffset, seal.coveredLength) ||
        !Fits(bytes.size(), seal.crcOffset, 4) || place.offset < seal.coveredOffset ||
        place.offset - seal.coveredOffset > seal.coveredLength - place.length) {
      std::abort();
    }
  }
}

// Checks a container scan, then walks its blocks and checks their places.
inline void CheckScan(std::span<const std::uint8_t> bytes, const photo::ContainerScan& scan) {
  photo::MemoryReader reader(bytes);
  if (!scan.refusal.empty() && !scan.blocks.empty()) std::abort();
  for (const photo::DatePlace& place : scan.places) CheckPlace(bytes, place);
  for (const photo::EmbeddedBlock& block : scan.blocks) {
    if (!Fits(bytes.size(), block.offset, block.length)) std::abort();
    const auto places = block.kind == photo::EmbeddedBlock::Kind::Tiff
                            ? photo::FindTiffDatePlaces(reader, block)
                            : photo::FindXmpDatePlaces(reader, block);
    for (const photo::DatePlace& place : places) {
      if (place.seal != block.seal || place.offset < block.offset ||
          place.offset - block.offset > block.length - place.length) {
        std::abort();
      }
      CheckPlace(bytes, place);
    }
  }
}

}  // namespace qm::fuzz
