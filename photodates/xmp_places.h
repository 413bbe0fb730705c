// The places of the dates in an XMP packet.
#pragma once

#include <string>
#include <vector>

#include "photodates/date_place.h"

namespace qm::photo {

// Packets longer than this are refused ("XMP packet too large").
constexpr std::uint64_t kMaxXmpPacket = 4 * 1024 * 1024;

// Finds the values of xmp:CreateDate, exif:DateTimeOriginal and
// photoshop:DateCreated (Taken), exif:DateTimeDigitized (Digitized),
// xmp:ModifyDate and xmp:MetadataDate (Modified), in the attribute form
// (prefix:Name="value" or '...') and the element form
// (<prefix:Name>value</prefix:Name>). The prefix is the one the packet
// declares for the property's namespace URI, or the usual one when the
// packet does not declare that prefix at all. A place covers the text
// between the quotes or the tags (1 to 64 bytes; a longer or empty value,
// or an element holding more elements, is no date), in file order. Its name
// is the usual prefix and the property ("xmp:CreateDate"); the block's seal
// is copied into it. When the packet cannot be read or is too large,
// nothing is found and `refusal`, when given, says why.
std::vector<DatePlace> FindXmpDatePlaces(RandomReader& reader, const EmbeddedBlock& block,
                                         std::string* refusal = nullptr);

}  // namespace qm::photo
