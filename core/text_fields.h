// Small text helpers shared by the date, shift, change-log and XMP parsers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Splits at every occurrence of `separator`: n occurrences give n + 1 fields,
// empty fields kept; an empty text gives one empty field.
std::vector<std::wstring> SplitFields(std::wstring_view text, wchar_t separator);

// The leading decimal integer, as wcstol in base 10: leading white space
// skipped, an optional sign, digits up to the first other character; no digit
// gives 0; out of range gives the nearest 32-bit bound.
std::int32_t LeadingInteger(std::wstring_view text);

// Lowers the letters A to Z in place; every other character stays.
void LowerAscii(std::wstring& text);

}  // namespace qm
