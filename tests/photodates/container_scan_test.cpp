// The PNG, WebP and TIFF-file container readers: which blocks they yield,
// where they lie, the seals of PNG chunks, and the files they refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "photodates/crc32.h"
#include "photodates/png_file.h"
#include "photodates/tiff_file.h"
#include "photodates/webp_file.h"
#include "tests/support/test_support.h"

namespace qm::photo {
namespace {

using Kind = EmbeddedBlock::Kind;
using namespace std::string_literals;

// Scans PNG and WebP files built in memory from chunks, and fixtures of all three containers, then
// compares the kind of each block and the bytes at its offset and length with what was put in. The
// built PNGs get their checksums from Crc32, which is therefore tested on its own against known
// values. Broken chunks are expected to give fewer blocks without a refusal, while a wrong header
// or an unsupported form gives a refusal text. Spans and views here do not own their bytes, so the
// file's string must outlive the scan.
std::span<const std::uint8_t> Span(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string Fixture(const char* name) {
  return test::ReadBytes(test::TextPath(std::filesystem::path(QM_SOURCE_DIR) / "tests" /
                                        "fixtures" / "containers" / name));
}

// Most significant byte first, as PNG stores lengths and CRCs: 13 gives 00 00 00 0D.
std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
// Least significant byte first, as RIFF stores sizes: 4 gives 04 00 00 00.
std::string Le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}
std::uint32_t ReadBe32(std::string_view s, std::uint64_t at) {
  std::uint32_t v = 0;
  // The cast to uint8_t matters where char is signed: a byte such as 0xCB would otherwise be
  // sign-extended and set all the higher bits of v. The caller must make sure that four bytes
  // follow at.
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

std::string_view Bytes(std::string_view file, const EmbeddedBlock& block) {
  return file.substr(block.offset, block.length);
}

TEST(Crc32, MatchesPngsCrc) {
  EXPECT_EQ(Crc32(Span("")), 0u);
  EXPECT_EQ(Crc32(Span("123456789")), 0xCBF43926u);
  // The second argument continues from the CRC of the bytes before, so a checksum taken in two
  // pieces equals the one over the whole.
  EXPECT_EQ(Crc32(Span("6789"), Crc32(Span("12345"))), 0xCBF43926u);
  EXPECT_EQ(Crc32(Span("IEND")), 0xAE426082u);  // every PNG's last CRC
}

// --- PNG ---

const std::string kPngSignature("\x89PNG\r\n\x1A\n", 8);

// The length counts the data alone, but the CRC covers type and data. An empty IEND thus has
// length 0 and the CRC of its four letters.
std::string Chunk(std::string_view type, std::string_view data) {
  const std::string typed = std::string(type) + std::string(data);
  return Be32(static_cast<std::uint32_t>(data.size())) + typed + Be32(Crc32(Span(typed)));
}

// The IHDR holds 13 filler bytes, not a real image header. No IEND is added, so a case that needs
// one passes it itself.
std::string Png(std::initializer_list<std::string> chunks) {
  std::string png = kPngSignature + Chunk("IHDR", std::string(13, '\1'));
  for (const std::string& c : chunks) png += c;
  return png;
}

// The count of 18 is 17 letters plus the NUL that ends the keyword in an iTXt chunk.
const std::string kXmpKeyword("XML:com.adobe.xmp\0", 18);

ContainerScan ScanPng(std::string_view bytes) {
  MemoryReader reader(Span(bytes));
  return ScanPngFile(reader);
}

TEST(PngFile, FixtureBlocksAreSealedByTheirChunksCrc) {
  const std::string png = Fixture("png_exif_xmp.png");
  const ContainerScan scan = ScanPng(png);
  EXPECT_EQ(scan.refusal, "");
  ASSERT_EQ(scan.blocks.size(), 2u);
  for (const EmbeddedBlock& block : scan.blocks) {
    ASSERT_TRUE(block.seal);
    const Seal& seal = *block.seal;
    EXPECT_EQ(Crc32(Span(png).subspan(seal.coveredOffset, seal.coveredLength)),
              ReadBe32(png, seal.crcOffset));
    EXPECT_EQ(block.offset + block.length, seal.crcOffset);  // the data runs to the CRC
  }
  // The order of the two chunks in the fixture is not assumed.
  const auto exif = scan.blocks[0].kind == Kind::Tiff ? scan.blocks[0] : scan.blocks[1];
  const auto xmp = scan.blocks[0].kind == Kind::Xmp ? scan.blocks[0] : scan.blocks[1];
  EXPECT_EQ(Bytes(png, exif).substr(0, 4), std::string_view("MM\0*", 4));
  EXPECT_EQ(Bytes(png, xmp).substr(0, 9), "<?xpacket");
}

TEST(PngFile, FindsTheXmpTextAndTheExifBlock) {
  struct Case {
    const char* what;
    std::string png;
    std::vector<std::pair<Kind, std::string>> blocks;
  };
  // After the keyword an iTXt holds a compression flag, a method, a language tag and a translated
  // keyword, each of the last two ended by a NUL, then the text. Four NULs therefore mean an empty
  // text, which is still a block. The s suffix keeps the NULs inside the literals. A chunk that
  // claims more than the file holds ends the walk: 0x03E8 is 1000 bytes, and after the length of
  // 2^32 - 1 the eXIf chunk that follows is not found either.
  const Case cases[] = {
      {"XMP with a language tag and a translated keyword",
       Png({Chunk("iTXt", kXmpKeyword + "\0\0en\0XMP\0<x/>"s), Chunk("IEND", "")}),
       {{Kind::Xmp, "<x/>"}}},
      {"empty XMP text", Png({Chunk("iTXt", kXmpKeyword + "\0\0\0\0"s)}), {{Kind::Xmp, ""}}},
      {"another keyword", Png({Chunk("iTXt", "XML:com.adobe.xmpX\0\0\0\0\0<x/>"s)}), {}},
      {"iTXt cut before its text", Png({Chunk("iTXt", kXmpKeyword + "\0\0en"s)}), {}},
      {"iTXt of the keyword alone", Png({Chunk("iTXt", kXmpKeyword)}), {}},
      {"tEXt and zTXt", Png({Chunk("tEXt", kXmpKeyword + "<x/>"), Chunk("zTXt", kXmpKeyword)}), {}},
      {"eXIf", Png({Chunk("eXIf", "MM\0*tiff"s)}), {{Kind::Tiff, "MM\0*tiff"s}}},
      {"eXIf after JPEG's Exif prefix",
       Png({Chunk("eXIf", "Exif\0\0II*\0"s)}),
       {{Kind::Tiff, "II*\0"s}}},
      {"chunks after IEND", Png({Chunk("IEND", ""), Chunk("eXIf", "MM\0*"s)}), {}},
      {"a chunk longer than the file",
       Png({"\0\0\x03\xE8"
            "eXIfMM\0*"s}),
       {}},
      {"a length of 2^32 - 1",
       Png({"\xFF\xFF\xFF\xFF"
            "eXIf" +
                std::string(8, 'x'),
            Chunk("eXIf", "MM")}),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ContainerScan scan = ScanPng(c.png);
    EXPECT_EQ(scan.refusal, "");
    // Fatal on a mismatch, because the loop below indexes scan.blocks by the expected count.
    ASSERT_EQ(scan.blocks.size(), c.blocks.size());
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(scan.blocks[i].kind, c.blocks[i].first);
      EXPECT_EQ(Bytes(c.png, scan.blocks[i]), c.blocks[i].second);
      ASSERT_TRUE(scan.blocks[i].seal);
      EXPECT_EQ(ReadBe32(c.png, scan.blocks[i].seal->crcOffset),
                Crc32(Span(c.png).subspan(scan.blocks[i].seal->coveredOffset,
                                          scan.blocks[i].seal->coveredLength)));
    }
  }
}

// A compressed XMP packet refuses the file, the EXIF block before or after
// it included.
TEST(PngFile, RefusesAFileWithACompressedXmpPacket) {
  // The \1 is the compression flag. The xx after it is no real compressed stream, and the refusal
  // must not depend on one.
  const std::string compressed = Chunk("iTXt", kXmpKeyword + "\1\0\0\0xx"s);
  const std::string exif = Chunk("eXIf", "MM\0*tiff"s);
  for (const std::string& png : {Png({compressed, exif}), Png({exif, compressed})}) {
    const ContainerScan scan = ScanPng(png);
    EXPECT_EQ(scan.refusal, "compressed XMP (iTXt)");
    EXPECT_TRUE(scan.blocks.empty());
  }
}

TEST(PngFile, RefusesAFileWithoutTheSignature) {
  // Nothing at all, seven of the eight bytes, and a wrong last byte.
  for (std::string bytes : {std::string(), kPngSignature.substr(0, 7), "\x89PNG\r\n\x1A\r"s}) {
    EXPECT_EQ(ScanPng(bytes).refusal, "no PNG signature");
  }
  // A signature with no chunks after it is an empty PNG, not a refused one.
  EXPECT_EQ(ScanPng(kPngSignature).refusal, "");
}

// --- WebP ---

std::string RiffChunk(std::string_view fourcc, std::string_view data) {
  std::string c =
      std::string(fourcc) + Le32(static_cast<std::uint32_t>(data.size())) + std::string(data);
  // RIFF chunks start at even offsets. The pad byte is not counted in the size: "abc" has size 3
  // but takes 4 bytes.
  if (data.size() % 2) c.push_back('\0');
  return c;
}

// The RIFF size counts WEBP and the chunks, not the 8 bytes before them. A nonzero sizeChange
// makes it wrong on purpose; a negative one works through unsigned wraparound.
std::string Webp(std::initializer_list<std::string> chunks, std::int64_t sizeChange = 0) {
  std::string body = "WEBP";
  for (const std::string& c : chunks) body += c;
  return "RIFF" + Le32(static_cast<std::uint32_t>(body.size() + sizeChange)) + body;
}

ContainerScan ScanWebp(std::string_view bytes) {
  MemoryReader reader(Span(bytes));
  return ScanWebpFile(reader);
}

TEST(WebpFile, FixtureHoldsExifAndXmp) {
  const std::string webp = Fixture("webp_exif_xmp.webp");
  const ContainerScan scan = ScanWebp(webp);
  EXPECT_EQ(scan.refusal, "");
  ASSERT_EQ(scan.blocks.size(), 2u);
  EXPECT_EQ(scan.blocks[0].kind, Kind::Tiff);
  EXPECT_EQ(Bytes(webp, scan.blocks[0]).substr(0, 2), "MM");
  EXPECT_EQ(scan.blocks[1].kind, Kind::Xmp);
  EXPECT_EQ(Bytes(webp, scan.blocks[1]).substr(0, 9), "<?xpacket");
  EXPECT_FALSE(scan.blocks[0].seal || scan.blocks[1].seal);
}

TEST(WebpFile, WalksChunksWithTheirPadding) {
  struct Case {
    const char* what;
    std::string webp;
    std::vector<std::pair<Kind, std::string>> blocks;
  };
  // With -10 the RIFF size is 4 + 12 + 10 - 10 = 16, which ends right after the XMP chunk, so the
  // EXIF chunk lies outside. The file cut to 22 of its 24 bytes keeps only two of the four XMP
  // bytes and yields nothing. In the first case the XMP chunk is found only if the pad after the
  // five EXIF bytes is skipped.
  const Case cases[] = {
      {"odd chunks padded",
       Webp({RiffChunk("VP8X", "abc"), RiffChunk("EXIF", "MM\0*x"s), RiffChunk("XMP ", "<x/>")}),
       {{Kind::Tiff, "MM\0*x"s}, {Kind::Xmp, "<x/>"}}},
      {"EXIF after the Exif prefix",
       Webp({RiffChunk("EXIF", "Exif\0\0II*\0"s)}),
       {{Kind::Tiff, "II*\0"s}}},
      {"a RIFF size beyond the file",
       Webp({RiffChunk("XMP ", "<x/>")}, 1000),
       {{Kind::Xmp, "<x/>"}}},
      {"chunks beyond the RIFF size",
       Webp({RiffChunk("XMP ", "<x/>"), RiffChunk("EXIF", "MM")}, -10),
       {{Kind::Xmp, "<x/>"}}},
      {"a chunk size of 2^32 - 1",
       Webp({"EXIF\xFF\xFF\xFF\xFF" + std::string(8, 'x'), RiffChunk("XMP ", "<x/>")}),
       {}},
      {"a last chunk cut short", Webp({RiffChunk("XMP ", "<x/>")}).substr(0, 22), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ContainerScan scan = ScanWebp(c.webp);
    EXPECT_EQ(scan.refusal, "");
    ASSERT_EQ(scan.blocks.size(), c.blocks.size());
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(scan.blocks[i].kind, c.blocks[i].first);
      EXPECT_EQ(Bytes(c.webp, scan.blocks[i]), c.blocks[i].second);
    }
  }
}

TEST(WebpFile, RefusesWhatIsNotRiffWebp) {
  // The last input is 11 bytes long, one short of the 12-byte header.
  for (std::string bytes :
       {std::string(), "RIFF\4\0\0\0WEBX"s, "RIFX\4\0\0\0WEBP"s, "RIFF\4\0\0\0WEB"s}) {
    EXPECT_EQ(ScanWebp(bytes).refusal, "no WebP header");
  }
}

// --- TIFF files ---

TEST(TiffFile, YieldsTheFileAndItsXmpPacket) {
  for (const char* name : {"tiff_intel_order.tif", "tiff_motorola_order.tif"}) {
    SCOPED_TRACE(name);
    const std::string tiff = Fixture(name);
    MemoryReader reader(Span(tiff));
    const ContainerScan scan = ScanTiffFile(reader);
    EXPECT_EQ(scan.refusal, "");
    ASSERT_EQ(scan.blocks.size(), 2u);
    // The TIFF block is the whole file from offset 0, since TIFF offsets count from the start of
    // the file, and it has no seal.
    EXPECT_EQ(scan.blocks[0], (EmbeddedBlock{Kind::Tiff, 0, tiff.size(), {}}));
    EXPECT_EQ(scan.blocks[1].kind, Kind::Xmp);
    const std::string_view xmp = Bytes(tiff, scan.blocks[1]);
    EXPECT_EQ(xmp.substr(0, 9), "<?xpacket");
    // Together with the start, this pins the packet's length: it must end on the last byte of the
    // closing tag.
    EXPECT_EQ(xmp.substr(xmp.size() - 2), "?>");
  }
  const std::string big = Fixture("bigtiff.tif");
  MemoryReader reader(Span(big));
  const ContainerScan scan = ScanTiffFile(reader);
  EXPECT_EQ(scan.refusal, "BigTIFF");
  EXPECT_TRUE(scan.blocks.empty());
}

TEST(TiffFile, ServesTheTiffBasedExtensions) {
  // The two iterators come from separate calls, so the function must return the same range each
  // time. The order is compared too.
  std::vector<std::string_view> got(TiffFileExtensions().begin(), TiffFileExtensions().end());
  EXPECT_EQ(got, (std::vector<std::string_view>{".tif", ".tiff", ".nef", ".nrw", ".cr2", ".dng",
                                                ".arw", ".sr2", ".orf", ".rw2", ".pef"}));
}

}  // namespace
}  // namespace qm::photo
