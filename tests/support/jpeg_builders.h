// Builders of small JPEG and EXIF byte streams, for the reader's structural
// tests and the photos of the engine's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

inline void Append(Bytes& to, const Bytes& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// Numbers in one byte order.
class Order {
 public:
  explicit Order(bool bigEndian) : big_(bigEndian) {}
  bool Big() const { return big_; }
  Bytes U16(std::uint32_t value) const { return Number(value, 2); }
  Bytes U32(std::uint64_t value) const { return Number(value, 4); }
  Bytes U64(std::uint64_t value) const { return Number(value, 8); }
  Bytes Rational(std::int32_t numerator, std::int32_t denominator) const {
    Bytes bytes = U32(static_cast<std::uint32_t>(numerator));
    Append(bytes, U32(static_cast<std::uint32_t>(denominator)));
    return bytes;
  }
  void Put32(Bytes& bytes, std::size_t offset, std::uint32_t value) const {
    const Bytes number = U32(value);
    std::copy(number.begin(), number.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  }

 private:
  Bytes Number(std::uint64_t value, int width) const {
    Bytes bytes(width);
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (big_ ? width - 1 - i : i);
      bytes[i] = static_cast<std::uint8_t>(value >> shift);
    }
    return bytes;
  }
  bool big_;
};

// One directory entry. A value of up to four bytes is stored in the entry,
// a longer one after the directory; `rawField`, when set, replaces the
// entry's four value bytes as they are (for offsets that point anywhere).
struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t format = 0;
  std::uint32_t count = 0;
  Bytes value;
  bool hasRawField = false;
  std::uint32_t rawField = 0;
};

inline Entry RawEntry(std::uint16_t tag, std::uint16_t format, std::uint32_t count,
                      std::uint32_t field) {
  return Entry{tag, format, count, {}, true, field};
}

// TIFF data (from the byte-order mark on), built directory by directory.
class TiffBuilder {
 public:
  explicit TiffBuilder(bool bigEndian, std::uint32_t firstOffset = 8) : order_(bigEndian) {
    Append(bytes_, ToBytes(bigEndian ? "MM" : "II"));
    Append(bytes_, order_.U16(42));
    Append(bytes_, order_.U32(firstOffset));
  }

  const Order& Numbers() const { return order_; }
  Bytes& Data() { return bytes_; }
  std::size_t Size() const { return bytes_.size(); }

  Entry Short(std::uint16_t tag, std::uint16_t value) const {
    return {tag, 3, 1, order_.U16(value)};
  }
  Entry Long(std::uint16_t tag, std::uint32_t value) const {
    return {tag, 4, 1, order_.U32(value)};
  }
  Entry Rational(std::uint16_t tag, std::int32_t n, std::int32_t d) const {
    return {tag, 5, 1, order_.Rational(n, d)};
  }
  // An ASCII value with its terminating zero.
  Entry Text(std::uint16_t tag, std::string_view text) const {
    Bytes value = ToBytes(text);
    value.push_back(0);
    return {tag, 2, static_cast<std::uint32_t>(value.size()), value};
  }
  Entry Undefined(std::uint16_t tag, const Bytes& value) const {
    return {tag, 7, static_cast<std::uint32_t>(value.size()), value};
  }

  // Appends a directory at the current end; gives its offset. `entryFields`
  // receives the offset of each entry's four value bytes, `nextField` that of
  // the next-directory offset (for links patched later).
  std::uint32_t AddDirectory(const std::vector<Entry>& entries, std::uint32_t next = 0,
                             std::vector<std::size_t>* entryFields = nullptr,
                             std::size_t* nextField = nullptr) {
    const auto start = static_cast<std::uint32_t>(bytes_.size());
    std::size_t dataOffset = start + 2 + 12 * entries.size() + 4;
    Bytes data;
    Append(bytes_, order_.U16(static_cast<std::uint32_t>(entries.size())));
    for (const Entry& entry : entries) {
      Append(bytes_, order_.U16(entry.tag));
      Append(bytes_, order_.U16(entry.format));
      Append(bytes_, order_.U32(entry.count));
      if (entryFields) entryFields->push_back(bytes_.size());
      if (entry.hasRawField) {
        Append(bytes_, order_.U32(entry.rawField));
      } else if (entry.value.size() <= 4) {
        Bytes field = entry.value;
        field.resize(4, 0);
        Append(bytes_, field);
      } else {
        Append(bytes_, order_.U32(static_cast<std::uint32_t>(dataOffset + data.size())));
        Append(data, entry.value);
      }
    }
    if (nextField) *nextField = bytes_.size();
    Append(bytes_, order_.U32(next));
    Append(bytes_, data);
    return start;
  }

