// The dates a QuickTime or MP4 movie (.mov, .mp4, .m4v, .3gp) holds in its
// movie header: the creation and modification times of the movie header
// (mvhd), of each track header (tkhd) and of each media header (mdhd), in
// seconds since 1904-01-01 UTC, and Apple's com.apple.quicktime.creationdate
// text in the mdta metadata of moov/meta and moov/udta/meta.
#pragma once

#include "photodates/date_place.h"

namespace qm::photo {

// The date places of the movie's header boxes; a zero time is a place too.
// Refuses a file whose boxes do not nest inside each other (up to the movie
// box and within it), without a movie box or a movie header, with a
// compressed movie box (cmov), with a header version other than 0 or 1, or a
// header cut short, a keys box that is cut short or over 1 MiB, or an Apple
// creation date stored other than as UTF-8 text or over 256 bytes.
ContainerScan ScanQuickTimeFile(RandomReader& reader);

}  // namespace qm::photo
