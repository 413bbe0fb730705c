// The XMP creation date found by a byte search in photos.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/time_value.h"

namespace qm {

// Searches the file for the XMP creation date. True with the value text (up
// to 19 bytes) in `text`; false, text unchanged, when there is none. Throws
// FileError when the file cannot be opened or read.
bool ReadXmpCreateDate(const std::wstring& path, std::string& text);

// One xmp:CreateDate value: where its text lies in the file and the text.
struct XmpDateValue {
  std::int64_t offset = 0;
  std::string text;
  friend bool operator==(const XmpDateValue&, const XmpDateValue&) = default;
};

// Every xmp:CreateDate value of the file, in file order: the text between
// the quotes of the attribute form, or between the tags of the element form
// (a closing tag is no value). A value longer than 64 bytes, or not closed
// within them, is none. At most 16 values; after the first match only the
// next 64 KiB after each match are searched (one JPEG segment holds the
// whole packet), so a photo is not read to its end. Throws FileError when the file
// cannot be opened or read.
std::vector<XmpDateValue> ReadXmpCreateDateValues(const std::wstring& path);

// Reads up to `count` bytes at `offset` into `buffer`: the bytes read, fewer
// only at the end or on error.
using XmpReadAtFunction =
    std::function<std::size_t(std::int64_t offset, void* buffer, std::size_t count)>;

// The same search over a file already open.
std::vector<XmpDateValue> ReadXmpCreateDateValues(const XmpReadAtFunction& readAt);

// The local calendar time of an XMP date text. Throws when the text yields
// fewer than six fields or an impossible time; `value` is then untouched.
void ParseXmpDate(const std::string& text, TimeValue& value);

// Rewrites the first match's value in place as the local time of `value`, or
// leaves the file unchanged. Throws FileError when the file cannot be
// opened, read, positioned or written.
void WriteXmpCreateDate(const std::wstring& path, TimeValue value);

}  // namespace qm
