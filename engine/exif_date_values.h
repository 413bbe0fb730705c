// Every EXIF date taken of a photo, one per EXIF block, so that Undo can put
// back each block's own date.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct ExifDateValues {
  bool scanned = false;            // the sections were read up to the start of scan
  std::string dateTimeOriginal;    // what ReadExifDateTaken gives (when scanned)
  std::vector<std::string> texts;  // each DateTimeOriginal value met, in file order
};

// Reads the photo as ReadExifDateTaken does, in the same single scan also
// taking the text of every DateTimeOriginal value. 0 when the file cannot be
// opened for reading and writing; 1 otherwise.
int ReadExifDateValues(const std::wstring& path, ExifDateValues& values);

// Writes texts[i] into the i-th DateTimeOriginal value, for every value that
// still begins with `currentText` (the date the run wrote) and whose text is
// 19 characters long. Nothing is written when the photo no longer has as
// many values as texts. False when the file cannot be opened or written.
bool RestoreExifDateValues(const std::wstring& path, const std::vector<std::string>& texts,
                           std::string_view currentText);

}  // namespace qm
