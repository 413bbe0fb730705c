// The container reader of WebP files.
#pragma once

#include "photodates/date_place.h"

namespace qm::photo {

// Walks the chunks of the RIFF form and yields the "EXIF" chunk as a Tiff
// block (after a leading "Exif\0\0" when there is one) and the "XMP " chunk
// as an Xmp block. Refuses a file that is not RIFF....WEBP ("no WebP
// header"); a chunk reaching beyond the form or the file ends the walk.
ContainerScan ScanWebpFile(RandomReader& reader);

}  // namespace qm::photo
