#include "timestores/xmp_create_date.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/errors.h"
#include "core/text_fields.h"
#include "platform/text.h"
#include "timestores/checked_file.h"
#include "timestores/xmp_search.h"
#include "platform/local_time.h"

namespace qm {

namespace {

constexpr std::size_t kValueBufferSize = 20;
// YYYY-MM-DDTHH:MM:SS: what a rewrite may overwrite.
constexpr std::string_view kDateTimeShape = "dddd-dd-ddTdd:dd:dd";

std::optional<std::int64_t> FindValuePosition(CheckedFile& file) {
  return FindXmpValuePosition(
      [&file](std::uint8_t* buffer, std::size_t count) { return file.Read(buffer, count); });
}

// The search from `start` over at most `limit` bytes.
std::optional<std::int64_t> FindValuePositionWithin(const XmpReadAtFunction& readAt,
                                                    std::int64_t start, std::size_t limit) {
  std::int64_t position = start;
  return FindXmpValuePosition([&](std::uint8_t* buffer, std::size_t count) {
    const std::size_t got = readAt(position, buffer, std::min(count, limit));
    limit -= got;
    position += static_cast<std::int64_t>(got);
    return got;
  });
}

bool HasDateTimeShape(const std::array<char, kDateTimeShape.size()>& bytes) {
  for (std::size_t i = 0; i < kDateTimeShape.size(); ++i) {
    const char want = kDateTimeShape[i];
    const bool ok = want == 'd' ? bytes[i] >= '0' && bytes[i] <= '9' : bytes[i] == want;
    if (!ok) return false;
  }
  return true;
}

constexpr std::size_t kMaxValueLength = 64;
constexpr std::size_t kMaxValues = 16;
constexpr std::size_t kFollowWindow = 65536;
// "x?p:CreateDate" and the byte after it.
constexpr std::int64_t kPatternLength = 14;

// The value whose text starts at `position`, just after a match of the
// search: after `="` or `='` (the attribute form) or after `<x?p:CreateDate>`
// (the element form).
std::optional<XmpDateValue> ReadValueAt(const XmpReadAtFunction& readAt, std::int64_t position) {
  const std::int64_t before = kPatternLength + 3;
  if (position < before) return std::nullopt;
  std::array<char, before + kMaxValueLength + 1> bytes{};
  const std::size_t got = readAt(position - before, bytes.data(), bytes.size());
  if (got <= static_cast<std::size_t>(before)) return std::nullopt;
  const std::string_view window(bytes.data(), got);
  const std::string_view head = window.substr(0, before);
  const std::string_view rest = window.substr(before);
  std::size_t end = std::string_view::npos;
  if (head[before - 1] == '"' || head[before - 1] == '\'') {
    if (head[before - 2] != '=') return std::nullopt;
    end = rest.find(head[before - 1]);
  } else if (head[before - 1] == '>') {
    if (head[before - 1 - kPatternLength - 1] != '<') return std::nullopt;  // "</" closes
    end = rest.find('<');
  }
  if (end == std::string_view::npos || end > kMaxValueLength) return std::nullopt;
  return XmpDateValue{position, std::string(rest.substr(0, end))};
}

}  // namespace

std::vector<XmpDateValue> ReadXmpCreateDateValues(const XmpReadAtFunction& readAt) {
  std::vector<XmpDateValue> values;
  std::int64_t start = 0;
  while (values.size() < kMaxValues) {
    // After the first match only the packet around it is searched: the
    // values of a packet lie within one JPEG segment, at most 64 KiB.
    const std::size_t limit = start == 0 ? SIZE_MAX : kFollowWindow;
    const std::optional<std::int64_t> found = FindValuePositionWithin(readAt, start, limit);
    if (!found) break;
    const std::int64_t position = start + *found;
    if (auto value = ReadValueAt(readAt, position)) values.push_back(std::move(*value));
    start = position;
  }
  return values;
}

std::vector<XmpDateValue> ReadXmpCreateDateValues(const std::wstring& path) {
  CheckedFile file;
  file.Open(path);
  const std::vector<XmpDateValue> values =
      ReadXmpCreateDateValues([&file](std::int64_t offset, void* buffer, std::size_t count) {
        file.SeekTo(offset);
        return file.Read(buffer, count);
      });
  file.Close();
  return values;
}

bool ReadXmpCreateDate(const std::wstring& path, std::string& text) {
  CheckedFile file;
  file.Open(path);
  const std::optional<std::int64_t> position = FindValuePosition(file);
  if (!position) return false;
  std::array<char, kValueBufferSize> value{};
  file.SeekTo(*position);
  file.Read(value.data(), value.size());
  value.back() = 0;
  text.assign(value.data(), std::strlen(value.data()));
  return true;
}

void ParseXmpDate(const std::string& text, TimeValue& value) {
  std::wstring wide = platform::TextFromAnsi(text);
  std::replace(wide.begin(), wide.end(), L'-', L' ');
  std::replace(wide.begin(), wide.end(), L':', L' ');
  std::replace(wide.begin(), wide.end(), L'T', L' ');
  const std::vector<std::wstring> fields = SplitFields(wide, L' ');
  if (fields.size() < 6) throw InvalidArgumentError(L"Encountered an improper argument.");
  value = LocalTimeFromFields(LeadingInteger(fields[0]), LeadingInteger(fields[1]),
                              LeadingInteger(fields[2]), LeadingInteger(fields[3]),
                              LeadingInteger(fields[4]), LeadingInteger(fields[5]));
}

// Overwrites the 19 bytes at the value position, and only when they hold a
// full date and time: a shorter value (a date alone, no seconds) would be
// overrun into the markup after it. A value without a local breakdown
// (outside 1970 to 3001-01-01 07:59:59 UTC) writes nothing.
void WriteXmpCreateDate(const std::wstring& path, TimeValue value) {
  CheckedFile file;
  file.Open(path);
  const std::optional<std::int64_t> position = FindValuePosition(file);
  if (!position) return;
  const std::optional<LocalFields> fields = LocalFieldsFromTime(value);
  if (!fields) return;
  std::array<char, kDateTimeShape.size() + 1> formatted{};
  std::snprintf(formatted.data(), formatted.size(), "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d", fields->year,
                fields->month, fields->day, fields->hour, fields->minute, fields->second);

  std::array<char, kDateTimeShape.size()> stored{};
  file.SeekTo(*position);
  if (file.Read(stored.data(), stored.size()) != stored.size() || !HasDateTimeShape(stored)) {
    return;
  }
  file.SeekTo(*position);
  file.Write(formatted.data(), kDateTimeShape.size());
  file.Close();
}

}  // namespace qm
