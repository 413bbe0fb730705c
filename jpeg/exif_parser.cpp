// The EXIF half of JpegExifReader: the block header, the directory walk, the
// DateTimeOriginal values and the write over them.
#include <algorithm>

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

constexpr std::uint16_t kTagDateTimeOriginal = 0x9003;
// The links to the Exif and the interoperability directories.
constexpr std::uint16_t kTagExifOffset = 0x8769;
constexpr std::uint16_t kTagInteropOffset = 0xA005;

constexpr std::uint32_t kSmallestLink = 8;
// The date text is kept up to this many characters.
constexpr std::size_t kMaxDateChars = 39;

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
  return walked;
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

  for (std::uint64_t entry = entries; entry < entriesEnd; entry += kDirectoryEntrySize) {
    if (!ParseExifEntry(tiff, entry, level)) return false;
  }

  if (tiff.Contains(entriesEnd, 4)) {
    const std::uint32_t next = tiff.U32(entriesEnd, bigEndian_);
    if (next != 0) {
      if (next > tiff.Size()) return Fail(JpegError::LinkOutOfBlock);
      ParseExifDirectory(next, tiff, level + 1);
    }
  }
  return true;
}

// Takes a DateTimeOriginal value and follows a directory link; every other
// entry is only checked: its format, and that a value longer than four bytes
// lies inside the TIFF data.
bool JpegExifReader::ParseExifEntry(ByteView tiff, std::uint64_t entry, int level) {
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

  if (tag == kTagDateTimeOriginal) {
    info_.dateTimeOriginal = CopyText(tiff, valueOffset, kMaxDateChars);
    blockDateSpans_.push_back(BlockSpan{static_cast<std::size_t>(kTiffStart + valueOffset),
                                        static_cast<std::size_t>(byteCount)});
  }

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

}  // namespace qm
