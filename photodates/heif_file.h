// The embedded blocks of a HEIF image (HEIC, AVIF, ...): the TIFF block of
// each 'Exif' item and the packet of each XMP item ('mime' items typed
// application/rdf+xml), found through the top-level meta box: item
// information (iinf) names the items, item locations (iloc) place them.
#pragma once

#include "photodates/date_place.h"

namespace qm::photo {

// The Exif and XMP blocks of the image. Refuses a file without a HEIF brand,
// boxes that do not nest, an unreadable item table (item information of a
// version past 3, item locations of a version past 2 or with field sizes
// other than 0, 4 and 8), and an Exif or XMP item that is protected,
// compressed, stored in the meta box (idat) or another item, in another file,
// or in more than one extent, that lies past the file's end, or (Exif) whose
// TIFF header offset does not lead to "II*\0"/"MM\0*".
ContainerScan ScanHeifFile(RandomReader& reader);

}  // namespace qm::photo
