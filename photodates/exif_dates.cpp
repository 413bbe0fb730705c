// The EXIF date texts: their shape, their local time, and the values of the
// older log form, read and restored by the JPEG section walk.
#include <algorithm>
#include <cstdio>

#include "core/errors.h"
#include "core/text_fields.h"
#include "jpeg/exif_date_taken.h"
#include "photodates/photo_dates.h"
#include "platform/local_time.h"

namespace qm {

// The fields are zero-padded, so 9:07:02 on 5 March 2024 local time gives "2024:03:05 09:07:02",
// the 19 characters HasExifDateShape expects. A time without local fields gives nullopt.
std::optional<std::string> FormatExifDate(TimeValue value) {
  const auto fields = LocalFieldsFromTime(value);
  if (!fields) return std::nullopt;
  char text[64];
  std::snprintf(text, sizeof text, "%.4d:%.2d:%.2d %.2d:%.2d:%.2d", fields->year, fields->month,
                fields->day, fields->hour, fields->minute, fields->second);
  return std::string(text);
}

bool HasExifDateShape(std::string_view text) {
  static constexpr std::string_view kShape = "DDDD:DD:DD DD:DD:DD";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = text[i];
    // Digits are checked by position, not by range: "2024:13:45 99:99:99" passes here, and
    // ExifDateTime turns a DateError over such fields into nullopt.
    if (kShape[i] == 'D' ? (c < '0' || c > '9') : c != kShape[i]) return false;
  }
  return true;
}

std::optional<TimeValue> ExifDateTime(std::string_view text) {
  if (!HasExifDateShape(text)) return std::nullopt;
  const auto number = [&](std::size_t pos, std::size_t count) {
    const std::string_view digits = text.substr(pos, count);
    // Widening byte by byte is enough because the shape check has left ASCII digits at these
    // positions.
    return LeadingInteger(std::wstring(digits.begin(), digits.end()));
  };
  try {
    return LocalTimeFromFields(number(0, 4), number(5, 2), number(8, 2), number(11, 2),
                               number(14, 2), number(17, 2));
  } catch (const DateError&) {
    return std::nullopt;
  }
}

namespace {

// The bytes of a value up to its first zero.
bool ReadValueText(platform::UpdateStream& file, const ValueSpan& span, std::string& text) {
  // At most 64 bytes are read, so a damaged length cannot ask for a huge buffer; a value without a
  // zero is kept up to that limit.
  std::string bytes(std::min<std::uint32_t>(span.length, 64), '\0');
  if (!file.SeekTo(span.offset) || file.Read(bytes.data(), bytes.size()) != bytes.size()) {
    return false;
  }
  text = bytes.substr(0, bytes.find('\0'));
  return true;
}

}  // namespace

int ReadExifDateValues(const std::wstring& path, ExifDateValues& values) {
  platform::UpdateStream file;
  if (!file.Open(path)) return 0;
  PhotoInfo info;
  JpegExifReader reader(info);
  values.scanned = ScanJpegFile(file, reader);
  if (values.scanned) {
    values.dateTimeOriginal = info.dateTimeOriginal;
    for (const ValueSpan& span : reader.DateValueSpans()) {
      std::string text;
      // An unreadable value still gets an empty entry, because RestoreExifDateValues pairs texts
      // with spans by index.
      if (!ReadValueText(file, span, text)) text.clear();
      values.texts.push_back(text);
    }
  }
  file.Close();
  return 1;
}

bool RestoreExifDateValues(const std::wstring& path, const std::vector<std::string>& texts,
                           std::string_view currentText) {
  platform::UpdateStream file;
  if (!file.Open(path)) return false;
  PhotoInfo info;
  JpegExifReader reader(info);
  bool ok = ScanJpegFile(file, reader);
  const std::vector<ValueSpan>& spans = reader.DateValueSpans();
  if (ok && spans.size() == texts.size()) {
    for (std::size_t i = 0; i < spans.size(); ++i) {
      std::string now;
      // A value is put back when it still starts with currentText, so one edited since is left
      // alone. Both lengths are checked first, which keeps the write inside the value.
      const bool restorable =
          texts[i].size() == kExifDateLength && spans[i].length >= kExifDateLength &&
          ReadValueText(file, spans[i], now) && now.substr(0, kExifDateLength) == currentText;
      if (!restorable) continue;
      // The trailing ok keeps an earlier failure while still letting this value be written.
      ok = file.SeekTo(spans[i].offset) &&
           file.Write(texts[i].data(), kExifDateLength) == kExifDateLength && ok;
    }
  }
  // Flush stands first so that it runs even after a failure.
  ok = file.Flush() && ok;
  file.Close();
  return ok;
}

}  // namespace qm
