#include "app/cli/terminal_text.h"

#include <cstdint>
#include <utility>

#include "platform/text.h"

namespace qm::cli {

namespace {

// C0, DEL and C1, and a name's raw bytes 0x80..0x9F, which POSIX keeps as
// U+DC80..U+DC9F (see platform::TextFromNative) and hands back as those
// bytes: a terminal that reads bytes, not UTF-8, takes them as C1 controls
// (0x9B is CSI).
bool IsControl(wchar_t c) {
  const auto code = static_cast<unsigned long>(c);
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0xDC80 && code <= 0xDC9F);
}

std::wstring Replaced(std::wstring text, bool keepLineBreaks) {
  for (wchar_t& c : text) {
    if (IsControl(c) && !(keepLineBreaks && c == L'\n')) c = L'?';
  }
  return text;
}

}  // namespace

std::wstring PrintableCell(std::wstring cell) {
  return Replaced(std::move(cell), false);
}

// Runs without a control character go to the conversion as they are; each
// control character becomes "?".
void AppendPrintableCell(std::string& bytes, std::wstring_view cell) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    const auto code = static_cast<std::uint32_t>(cell[i]);
    if (code - 0x20 < 0x5F || !IsControl(cell[i])) continue;  // printable ASCII first
    platform::AppendNativeFromText(bytes, cell.substr(start, i - start));
    bytes += '?';
    start = i + 1;
  }
  platform::AppendNativeFromText(bytes, cell.substr(start));
}

std::wstring PrintableMessage(std::wstring message) {
  return Replaced(std::move(message), true);
}

}  // namespace qm::cli
