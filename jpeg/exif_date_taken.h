// The EXIF date taken (DateTimeOriginal) of JPEG files.
#pragma once

#include <string>
#include <string_view>

#include "jpeg/jpeg_exif_reader.h"
#include "platform/files.h"

namespace qm {

// From the file's first byte: checks that it is 0xFF and walks the sections
// (in write mode overwriting every DateTimeOriginal value with
// `newDateText`). True when the walk reached the start of scan.
bool ScanJpegFile(platform::UpdateStream& file, JpegExifReader& reader,
                  std::string_view newDateText = {}, bool writeFlag = false);

// 0 when the file cannot be opened for reading and writing (text unchanged);
// 1 otherwise. When the sections were read up to the start of scan, `dateText`
// becomes the DateTimeOriginal characters (at most 39; empty when there is
// none); otherwise it keeps what the caller put in it.
int ReadExifDateTaken(std::wstring path, std::string& dateText);

// Overwrites every DateTimeOriginal value in place with `newDateText` (only the
// value's own bytes change; the file keeps its length). 1 when the file was
// opened, is a JPEG and was read up to the start of scan; 0 otherwise, and
// then nothing is written: a date the read cannot see is never changed.
int WriteExifDateTaken(std::wstring path, std::string newDateText);

}  // namespace qm
