/*
 * Writes and reads the lines of the change log, one comma-separated record per changed entry.
 * FormatChangeRecord escapes the path, writes the three stamps and, for a photo's date, adds the
 * old texts and the bytes replaced in the file; ParseChangeRecord splits the line first and
 * decodes each field afterwards. That order works because escaping keeps the separators out of the
 * encoded parts. IsChangeRecordLine is a looser test that only tells whether a line looks like a
 * record, and CountLogLines leaves the counting to LogLineReader.
 */
#include "engine/change_log.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "core/text_fields.h"
#include "engine/log_lines.h"
#include "platform/platform.h"

namespace qm {

namespace {

constexpr wchar_t kEscape = L'|';

// Besides the separators and the escape character itself, this covers NUL and whatever lies above
// 0xFF, so an escaped path holds only characters that fit in one byte.
bool NeedsEscape(wchar_t c) {
  const auto code = static_cast<std::uint32_t>(c);
  return c == L',' || c == L'\r' || c == L'\n' || c == kEscape || code == 0 || code > 0xFF;
}

// Digits come out lowest first and are appended in reverse. The do loop gives zero its one digit,
// and eight places hold any 32-bit code.
void AppendHex(std::wstring& out, std::uint32_t code) {
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  wchar_t digits[8];
  int count = 0;
  do {
    digits[count++] = kDigits[code & 0xF];
    code >>= 4;
  } while (code != 0);
  while (count > 0) out += digits[--count];
}

int HexDigitValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Reads "hex;" at `pos` (just after the escape character). On success sets
// the character and the position after ";".
bool ReadEscapedCharacter(std::wstring_view field, std::size_t pos, wchar_t& c, std::size_t& next) {
  // Six hex digits reach at most 0xFFFFFF, so code cannot overflow before it is compared with the
  // largest value a wchar_t may take here.
  constexpr std::uint32_t kMaxCode = sizeof(wchar_t) > 2 ? 0x10FFFF : 0xFFFF;
  std::uint32_t code = 0;
  std::size_t digits = 0;
  while (pos < field.size() && digits < 6) {
    const int value = HexDigitValue(field[pos]);
    if (value < 0) break;
    code = code * 16 + static_cast<std::uint32_t>(value);
    ++pos;
    ++digits;
  }
  if (digits == 0 || pos >= field.size() || field[pos] != L';' || code > kMaxCode) return false;
  c = static_cast<wchar_t>(code);
  next = pos + 1;
  return true;
}

bool IsDigits(std::wstring_view text) {
  if (text.empty()) return false;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

// The full 64-bit value of "+" [-] digits, the form of a number outside the
// signed 32-bit range.
std::optional<TimeValue> ReadWideNumber(std::wstring_view field) {
  if (field.empty() || field.front() != L'+') return std::nullopt;
  field.remove_prefix(1);
  const bool negative = !field.empty() && field.front() == L'-';
  if (negative) field.remove_prefix(1);
  if (!IsDigits(field)) return std::nullopt;
  // Accumulated as a negative number, whose range holds the minimum too.
  constexpr TimeValue kMin = std::numeric_limits<TimeValue>::min();
  TimeValue value = 0;
  for (wchar_t c : field) {
    const int digit = c - L'0';
    // Tests the next step before taking it, since signed overflow is undefined. Division rounds
    // toward zero, so at -922337203685477580 a digit 8 still passes and gives exactly the minimum,
    // while a 9 is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The minimum has no positive counterpart in 64 bits, so negating it would overflow.
  if (value == kMin) return std::nullopt;
  return -value;
}

constexpr wchar_t kPlacesMark = L'@';
constexpr wchar_t kPlaceSeparator = L';';
constexpr wchar_t kPartSeparator = L'/';
constexpr std::size_t kMaxPlaceBytes = 4096;

bool ByteNeedsEscape(std::uint8_t byte) {
  return byte < 0x20 || byte > 0x7E || byte == '|' || byte == ',' || byte == ';' || byte == '/';
}

// An escaped byte is the escape character and exactly two hex digits, with no closing semicolon as
// in a path, because the semicolon separates places here. A comma becomes |2c.
void AppendBytes(std::wstring& out, std::string_view bytes) {
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (!ByteNeedsEscape(byte)) {
      out += static_cast<wchar_t>(byte);
      continue;
    }
    out += kEscape;
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
}

std::optional<std::string> ReadBytes(std::wstring_view text) {
  std::string bytes;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const wchar_t c = text[pos];
    if (c != kEscape) {
      if (c < 0x20 || c > 0x7E) return std::nullopt;
      bytes += static_cast<char>(c);
      continue;
    }
    // An escape needs three characters, itself included; a shorter tail makes the whole text
    // unreadable.
    if (text.size() - pos < 3) return std::nullopt;
    const int high = HexDigitValue(text[pos + 1]);
    const int low = HexDigitValue(text[pos + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
    pos += 2;
  }
  if (bytes.size() > kMaxPlaceBytes) return std::nullopt;
  return bytes;
}

std::optional<PlaceChange> ParsePlaceChange(std::wstring_view text) {
  const std::vector<std::wstring> parts = SplitFields(std::wstring(text), kPartSeparator);
  // Nineteen digits stay below the unsigned 64-bit limit of about 1.8e19, so the sum below cannot
  // wrap.
  if (parts.size() != 3 || !IsDigits(parts[0]) || parts[0].size() > 19) return std::nullopt;
  PlaceChange change;
  for (wchar_t c : parts[0])
    change.offset = change.offset * 10 + static_cast<std::uint64_t>(c - L'0');
  auto oldBytes = ReadBytes(parts[1]);
  auto newBytes = ReadBytes(parts[2]);
  // Old and new bytes describe the same stretch of the file, so differing lengths mean a damaged
  // record.
  if (!oldBytes || !newBytes || oldBytes->size() != newBytes->size()) return std::nullopt;
  change.oldBytes = std::move(*oldBytes);
  change.newBytes = std::move(*newBytes);
  return change;
}

void AppendField(std::wstring& line, std::wstring_view field) {
  line += field;
  line += L',';
}

}  // namespace

namespace {

// Runs that need no escape are appended whole.
void AppendEscapedPath(std::wstring& out, std::wstring_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const wchar_t c = path[i];
    const auto code = static_cast<std::uint32_t>(c);
    // The first test lets the common characters above the comma through with few comparisons;
    // NeedsEscape decides on the rest. The path a,b comes out as a|2c;b.
    if ((code > L',' && code <= 0xFF && c != kEscape) || !NeedsEscape(c)) continue;
    out.append(path.substr(start, i - start));
    out += kEscape;
    AppendHex(out, static_cast<std::uint32_t>(c));
    out += L';';
    start = i + 1;
  }
  out.append(path.substr(start));
}

}  // namespace

std::wstring EscapeLogPath(std::wstring_view path) {
  std::wstring out;
  out.reserve(path.size());
  AppendEscapedPath(out, path);
  return out;
}

std::wstring UnescapeLogPath(std::wstring_view field) {
  std::wstring out;
  out.reserve(field.size());
  std::size_t pos = 0;
  while (pos < field.size()) {
    wchar_t c = field[pos];
    std::size_t next = pos + 1;
    if (c == kEscape) {
      wchar_t decoded;
      if (ReadEscapedCharacter(field, pos + 1, decoded, next)) {
        c = decoded;
      } else {
        // A malformed escape is no error: the bar is kept as an ordinary character and reading
        // goes on right after it, so a|zb stays a|zb.
        next = pos + 1;
      }
    }
    out += c;
    pos = next;
  }
  return out;
}

std::wstring FormatPlaceChanges(const std::vector<PlaceChange>& places) {
  std::wstring field(1, kPlacesMark);
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (i > 0) field += kPlaceSeparator;
    field += std::to_wstring(places[i].offset);
    field += kPartSeparator;
    AppendBytes(field, places[i].oldBytes);
    field += kPartSeparator;
    AppendBytes(field, places[i].newBytes);
  }
  return field;
}

std::optional<std::vector<PlaceChange>> ParsePlaceChanges(std::wstring_view field) {
  if (field.empty() || field.front() != kPlacesMark) return std::nullopt;
  field.remove_prefix(1);
  std::vector<PlaceChange> places;
  // The mark alone is what FormatPlaceChanges writes for an empty list. SplitFields would turn the
  // empty rest into one empty field, which ParsePlaceChange refuses.
  if (field.empty()) return places;
  for (const std::wstring& text : SplitFields(std::wstring(field), kPlaceSeparator)) {
    std::optional<PlaceChange> change = ParsePlaceChange(text);
    // One unreadable place rejects the whole list, so a caller never gets part of it.
    if (!change) return std::nullopt;
    places.push_back(std::move(*change));
  }
  return places;
}

namespace {

// The decimal digits of a number, sign included, appended without a
// formatting call of the library (one record per entry formats three).
void AppendDecimal(std::wstring& text, TimeValue value) {
  wchar_t digits[24];
  wchar_t* end = digits + 24;
  wchar_t* at = end;
  // Counted as a negative number, so the smallest value needs no special
  // case; two digits per step.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  TimeValue rest = value < 0 ? value : -value;
  while (rest <= -10) {
    // For 105 the rest is -105: the pair 05 is written first, then -1 leaves the loop and the
    // single digit 1 goes in front.
    const auto pair = static_cast<std::size_t>(-(rest % 100)) * 2;
    rest /= 100;
    *--at = static_cast<wchar_t>(kPairs[pair + 1]);
    *--at = static_cast<wchar_t>(kPairs[pair]);
  }
  // With nothing written yet the value is zero, which still needs its one digit.
  if (rest != 0 || at == end) *--at = static_cast<wchar_t>(L'0' - rest);
  if (value < 0) *--at = L'-';
  text.append(at, end);
}

void AppendLogNumber(std::wstring& text, TimeValue value) {
  constexpr TimeValue kMin = std::numeric_limits<std::int32_t>::min();
  constexpr TimeValue kMax = std::numeric_limits<std::int32_t>::max();
  // The plus sign sends the reader to ReadWideNumber; without it LeadingInteger would clamp the
  // value to 32 bits. 3000000000 is written as +3000000000, and its negative as +-3000000000.
  if (value < kMin || value > kMax) text += L'+';
  AppendDecimal(text, value);
}

}  // namespace

std::wstring FormatLogNumber(TimeValue value) {
  std::wstring text;
  AppendLogNumber(text, value);
  return text;
}

TimeValue ReadLogNumber(std::wstring_view field) {
  if (const auto wide = ReadWideNumber(field)) return *wide;
  return LeadingInteger(field);
}

std::wstring FormatChangeRecord(const ChangeRecord& record) {
  // The path, three numbers of up to 21 characters each, their commas and
  // the line end fit without growing the line.
  std::wstring line;
  line.reserve(record.path.size() + 80);
  AppendEscapedPath(line, record.path);
  line += L',';
  for (const TimeValue stamp : {record.creation, record.lastWrite, record.lastAccess}) {
    AppendLogNumber(line, stamp);
    line += L',';
  }
  // A plain record has four fields, a date record seven, or eight with places. The date texts are
  // written unescaped, so they must hold no comma or line end.
  if (record.isDateTaken) {
    AppendField(line, record.oldDateTaken);
    AppendField(line, record.dateTakenText);
    if (record.places) {
      AppendField(line, record.oldExifDate);
      line += FormatPlaceChanges(*record.places);
    } else {
      line += record.oldExifDate;
    }
  }
  line += kRecordEnd;
  return line;
}

bool ParseChangeRecord(std::wstring_view line, ChangeRecord& record) {
  std::wstring text;
  text.reserve(line.size());
  for (wchar_t c : line) {
    if (c != L'\r') text += c;
  }
  const std::vector<std::wstring> fields = SplitFields(text, L',');
  if (fields.size() < 4) return false;
  record.path = UnescapeLogPath(fields[0]);
  record.creation = ReadLogNumber(fields[1]);
  record.lastWrite = ReadLogNumber(fields[2]);
  record.lastAccess = ReadLogNumber(fields[3]);
  // Six fields are enough for a date record; a missing seventh reads as an empty text. With fewer
  // than six, the date members of record keep what they held before, so look at isDateTaken first.
  record.isDateTaken = fields.size() >= 6;
  if (record.isDateTaken) {
    record.oldDateTaken = fields[4];
    record.dateTakenText = fields[5];
    record.oldExifDate = fields.size() >= 7 ? fields[6] : std::wstring();
    record.places.reset();
    record.placesUnreadable = false;
    if (fields.size() >= 8) {
      record.places = ParsePlaceChanges(fields[7]);
      // Tells a places field that is there but cannot be parsed from one that is absent; places is
      // empty in both cases.
      record.placesUnreadable = !record.places;
    }
  }
  return true;
}

namespace {

// "%d" of a 32-bit value, or "+" and the full value: what FormatLogNumber
// writes and what every older log holds.
bool IsWrittenNumber(std::wstring_view field) {
  if (!field.empty() && field.front() == L'+') field.remove_prefix(1);
  if (!field.empty() && field.front() == L'-') field.remove_prefix(1);
  return IsDigits(field);
}

}  // namespace

bool IsChangeRecordLine(std::wstring_view line) {
  // Kept per thread so that its storage is reused from line to line.
  thread_local std::wstring text;
  text.clear();
  for (wchar_t c : line) {
    if (c == L'\0') return false;
    if (c != L'\r') text += c;
  }
  // Older writers did not escape a comma in a path, so the three times
  // may stand further on; they always follow the path: three numbers in a
  // row anywhere after the first field.
  const std::wstring_view all = text;
  bool twoBefore = false, oneBefore = false;
  std::size_t index = 0;
  for (std::size_t start = 0;; ++index) {
    const std::size_t end = std::min(all.find(L',', start), all.size());
    const bool number = IsWrittenNumber(all.substr(start, end - start));
    // The index test keeps the first field out of the three numbers, as it belongs to the path. In
    // a,b,1,2,3 the match comes at index 4; 1,2,3,x has none.
    if (index >= 3 && twoBefore && oneBefore && number) return true;
    if (end == all.size()) return false;
    twoBefore = oneBefore;
    oneBefore = number;
    start = end + 1;
  }
}

std::optional<int> CountLogLines(const std::wstring& logPath) {
  // A log that does not exist counts as zero lines, while one that exists but cannot be opened
  // gives no count.
  if (!platform::FileExists(logPath)) return 0;
  platform::TextFile file;
  if (!file.OpenForReading(logPath)) return std::nullopt;
  return LogLineReader(file).CountLines();
}

}  // namespace qm
