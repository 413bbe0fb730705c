// The UTF-8 codec under the program's text: one sequence decoded, one code
// point encoded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm::platform::utf8 {

// A byte that is not part of valid UTF-8 becomes this code point plus the
// byte, a lone low surrogate that valid UTF-8 can never produce.
inline constexpr wchar_t kEscapeBase = 0xDC00;

// Whether the byte continues a multi-byte sequence (10xxxxxx).
bool IsContinuation(unsigned char byte);

// Length of the valid UTF-8 sequence at bytes[i], with its code point, or 0
// when the bytes there are not a valid sequence (overlong forms, surrogates
// and values beyond U+10FFFF included).
std::size_t DecodeSequence(std::string_view bytes, std::size_t i, char32_t& code);

// Appends the UTF-8 bytes of a code point.
void AppendUtf8(std::string& out, char32_t code);

}  // namespace qm::platform::utf8
