#include "tests/support/photo_bytes.h"

#include <cstdint>

#include "tests/support/jpeg_builders.h"

namespace qm::test {

namespace {

// Little-endian TIFF data: IFD0 with the Exif directory link, the Exif
// directory with DateTimeOriginal (ASCII, 20 bytes, whatever the text's
// length), then the value: the text and a zero.
Bytes ExifTiff(std::string_view date) {
  TiffBuilder tiff(false);
  std::vector<std::size_t> fields;
  tiff.AddDirectory({tiff.Long(0x8769, 0)}, 0, &fields);
  const auto exif = static_cast<std::uint32_t>(tiff.Size());
  tiff.Put32(fields[0], exif);
  tiff.AddDirectory({RawEntry(0x9003, 2, 20, exif + 2 + 12 + 4)});
  Append(tiff.Data(), ToBytes(date));
  tiff.Data().push_back(0);
  return tiff.Data();
}

Bytes XmpPayload(std::string_view date) {
  std::string packet = std::string("http://ns.adobe.com/xap/1.0/\0", 29);
  packet +=
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreateDate=\"";
  packet += date;
  packet += "\"/></rdf:RDF></x:xmpmeta>";
  return ToBytes(packet);
}

}  // namespace

std::string MakeJpeg(std::string_view exifDate, std::string_view xmpDate) {
  JpegBuilder file;
  if (!exifDate.empty()) file.Exif(ExifTiff(exifDate));
  if (!xmpDate.empty()) file.Section(0xE1, XmpPayload(xmpDate));
  // Start of scan: one component, then a few bytes of entropy-coded data.
  file.Section(0xDA, {0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
  file.Raw({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0xFF, 0xD9});
  const Bytes& bytes = file.Data();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace qm::test