  void Put32(std::size_t offset, std::uint32_t value) { order_.Put32(bytes_, offset, value); }

 private:
  Order order_;
  Bytes bytes_;
};

// The APP1 payload of an EXIF block.
inline Bytes ExifBlock(const Bytes& tiff) {
  Bytes block = ToBytes(std::string_view("Exif\0\0", 6));
  Append(block, tiff);
  return block;
}

// A JPEG stream, marker by marker.
class JpegBuilder {
 public:
  JpegBuilder() { bytes_ = {0xFF, 0xD8}; }
  Bytes& Data() { return bytes_; }

  JpegBuilder& Raw(const Bytes& bytes) {
    Append(bytes_, bytes);
    return *this;
  }
  // 0xFF, the marker code, the length field and the payload.
  JpegBuilder& Section(int marker, const Bytes& payload) {
    bytes_.push_back(0xFF);
    return Bare(marker, payload);
  }
  // The marker code without 0xFF before it.
  JpegBuilder& Bare(int marker, const Bytes& payload) {
    const std::size_t length = payload.size() + 2;
    bytes_.push_back(static_cast<std::uint8_t>(marker));
    bytes_.push_back(static_cast<std::uint8_t>(length >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(length));
    Append(bytes_, payload);
    return *this;
  }
  JpegBuilder& Exif(const Bytes& tiff) { return Section(0xE1, ExifBlock(tiff)); }
  JpegBuilder& Frame(int marker, int height, int width, int components) {
    Bytes payload = {8,
                     static_cast<std::uint8_t>(height >> 8),
                     static_cast<std::uint8_t>(height),
                     static_cast<std::uint8_t>(width >> 8),
                     static_cast<std::uint8_t>(width),
                     static_cast<std::uint8_t>(components)};
    for (int i = 0; i < components; ++i)
      Append(payload, {static_cast<std::uint8_t>(i + 1), 0x11, 0});
    return Section(marker, payload);
  }
  JpegBuilder& Quantization() { return Section(0xDB, Bytes(65, 1)); }
  JpegBuilder& Huffman() { return Section(0xC4, Bytes(29, 0)); }
  // SOS header and a little image data with the end marker.
  JpegBuilder& Scan() {
    Section(0xDA, {1, 1, 0, 0, 63, 0});
    return Raw({0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF, 0xD9});
  }

 private:
  Bytes bytes_;
};

// The TIFF data of a camera-like EXIF block: IFD0 (Make, Model,
// Orientation, resolutions, Exif link), the Exif directory (exposure facts,
// DateTimeOriginal) and IFD1 with a thumbnail reference.
inline Bytes CameraTiff(bool bigEndian, std::string_view dateTimeOriginal) {
  TiffBuilder tiff(bigEndian);
  std::vector<std::size_t> fields;
  std::size_t next = 0;
  tiff.AddDirectory({tiff.Text(0x010F, "Quill"), tiff.Text(0x0110, "QM-1 Camera"),
                     tiff.Short(0x0112, 1), tiff.Rational(0x011A, 72, 1),
                     tiff.Rational(0x011B, 72, 1), tiff.Short(0x0128, 2), tiff.Long(0x8769, 0)},
                    0, &fields, &next);
  const std::uint32_t exif = tiff.AddDirectory(
      {tiff.Rational(0x829A, 1, 125), tiff.Rational(0x829D, 28, 10), tiff.Short(0x8827, 200),
       tiff.Undefined(0x9000, ToBytes("0230")), tiff.Text(0x9003, dateTimeOriginal),
       tiff.Text(0x9004, "2001:01:01 01:01:01"), tiff.Short(0x9209, 0x19),
       tiff.Rational(0x920A, 50, 1), tiff.Long(0xA002, 640), tiff.Long(0xA003, 480)});
  tiff.Put32(fields.back(), exif);
  const std::uint32_t ifd1 = tiff.AddDirectory({tiff.Long(0x0201, 8), tiff.Long(0x0202, 16)});
  tiff.Put32(next, ifd1);
  return tiff.Data();
}

}  // namespace qm::test
