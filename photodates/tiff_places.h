// The places of the EXIF dates in a TIFF block: a TIFF file, a raw file
// built on TIFF, or the EXIF block of a JPEG, PNG, WebP or HEIF file.
#pragma once

#include <string>
#include <vector>

#include "photodates/date_place.h"

namespace qm::photo {

// Walks IFD0 and the directories chained after it (IFD1, ...), the Exif
// directory of any of them and their SubIFDs, and yields every
// DateTimeOriginal (0x9003, Taken), DateTimeDigitized (0x9004, Digitized)
// and DateTime (0x0132, Modified) of ASCII type found there. A place covers
// the value's characters up to its first NUL; its name is exiftool's group
// and tag ("ExifIFD:DateTimeOriginal", "IFD0:ModifyDate", "SubIFD1:CreateDate").
// The block's seal is copied into every place. Maker notes are not followed.
// When the block is refused ("no TIFF header", "BigTIFF"), nothing is found
// and `refusal`, when given, gets the reason; broken directories are skipped.
std::vector<DatePlace> FindTiffDatePlaces(RandomReader& reader, const EmbeddedBlock& block,
                                          std::string* refusal = nullptr);

}  // namespace qm::photo
