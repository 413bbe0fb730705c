/*
 * Picks a container reader by the first bytes, keeps the places and blocks it reports, then
 * searches each block with the TIFF or XMP reader and appends what it finds. The remaining
 * functions check places against the size of the data and cut out their text.
 */
#include "tests/support/container_places.h"

#include "photodates/png_file.h"
#include "photodates/tiff_file.h"
#include "photodates/tiff_places.h"
#include "photodates/webp_file.h"
#include "photodates/xmp_places.h"

namespace qm::test {

using photo::EmbeddedBlock;

FoundPlaces FindAllDatePlaces(std::span<const std::uint8_t> bytes) {
  photo::MemoryReader reader(bytes);
  // Files shorter than four bytes give a shorter view, which matches neither signature and so goes
  // to the TIFF reader.
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                              bytes.size() < 4 ? bytes.size() : 4);
  photo::ContainerScan scan = head == "\x89PNG" ? photo::ScanPngFile(reader)
                              : head == "RIFF"  ? photo::ScanWebpFile(reader)
                                                : photo::ScanTiffFile(reader);
  FoundPlaces found{scan.places, scan.blocks, scan.refusal};
  for (const EmbeddedBlock& block : scan.blocks) {
    const auto places = block.kind == EmbeddedBlock::Kind::Tiff
                            ? photo::FindTiffDatePlaces(reader, block)
                            : photo::FindXmpDatePlaces(reader, block);
    found.places.insert(found.places.end(), places.begin(), places.end());
  }
  return found;
}

FoundPlaces FindAllDatePlaces(std::string_view bytes) {
  return FindAllDatePlaces(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string PlaceText(std::string_view bytes, const photo::DatePlace& place) {
  // Must come before substr, which throws when the offset lies past the end.
  if (!PlaceInside(bytes.size(), place)) return {};
  return std::string(bytes.substr(static_cast<std::size_t>(place.offset), place.length));
}

bool PlaceInside(std::uint64_t size, const photo::DatePlace& place) {
  auto fits = [size](std::uint64_t offset, std::uint64_t count) {
    // Subtracting after the first test avoids a sum that could wrap: with size 100, offset 90 and
    // count 20, only 10 bytes remain, so it fails.
    return offset <= size && size - offset >= count;
  };
  if (!fits(place.offset, place.length)) return false;
  if (!place.seal) return true;
  const photo::Seal& seal = *place.seal;
  // The covered range must also enclose the place: with coverage of 30 bytes from 40, a place at
  // 60 may be 10 bytes long but not 11.
  return fits(seal.coveredOffset, seal.coveredLength) && fits(seal.crcOffset, 4) &&
         seal.coveredOffset <= place.offset &&
         place.offset - seal.coveredOffset + place.length <= seal.coveredLength;
}

}  // namespace qm::test
