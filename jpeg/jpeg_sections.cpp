// The section half of JpegExifReader: the marker walk from SOI to SOS.
//
// A JPEG header is a sequence of marker sections:
//   0xFF (up to six in a row, padding included), marker code, length (16-bit
//   big-endian, counting its own two bytes), length - 2 payload bytes.
// The walk ends at SOS (0xDA), whose header is the last thing read.
#include <algorithm>
#include <cstring>
#include <new>

#include "jpeg/jpeg_exif_reader.h"

namespace qm {

namespace {

constexpr int kMarkerEoi = 0xD9;
constexpr int kMarkerSos = 0xDA;
constexpr int kMarkerApp0 = 0xE0;
constexpr int kMarkerApp1 = 0xE1;
constexpr int kMarkerCom = 0xFE;

// The marker's own 0xFF prefix counts: a seventh 0xFF in a row is refused.
constexpr int kMaxPrefixBytes = 6;

bool IsExifPayload(const JpegSection& section) {
  return section.length >= 6 && std::memcmp(section.data.data() + 2, "Exif", 4) == 0;
}

}  // namespace

const char* DescribeJpegError(JpegError error) {
  switch (error) {
    case JpegError::None:
      return "";
    case JpegError::IncorrectExifHeader:
      return "Incorrect Exif header";
    case JpegError::InvalidByteOrder:
      return "Invalid Exif alignment marker.";
    case JpegError::InvalidTiffStart:
      return "Invalid Exif start (1)";
    case JpegError::NestingTooDeep:
      return "Maximum directory nesting exceeded (corrupt exif header)";
    case JpegError::DirectoryOutOfBlock:
      return "Illegally sized directory";
    case JpegError::LinkOutOfBlock:
      return "Illegal subdirectory link";
    case JpegError::IllegalFormat:
      return "Illegal format code in EXIF dir";
    case JpegError::ValueOutOfBlock:
      return "Illegal pointer offset value in EXIF.";
    case JpegError::TooManySections:
      return "Too many sections in jpg file";
    case JpegError::NoImage:
      return "No image in jpeg!";
    case JpegError::WriteBackFailed:
      return "Could not write the EXIF section back";
    case JpegError::InvalidMarker:
      return "invalid marker";
    case JpegError::TooMuchPadding:
      return "too many padding bytes!";
    case JpegError::OutOfMemory:
      return "Could not allocate memory";
    case JpegError::PrematureEnd:
      return "Premature end of file?";
  }
  return "";
}

bool JpegExifReader::Fail(JpegError error) {
  lastError_ = error;
  return false;
}

bool JpegExifReader::ScanSections(ByteStream& stream, std::string_view newDateText,
                                  bool writeFlag) {
  if (stream.GetByte() != 0xD8) return false;
  ++position_;
  for (;;) {
    if (sectionCount_ >= kMaxSections) return Fail(JpegError::TooManySections);
    JpegSection& section = section_;
    if (!ReadMarkerCode(stream, section.marker)) return false;
    if (!ReadSection(stream, section)) return false;
    ++sectionCount_;

    const int marker = section.marker;
    if (marker == kMarkerEoi) {
      return Fail(JpegError::NoImage);
    } else if (marker == kMarkerSos) {
      return true;
    } else if (marker == kMarkerApp0) {
      DiscardLastSection();
    } else if (marker == kMarkerApp1) {
      if (!IsExifPayload(section)) {
        DiscardLastSection();
        continue;
      }
      ScanExifSection(stream, section, newDateText, writeFlag);
      if (writeBackFailed_) return Fail(JpegError::WriteBackFailed);
    } else if (marker == kMarkerCom) {
      // The first comment section is kept (it counts toward the limit), a
      // later one is passed over.
      if (commentTaken_) {
        DiscardLastSection();
        continue;
      }
      commentTaken_ = true;
    }
  }
}

// Reads the 0xFF prefix (padding included) and the marker code after it. A
// code that follows the previous section directly, without 0xFF, is taken
// as it stands.
bool JpegExifReader::ReadMarkerCode(ByteStream& stream, int& marker) {
  int prefixBytes = 0;
  for (;;) {
    const int byte = stream.GetByte();
    if (byte < 0) return Fail(JpegError::InvalidMarker);
    ++position_;
    if (byte != 0xFF) {
      marker = byte;
      return true;
    }
    if (++prefixBytes > kMaxPrefixBytes) return Fail(JpegError::TooMuchPadding);
  }
}

// Reads the length field and the payload into the section's buffer. A
// buffer whose payload comes short stays in its slot.
bool JpegExifReader::ReadSection(ByteStream& stream, JpegSection& section) {
  const int high = stream.GetByte();
  const int low = high < 0 ? -1 : stream.GetByte();
  if (low < 0) return Fail(JpegError::InvalidMarker);
  position_ += 2;
  const auto length = static_cast<std::uint32_t>(high * 256 + low);
  if (length < 2) return Fail(JpegError::InvalidMarker);
  section.length = length;
  try {
    section.data.assign(length, 0);
  } catch (const std::bad_alloc&) {
    return Fail(JpegError::OutOfMemory);
  }
  section.data[0] = static_cast<std::uint8_t>(high);
  section.data[1] = static_cast<std::uint8_t>(low);
  const std::size_t got = stream.Read(section.data.data() + 2, length - 2);
  position_ += static_cast<std::int64_t>(got);
  if (got != length - 2) return Fail(JpegError::PrematureEnd);
  return true;
}

void JpegExifReader::DiscardLastSection() {
  --sectionCount_;
}

void JpegExifReader::ScanExifSection(ByteStream& stream, JpegSection& section,
                                     std::string_view newDateText, bool writeFlag) {
  ParseExifBlock(section.data.data() + 2, section.length, newDateText, writeFlag);
  const std::int64_t payloadStart = position_ - (section.length - 2);
  exifBlockSpans_.push_back(ValueSpan{payloadStart, section.length - 2});
  for (const BlockSpan& span : blockDateSpans_) {
    dateValueSpans_.push_back(ValueSpan{payloadStart + static_cast<std::int64_t>(span.offset),
                                        static_cast<std::uint32_t>(span.length)});
  }
  if (writeFlag && !WriteBackChanges(stream, section)) writeBackFailed_ = true;
}

// Writes the bytes the date write changed over themselves and returns the
// stream to the section's end, so that reading can go on. Nothing else of
// the payload is written, and nothing at all when no byte changed.
bool JpegExifReader::WriteBackChanges(ByteStream& stream, const JpegSection& section) {
  if (blockChangedSpans_.empty()) return true;
  const std::uint8_t* payload = section.data.data() + 2;
  const auto payloadSize = static_cast<std::int64_t>(section.length - 2);
  std::int64_t cursor = payloadSize;  // the stream's place, from the payload's start
  bool ok = true;
  for (const BlockSpan& span : blockChangedSpans_) {
    const auto offset = static_cast<std::int64_t>(span.offset);
    ok = ok && stream.SeekFromCurrent(offset - cursor);
    ok = ok && stream.Write(payload + span.offset, span.length) == span.length;
    if (!ok) break;
    cursor = offset + static_cast<std::int64_t>(span.length);
  }
  // Repositioning between a write and the next read is what an update stream
  // requires; it also flushes the write.
  return stream.SeekFromCurrent(payloadSize - cursor) && ok;
}

}  // namespace qm
