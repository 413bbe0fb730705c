// Tiny photos for the engine's tests, built byte by byte: a JPEG with an
// optional EXIF DateTimeOriginal and an optional XMP creation date.
#pragma once

#include <string>
#include <string_view>

namespace qm::test {

// SOI, then an APP1 EXIF block whose Exif directory holds DateTimeOriginal
// (when `exifDate` is not empty; its 19 characters and a zero), then an APP1
// XMP packet with xmp:CreateDate="`xmpDate`" (when not empty), then a small
// scan and EOI.
std::string MakeJpeg(std::string_view exifDate, std::string_view xmpDate);

}  // namespace qm::test
