// The JPEG section reader and its EXIF half: walks the marker sections from
// SOI to SOS, parses every EXIF block and,
// in write mode, overwrites the DateTimeOriginal values in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "jpeg/byte_stream.h"
#include "jpeg/byte_view.h"

namespace qm {

// One kept marker section.
struct JpegSection {
  std::vector<std::uint8_t> data;  // the two length bytes, then the payload
  std::int32_t marker = 0;         // the byte after the 0xFF prefix
  std::uint32_t length = 0;        // the length field: 2 to 65535, counting itself
};

// What the reader learns about a photo.
struct PhotoInfo {
  std::string dateTimeOriginal;  // the last value met, at most 39 characters
};

// Why the last scan or parse failed.
enum class JpegError : std::uint8_t {
  None,
  IncorrectExifHeader,
  InvalidByteOrder,
  InvalidTiffStart,
  NestingTooDeep,
  DirectoryOutOfBlock,
  LinkOutOfBlock,
  IllegalFormat,
  ValueOutOfBlock,
  TooManySections,
  NoImage,
  WriteBackFailed,
  InvalidMarker,
  TooMuchPadding,
  OutOfMemory,
  PrematureEnd,
};

// The reader's message for an error, as the walk has always named it.
const char* DescribeJpegError(JpegError error);

// Where a DateTimeOriginal value lies in the stream.
struct ValueSpan {
  std::int64_t offset = 0;  // from the stream's first byte
  std::uint32_t length = 0;
};

class JpegExifReader {
 public:
  static constexpr int kMaxSections = 20;

  explicit JpegExifReader(PhotoInfo& info) : info_(info) {}
  JpegExifReader(const JpegExifReader&) = delete;
  JpegExifReader& operator=(const JpegExifReader&) = delete;

  // Walks the sections of a stream that stands just after the file's first
  // byte (0xFF). True when an SOS marker was reached; false on a failure,
  // with LastError() set unless the second byte is not 0xD8. In write mode
  // every DateTimeOriginal value met is overwritten with `newDateText` and
  // the changed bytes are written back in place.
  bool ScanSections(ByteStream& stream, std::string_view newDateText, bool writeFlag);

  // Parses one EXIF block: `block` is the APP1 payload (it begins "Exif"),
  // `length` the section's length field, so the block holds length - 2
  // bytes. In write mode only bytes of DateTimeOriginal values change.
  bool ParseExifBlock(std::uint8_t* block, std::uint32_t length, std::string_view newDateText,
                      bool writeFlag);

  // The last failure; None when there was none.
  JpegError LastError() const { return lastError_; }
  // True when a write-back of an EXIF section was refused by the stream.
  bool WriteBackFailed() const { return writeBackFailed_; }
  // Every DateTimeOriginal value the scan met, in the order met.
  const std::vector<ValueSpan>& DateValueSpans() const { return dateValueSpans_; }
  // Every EXIF block (APP1 payload, "Exif" first) the scan met, in order.
  const std::vector<ValueSpan>& ExifBlockSpans() const { return exifBlockSpans_; }
  // The sections the walk counts toward kMaxSections (APP0, APP1 other
  // than EXIF and every COM after the first are not counted).
  int SectionCount() const { return sectionCount_; }

 private:
  // A stretch of the current EXIF block, from its first byte.
  struct BlockSpan {
    std::size_t offset = 0;
    std::size_t length = 0;
  };

  bool Fail(JpegError error);
  bool ReadMarkerCode(ByteStream& stream, int& marker);
  bool ReadSection(ByteStream& stream, JpegSection& section);
  void DiscardLastSection();
  void ScanExifSection(ByteStream& stream, JpegSection& section, std::string_view newDateText,
                       bool writeFlag);
  bool WriteBackChanges(ByteStream& stream, const JpegSection& section);

  // Walks the directory at `offset` of the TIFF data and those it links.
  bool ParseExifDirectory(std::uint32_t offset, ByteView tiff, int level);
  bool ParseExifEntry(ByteView tiff, std::uint64_t entry, int level);
  bool MayWalkDirectory(std::uint32_t offset, int level);
  void WriteDateValues(std::string_view newDateText);

  PhotoInfo& info_;
  JpegError lastError_ = JpegError::None;
  std::int32_t bigEndian_ = 0;
  // The section being read: one buffer, since only an EXIF section is ever
  // written back, and it is written before the next section is read.
  JpegSection section_;
  int sectionCount_ = 0;

  bool commentTaken_ = false;
  bool writeBackFailed_ = false;
  std::int64_t position_ = 1;  // of the stream, the caller's first byte counted
  std::vector<ValueSpan> dateValueSpans_;
  std::vector<ValueSpan> exifBlockSpans_;

  // State of the EXIF block being parsed.
  std::uint8_t* block_ = nullptr;
  std::vector<BlockSpan> blockDateSpans_;      // its DateTimeOriginal values
  std::vector<BlockSpan> blockChangedSpans_;   // the bytes the date write changed
  std::map<std::uint32_t, int> walkedLevels_;  // directory offset -> lowest level walked
  int directoriesWalked_ = 0;
};

}  // namespace qm
