// The date values of a photo: read in one pass with their places and bytes,
// and rewritten at exactly those places. Also the EXIF dates of the older
// log form, one per EXIF block.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/change_log.h"
#include "photodates/date_place.h"

namespace qm {

// One date value as read: its place and its bytes then.
struct DateValue {
  photo::DatePlace place;
  std::string bytes;
};

struct PhotoDateValues {
  std::vector<DateValue> values;
  // False when the file is a JPEG whose sections could not be read up to
  // the start of scan: it may hold dates that the read cannot see.
  bool complete = true;
};

// Every date taken the photo holds, the preferred first: each XMP
// xmp:CreateDate, then each EXIF DateTimeOriginal of each EXIF block. The
// EXIF values count only when the JPEG sections were read up to the start
// of scan: a value the read cannot vouch for is never offered for writing.
// An EXIF place covers the value's first 19 bytes (fewer when it is
// shorter). Throws FileError (naming the path) when the file cannot be
// opened for reading and writing.
PhotoDateValues ReadDateValues(const std::wstring& path);

// How one place fared.
enum class PlaceOutcome { Written, Changed, Failed };

// For each change in order: writes its new bytes where the bytes at its
// offset are still its old ones (with `toOld`, the old bytes where they are
// still the new ones): Written, also when they already are what is to be
// written; bytes that are neither are left alone (Changed); Failed when
// reading or writing fails. Throws FileError (naming the path) when the file
// cannot be opened.
std::vector<PlaceOutcome> ApplyPlaceChanges(const std::wstring& path,
                                            const std::vector<PlaceChange>& changes, bool toOld);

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
