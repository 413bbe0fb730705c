// Text on POSIX: names are bytes, read as UTF-8 with every stray byte kept.
#include "platform/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/posix/support_posix.h"

namespace qm::platform {

using namespace posix;

namespace {

// A byte that is not part of valid UTF-8 becomes this code point plus the
// byte, a lone low surrogate that valid UTF-8 can never produce.
constexpr wchar_t kEscapeBase = 0xDC00;

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at bytes[i], with its code point, or 0
// when the bytes there are not a valid sequence (overlong forms, surrogates
// and values beyond U+10FFFF included).
std::size_t DecodeSequence(std::string_view bytes, std::size_t i, char32_t& code) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  std::size_t length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[i + k]);
    if (!IsContinuation(next)) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::wstring TextFromNative(std::string_view bytes) {
  std::wstring text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t code = 0;
    const std::size_t length = DecodeSequence(bytes, i, code);
    if (length == 0) {
      text += static_cast<wchar_t>(kEscapeBase + static_cast<unsigned char>(bytes[i]));
      ++i;
    } else {
      text += static_cast<wchar_t>(code);
      i += length;
    }
  }
  return text;
}

std::string NativeFromText(std::wstring_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const wchar_t c : text) {
    const auto code = static_cast<char32_t>(c);
    if (code >= kEscapeBase + 0x80 && code <= kEscapeBase + 0xFF) {
      bytes += static_cast<char>(code - kEscapeBase);
    } else if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      bytes += '?';  // no byte sequence stands for these
    } else {
      AppendUtf8(bytes, code);
    }
  }
  return bytes;
}

// Linux has no ANSI code page; the date texts these carry are ASCII, and one
// byte per character keeps every other byte as well.
std::wstring TextFromAnsi(std::string_view bytes) {
  std::wstring text;
  text.reserve(bytes.size());
  for (const char b : bytes) text += static_cast<wchar_t>(static_cast<unsigned char>(b));
  return text;
}

std::string AnsiFromText(std::wstring_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const wchar_t c : text) {
    bytes += (c >= 0 && c <= 0xFF) ? static_cast<char>(c) : '?';
  }
  return bytes;
}

// The texts Windows gives for the codes the program raises.
std::wstring DescribeErrorCode(std::uint32_t code) {
  switch (code) {
    case 0x80004005:
      return L"Unspecified error";
    case 0x80070057:
      return L"The parameter is incorrect.";
  }
  wchar_t text[32];
  std::swprintf(text, sizeof text / sizeof text[0], L"Error 0x%08X", static_cast<unsigned>(code));
  return text;
}

}  // namespace qm::platform
