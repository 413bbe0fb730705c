/*
 * Finds the date texts inside a photo and writes dates back over them, in two separate ways.
 * ReadDateValues gathers values with their offsets and bytes, and ApplyPlaceChanges compares the
 * bytes at such offsets before it writes. The older pair goes by position instead:
 * ReadExifDateValues lists one text per value, and RestoreExifDateValues scans the file again and
 * matches texts to values by index. Each call opens and closes the photo itself, and nothing is
 * kept between calls.
 */
#include "engine/exif_date_values.h"

#include <algorithm>

#include "core/errors.h"
#include "jpeg/byte_stream.h"
#include "jpeg/jpeg_exif_reader.h"
#include "platform/platform.h"
#include "timestores/xmp_create_date.h"

namespace qm {

namespace {

constexpr std::size_t kDateLength = 19;

// The first byte, then the sections up to the start of scan, read only.
bool ScanForReading(platform::UpdateStream& file, JpegExifReader& reader) {
  // GetByte consumes the first byte, so ScanSections starts at the second one; a file that does
  // not begin with 0xFF is not scanned at all.
  FileByteStream stream(file);
  return stream.GetByte() == 0xFF && reader.ScanSections(stream, {}, false);
}

// The bytes of a value up to its first zero.
bool ReadValueText(platform::UpdateStream& file, const ValueSpan& span, std::string& text) {
  // At most 64 bytes are read, however long the file claims the value to be.
  std::string bytes(std::min<std::uint32_t>(span.length, 64), '\0');
  if (!file.SeekTo(span.offset) || file.Read(bytes.data(), bytes.size()) != bytes.size()) {
    return false;
  }
  text = bytes.substr(0, bytes.find('\0'));
  return true;
}

// The bytes at `offset`, all of them or nothing.
bool ReadBytesAt(platform::UpdateStream& file, std::uint64_t offset, std::string& bytes) {
  return file.SeekTo(static_cast<std::int64_t>(offset)) &&
         file.Read(bytes.data(), bytes.size()) == bytes.size();
}

photo::DatePlace XmpPlace(const XmpDateValue& value) {
  photo::DatePlace place;
  place.offset = static_cast<std::uint64_t>(value.offset);
  place.length = static_cast<std::uint32_t>(value.text.size());
  place.source = photo::DateSource::Xmp;
  place.encoding = photo::DateEncoding::XmpText;
  place.name = "xmp:CreateDate";
  return place;
}

// False when the file is a JPEG whose sections cannot be read to the start
// of scan.
bool AddExifValues(platform::UpdateStream& file, std::vector<DateValue>& values) {
  PhotoInfo info;
  JpegExifReader reader(info);
  if (!ScanForReading(file, reader)) {
    // A failed scan matters only for a JPEG. The first two bytes decide: FF D8 gives false, while
    // another kind of file simply has no EXIF values to add and gives true.
    std::uint8_t start[2] = {};
    const bool jpeg =
        file.SeekTo(0) && file.Read(start, 2) == 2 && start[0] == 0xFF && start[1] == 0xD8;
    return !jpeg;
  }
  for (const ValueSpan& span : reader.DateValueSpans()) {
    DateValue value;
    value.place.offset = static_cast<std::uint64_t>(span.offset);
    // A value of 20 bytes, the date and its closing zero, gives a place of 19, so the zero is
    // never part of what gets compared or rewritten.
    value.place.length = std::min<std::uint32_t>(span.length, kDateLength);
    value.place.name = "DateTimeOriginal";
    value.bytes.resize(value.place.length);
    if (value.place.length == 0 || !ReadBytesAt(file, value.place.offset, value.bytes)) continue;
    values.push_back(std::move(value));
  }
  return true;
}

// A photo that cannot be opened: gone, or refused.
[[noreturn]] void ThrowOpenFailure(const std::wstring& path) {
  const bool gone = platform::QueryPathKind(path) == platform::PathKind::Missing;
  throw FileError(gone ? platform::FileFailure::NotFound : platform::FileFailure::Generic, path);
}

}  // namespace

PhotoDateValues ReadDateValues(const std::wstring& path) {
  PhotoDateValues photo;
  // XMP values go in before the EXIF ones because the order of the list is the order of
  // preference.
  for (const XmpDateValue& xmp : ReadXmpCreateDateValues(path)) {
    photo.values.push_back(DateValue{XmpPlace(xmp), xmp.text});
  }
  platform::UpdateStream file;
  if (!file.Open(path)) ThrowOpenFailure(path);
  photo.complete = AddExifValues(file, photo.values);
  file.Close();
  return photo;
}

std::vector<PlaceOutcome> ApplyPlaceChanges(const std::wstring& path,
                                            const std::vector<PlaceChange>& changes, bool toOld) {
  platform::UpdateStream file;
  if (!file.Open(path)) ThrowOpenFailure(path);
  std::vector<PlaceOutcome> outcomes;
  for (const PlaceChange& change : changes) {
    const std::string& expected = toOld ? change.newBytes : change.oldBytes;
    const std::string& wanted = toOld ? change.oldBytes : change.newBytes;
    std::string now(expected.size(), '\0');
    // Old and new bytes must be equally long, since a change overwrites in place and cannot move
    // the rest of the file.
    if (expected.size() != wanted.size() || !ReadBytesAt(file, change.offset, now)) {
      outcomes.push_back(PlaceOutcome::Failed);
      continue;
    }
    // Tested before the expected bytes, so that applying the same change twice still reports
    // Written and touches nothing.
    if (now == wanted) {
      outcomes.push_back(PlaceOutcome::Written);
      continue;
    }
    if (now != expected) {
      outcomes.push_back(PlaceOutcome::Changed);
      continue;
    }
    // Only the bytes that differ are written.
    std::size_t first = 0;
    while (now[first] == wanted[first]) ++first;
    // Both loops end inside the text because now and wanted have the same length and differ
    // somewhere. Going from "2019:05:01" to "2020:05:01", first stops at 2 and end at 4, so only
    // "20" is written, at offset + 2.
    std::size_t end = wanted.size();
    while (now[end - 1] == wanted[end - 1]) --end;
    const std::size_t count = end - first;
    const bool written = file.SeekTo(static_cast<std::int64_t>(change.offset + first)) &&
                         file.Write(wanted.data() + first, count) == count && file.Flush();
    outcomes.push_back(written ? PlaceOutcome::Written : PlaceOutcome::Failed);
  }
  // A failure of this last flush puts all the writes in doubt, so each Written outcome becomes
  // Failed; Changed outcomes stay as they are.
  const bool closed = file.Flush();
  file.Close();
  if (!closed) {
    for (PlaceOutcome& outcome : outcomes) {
      if (outcome == PlaceOutcome::Written) outcome = PlaceOutcome::Failed;
    }
  }
  return outcomes;
}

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
      // An unreadable value still adds an empty text. Leaving it out would shift the later texts
      // against their values, which RestoreExifDateValues pairs by index.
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
  // A different number of values means the index no longer tells which text belongs where, so none
  // is written; that alone does not make the result false.
  if (ok && spans.size() == texts.size()) {
    for (std::size_t i = 0; i < spans.size(); ++i) {
      std::string now;
      // Texts that are not 19 characters long, the empty ones included, are passed over, and so is
      // a value too short to take a full date.
      const bool restorable = texts[i].size() == kDateLength && spans[i].length >= kDateLength &&
                              ReadValueText(file, spans[i], now) &&
                              now.substr(0, kDateLength) == currentText;
      if (!restorable) continue;
      // The earlier result is joined last, so one failed write does not keep the remaining values
      // from being restored.
      ok = file.SeekTo(spans[i].offset) &&
           file.Write(texts[i].data(), kDateLength) == kDateLength && ok;
    }
  }
  ok = file.Flush() && ok;
  file.Close();
  return ok;
}

}  // namespace qm
