// The section walk and the EXIF parser in write mode on a stream in memory:
// the length stays, and every byte that changes lies inside a
// DateTimeOriginal value that a read-mode scan of the same bytes finds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "jpeg/jpeg_exif_reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<qm::ValueSpan> ReadModeSpans(const Bytes& file) {
  qm::MemoryByteStream stream(file);
  qm::PhotoInfo info;
  qm::JpegExifReader reader(info);
  // GetByte consumes the first byte, so the scan starts at the second; input without 0xFF there is
  // not scanned and yields no spans.
  if (stream.GetByte() == 0xFF) reader.ScanSections(stream, {}, false);
  return reader.DateValueSpans();
}

Bytes Write(const Bytes& file, std::string_view newDateText) {
  qm::MemoryByteStream stream(file);
  qm::PhotoInfo info;
  qm::JpegExifReader reader(info);
  if (stream.GetByte() == 0xFF) reader.ScanSections(stream, newDateText, true);
  if (reader.WriteBackFailed()) std::abort();
  return stream.Bytes();
}

bool InsideSomeSpan(std::size_t offset, const std::vector<qm::ValueSpan>& spans) {
  for (const qm::ValueSpan& span : spans) {
    // The offset is compared before the subtraction so that it cannot wrap: a span at 10 of length
    // 20 covers offsets 10 to 29.
    if (span.offset >= 0 && offset >= static_cast<std::size_t>(span.offset) &&
        offset - static_cast<std::size_t>(span.offset) < span.length) {
      return true;
    }
  }
  return false;
}

void CheckWrite(const Bytes& file, std::string_view newDateText,
                const std::vector<qm::ValueSpan>& spans) {
  const Bytes written = Write(file, newDateText);
  // Equal sizes are established first, so indexing `written` by the input's positions stays in
  // range.
  if (written.size() != file.size()) std::abort();
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (written[i] != file[i] && !InsideSomeSpan(i, spans)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes file(data, data + size);
  const std::vector<qm::ValueSpan> spans = ReadModeSpans(file);
  for (const qm::ValueSpan& span : spans) {
    // Negative and too large offsets are ruled out before subtracting: with size 100 and offset
    // 90, a length of 11 aborts because 10 bytes remain.
    if (span.offset < 0 || static_cast<std::size_t>(span.offset) > size ||
        size - static_cast<std::size_t>(span.offset) < span.length) {
      std::abort();
    }
  }
  CheckWrite(file, "2020:02:29 23:58:07", spans);
  // This text exceeds the 19 characters of the first, so copying it whole over a 19-byte value
  // would spill past the span.
  CheckWrite(file, "2020:02:29 23:58:07+02:00 and a text longer than any value", spans);
  return 0;
}
