// Text on POSIX: names are bytes, read as UTF-8 with every stray byte kept.
#include "platform/text.h"
#include "platform/utf8.h"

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
using namespace utf8;

namespace {

// Copies the leading run of ASCII characters, which every conversion keeps
// one for one, to `out` (room for `count`); returns its length.
template <typename From, typename To>
std::size_t CopyAscii(const From* from, std::size_t count, To* out) {
  std::size_t i = 0;
  for (; count - i >= 4; i += 4) {  // four at a time while all four are ASCII
    const auto a = static_cast<std::uint32_t>(from[i]), b = static_cast<std::uint32_t>(from[i + 1]),
               c = static_cast<std::uint32_t>(from[i + 2]),
               d = static_cast<std::uint32_t>(from[i + 3]);
    if ((a | b | c | d) >= 0x80) break;
    out[i] = static_cast<To>(a), out[i + 1] = static_cast<To>(b);
    out[i + 2] = static_cast<To>(c), out[i + 3] = static_cast<To>(d);
  }
  for (; i < count; ++i) {
    const auto code = static_cast<std::uint32_t>(from[i]);  // a byte of 0x80 on is negative
    if (code >= 0x80) break;
    out[i] = static_cast<To>(code);
  }
  return i;
}

}  // namespace

std::wstring TextFromNative(std::string_view bytes) {
  std::wstring text(bytes.size(), L'\0');
  const std::size_t ascii = CopyAscii(bytes.data(), bytes.size(), text.data());
  if (ascii == bytes.size()) return text;
  text.resize(ascii);
  for (std::size_t i = ascii; i < bytes.size();) {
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

void AppendNativeFromText(std::string& bytes, std::wstring_view text) {
  const std::size_t start = bytes.size();
  bytes.resize(start + text.size());
  const std::size_t ascii = CopyAscii(text.data(), text.size(), bytes.data() + start);
  bytes.resize(start + ascii);
  for (const wchar_t c : text.substr(ascii)) {
    const auto code = static_cast<char32_t>(c);
    if (code >= kEscapeBase + 0x80 && code <= kEscapeBase + 0xFF) {
      bytes += static_cast<char>(code - kEscapeBase);
    } else if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      bytes += '?';  // no byte sequence stands for these
    } else {
      AppendUtf8(bytes, code);
    }
  }
}

std::string NativeFromText(std::wstring_view text) {
  std::string bytes;
  AppendNativeFromText(bytes, text);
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
