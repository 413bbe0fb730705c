// Where the dates of a photo or a video lie in its file. Each container
// reader (TIFF, PNG, WebP, ISO base media, ...) walks its own structure and
// yields the places of the date values it holds itself, and the embedded
// blocks (a TIFF/EXIF block, an XMP packet) that the block readers walk in
// turn. Nothing here decodes a date: a place is where a value lies, how it is
// encoded and which date it is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qm::photo {

// Which date a value is.
enum class DateRole : std::uint8_t {
  Taken,      // EXIF DateTimeOriginal, xmp:CreateDate, exif:DateTimeOriginal,
              // photoshop:DateCreated, a container's creation time
  Digitized,  // EXIF DateTimeDigitized; moves with the date taken
  Modified,   // EXIF DateTime, xmp:ModifyDate, xmp:MetadataDate, a container's
              // modification time; moves only when all dates are asked for
};

// Where the value was found, for choosing the one a row shows: XMP first,
// then EXIF, then the container's own.
enum class DateSource : std::uint8_t { Xmp, Exif, Container };

// How the value's bytes hold the date.
enum class DateEncoding : std::uint8_t {
  ExifText,      // "YYYY:MM:DD HH:MM:SS", the local clock; the place covers
                 // the value's characters up to (not including) its NUL
  XmpText,       // ISO 8601 as XMP writes it (YYYY[-MM[-DD[THH:MM[:SS[.f]]]]]
                 // then an optional Z or ±HH:MM); the place covers the text
                 // between its quotes or tags
  MacSeconds32,  // big-endian unsigned seconds since 1904-01-01 00:00 UTC
  MacSeconds64,
  AppleText,  // QuickTime mdta creationdate: ISO 8601 with a zone
};

// A checksum that covers a place and must follow any change of it: PNG's
// chunk CRC-32, over the chunk type and data, stored big-endian at
// `crcOffset`.
struct Seal {
  std::uint64_t coveredOffset = 0;  // the chunk type's first byte
  std::uint64_t coveredLength = 0;  // 4 + the chunk's data length
  std::uint64_t crcOffset = 0;
  friend bool operator==(const Seal&, const Seal&) = default;
};

struct DatePlace {
  std::uint64_t offset = 0;  // of the value's first byte, from the file's start
  std::uint32_t length = 0;  // of the value, in bytes
  DateRole role = DateRole::Taken;
  DateSource source = DateSource::Exif;
  DateEncoding encoding = DateEncoding::ExifText;
  std::string name;  // the tag or box it came from, as exiftool names it
                     // ("DateTimeOriginal", "xmp:CreateDate", "mvhd.CreateDate", ...)
  std::optional<Seal> seal;
  friend bool operator==(const DatePlace&, const DatePlace&) = default;
};

// A block inside a container that a block reader walks.
struct EmbeddedBlock {
  enum class Kind : std::uint8_t { Tiff, Xmp };
  Kind kind = Kind::Tiff;
  std::uint64_t offset = 0;  // TIFF: the byte-order mark "II"/"MM"; XMP: the packet's first byte
  std::uint64_t length = 0;
  std::optional<Seal> seal;  // carried into every place found in the block
  friend bool operator==(const EmbeddedBlock&, const EmbeddedBlock&) = default;
};

// What a container reader found.
struct ContainerScan {
  std::vector<DatePlace> places;      // dates the container holds itself
  std::vector<EmbeddedBlock> blocks;  // blocks to walk for more
  // Non-empty: the file cannot be handled ("BigTIFF", a compressed XMP
  // packet); nothing is found, so nothing of it moves.
  std::string refusal;
};

// Random access to the bytes of one file. Readers ask only for what they
// walk, so a 25 MB raw file costs a few small reads.
class RandomReader {
 public:
  virtual ~RandomReader() = default;
  virtual std::uint64_t Size() const = 0;
  // Fills `out` with the bytes at `offset`. False, `out` undefined, when they
  // do not all lie in the file or the read fails.
  virtual bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// Bytes in memory (tests, fuzz targets).
class MemoryReader : public RandomReader {
 public:
  explicit MemoryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset > bytes_.size() || bytes_.size() - offset < out.size()) return false;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = bytes_[offset + i];
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace qm::photo
