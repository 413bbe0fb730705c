#include "engine/exif_date_values.h"

#include <algorithm>

#include "jpeg/byte_stream.h"
#include "jpeg/jpeg_exif_reader.h"
#include "platform/platform.h"

namespace qm {

namespace {

constexpr std::size_t kDateLength = 19;

// The first byte, then the sections up to the start of scan, read only.
bool ScanForReading(platform::UpdateStream& file, JpegExifReader& reader) {
  FileByteStream stream(file);
  return stream.GetByte() == 0xFF && reader.ScanSections(stream, {}, false);
}

// The bytes of a value up to its first zero.
bool ReadValueText(platform::UpdateStream& file, const ValueSpan& span, std::string& text) {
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
  values.scanned = ScanForReading(file, reader);
  if (values.scanned) {
    values.dateTimeOriginal = info.dateTimeOriginal;
    for (const ValueSpan& span : reader.DateValueSpans()) {
      std::string text;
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
  bool ok = ScanForReading(file, reader);
  const std::vector<ValueSpan>& spans = reader.DateValueSpans();
  if (ok && spans.size() == texts.size()) {
    for (std::size_t i = 0; i < spans.size(); ++i) {
      std::string now;
      const bool restorable = texts[i].size() == kDateLength && spans[i].length >= kDateLength &&
                              ReadValueText(file, spans[i], now) &&
                              now.substr(0, kDateLength) == currentText;
      if (!restorable) continue;
      ok = file.SeekTo(spans[i].offset) &&
           file.Write(texts[i].data(), kDateLength) == kDateLength && ok;
    }
  }
  ok = file.Flush() && ok;
  file.Close();
  return ok;
}

}  // namespace qm
