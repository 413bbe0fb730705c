// The container reader of files that are a TIFF block from their first
// byte: TIFF itself and the raw formats built on it.
#pragma once

#include <span>
#include <string_view>

#include "photodates/date_place.h"

namespace qm::photo {

// The extensions of such files, lower case with the dot: .tif .tiff .nef
// .nrw .cr2 .dng .arw .sr2 .orf .rw2 .pef.
std::span<const std::string_view> TiffFileExtensions();

// One Tiff block over the whole file, and the XMP packet of IFD0's tag
// 0x02BC (XMP) as an Xmp block when it lies in the file. Refuses a file
// whose header is not TIFF's ("no TIFF header"; the magic may be 42, or the
// "RO"/"RS" of ORF and the 0x55 of RW2) and BigTIFF ("BigTIFF").
ContainerScan ScanTiffFile(RandomReader& reader);

}  // namespace qm::photo
