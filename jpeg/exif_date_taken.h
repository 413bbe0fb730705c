// The EXIF date taken (DateTimeOriginal) of JPEG files.
#pragma once

#include <string>

namespace qm {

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
