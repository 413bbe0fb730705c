// The embedded blocks of a Canon CR3 raw file: the TIFF blocks CMT1 (IFD0)
// and CMT2 (the Exif directory) in Canon's uuid box inside moov, and the XMP
// packet of the XMP uuid box.
#pragma once

#include "photodates/date_place.h"

namespace qm::photo {

// The TIFF blocks CMT1 and CMT2 and the XMP packet. CMT3 (Canon's maker
// notes) and CMT4 (GPS) hold no date a TIFF block reader takes, so they are
// left out. Refuses a file without the 'crx ' brand, boxes that do not nest,
// a file without Canon's metadata box, and a CMT1/CMT2 box that does not
// start with a TIFF header.
ContainerScan ScanCr3File(RandomReader& reader);

}  // namespace qm::photo
