// Every date place of a photo's bytes, found as the engine finds them: the
// container reader that the file's first bytes call for (PNG, WebP, else
// TIFF), then the TIFF and XMP readers over each block it yields.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "photodates/date_place.h"

namespace qm::test {

struct FoundPlaces {
  std::vector<photo::DatePlace> places;
  std::vector<photo::EmbeddedBlock> blocks;
  std::string refusal;  // the container reader's
};

FoundPlaces FindAllDatePlaces(std::span<const std::uint8_t> bytes);
FoundPlaces FindAllDatePlaces(std::string_view bytes);

// The bytes a place covers; empty when it does not lie in `bytes`.
std::string PlaceText(std::string_view bytes, const photo::DatePlace& place);

// True when the place and its seal lie inside `size` bytes.
bool PlaceInside(std::uint64_t size, const photo::DatePlace& place);

}  // namespace qm::test
