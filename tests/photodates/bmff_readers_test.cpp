// The ISO base media readers (HEIF, CR3, QuickTime/MP4) on the committed
// fixtures and on files built here byte by byte, hostile ones included.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "photodates/bmff_boxes.h"
#include "photodates/cr3_file.h"
#include "photodates/heif_file.h"
#include "photodates/quicktime_file.h"
#include "tests/support/test_support.h"

namespace qm::photo {
namespace {

namespace fs = std::filesystem;

// 2019-05-06 07:08:09 UTC in seconds since 1904-01-01, as the fixture
// script's ffmpeg runs store it.
constexpr std::uint64_t kFixtureMacSeconds = 3639971289;

using Scanner = std::function<ContainerScan(RandomReader&)>;

// Big-endian, as box fields are stored: U16(0x0102) gives the bytes 01 02. U32 and U64 are put
// together from this one, high half first, so the byte order is decided here.
std::string U16(std::uint16_t v) {
  return {char(v >> 8), char(v)};
}
std::string U32(std::uint32_t v) {
  return U16(std::uint16_t(v >> 16)) + U16(std::uint16_t(v));
}
std::string U64(std::uint64_t v) {
  return U32(std::uint32_t(v >> 32)) + U32(std::uint32_t(v));
}

// The size field counts its own 8 header bytes, so Box("free", "") is 8 bytes long and says 8. The
// type must be exactly four bytes, since nothing here pads or checks it; AppleMeta passes a binary
// U32 as type.
std::string Box(std::string_view type, std::string_view payload) {
  return U32(std::uint32_t(8 + payload.size())) + std::string(type) + std::string(payload);
}
// Adds the version byte and three zero flag bytes ahead of the payload, so the payload starts 12
// bytes into the box.
std::string FullBox(std::string_view type, std::uint8_t version, std::string_view payload) {
  return Box(type, std::string(1, char(version)) + std::string(3, '\0') + std::string(payload));
}
// The 16 bytes of the identifier come straight after the plain header, so the payload starts at
// byte 24 of the box.
std::string UuidBox(const std::string& uuid, std::string_view payload) {
  return Box("uuid", uuid + std::string(payload));
}

// A movie, track or media header of a version: creation, modification,
// then the other fields (zeros here).
std::string TimesBox(std::string_view type, std::uint8_t version, std::uint64_t created,
                     std::uint64_t modified) {
  // Only version 1 gets 64-bit times. Any other version, the refused version 2 included, is
  // written with the 32-bit layout, which cuts larger values to their low half.
  const std::string times = version == 1
                                ? U64(created) + U64(modified)
                                : U32(std::uint32_t(created)) + U32(std::uint32_t(modified));
  return FullBox(type, version, times + std::string(80, '\0'));
}

// The six times are 1 to 6 in file order, all different, so a reader that mixes up two fields or
// two headers reports a wrong number. The extra boxes go inside the moov, after the track.
std::string Movie(std::uint8_t version, std::string_view extra = {}) {
  const std::string trak = Box("trak", TimesBox("tkhd", version, 3, 4) +
                                           Box("mdia", TimesBox("mdhd", version, 5, 6) +
                                                           Box("hdlr", std::string(24, '\0'))));
  return Box("moov", TimesBox("mvhd", version, 1, 2) + trak + std::string(extra));
}

// Takes a complete moov box, header included. It is placed last so that a case can give it size 0,
// meaning "to the end of the file", and still be valid.
std::string QuickTimeFile(std::string_view moov) {
  return Box("ftyp", "qt  " + U32(0x200) + "qt  ") + Box("mdat", "frame") + std::string(moov);
}

// Apple metadata: hdlr 'mdta', keys, ilst with the creation date as key 2.
std::string AppleMeta(bool fullBox, std::uint32_t dataType = 1,
                      std::string_view date = "2018-03-04T05:06:07+0100") {
  // The make key comes first so that the date is not at index 1; a reader that took the first
  // entry, or counted keys from zero, would miss the date.
  const std::string key1 = "com.apple.quicktime.make";
  const std::string key2 = "com.apple.quicktime.creationdate";
  // Each key's size includes its own 8 bytes of size and namespace, so the 24-character make key
  // is stored with size 32.
  const std::string keys = FullBox("keys", 0,
                                   U32(2) + U32(std::uint32_t(8 + key1.size())) + "mdta" + key1 +
                                       U32(std::uint32_t(8 + key2.size())) + "mdta" + key2);
  // The type of a box in ilst is not text but the 1-based number of its key: U32(2) ties the date
  // to key2. The data box holds a type, a locale of zero and then the value; type 1 is UTF-8 text,
  // and another type lets a case test the refusal.
  const std::string ilst =
      Box("ilst", Box(U32(1), Box("data", U32(1) + U32(0) + "Quill")) +
                      Box(U32(2), Box("data", U32(dataType) + U32(0) + std::string(date))));
  const std::string hdlr = FullBox("hdlr", 0, U32(0) + "mdta" + std::string(13, '\0'));
  // With fullBox the meta box has four bytes of version and flags before its first child, without
  // it the children start at once. A reader has to tell the two apart from the bytes.
  return Box("meta", (fullBox ? U32(0) : std::string()) + hdlr + keys + ilst);
}

// The smallest whole TIFF, 14 bytes: an 8-byte header pointing to offset 8, then a directory with
// a 2-byte count of zero and a 4-byte next offset of zero. The length is passed explicitly because
// the literals contain zero bytes, at which the string would otherwise end.
std::string TinyTiff(bool intel) {
  return intel ? std::string("II*\0\x08\0\0\0\0\0\0\0\0\0", 14)
               : std::string("MM\0*\0\0\0\x08\0\0\0\0\0\0", 14);
}

const std::string kXmp = "<?xpacket begin=''?><x:xmpmeta/><?xpacket end='w'?>";

// A HEIF image with an Exif item (1) and an XMP item (2) in mdat, located
// by an iloc whose fields each case may change.
struct HeifShape {
  // Written both as the major brand and as the last compatible brand, with mif1 between them.
  std::string brand = "heic";
  std::uint8_t ilocVersion = 1;
  // How the Exif item is located: 0 by file offset, 1 inside idat, 2 inside another item. Version
  // 0 of iloc has no such field, so the value is dropped there.
  std::uint16_t method = 0;
  // Each extent repeats the same offset and length, so only the number of extents differs from the
  // plain case.
  std::uint16_t extents = 1;
  // Counted from the end of the 4-byte offset field itself; 6 skips exactly the default
  // exifPrefix, so the two must change together for a valid file.
  std::uint32_t tiffOffset = 6;
  // Subtracted again from the stored offsets, so a different base changes the layout but not the
  // place that base plus offset points to.
  std::uint64_t base = 0;
  std::uint64_t exifOffsetShift = 0;  // added to the Exif item's offset
  std::uint64_t exifLengthShift = 0;  // added to its length
  // Replaces only the count that is declared; the entries written stay the same, which makes the
  // count wrong on purpose.
  std::optional<std::uint32_t> itemCount = std::nullopt;
  bool exifLocatedTwice = false;
  bool xmpCompressed = false;
  std::string exifPrefix = std::string("Exif\0\0", 6);  // between the offset field and TIFF
};

std::string HeifFile(const HeifShape& shape) {
  // In the default shape this is 4 + 6 + 14 = 24 bytes, with the TIFF header at byte 10.
  const std::string exif = U32(shape.tiffOffset) + shape.exifPrefix + TinyTiff(false);
  const std::string ftyp = Box("ftyp", shape.brand + U32(0) + "mif1" + shape.brand);
  // After the "mime" type come an empty item name (the leading zero byte) and the content type
  // with its closing zero, 21 bytes in all. A content encoding may follow, which is what
  // xmpCompressed adds.
  std::string infeXmp = U16(2) + U16(0) + "mime" + std::string("\0application/rdf+xml\0", 21);
  if (shape.xmpCompressed) infeXmp += std::string("deflate\0", 8);
  const std::string iinf =
      FullBox("iinf", 0,
              U16(3) + FullBox("infe", 2, U16(1) + U16(0) + "Exif" + std::string(1, '\0')) +
                  FullBox("infe", 2, infeXmp) +
                  FullBox("infe", 2, U16(3) + U16(0) + "hvc1" + std::string(1, '\0')));
  // Builds the meta box for a given file offset of the mdat payload. Every offset is written as 64
  // bits whatever its value, so the size of the result does not depend on dataStart; the two calls
  // below rely on that.
  const auto makeMeta = [&](std::uint64_t dataStart) {
    // Version 2 widens both the item ids and the item count from 16 to 32 bits.
    const bool v2 = shape.ilocVersion == 2;
    const auto id = [&](std::uint32_t v) { return v2 ? U32(v) : U16(std::uint16_t(v)); };
    const auto item = [&](std::uint32_t itemId, std::uint64_t offset, std::uint64_t length,
                          std::uint16_t method, std::uint16_t extents) {
      std::string entry = id(itemId);
      if (shape.ilocVersion >= 1) entry += U16(method);
      // The zero is the data reference index, meaning this same file. It is followed by the base
      // offset, the extent count and the extents, in the widths declared at the start of the body.
      entry += U16(0) + U64(shape.base) + U16(extents);
      for (std::uint16_t e = 0; e < extents; ++e) entry += U64(offset) + U64(length);
      return entry;
    };
    // Four half-bytes of field widths: 8-byte offsets, 8-byte lengths, an 8-byte base and no
    // extent index. The U64 fields of each entry must agree with them.
    std::string body = std::string(1, char(0x88)) + std::string(1, char(0x80));
    body += shape.itemCount ? (v2 ? U32(*shape.itemCount) : U16(std::uint16_t(*shape.itemCount)))
                            : id(shape.exifLocatedTwice ? 4 : 3);
    // The arithmetic is unsigned and may wrap. With base 0xfffffffffffffff0 and a shift of 0x20
    // the stored offset is dataStart + 0x30, and a 64-bit sum with the base wraps to dataStart +
    // 0x20. That still lies in mdat, so a reader that does not notice the overflow would accept
    // it.
    body += item(1, dataStart + shape.exifOffsetShift - shape.base,
                 exif.size() + shape.exifLengthShift, shape.method, shape.extents);
    body += item(2, dataStart + exif.size() - shape.base, kXmp.size(), 0, 1);
    // The image item says it lives in idat, which is a reason to refuse the Exif item. The built
    // files that must pass contain it too, so a reader may judge only the items it needs.
    body += item(3, dataStart - shape.base, 1, 1, 1);
    // The second entry is a good location in itself, so it is the repetition that gets the file
    // refused.
    if (shape.exifLocatedTwice) body += item(1, dataStart - shape.base, exif.size(), 0, 1);
    const std::string iloc = FullBox("iloc", shape.ilocVersion, body);
    const std::string hdlr = FullBox("hdlr", 0, U32(0) + "pict" + std::string(13, '\0'));
    return FullBox("meta", 0, hdlr + Box("pitm", U32(0) + U16(3)) + iinf + iloc);
  };
  // The meta box stores offsets of data that comes after it, so its size is needed first: one
  // build with a dummy start measures it, the second uses the real start. The 8 is the header of
  // the mdat box.
  const std::uint64_t metaSize = makeMeta(0).size();
  const std::string meta = makeMeta(ftyp.size() + metaSize + 8);
  return ftyp + meta + Box("mdat", exif + kXmp);
}

const std::string kCanonUuid("\x85\xc0\xb6\x87\x82\x0f\x11\xe0\x81\x11\xf4\xce\x46\x2b\x6a\x48",
                             16);
const std::string kXmpUuid("\xbe\x7a\xcf\xcb\x97\xa9\x42\xe8\x9c\x71\x99\x94\x91\xe3\xaf\xac", 16);

// The Canon box is a child of moov while the XMP box stands at the top level, so a reader has to
// look in both places. CMT3 and CMT4 are valid TIFF as well, yet the tests expect no blocks for
// them.
std::string Cr3File(std::string_view cmt1, std::string_view cmt2, bool withCanonBox = true) {
  const std::string canon =
      UuidBox(kCanonUuid, Box("CNCV", "CanonCR3_001/00.09.00/00.00.00") + Box("CMT1", cmt1) +
                              Box("CMT2", cmt2) + Box("CMT3", TinyTiff(true)) +
                              Box("CMT4", TinyTiff(true)));
  const std::string moov =
      Box("moov", (withCanonBox ? canon : std::string()) + TimesBox("mvhd", 0, 0, 0));
  return Box("ftyp", "crx " + U32(1) + "crx isom") + moov + UuidBox(kXmpUuid, kXmp) +
         Box("mdat", "raw");
}

// Runs a scanner over bytes in memory. The view has to stay valid only for the call; callers keep
// the file themselves when they want to look up the offsets in the result.
ContainerScan Scan(const Scanner& scanner, std::string_view bytes) {
  MemoryReader reader(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return scanner(reader);
}

// An offset past the end makes substr throw, which fails the test, and a length past the end gives
// a shorter string, which fails the comparison that follows.
std::string Bytes(std::string_view file, std::uint64_t offset, std::uint64_t length) {
  return std::string(file.substr(std::size_t(offset), std::size_t(length)));
}

std::uint64_t BigEndian(std::string_view bytes) {
  std::uint64_t value = 0;
  // The cast keeps a byte of 0x80 or more from being sign-extended over the higher bits. The bytes
  // 00 00 01 02 give 258; beyond eight bytes the first ones are shifted out.
  for (char c : bytes) value = (value << 8) | std::uint8_t(c);
  return value;
}

// Every place and block lies inside the file.
void ExpectInside(const ContainerScan& scan, std::uint64_t size) {
  for (const DatePlace& place : scan.places)
    EXPECT_TRUE(bmff::FitsIn(place.offset, place.length, size)) << place.name;
  for (const EmbeddedBlock& block : scan.blocks)
    EXPECT_TRUE(bmff::FitsIn(block.offset, block.length, size)) << block.offset;
}

// One expected place. The encoding decides which of the last two fields is compared; the other is
// ignored.
struct PlaceValue {
  std::string name;
  DateRole role;
  DateEncoding encoding;
  std::uint64_t seconds;  // MacSeconds places
  std::string text;       // AppleText places
};

void ExpectPlaces(const ContainerScan& scan, std::string_view file,
                  const std::vector<PlaceValue>& expected) {
  // The loop indexes both lists together, so their sizes must match first. The assertion leaves
  // only this function, and the calling test goes on with its next case. Order counts too, as
  // places are compared one by one.
  ASSERT_EQ(scan.places.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const DatePlace& place = scan.places[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(place.name, expected[i].name);
    EXPECT_EQ(place.role, expected[i].role);
    EXPECT_EQ(place.source, DateSource::Container);
    EXPECT_EQ(place.encoding, expected[i].encoding);
    EXPECT_FALSE(place.seal);
    // The value is read back from the file at the reported offset and length, so a right name with
    // a wrong position fails.
    const std::string value = Bytes(file, place.offset, place.length);
    if (place.encoding == DateEncoding::AppleText) {
      EXPECT_EQ(value, expected[i].text);
    } else {
      EXPECT_EQ(place.length, place.encoding == DateEncoding::MacSeconds32 ? 4u : 8u);
      EXPECT_EQ(BigEndian(value), expected[i].seconds);
    }
  }
}

// Expects the movie, track and media pairs in file order, creation before modification, so even
// indexes are Taken and odd ones Modified. The caller must pass at least six values.
std::vector<PlaceValue> HeaderPlaces(std::vector<std::uint64_t> seconds, DateEncoding encoding) {
  const char* names[] = {"mvhd.CreateDate",      "mvhd.ModifyDate",      "tkhd.TrackCreateDate",
                         "tkhd.TrackModifyDate", "mdhd.MediaCreateDate", "mdhd.MediaModifyDate"};
  std::vector<PlaceValue> places;
  for (std::size_t i = 0; i < 6; ++i) {
    places.push_back(
        {names[i], i % 2 == 0 ? DateRole::Taken : DateRole::Modified, encoding, seconds[i], ""});
  }
  return places;
}

std::string Fixture(const char* name) {
  return test::ReadBytes(test::TextPath(fs::path(QM_SOURCE_DIR) / "tests/fixtures/media" / name));
}

TEST(QuickTimeFile, FixturesHoldTheMovieTrackAndMediaTimes) {
  struct Case {
    const char* file;
    std::uint64_t seconds;
    std::vector<std::string> appleDates;
  };
  // The file with zero times still expects all six places: a time of zero is reported with its
  // value, not left out. In the last file the Apple date is a different day from the header times,
  // so neither can pass for the other.
  const Case cases[] = {
      {"mp4_creation_time.mp4", kFixtureMacSeconds, {}},
      {"mov_creation_time.mov", kFixtureMacSeconds, {}},
      {"mp4_zero_times.mp4", 0, {}},
      {"mov_apple_date_in_udta_meta.mov", kFixtureMacSeconds, {"2019-05-06T09:08:09+0200"}},
      {"mov_apple_date_in_moov_meta.mov", kFixtureMacSeconds, {"2018-03-04T05:06:07+0100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = Fixture(c.file);
    ASSERT_FALSE(file.empty());
    const ContainerScan scan = Scan(ScanQuickTimeFile, file);
    EXPECT_EQ(scan.refusal, "");
    EXPECT_TRUE(scan.blocks.empty());
    // These fixtures have the same time in all six fields, so one number is repeated. Any Apple
    // dates are expected after the header places.
    std::vector<PlaceValue> expected =
        HeaderPlaces(std::vector<std::uint64_t>(6, c.seconds), DateEncoding::MacSeconds32);
    for (const std::string& date : c.appleDates)
      expected.push_back({"Keys:CreationDate", DateRole::Taken, DateEncoding::AppleText, 0, date});
    ExpectPlaces(scan, file, expected);
  }
}

TEST(QuickTimeFile, ReadsBothHeaderVersionsAndBothMetaForms) {
  const std::uint64_t big = 0x1'0000'0005;  // past 32 bits: only version 1 holds it
  struct Case {
    const char* name;
    std::string file;
    std::vector<PlaceValue> expected;
  };
  std::vector<PlaceValue> withApple = HeaderPlaces({1, 2, 3, 4, 5, 6}, DateEncoding::MacSeconds32);
  withApple.push_back({"Keys:CreationDate", DateRole::Taken, DateEncoding::AppleText, 0,
                       "2018-03-04T05:06:07+0100"});
  std::vector<PlaceValue> version1 = HeaderPlaces({1, 2, 3, 4, 5, 6}, DateEncoding::MacSeconds64);
  // Spelled out because Movie fixes the creation time at 1. Its media box also has no hdlr, which
  // must not matter.
  const std::string v1Movie = Box(
      "moov", TimesBox("mvhd", 1, big, 2) +
                  Box("trak", TimesBox("tkhd", 1, 3, 4) + Box("mdia", TimesBox("mdhd", 1, 5, 6))));
  version1[0].seconds = big;
  std::vector<PlaceValue> twoTracks = HeaderPlaces({1, 2, 3, 4, 5, 6}, DateEncoding::MacSeconds32);
  // A second track brings no second movie header. The two zeros fill the mvhd slots and are
  // filtered out, leaving the track and media times 7 to 10 to follow 1 to 6.
  for (const PlaceValue& place : HeaderPlaces({0, 0, 7, 8, 9, 10}, DateEncoding::MacSeconds32)) {
    if (place.seconds != 0) twoTracks.push_back(place);
  }
  const std::string secondTrack =
      Box("trak", TimesBox("tkhd", 0, 7, 8) + Box("mdia", TimesBox("mdhd", 0, 9, 10)));
  // The last two cases rewrite the moov header by hand. For size 0, substr(4) drops the old size
  // and a zero takes its place. For the largesize, the 32-bit size becomes 1 and the real size
  // follows the type, so the header grows from 8 to 16 bytes; hence size() + 8 with the payload
  // from substr(8).
  const Case cases[] = {
      {"version 0", QuickTimeFile(Movie(0)),
       HeaderPlaces({1, 2, 3, 4, 5, 6}, DateEncoding::MacSeconds32)},
      {"version 1", QuickTimeFile(v1Movie), version1},
      {"two tracks", QuickTimeFile(Movie(0, secondTrack)), twoTracks},
      {"moov/meta, plain box", QuickTimeFile(Movie(0, AppleMeta(false))), withApple},
      {"moov/udta/meta, full box", QuickTimeFile(Movie(0, Box("udta", AppleMeta(true)))),
       withApple},
      // QuickTime's user data may end in a 32-bit zero.
      {"udta ending in a zero", QuickTimeFile(Movie(0, Box("udta", AppleMeta(true) + U32(0)))),
       withApple},
      {"moov to the file's end (size 0)", QuickTimeFile(U32(0) + Movie(0).substr(4)),
       HeaderPlaces({1, 2, 3, 4, 5, 6}, DateEncoding::MacSeconds32)},
      {"moov with a largesize",
       QuickTimeFile(U32(1) + "moov" + U64(Movie(0).size() + 8) + Movie(0).substr(8)),
       HeaderPlaces({1, 2, 3, 4, 5, 6}, DateEncoding::MacSeconds32)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ContainerScan scan = Scan(ScanQuickTimeFile, c.file);
    EXPECT_EQ(scan.refusal, "");
    ExpectPlaces(scan, c.file, c.expected);
  }
}

TEST(HeifFile, FixturesYieldTheExifTiffBlockAndTheXmpPacket) {
  for (const char* name : {"heic_exif_and_xmp.heic", "avif_exif_and_xmp.avif"}) {
    SCOPED_TRACE(name);
    const std::string file = Fixture(name);
    ASSERT_FALSE(file.empty());
    const ContainerScan scan = Scan(ScanHeifFile, file);
    EXPECT_EQ(scan.refusal, "");
    EXPECT_TRUE(scan.places.empty());
    ASSERT_EQ(scan.blocks.size(), 2u);
    const EmbeddedBlock& tiff = scan.blocks[0];
    EXPECT_EQ(tiff.kind, EmbeddedBlock::Kind::Tiff);
    // The block has to start at the TIFF header itself. Stepping back 6 bytes shows the Exif
    // marker right before it and the big-endian header right after.
    EXPECT_EQ(Bytes(file, tiff.offset - 6, 10), std::string("Exif\0\0MM\0*", 10));
    EXPECT_NE(Bytes(file, tiff.offset, tiff.length).find("2013:10:05 10:59:04"), std::string::npos);
    const EmbeddedBlock& xmp = scan.blocks[1];
    EXPECT_EQ(xmp.kind, EmbeddedBlock::Kind::Xmp);
    const std::string packet = Bytes(file, xmp.offset, xmp.length);
    EXPECT_TRUE(packet.starts_with("<?xpacket begin="));
    EXPECT_TRUE(packet.ends_with("<?xpacket end='w'?>"));
    EXPECT_NE(packet.find("2014-07-13T10:59:04+02:00"), std::string::npos);
  }
  // An image without metadata is a valid result with no blocks, not a refusal.
  const ContainerScan bare = Scan(ScanHeifFile, Fixture("heic_without_metadata.heic"));
  EXPECT_EQ(bare.refusal, "");
  EXPECT_TRUE(bare.blocks.empty());
}

TEST(HeifFile, BuiltFilesOfEachLocationLayout) {
  struct Case {
    const char* name;
    HeifShape shape;
  };
  const Case cases[] = {
      {"iloc version 0", {.ilocVersion = 0}},
      {"iloc version 1", {.ilocVersion = 1}},
      {"iloc version 2", {.ilocVersion = 2}},
      {"base offset", {.base = 100}},
      {"avif brand", {.brand = "avif"}},
      {"no Exif\\0\\0 before the header", {.tiffOffset = 0, .exifPrefix = ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = HeifFile(c.shape);
    const ContainerScan scan = Scan(ScanHeifFile, file);
    // Asserted, not just expected, because the lines below index the blocks.
    ASSERT_EQ(scan.refusal, "");
    ASSERT_EQ(scan.blocks.size(), 2u);
    // Comparing whole contents checks both ends: the block must leave out the offset field and the
    // prefix and stop where the XMP packet begins.
    EXPECT_EQ(Bytes(file, scan.blocks[0].offset, scan.blocks[0].length), TinyTiff(false));
    EXPECT_EQ(Bytes(file, scan.blocks[1].offset, scan.blocks[1].length), kXmp);
  }
}

TEST(Cr3File, FixtureYieldsCmt1AndCmt2AndTheXmpPacket) {
  const std::string file = Fixture("cr3_canon_boxes_and_xmp.cr3");
  ASSERT_FALSE(file.empty());
  const ContainerScan scan = Scan(ScanCr3File, file);
  ASSERT_EQ(scan.refusal, "");
  ASSERT_EQ(scan.blocks.size(), 3u);
  EXPECT_EQ(scan.blocks[0].kind, EmbeddedBlock::Kind::Tiff);
  // The type field sits directly before the payload, so four bytes back shows which box the block
  // came from. The two boxes have different byte orders in this fixture.
  EXPECT_EQ(Bytes(file, scan.blocks[0].offset - 4, 8), std::string("CMT1MM\0*", 8));
  EXPECT_EQ(scan.blocks[0].length, 46u);
  EXPECT_EQ(scan.blocks[1].kind, EmbeddedBlock::Kind::Tiff);
  EXPECT_EQ(Bytes(file, scan.blocks[1].offset - 4, 8), std::string("CMT2II*\0", 8));
  EXPECT_EQ(scan.blocks[1].length, 46u);
  EXPECT_EQ(scan.blocks[2].kind, EmbeddedBlock::Kind::Xmp);
  const std::string packet = Bytes(file, scan.blocks[2].offset, scan.blocks[2].length);
  EXPECT_TRUE(packet.starts_with("<?xpacket begin="));
  EXPECT_TRUE(packet.ends_with("<?xpacket end='w'?>"));
}

TEST(Cr3File, YieldsCmt1AndCmt2AndTheXmpPacket) {
  const std::string file = Cr3File(TinyTiff(true), TinyTiff(false));
  const ContainerScan scan = Scan(ScanCr3File, file);
  ASSERT_EQ(scan.refusal, "");
  EXPECT_TRUE(scan.places.empty());
  ASSERT_EQ(scan.blocks.size(), 3u);
  // The first match is the type field of the box, and adding 4 lands on its payload. The length of
  // 14 expected below is that of TinyTiff.
  const std::size_t cmt1 = file.find("CMT1") + 4;
  const std::size_t cmt2 = file.find("CMT2") + 4;
  EXPECT_EQ(scan.blocks[0], (EmbeddedBlock{EmbeddedBlock::Kind::Tiff, cmt1, 14, std::nullopt}));
  EXPECT_EQ(scan.blocks[1], (EmbeddedBlock{EmbeddedBlock::Kind::Tiff, cmt2, 14, std::nullopt}));
  EXPECT_EQ(scan.blocks[2].kind, EmbeddedBlock::Kind::Xmp);
  EXPECT_EQ(Bytes(file, scan.blocks[2].offset, scan.blocks[2].length), kXmp);
}

// What each reader refuses: a table of broken and hostile files, each
// refused with its reason, nothing found, never a read outside the file.
TEST(BmffReaders, RefuseBrokenAndHostileFiles) {
  // A complete box, so cases that write their own header take movie.substr(8), the payload alone.
  const std::string movie = Movie(0);
  struct Case {
    const char* name;
    Scanner scanner;
    std::string file;
    const char* refusal;  // a part of the refusal's text
  };
  // Each file breaks one rule, so the text names the check that caught it. In "trak past its moov"
  // the child claims 500 bytes and 600 zero bytes follow the moov: it would fit in the file, so
  // only a check against the parent finds it. A TIFF offset of 2 lands on the "if" of "Exif". For
  // "no HEIF brand", bytes 16 to 19 of the file are the compatible brand mif1, which has to go as
  // well.
  const Case cases[] = {
      {"empty file", ScanQuickTimeFile, "", "no movie box"},
      {"no moov", ScanQuickTimeFile, Box("ftyp", "qt  " + U32(0)) + Box("mdat", "x"),
       "no movie box"},
      {"box size 4", ScanQuickTimeFile, U32(4) + "moov" + movie, "smaller than its header"},
      {"size past the file", ScanQuickTimeFile, U32(1000) + "moov" + movie.substr(8),
       "past its parent's end"},
      {"largesize cut off", ScanQuickTimeFile, U32(1) + "moov" + U32(0), "largesize"},
      {"largesize 15", ScanQuickTimeFile, U32(1) + "moov" + U64(15), "smaller than its header"},
      {"largesize past 2^63", ScanQuickTimeFile, U32(1) + "moov" + U64(~0ull) + movie,
       "past its parent's end"},
      {"header cut off by the parent", ScanQuickTimeFile, Box("moov", movie.substr(8) + "abcd"),
       "cut off by its parent"},
      {"trak past its moov", ScanQuickTimeFile,
       Box("moov", TimesBox("mvhd", 0, 1, 2) + U32(500) + "trak") + std::string(600, '\0'),
       "past its parent's end"},
      {"mvhd version 2", ScanQuickTimeFile, QuickTimeFile(Box("moov", TimesBox("mvhd", 2, 1, 2))),
       "version 2"},
      {"mvhd cut short", ScanQuickTimeFile, QuickTimeFile(Box("moov", FullBox("mvhd", 1, U64(1)))),
       "cut short"},
      {"moov without mvhd", ScanQuickTimeFile, QuickTimeFile(Box("moov", Box("udta", ""))),
       "without a movie header"},
      {"compressed moov", ScanQuickTimeFile, QuickTimeFile(Box("moov", Box("cmov", "zzzz"))),
       "cmov"},
      {"Apple date as UTF-16", ScanQuickTimeFile, QuickTimeFile(Movie(0, AppleMeta(false, 2))),
       "data type 2"},
      {"Apple key of size 0", ScanQuickTimeFile,
       QuickTimeFile(Movie(0, Box("meta", FullBox("hdlr", 0, U32(0) + "mdta") +
                                              FullBox("keys", 0, U32(1) + U32(0) + "mdta")))),
       "of size 0"},
      {"Apple key count past its box", ScanQuickTimeFile,
       QuickTimeFile(Movie(0, Box("meta", FullBox("hdlr", 0, U32(0) + "mdta") +
                                              FullBox("keys", 0, U32(0xffffffff))))),
       "past its box"},
      {"HEIF: no brand", ScanHeifFile, HeifFile({.brand = "isom"}).replace(16, 4, "isom"),
       "no HEIF brand"},
      {"HEIF: no ftyp first", ScanHeifFile, Box("free", "") + HeifFile({}), "no file type box"},
      {"HEIF: Exif in idat", ScanHeifFile, HeifFile({.method = 1}), "idat"},
      {"HEIF: Exif in another item", ScanHeifFile, HeifFile({.method = 2}), "another item"},
      {"HEIF: Exif in two extents", ScanHeifFile, HeifFile({.extents = 2}), "2 extents"},
      {"HEIF: Exif past the end", ScanHeifFile, HeifFile({.exifLengthShift = 1000}),
       "past the file's end"},
      {"HEIF: base + offset overflow", ScanHeifFile,
       HeifFile({.base = 0xffff'ffff'ffff'fff0ull, .exifOffsetShift = 0x20}),
       "past the file's end"},
      {"HEIF: TIFF offset past the item", ScanHeifFile, HeifFile({.tiffOffset = 0xffffffff}),
       "past the item"},
      {"HEIF: TIFF offset to no header", ScanHeifFile, HeifFile({.tiffOffset = 2}),
       "no TIFF header"},
      {"HEIF: item count past the box", ScanHeifFile,
       HeifFile({.ilocVersion = 2, .itemCount = 0xffffffff}), "4294967295 items"},
      {"HEIF: Exif located twice", ScanHeifFile, HeifFile({.exifLocatedTwice = true}),
       "located twice"},
      {"HEIF: item count cut short", ScanHeifFile, HeifFile({.itemCount = 4}), "cut short"},
      {"HEIF: compressed XMP", ScanHeifFile, HeifFile({.xmpCompressed = true}), "deflate"},
      {"CR3: no crx brand", ScanCr3File, HeifFile({}), "'crx ' brand"},
      {"CR3: no Canon box", ScanCr3File, Cr3File(TinyTiff(true), TinyTiff(true), false),
       "no Canon metadata box"},
      {"CR3: CMT1 not TIFF", ScanCr3File, Cr3File("IIxx", TinyTiff(true)), "no TIFF header"},
      {"CR3: CMT2 empty", ScanCr3File, Cr3File(TinyTiff(true), ""), "cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ContainerScan scan = Scan(c.scanner, c.file);
    EXPECT_NE(scan.refusal.find(c.refusal), std::string::npos) << scan.refusal;
    // A refusal drops what was already found. The UTF-16 date, for example, comes after six good
    // header times, and still no place may be returned.
    EXPECT_TRUE(scan.places.empty());
    EXPECT_TRUE(scan.blocks.empty());
  }
}

// Every scanner on every prefix of every valid file built here ends cleanly,
// with all it found inside the bytes it was given.
TEST(BmffReaders, EveryCutOfAFileEndsCleanly) {
  const std::string files[] = {
      QuickTimeFile(Movie(0, AppleMeta(false) + Box("udta", AppleMeta(true)))),
      HeifFile({.ilocVersion = 2}), Cr3File(TinyTiff(true), TinyTiff(false))};
  const Scanner scanners[] = {ScanQuickTimeFile, ScanHeifFile, ScanCr3File};
  for (const std::string& file : files) {
    // Runs from no bytes up to and including the whole file, so a refusal cannot be required for
    // each length, only that a refused scan holds nothing.
    for (std::size_t length = 0; length <= file.size(); ++length) {
      // Each file also goes to the two scanners meant for other formats.
      for (const Scanner& scanner : scanners) {
        const ContainerScan scan = Scan(scanner, std::string_view(file).substr(0, length));
        ExpectInside(scan, length);
        if (!scan.refusal.empty()) {
          EXPECT_TRUE(scan.places.empty() && scan.blocks.empty());
        }
      }
    }
  }
}

// Depth and count caps of the walk.
std::uint32_t DeepestLevel(bmff::BoxWalker& walker, const bmff::Box& parent) {
  // Walks depth first and returns the depth of the lowest box reached; a box without children
  // counts as its own depth. Next moves the cursor on and gives nothing at the end or on a fault,
  // so the caller has to ask Fault() which it was. The recursion has no limit of its own and
  // relies on the walker's.
  std::uint32_t deepest = parent.depth;
  std::uint64_t cursor = parent.PayloadOffset();
  while (std::optional<bmff::Box> box = walker.Next(parent, cursor))
    deepest = std::max(deepest, DeepestLevel(walker, *box));
  return deepest;
}

TEST(BoxWalker, CapsNestingDepthAndTheNumberOfBoxes) {
  std::string nested;
  // Wraps from the inside out: 40 boxes, each the only child of the one around it, far more than
  // the limit of 12.
  for (int level = 0; level < 40; ++level) nested = Box("moov", nested);
  MemoryReader deepReader(
      std::span(reinterpret_cast<const std::uint8_t*>(nested.data()), nested.size()));
  bmff::BoxWalker deep(deepReader);
  // Boxes at the limit are still handed out and deeper ones are not, so the walk stops at exactly
  // maxDepth.
  EXPECT_EQ(DeepestLevel(deep, deep.File()), bmff::BoxLimits{}.maxDepth);
  EXPECT_NE(deep.Fault().find("nested deeper than 12"), std::string::npos) << deep.Fault();

  std::string flood;
  for (int i = 0; i < 60000; ++i) flood += Box("free", "");
  // A valid movie after the 60000 empty boxes means the file is refused for the number of boxes,
  // not for lacking a movie.
  flood += Movie(0);
  const ContainerScan scan = Scan(ScanQuickTimeFile, flood);
  EXPECT_NE(scan.refusal.find("more than 50000 boxes"), std::string::npos) << scan.refusal;
}

// A file of `size` bytes whose bytes are zero except for the pieces given,
// counting the reads made of it.
class SparseReader : public RandomReader {
 public:
  SparseReader(std::uint64_t size, std::vector<std::pair<std::uint64_t, std::string>> pieces)
      : size_(size), pieces_(std::move(pieces)) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // A read that does not fit in the file fails as a whole and is not counted.
    if (!bmff::FitsIn(offset, out.size(), size_)) return false;
    ++reads;
    bytesRead += out.size();
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = 0;
      for (const auto& [at, bytes] : pieces_) {
        // The first comparison must come before the subtraction, which would wrap for a byte that
        // lies before the piece. Where pieces overlap, the later one wins.
        if (offset + i >= at && offset + i - at < bytes.size())
          out[i] = std::uint8_t(bytes[offset + i - at]);
      }
    }
    return true;
  }
  std::uint64_t reads = 0;
  std::uint64_t bytesRead = 0;

 private:
  std::uint64_t size_;
  std::vector<std::pair<std::uint64_t, std::string>> pieces_;
};

TEST(QuickTimeFile, AHundredMegabyteMovieCostsAFewSmallReads) {
  const std::string head = Box("ftyp", "isom" + U32(0) + "isom");
  const std::uint64_t mdatSize = 100'000'000;
  // The largesize covers the whole box with its 16-byte header, so the moov starts at head.size()
  // + mdatSize, here 20 + 100,000,000. Only this header is held in memory; the reader makes up the
  // frame data as zeros.
  const std::string mdat = U32(1) + "mdat" + U64(mdatSize);
  const std::string moov = Movie(0, Box("udta", AppleMeta(true)));
  SparseReader reader(head.size() + mdatSize + moov.size(),
                      {{0, head + mdat}, {head.size() + mdatSize, moov}});
  const ContainerScan scan = ScanQuickTimeFile(reader);
  EXPECT_EQ(scan.refusal, "");
  // Six header times and the Apple date.
  EXPECT_EQ(scan.places.size(), 7u);
  EXPECT_LT(reader.reads, 40u);
  // Reading through the frame data would add about 100 million bytes, so this limit holds only if
  // the scanner jumps over mdat by its size.
  EXPECT_LT(reader.bytesRead, 2000u);
}

}  // namespace
}  // namespace qm::photo
