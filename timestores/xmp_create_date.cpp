#include "timestores/xmp_create_date.h"

#include <string_view>

#include "core/text_fields.h"

namespace qm {

namespace {

bool EndsWith(const std::wstring& text, std::wstring_view suffix) {
  return text.size() >= suffix.size() &&
         std::wstring_view(text).substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

bool IsDateTakenFile(const std::wstring& path) {
  std::wstring lowered = path;
  LowerAscii(lowered);
  return EndsWith(lowered, L".jpg") || EndsWith(lowered, L".jpeg") || EndsWith(lowered, L".nef");
}

bool ReadXmpCreateDate(const std::wstring& path, std::string& text) {
  (void)path;
  (void)text;
  return false;
}

void ParseXmpDate(const std::string& text, TimeValue& value) {
  (void)text;
  (void)value;
}

void WriteXmpCreateDate(const std::wstring& path, TimeValue value) {
  (void)path;
  (void)value;
}

}  // namespace qm
