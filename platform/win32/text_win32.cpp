// Text on Windows: UTF-16 inside, UTF-8 for the console.
#include "platform/win32/support_win32.h"

#include "platform/text.h"

namespace qm::platform {

using namespace win32;

std::string NativeFromText(std::wstring_view text) {
  return CodePageFromWide(CP_UTF8, text);
}

void AppendNativeFromText(std::string& bytes, std::wstring_view text) {
  bytes += CodePageFromWide(CP_UTF8, text);
}

std::wstring TextFromNative(std::string_view bytes) {
  return WideFromCodePage(CP_UTF8, bytes);
}

// CP_THREAD_ACP follows the calling thread's locale, so the same bytes can decode differently on
// two threads.
std::wstring TextFromAnsi(std::string_view bytes) {
  return WideFromCodePage(CP_THREAD_ACP, bytes);
}

std::string AnsiFromText(std::wstring_view text) {
  return CodePageFromWide(CP_THREAD_ACP, text);
}

// Returns the system's message without its closing line break, or an empty string when the system
// has no text for the code.
std::wstring DescribeErrorCode(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  // ALLOCATE_BUFFER makes the call store a new buffer's address through the pointer argument,
  // hence the cast of &buffer, and LocalFree must release it. IGNORE_INSERTS leaves %1 unexpanded,
  // as no arguments are passed.
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD length =
      FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length > 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  return text;
}

}  // namespace qm::platform
