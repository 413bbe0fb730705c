// The XMP creation date found by a byte search in photos.
#pragma once

#include <string>

#include "core/time_value.h"

namespace qm {

// True when the path ends, ASCII letters lowered, in ".jpg", ".jpeg" or
// ".nef". A folder entry never passes.
bool IsDateTakenFile(const std::wstring& path);

// Searches the file for the XMP creation date. True with the value text (up
// to 19 bytes) in `text`; false, text unchanged, when there is none. Throws
// FileError when the file cannot be opened or read.
bool ReadXmpCreateDate(const std::wstring& path, std::string& text);

// The local calendar time of an XMP date text. Throws when the text yields
// fewer than six fields or an impossible time; `value` is then untouched.
void ParseXmpDate(const std::string& text, TimeValue& value);

// Rewrites the first match's value in place as the local time of `value`, or
// leaves the file unchanged. Throws FileError when the file cannot be
// opened, read, positioned or written.
void WriteXmpCreateDate(const std::wstring& path, TimeValue value);

}  // namespace qm
