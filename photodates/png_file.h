// The container reader of PNG files.
#pragma once

#include "photodates/date_place.h"

namespace qm::photo {

// Walks the chunks up to IEND (or the file's end) and yields the eXIf chunk
// as a Tiff block and the uncompressed iTXt chunk keyed "XML:com.adobe.xmp"
// as an Xmp block (its text), each sealed by its chunk's CRC. Text chunks of
// other kinds, compressed XMP and chunks that reach beyond the file are
// passed over. Refuses a file without the PNG signature ("no PNG signature").
ContainerScan ScanPngFile(RandomReader& reader);

}  // namespace qm::photo
