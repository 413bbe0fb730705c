// The EXIF half of JpegExifReader: the block header, the directory walk, the
// tag table and the DateTimeOriginal write.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "jpeg/jpeg_exif_reader.h"

namespace qm {

namespace {

constexpr std::size_t kTiffStart = 6;
constexpr std::size_t kBlockHeaderSize = 14;

constexpr int kMaxDirectoryLevel = 4;
// Real blocks hold a handful of directories; links may repeat them, and this
// keeps a block made of links from multiplying the work.
constexpr int kMaxDirectoriesPerBlock = 64;

constexpr std::size_t kDirectoryEntrySize = 12;
constexpr int kMaxFormat = 12;
constexpr std::uint8_t kFormatSizes[kMaxFormat + 1] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

enum Format {
  kFormatByte = 1,
  kFormatShort = 3,
  kFormatLong = 4,
  kFormatRational = 5,
  kFormatSByte = 6,
  kFormatSShort = 8,
  kFormatSLong = 9,
  kFormatSRational = 10,
  kFormatFloat = 11,
  kFormatDouble = 12,
};

enum Tag : std::uint16_t {
  kTagMake = 0x010F,
  kTagModel = 0x0110,
  kTagOrientation = 0x0112,
  kTagXResolution = 0x011A,
  kTagYResolution = 0x011B,
  kTagResolutionUnit = 0x0128,
  kTagThumbnailOffset = 0x0201,
  kTagThumbnailLength = 0x0202,
  kTagExposureTime = 0x829A,
  kTagFNumber = 0x829D,
  kTagExifOffset = 0x8769,
  kTagExposureProgram = 0x8822,
  kTagIsoSpeedRatings = 0x8827,
  kTagExifVersion = 0x9000,
  kTagDateTimeOriginal = 0x9003,
  kTagCompressedBitsPerPixel = 0x9102,
  kTagShutterSpeedValue = 0x9201,
  kTagApertureValue = 0x9202,
  kTagBrightnessValue = 0x9203,
  kTagExposureBiasValue = 0x9204,
  kTagMaxApertureValue = 0x9205,
  kTagSubjectDistance = 0x9206,
  kTagMeteringMode = 0x9207,
  kTagLightSource = 0x9208,
  kTagFlash = 0x9209,
  kTagFocalLength = 0x920A,
  kTagUserComment = 0x9286,
  kTagPixelXDimension = 0xA002,
  kTagPixelYDimension = 0xA003,
  kTagInteropOffset = 0xA005,
  kTagFocalPlaneXResolution = 0xA20E,
  kTagFocalPlaneYResolution = 0xA20F,
  kTagFocalPlaneResolutionUnit = 0xA210,
};

constexpr std::uint32_t kSmallestLink = 8;
constexpr float kLn2 = 0.693147180559945309f;

// Truncation toward zero; values a 32-bit integer cannot hold (NaN among
// them) give the smallest one, as the x86 conversion does.
std::int32_t TruncateToInt32(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

std::uint32_t TruncateToUint32(double value) {
  if (!(value > -1.0 && value < 4294967296.0)) return 0;
  return static_cast<std::uint32_t>(value);
}

// The characters from `offset` up to the first zero byte, at most
// `maxChars`, never beyond the view.
std::string CopyText(ByteView view, std::uint64_t offset, std::size_t maxChars) {
  std::string text;
  for (std::uint64_t i = offset; view.Contains(i, 1) && text.size() < maxChars; ++i) {
    const std::uint8_t byte = view.Byte(i);
    if (byte == 0) break;
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

// Inches per resolution unit; false for a unit without a factor.
bool UnitFactor(double value, float& factor) {
  switch (TruncateToInt32(value)) {
    case 1:
    case 2:
      factor = 1.0f;
      return true;
    case 3:
      factor = static_cast<float>(1 / 2.54);
      return true;
    case 4:
      factor = static_cast<float>(1 / 25.4);
      return true;
    case 5:
      factor = static_cast<float>(1 / 25400.0);
      return true;
  }
  return false;
}

float BitsToFloat(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double BitsToDouble(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

// An EXIF block (the APP1 payload):
//   0   4  "Exif"
//   4   2  two zero bytes
//   6   2  byte-order mark, "II" (little-endian) or "MM" (big-endian)
//   8   2  42
//   10  4  offset of the first directory (IFD0)
// The TIFF data runs from offset 6 to the block's end; every offset inside it
// counts from its first byte. The date values are written after the walk.
bool JpegExifReader::ParseExifBlock(std::uint8_t* block, std::uint32_t length,
                                    std::string_view newDateText, bool writeFlag) {
  info_.flashFired = 0;
  info_.comment.clear();
  largestPixelDimension_ = 0;
  block_ = block;
  blockDateSpans_.clear();
  blockChangedSpans_.clear();
  walkedLevels_.clear();
  directoriesWalked_ = 0;

  const ByteView view(block, length >= 2 ? length - 2 : 0);
  if (!view.Matches(0, "Exif\0\0", 6)) return Fail(JpegError::IncorrectExifHeader);
  if (view.Matches(6, "II", 2)) {
    bigEndian_ = 0;
  } else if (view.Matches(6, "MM", 2)) {
    bigEndian_ = 1;
  } else {
    return Fail(JpegError::InvalidByteOrder);
  }
  // The TIFF header also needs the first directory's offset (bytes 10-13).
  if (!view.Contains(0, kBlockHeaderSize) || view.U16(8, bigEndian_) != 42) {
    return Fail(JpegError::InvalidTiffStart);
  }
  const ByteView tiff = view.Sub(kTiffStart, view.Size() - kTiffStart);
  const std::uint32_t firstOffset = view.U32(10, bigEndian_);
  const bool walked = ParseExifDirectory(firstOffset, tiff, 0);
  if (writeFlag) WriteDateValues(newDateText);
  if (!walked) return false;

  if (info_.focalPlaneXResolution != 0) {
    info_.sensorWidth = static_cast<float>(largestPixelDimension_) * info_.focalPlaneUnitInches /
                        info_.focalPlaneXResolution;
  }
  return true;
}

// A directory at offset D of the TIFF data:
//   D            2   entry count N
//   D + 2 + 12i  12  entry i: tag (2), format (2), component count (4),
//                    value (4 bytes or fewer) or the offset of the value
//   D + 2 + 12N  4   offset of the next directory, 0 for none
// A directory whose entries leave no room for the next offset has none.
bool JpegExifReader::ParseExifDirectory(std::uint32_t offset, ByteView tiff, int level) {
  if (level > kMaxDirectoryLevel) {
    return Fail(JpegError::NestingTooDeep);
  }
  if (!MayWalkDirectory(offset, level)) return true;
  if (!tiff.Contains(offset, 2)) return Fail(JpegError::DirectoryOutOfBlock);
  const std::uint16_t entryCount = tiff.U16(offset, bigEndian_);
  const std::uint64_t entries = static_cast<std::uint64_t>(offset) + 2;
  const std::uint64_t entriesEnd = entries + kDirectoryEntrySize * entryCount;
  if (entriesEnd > tiff.Size()) return Fail(JpegError::DirectoryOutOfBlock);

  std::uint32_t thumbnailOffset = 0;
  std::uint32_t thumbnailLength = 0;
  for (std::uint64_t entry = entries; entry < entriesEnd; entry += kDirectoryEntrySize) {
    if (!ParseExifEntry(tiff, entry, level, thumbnailOffset, thumbnailLength)) {
      return false;
    }
  }

  if (tiff.Contains(entriesEnd, 4)) {
    const std::uint32_t next = tiff.U32(entriesEnd, bigEndian_);
    if (next != 0) {
      if (next > tiff.Size()) return Fail(JpegError::LinkOutOfBlock);
      ParseExifDirectory(next, tiff, level + 1);
    }
  }

  if (thumbnailOffset != 0 && thumbnailLength != 0 &&
      tiff.Contains(thumbnailOffset, thumbnailLength)) {
    info_.thumbnail = tiff.Data() + thumbnailOffset;
    info_.thumbnailLength = thumbnailLength;
  }
  return true;
}

bool JpegExifReader::ParseExifEntry(ByteView tiff, std::uint64_t entry, int level,
                                    std::uint32_t& thumbnailOffset,
                                    std::uint32_t& thumbnailLength) {
  const std::uint16_t tag = tiff.U16(entry, bigEndian_);
  const std::uint16_t format = tiff.U16(entry + 2, bigEndian_);
  const std::uint32_t count = tiff.U32(entry + 4, bigEndian_);
  if (format > kMaxFormat) return Fail(JpegError::IllegalFormat);

  const std::uint64_t byteCount = static_cast<std::uint64_t>(count) * kFormatSizes[format];
  std::uint64_t valueOffset = entry + 8;
  if (byteCount > 4) {
    valueOffset = tiff.U32(entry + 8, bigEndian_);
    if (!tiff.Contains(valueOffset, byteCount)) {
      return Fail(JpegError::ValueOutOfBlock);
    }
  }

  ActOnTag(tag, format, tiff, valueOffset, byteCount, thumbnailOffset, thumbnailLength);

  if (tag == kTagExifOffset || tag == kTagInteropOffset) {
    // The value holds at least four bytes: inline in the entry, or more
    // than four checked above.
    const std::uint32_t link = tiff.U32(valueOffset, bigEndian_);
    if (link > kSmallestLink) {
      if (link > tiff.Size()) return Fail(JpegError::LinkOutOfBlock);
      ParseExifDirectory(link, tiff, level + 1);
    }
  }
  return true;
}

void JpegExifReader::ActOnTag(std::uint16_t tag, int format, ByteView tiff,
                              std::uint64_t valueOffset, std::uint64_t byteCount,
                              std::uint32_t& thumbnailOffset, std::uint32_t& thumbnailLength) {
  const auto value = [&] { return ConvertExifValue(tiff, valueOffset, format); };
  const auto single = [&] { return static_cast<float>(value()); };
  switch (tag) {
    case kTagMake:
      info_.make = CopyText(tiff, valueOffset, 31);
      break;
    case kTagModel:
      info_.model = CopyText(tiff, valueOffset, 39);
      break;
    case kTagOrientation:
      info_.orientation = TruncateToInt32(value());
      if (info_.orientation < 1 || info_.orientation > 8) {
        lastError_ = JpegError::UndefinedRotation;
        info_.orientation = 0;
      }
      break;
    case kTagXResolution:
      info_.xResolution = single();
      break;
    case kTagYResolution:
      info_.yResolution = single();
      break;
    case kTagResolutionUnit:
      UnitFactor(value(), info_.resolutionUnitInches);
      break;
    case kTagThumbnailOffset:
      thumbnailOffset = TruncateToUint32(value());
      break;
    case kTagThumbnailLength:
      thumbnailLength = TruncateToUint32(value());
      break;
    case kTagExposureTime:
      info_.exposureTime = single();
      break;
    case kTagFNumber:
      info_.fNumber = single();
      break;
    case kTagExposureProgram:
      info_.exposureProgram = TruncateToInt32(value());
      break;
    case kTagIsoSpeedRatings: {
      std::int64_t iso = TruncateToInt32(value());
      if (iso < 50) iso *= 200;  // a speed given in the old logarithmic scale
      info_.isoSpeed = static_cast<std::int32_t>(iso);
      break;
    }
    case kTagExifVersion:
      info_.exifVersion = CopyText(tiff, valueOffset, 4);
      break;
    case kTagDateTimeOriginal:
      info_.dateTimeOriginal = CopyText(tiff, valueOffset, 39);
      blockDateSpans_.push_back(BlockSpan{static_cast<std::size_t>(kTiffStart + valueOffset),
                                          static_cast<std::size_t>(byteCount)});
      break;
    case kTagCompressedBitsPerPixel:
      info_.compressedBitsPerPixel = TruncateToInt32(value());
      break;
    case kTagShutterSpeedValue:
      if (info_.exposureTime == 0) {
        info_.exposureTime = static_cast<float>(1 / std::exp(value() * kLn2));
      }
      break;
    case kTagApertureValue:
    case kTagMaxApertureValue:
      if (info_.fNumber == 0) info_.fNumber = static_cast<float>(std::exp(value() * kLn2 * 0.5));
      break;
    case kTagBrightnessValue:
      info_.brightness = single();
      break;
    case kTagExposureBiasValue:
      info_.exposureBias = single();
      break;
    case kTagSubjectDistance:
      info_.subjectDistance = single();
      break;
    case kTagMeteringMode:
      info_.meteringMode = TruncateToInt32(value());
      break;
    case kTagLightSource:
      info_.lightSource = TruncateToInt32(value());
      break;
    case kTagFlash:
      info_.flashFired = (TruncateToInt32(value()) & 7) != 0 ? 1 : 0;
      break;
    case kTagFocalLength:
      info_.focalLength = single();
      break;
    case kTagUserComment:
      TakeUserComment(tiff, valueOffset, byteCount);
      break;
    case kTagPixelXDimension:
    case kTagPixelYDimension:
      largestPixelDimension_ = std::max(largestPixelDimension_, TruncateToInt32(value()));
      break;
    case kTagFocalPlaneXResolution:
      info_.focalPlaneXResolution = single();
      break;
    case kTagFocalPlaneYResolution:
      info_.focalPlaneYResolution = single();
      break;
    case kTagFocalPlaneResolutionUnit:
      UnitFactor(value(), info_.focalPlaneUnitInches);
      break;
    default:
      break;
  }
}

// A user comment may begin with the character code "ASCII" and padding (value
// bytes 5 to 9). Spaces at the value's end count as zero bytes, without
// changing the block.
void JpegExifReader::TakeUserComment(ByteView tiff, std::uint64_t valueOffset,
                                     std::uint64_t byteCount) {
  std::uint64_t textEnd = byteCount;  // the first byte that counts as zero
  while (textEnd > 0 && tiff.Byte(valueOffset + textEnd - 1) == ' ') --textEnd;
  const ByteView text = textEnd < byteCount ? tiff.Sub(valueOffset, textEnd)
                                            : tiff.Sub(valueOffset, tiff.Size() - valueOffset);

  std::uint64_t start = 0;
  if (text.Matches(0, "ASCII", 5)) {
    start = 5;
    while (start < 10 && text.Contains(start, 1) &&
           (text.Byte(start) == 0 || text.Byte(start) == ' ')) {
      ++start;
    }
    if (start == 10 || !text.Contains(start, 1)) return;
  }
  info_.comment = CopyText(text, start, 199);
}

bool JpegExifReader::MayWalkDirectory(std::uint32_t offset, int level) {
  if (directoriesWalked_ >= kMaxDirectoriesPerBlock) return false;
  const auto [walked, first] = walkedLevels_.try_emplace(offset, level);
  if (!first) {
    // Walked before: only a shallower level can reach what the limit kept
    // out then.
    if (level >= walked->second) return false;
    walked->second = level;
  }
  ++directoriesWalked_;
  return true;
}

// Copies the new date text over every DateTimeOriginal value of the block,
// never beyond a value's own bytes, and notes which bytes changed. The
// values are written after the walk, so the walk reads the block as it
// came from the file.
void JpegExifReader::WriteDateValues(std::string_view newDateText) {
  const std::string_view text = newDateText.substr(0, newDateText.find('\0'));
  for (const BlockSpan& span : blockDateSpans_) {
    const std::size_t count = std::min(text.size(), span.length);
    std::size_t first = count;
    std::size_t last = 0;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint8_t& byte = block_[span.offset + i];
      const auto wanted = static_cast<std::uint8_t>(text[i]);
      if (byte == wanted) continue;
      byte = wanted;
      first = std::min(first, i);
      last = i + 1;
    }
    if (first < last) blockChangedSpans_.push_back(BlockSpan{span.offset + first, last - first});
  }
}

// The first component of a value as a number, in the block's byte order.
// Texts, undefined bytes and a component that does not fit the TIFF data
// give 0.
double JpegExifReader::ConvertExifValue(ByteView tiff, std::uint64_t valueOffset,
                                        int format) const {
  if (format < 0 || format > kMaxFormat || !tiff.Contains(valueOffset, kFormatSizes[format])) {
    return 0;
  }
  const bool big = bigEndian_ != 0;
  switch (format) {
    case kFormatByte:
      return tiff.Byte(valueOffset);
    case kFormatShort:
      return tiff.U16(valueOffset, big);
    case kFormatLong:
      return tiff.U32(valueOffset, big);
    case kFormatRational:
    case kFormatSRational: {
      const auto numerator = static_cast<std::int32_t>(tiff.U32(valueOffset, big));
      const auto denominator = static_cast<std::int32_t>(tiff.U32(valueOffset + 4, big));
      return denominator == 0 ? 0 : static_cast<double>(numerator) / denominator;
    }
    case kFormatSByte:
      return static_cast<std::int8_t>(tiff.Byte(valueOffset));
    case kFormatSShort:
      return static_cast<std::int16_t>(tiff.U16(valueOffset, big));
    case kFormatSLong:
      return static_cast<std::int32_t>(tiff.U32(valueOffset, big));
    case kFormatFloat:
      return BitsToFloat(tiff.U32(valueOffset, big));
    case kFormatDouble:
      return BitsToDouble(tiff.U64(valueOffset, big));
  }
  return 0;
}

}  // namespace qm
