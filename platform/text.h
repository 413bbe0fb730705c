// Text as the program holds it (std::wstring) and as the system takes it.
//
// On Windows text is UTF-16, as the file system speaks it. On POSIX a name is
// a sequence of bytes: it is decoded as UTF-8, and every byte that is not part
// of valid UTF-8 is kept as the lone code point U+DC80 + byte, so that any
// name round-trips exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::platform {

// Native byte form of a text: POSIX re-encodes the decoding described above
// (exact for every name); Windows gives UTF-8 (for console output).
std::string NativeFromText(std::wstring_view text);
// The same bytes appended to `bytes`.
void AppendNativeFromText(std::string& bytes, std::wstring_view text);
std::wstring TextFromNative(std::string_view bytes);

// Conversions in the system's legacy 8-bit code page, used only on ASCII
// date texts (one byte per character on POSIX).
std::wstring TextFromAnsi(std::string_view bytes);
std::string AnsiFromText(std::wstring_view text);

// The system's sentence for a COM-style error code of the date conversions
// (on POSIX the Windows sentences for the codes the program uses, from a
// table, so that both programs report a bad date alike).
std::wstring DescribeErrorCode(std::uint32_t code);

}  // namespace qm::platform
