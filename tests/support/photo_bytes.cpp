#include "tests/support/photo_bytes.h"

#include <cstdint>

namespace qm::test {

namespace {

void PutBig16(std::string& out, std::uint32_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

void PutLittle16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void PutLittle32(std::string& out, std::uint32_t value) {
  PutLittle16(out, value & 0xFFFF);
  PutLittle16(out, value >> 16);
}

void PutSegment(std::string& out, unsigned char marker, const std::string& payload) {
  out += '\xFF';
  out += static_cast<char>(marker);
  PutBig16(out, static_cast<std::uint32_t>(payload.size() + 2));
  out += payload;
}

// A little-endian TIFF block: IFD0 with the Exif directory pointer, the Exif
// directory with DateTimeOriginal (ASCII, 20 bytes), then the value.
std::string MakeExifPayload(std::string_view date) {
  std::string tiff = "II";
  PutLittle16(tiff, 42);
  PutLittle32(tiff, 8);
  // IFD0 at 8: one entry, then the next-IFD offset.
  PutLittle16(tiff, 1);
  PutLittle16(tiff, 0x8769);
  PutLittle16(tiff, 4);  // LONG
  PutLittle32(tiff, 1);
  PutLittle32(tiff, 26);  // the Exif directory
  PutLittle32(tiff, 0);
  // Exif directory at 26.
  PutLittle16(tiff, 1);
  PutLittle16(tiff, 0x9003);
  PutLittle16(tiff, 2);  // ASCII
  PutLittle32(tiff, 20);
  PutLittle32(tiff, 44);  // the value
  PutLittle32(tiff, 0);
  // The value at 44.
  tiff += date;
  tiff += '\0';
  return std::string("Exif\0\0", 6) + tiff;
}

std::string MakeXmpPayload(std::string_view date) {
  std::string packet = std::string("http://ns.adobe.com/xap/1.0/\0", 29);
  packet +=
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreateDate=\"";
  packet += date;
  packet += "\"/></rdf:RDF></x:xmpmeta>";
  return packet;
}

}  // namespace

std::string MakeJpeg(std::string_view exifDate, std::string_view xmpDate) {
  std::string out = "\xFF\xD8";
  if (!exifDate.empty()) PutSegment(out, 0xE1, MakeExifPayload(exifDate));
  if (!xmpDate.empty()) PutSegment(out, 0xE1, MakeXmpPayload(xmpDate));
  // Start of scan: one component, then a few bytes of entropy-coded data.
  PutSegment(out, 0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
  out += std::string("\x12\x34\x56\x78\x9A\xBC\xDE\xF0", 8);
  out += "\xFF\xD9";
  return out;
}

}  // namespace qm::test
