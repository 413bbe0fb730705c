// The three file-system stamps of a file or a folder entry.
#pragma once

#include <string>

#include "core/time_value.h"

namespace qm {

// Reads the stamps of a file or folder entry. False (times untouched) when
// the entry cannot be opened or read. Throws DateNotRepresentable when a
// stamp's local time lies outside the accepted instants; a stamp whose local
// year is before 1900 reads as 0.
bool GetFileTimes(const std::wstring& path, FileTimes& times);

// Writes all three stamps, each first moved by minus DaylightBias minutes.
// False when the entry cannot be opened for writing or the stamps are
// refused. Throws nothing.
bool SetFileTimes(const std::wstring& path, const FileTimes& times);

}  // namespace qm
