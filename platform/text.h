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
std::wstring TextFromNative(std::string_view bytes);

// The thread's ANSI code page conversions, used only on ASCII date texts
// (MultiByteToWideChar / WideCharToMultiByte with CP_THREAD_ACP on Windows,
// one byte per character on POSIX).
std::wstring TextFromAnsi(std::string_view bytes);
std::string AnsiFromText(std::wstring_view text);

// The operating system's description of an HRESULT-style error code
// (FormatMessageW on Windows; the same texts from a table on POSIX).
std::wstring DescribeErrorCode(std::uint32_t code);

}  // namespace qm::platform
