/*
 * Turns the engine's error objects into text. Each class builds its wide Description() on demand:
 * DateError from the system's text or its code, FileError from a sentence template chosen by the
 * failure's cause. Error::what() calls that virtual function, converts the result to UTF-8 and
 * keeps it in the error object, so handlers for std::exception get the same words as the error
 * report.
 */
#include "core/errors.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

namespace {

// UTF-8 for what(), which only a C++ handler that knows nothing of the
// program's texts reads; a lone surrogate becomes U+FFFD.
std::string Utf8FromText(std::wstring_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = static_cast<std::uint32_t>(text[i]);
    if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
        text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair and steps over its low half, so the loop does not meet that half
      // again as a lone one. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(text[++i]) - 0xDC00);
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

// The pointer leads into what_, so it holds until the next what() on this object or the object's
// end. Description() and the conversion can throw while allocating; as this function is noexcept,
// that must be caught here and gives an empty text.
const char* Error::what() const noexcept {
  try {
    what_ = Utf8FromText(Description());
  } catch (...) {
    what_.clear();
  }
  return what_.c_str();
}

std::wstring DateError::Description() const {
  if (!systemText_.empty()) return systemText_;
  switch (code_) {
    case kErrorFail:
      return L"Unspecified error";
    case kErrorInvalidArgument:
      return L"The parameter is incorrect.";
  }
  return L"Error " + std::to_wstring(code_);
}

namespace {

// The sentence around the file's name; {} marks where the name goes.
std::wstring_view FailureSentence(FileFailure cause) {
  switch (cause) {
    case FileFailure::NotFound:
      return L"The file {} could not be found.";
    case FileFailure::BadPath:
      return L"The path {} is not valid.";
    case FileFailure::TooManyOpenFiles:
      return L"The file {} could not be opened because too many files are open.";
    case FileFailure::AccessDenied:
      return L"Permission to use the file {} was refused.";
    case FileFailure::SharingViolation:
      return L"The file {} is in use by another program.";
    case FileFailure::LockViolation:
      return L"A part of the file {} is locked by another program.";
    case FileFailure::DiskFull:
      return L"There is no space left on the disk for the file {}.";
    case FileFailure::EndOfFile:
      return L"The file {} ended before the expected data.";
    case FileFailure::BadSeek:
      return L"The file {} could not be positioned as requested.";
    case FileFailure::HardIo:
      return L"A device error occurred while using the file {}.";
    case FileFailure::Generic:
      break;
  }
  // Reached by Generic and by a value outside the enumerators.
  return L"An unexpected error occurred while using the file {}.";
}

}  // namespace

std::wstring FileError::Description() const {
  const std::wstring_view sentence = FailureSentence(cause_);
  // Every sentence above holds {} once, and a new one must too: with no mark, find gives npos and
  // mark + 2 wraps round to 1.
  const std::size_t mark = sentence.find(L"{}");
  std::wstring text(sentence.substr(0, mark));
  text += fileName_;
  text += sentence.substr(mark + 2);
  if (!operation_.empty()) text += L" " + operation_ + (osText_.empty() ? L"" : L":");
  if (!osText_.empty()) text += L" " + osText_;
  return text;
}

}  // namespace qm
