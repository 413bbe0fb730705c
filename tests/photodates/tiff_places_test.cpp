// The TIFF walk on blocks built byte by byte: dates in every directory kind,
// both byte orders, absolute offsets, and hostile blocks (loops, offsets
// near 2^32, counts that overflow, cut blocks) that end cleanly with no
// place outside the block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "photodates/tiff_places.h"

namespace qm::photo {
namespace {

constexpr std::uint16_t kAscii = 2, kLong = 4, kUndefined = 7, kDouble = 12;
constexpr std::uint16_t kDateTime = 0x0132, kSubIfds = 0x014A, kExifIfd = 0x8769,
                        kOriginal = 0x9003, kDigitized = 0x9004;

struct Entry {
  std::uint16_t tag, type;
  std::uint32_t count, field;
};

// A TIFF block in the making: the header first, then whatever is appended.
class TiffBuilder {
 public:
  // The byte-order mark has to come first, since U16 and U32 append at the end. The
  // first-directory offset stays zero until SetFirstDirectory fills it in.
  explicit TiffBuilder(bool bigEndian) : big_(bigEndian) {
    bytes = big_ ? "MM" : "II";
    U16(42);
    U32(0);
  }

  void U16(std::uint32_t v) { Put(bytes.size(), v, 2); }
  void U32(std::uint32_t v) { Put(bytes.size(), v, 4); }
  void SetU32(std::size_t at, std::uint32_t v) { Put(at, v, 4); }
  void SetFirstDirectory(std::uint32_t offset) { SetU32(4, offset); }

  // Appends bytes on an even offset; returns that offset.
  std::uint32_t Data(std::string_view data) {
    if (bytes.size() % 2) bytes.push_back('\0');
    const auto at = static_cast<std::uint32_t>(bytes.size());
    bytes.append(data);
    return at;
  }
  // A date value of 20 bytes: the text and its NUL.
  std::uint32_t Date(std::string_view text) { return Data(std::string(text) + '\0'); }

  // Appends a directory; returns its offset. Its next link is at
  // offset + 2 + 12 * entries.size().
  std::uint32_t Directory(const std::vector<Entry>& entries, std::uint32_t next = 0) {
    // Appends nothing but pads to an even offset, so the directory's start is known before its
    // first byte is written. Values made by nested Date or Data calls in the argument list are
    // already in the block by then.
    const std::uint32_t at = Data("");
    U16(static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
      U16(e.tag);
      U16(e.type);
      U32(e.count);
      U32(e.field);
    }
    U32(next);
    return at;
  }

  std::string bytes;

 private:
  // Writes `width` bytes in the block's byte order, growing the block if they reach past its end.
  // For 0x8769 in two bytes, MM shifts by 8, then 0, giving 87 69; II shifts by 0, then 8, giving
  // 69 87.
  void Put(std::size_t at, std::uint32_t v, int width) {
    if (bytes.size() < at + width) bytes.resize(at + width);
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (big_ ? width - 1 - i : i);
      bytes[at + i] = static_cast<char>((v >> shift) & 0xFF);
    }
  }
  bool big_;
};

// The view does not own the bytes: the string has to outlive the reader built on it.
std::span<const std::uint8_t> Span(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct Walk {
  std::vector<DatePlace> places;
  std::string refusal;
};

// Walks `tiff` as the Tiff block at offset `at` of a file: `at` filler bytes,
// then the block, then `after` more filler.
Walk WalkBlock(const std::string& tiff, std::size_t at = 0, std::size_t after = 0) {
  const std::string file = std::string(at, 'x') + tiff + std::string(after, 'x');
  MemoryReader reader(Span(file));
  Walk walk;
  walk.places =
      FindTiffDatePlaces(reader, {EmbeddedBlock::Kind::Tiff, at, tiff.size(), {}}, &walk.refusal);
  for (const DatePlace& place : walk.places) {
    EXPECT_GE(place.offset, at) << place.name;
    EXPECT_LE(place.offset + place.length, at + tiff.size()) << place.name;
  }
  return walk;
}

std::string Text(const std::string& tiff, std::size_t at, const DatePlace& place) {
  return tiff.substr(place.offset - at, place.length);
}

TEST(TiffPlaces, FindsDatesInEveryDirectoryInBothByteOrders) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    TiffBuilder t(big);
    const std::uint32_t modified = t.Date("2001:01:01 01:01:01");
    const std::uint32_t original = t.Date("2002:02:02 02:02:02");
    const std::uint32_t digitized = t.Date("2003:03:03 03:03:03");
    const std::uint32_t ifd0Original = t.Date("2004:04:04 04:04:04");
    const std::uint32_t sub0 =
        t.Directory({{kOriginal, kAscii, 20, t.Date("2005:05:05 05:05:05")}});
    const std::uint32_t sub1 =
        t.Directory({{kDateTime, kAscii, 20, t.Date("2006:06:06 06:06:06")}});
    // Two LONG offsets take 8 bytes, too many for the entry's 4-byte field, so the list lies in
    // the block and the entry points to it.
    const std::uint32_t subList = t.Data(std::string(8, '\0'));
    t.SetU32(subList, sub0);
    t.SetU32(subList + 4, sub1);
    const std::uint32_t exif =
        t.Directory({{kOriginal, kAscii, 20, original},
                     {kDigitized, kAscii, 20, digitized},
                     {0x927C, kUndefined, 20, modified}});  // a maker note: not followed
    // 19 characters and five NULs make a count of 24. The place must still be 19 long: the text
    // ends at the first NUL, not at the count.
    const std::uint32_t ifd1 = t.Directory(
        {{kDateTime, kAscii, 24, t.Data(std::string("2007:07:07 07:07:07\0\0\0\0\0", 24))}});
    t.SetFirstDirectory(t.Directory({{kDateTime, kAscii, 20, modified},
                                     {kSubIfds, kLong, 2, subList},
                                     {kExifIfd, kLong, 1, exif},
                                     {kOriginal, kAscii, 20, ifd0Original}},
                                    ifd1));
    const std::size_t at = 1000;
    const Walk walk = WalkBlock(t.bytes, at, 7);
    EXPECT_EQ(walk.refusal, "");
    struct Want {
      const char* name;
      DateRole role;
      const char* text;
    };
    // The order is checked too. IFD0's own dates come first, though its DateTimeOriginal entry
    // stands after both links; then the sub-directories in list order, the Exif directory, and
    // last IFD1 through the next link.
    const Want want[] = {
        {"IFD0:ModifyDate", DateRole::Modified, "2001:01:01 01:01:01"},
        {"IFD0:DateTimeOriginal", DateRole::Taken, "2004:04:04 04:04:04"},
        {"SubIFD:DateTimeOriginal", DateRole::Taken, "2005:05:05 05:05:05"},
        {"SubIFD1:ModifyDate", DateRole::Modified, "2006:06:06 06:06:06"},
        {"ExifIFD:DateTimeOriginal", DateRole::Taken, "2002:02:02 02:02:02"},
        {"ExifIFD:CreateDate", DateRole::Digitized, "2003:03:03 03:03:03"},
        {"IFD1:ModifyDate", DateRole::Modified, "2007:07:07 07:07:07"},
    };
    ASSERT_EQ(walk.places.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
      const DatePlace& place = walk.places[i];
      EXPECT_EQ(place.name, want[i].name);
      EXPECT_EQ(place.role, want[i].role) << place.name;
      EXPECT_EQ(Text(t.bytes, at, place), want[i].text) << place.name;
      EXPECT_EQ(place.length, 19u);
      EXPECT_EQ(place.source, DateSource::Exif);
      EXPECT_EQ(place.encoding, DateEncoding::ExifText);
    }
  }
}

TEST(TiffPlaces, CopiesTheBlockSealIntoEveryPlace) {
  TiffBuilder t(false);
  t.SetFirstDirectory(t.Directory({{kOriginal, kAscii, 20, t.Date("2002:02:02 02:02:02")}}));
  MemoryReader reader(Span(t.bytes));
  const Seal seal{1, 2, 3};
  const auto places =
      FindTiffDatePlaces(reader, {EmbeddedBlock::Kind::Tiff, 0, t.bytes.size(), seal});
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].seal, seal);
}

// Blocks a hostile or broken file holds: each walk ends, finds only the
// named dates, and no place leaves the block.
TEST(TiffPlaces, HostileBlocksEndCleanly) {
  // `build` is a plain function pointer, so the lambdas must capture nothing. An empty string in
  // `names` asks only that a place exists, not what it is called; the number of places is compared
  // in each case.
  struct Case {
    const char* what;
    std::string (*build)();
    std::vector<std::string> names;
    const char* refusal = "";
  };
  const Case cases[] = {
      {"next link to itself",
       [] {
         TiffBuilder t(false);
         const std::uint32_t d = t.Date("2001:01:01 01:01:01");
         const std::uint32_t ifd0 = t.Directory({{kDateTime, kAscii, 20, d}});
         // The next link follows the 2 count bytes and the one 12-byte entry. A second visit would
         // report the same date again, so the single expected name shows that the directory is
         // read once.
         t.SetU32(ifd0 + 2 + 12, ifd0);
         t.SetFirstDirectory(ifd0);
         return t.bytes;
       },
       {"IFD0:ModifyDate"}},
      {"IFD1 links back to IFD0, the Exif link to IFD0",
       [] {
         TiffBuilder t(true);
         const std::uint32_t d = t.Date("2001:01:01 01:01:01");
         const std::uint32_t ifd1 = t.Directory({{kDateTime, kAscii, 20, d}});
         const std::uint32_t ifd0 =
             t.Directory({{kOriginal, kAscii, 20, d}, {kExifIfd, kLong, 1, 0}}, ifd1);
         t.SetU32(ifd1 + 2 + 12, ifd0);
         // Skips 2 count bytes, the first entry's 12, and the second one's tag, type and count
         // (8). IFD0 must not be walked again as an Exif directory, so no ExifIFD name is
         // expected.
         t.SetU32(ifd0 + 2 + 12 + 8, ifd0);  // the Exif entry's value field
         t.SetFirstDirectory(ifd0);
         return t.bytes;
       },
       {"IFD0:DateTimeOriginal", "IFD1:ModifyDate"}},
      {"a chain longer than the walk's bound",
       [] {
         TiffBuilder t(false);
         const std::uint32_t d = t.Date("2001:01:01 01:01:01");
         std::uint32_t next = 0;
         // Built from the tail, each directory linking to the one made before it. With one date in
         // each, 256 places out of 300 show that the walk stops after 256 directories.
         for (int i = 0; i < 300; ++i) next = t.Directory({{kDateTime, kAscii, 20, d}}, next);
         t.SetFirstDirectory(next);
         return t.bytes;
       },
       std::vector<std::string>(256, "")},
      {"value offset near 2^32",
       [] {
         TiffBuilder t(false);
         // In 32 bits 0xFFFFFFF0 + 20 wraps to 4, which lies inside this 26-byte block. A check on
         // the wrapped sum would accept the entry; it must be dropped.
         t.SetFirstDirectory(t.Directory({{kOriginal, kAscii, 20, 0xFFFFFFF0u}}));
         return t.bytes;
       },
       {}},
      {"count of 2^32 - 1 characters",
       [] {
         TiffBuilder t(false);
         const std::uint32_t d = t.Date("2001:01:01 01:01:01");
         // The date starts at 8, and 8 + 0xFFFFFFFF wraps to 7. The value is passed over whole,
         // not cut to the block, although it starts with a readable date.
         t.SetFirstDirectory(t.Directory({{kOriginal, kAscii, 0xFFFFFFFFu, d}}));
         return t.bytes;
       },
       {}},
      {"Exif link whose count x 4 wraps in 32 bits",
       [] {
         TiffBuilder t(false);
         const std::uint32_t d = t.Date("2001:01:01 01:01:01");
         const std::uint32_t exif = t.Directory({{kOriginal, kAscii, 20, d}});
         // 0x40000001 x 4 wraps to 4, which would pass for a single offset held in the entry and
         // lead to the good date in `exif`. For the doubles, 0x20000001 x 8 wraps to 8, a size
         // that would fit the block.
         t.SetFirstDirectory(t.Directory({{kExifIfd, kLong, 0x40000001u, exif},
                                          {kSubIfds, kLong, 0x40000001u, exif},
                                          {kDateTime, kDouble, 0x20000001u, d}}));
         return t.bytes;
       },
       {}},
      {"directory and next link near 2^32",
       [] {
         TiffBuilder t(false);
         const std::uint32_t d = t.Date("2001:01:01 01:01:01");
         // Two count bytes read at 0xFFFFFFFE would end at 2^32, which wraps to 0. The bad link
         // ends the chain but leaves IFD0's date standing.
         t.SetFirstDirectory(t.Directory({{kDateTime, kAscii, 20, d}}, 0xFFFFFFFEu));
         return t.bytes;
       },
       {"IFD0:ModifyDate"}},
      {"first directory near 2^32",
       [] {
         TiffBuilder t(false);
         t.SetFirstDirectory(0xFFFFFFFFu);
         return t.bytes;
       },
       {}},
      {"65535 entries announced",
       [] {
         TiffBuilder t(false);
         const std::uint32_t d = t.Date("2001:01:01 01:01:01");
         const std::uint32_t ifd0 = t.Directory({{kDateTime, kAscii, 20, d}});
         // Both count bytes become 0xFF. The directory still holds one whole entry, but nothing is
         // taken from it.
         t.bytes[ifd0] = t.bytes[ifd0 + 1] = '\xFF';
         t.SetFirstDirectory(ifd0);
         return t.bytes;
       },
       {}},
      {"1024 entries, the most a directory may hold",
       [] {
         TiffBuilder t(false);
         const std::uint32_t d = t.Date("2001:01:01 01:01:01");
         t.SetFirstDirectory(t.Directory(std::vector<Entry>(1024, {kDateTime, kAscii, 20, d})));
         return t.bytes;
       },
       std::vector<std::string>(1024, "IFD0:ModifyDate")},
      {"more dates than a walk reads",
       [] {
         TiffBuilder t(false);
         const std::uint32_t d = t.Date("2001:01:01 01:01:01");
         std::uint32_t next = 0;
         for (int i = 0; i < 5; ++i) {
           // Each directory stays under 1024 entries and the chain far under 256 directories, so
           // only the limit on dates is met: of 5 x 1000 dates 4096 come back, four directories'
           // worth and 96 more.
           next = t.Directory(std::vector<Entry>(1000, {kDateTime, kAscii, 20, d}), next);
         }
         t.SetFirstDirectory(next);
         return t.bytes;
       },
       std::vector<std::string>(4096, "")},
      {"1025 entries",
       [] {
         TiffBuilder t(false);
         const std::uint32_t d = t.Date("2001:01:01 01:01:01");
         // One entry over the limit drops the whole directory; it is not trimmed to the first
         // 1024.
         t.SetFirstDirectory(t.Directory(std::vector<Entry>(1025, {kDateTime, kAscii, 20, d})));
         return t.bytes;
       },
       {}},
      {"entries cut by the block's end",
       [] {
         TiffBuilder t(true);
         const std::uint32_t d = t.Date("2001:01:01 01:01:01");
         t.SetFirstDirectory(t.Directory({{kDateTime, kAscii, 20, d}, {kOriginal, kAscii, 20, d}}));
         // Ten bytes take away the 4-byte next link and 6 bytes of the second entry. The first
         // entry is still whole, yet no date is expected: the entries must all lie in the block.
         t.bytes.resize(t.bytes.size() - 10);
         return t.bytes;
       },
       {}},
      {"no room for the next link",
       [] {
         TiffBuilder t(true);
         const std::uint32_t d = t.Date("2001:01:01 01:01:01");
         t.SetFirstDirectory(t.Directory({{kDateTime, kAscii, 20, d}}));
         // Only one of the link's four bytes is left. The entries are whole, so the date counts,
         // and the missing link ends the chain.
         t.bytes.resize(t.bytes.size() - 3);
         return t.bytes;
       },
       {"IFD0:ModifyDate"}},
      {"value cut by the block's end",
       [] {
         TiffBuilder t(false);
         t.SetFirstDirectory(t.Directory({{kDateTime, kAscii, 20, 0}}));
         t.Date("2001:01:01 01:01:01");
         // 8 header bytes, 2 count bytes and 8 for tag, type and count put the value field at 18.
         // The block is 46 bytes long, so the value starts at 36 and its 20 bytes would end at 56.
         t.SetU32(8 + 2 + 8, static_cast<std::uint32_t>(t.bytes.size() - 10));
         return t.bytes;
       },
       {}},
      {"no NUL within a long value, a value that is only a NUL, a date of type UNDEFINED",
       [] {
         TiffBuilder t(false);
         const std::uint32_t d = t.Date("2001:01:01 01:01:01");
         t.SetFirstDirectory(t.Directory({{kDateTime, kAscii, 200, t.Data(std::string(200, '1'))},
                                          {kOriginal, kAscii, 20, t.Data(std::string(20, '\0'))},
                                          {kDigitized, kUndefined, 20, d}}));
         return t.bytes;
       },
       {}},
      {"a value without NUL that ends with its count, one held in the entry",
       [] {
         TiffBuilder t(false);
         // Data instead of Date leaves the NUL out, so the count of 19 alone ends the text.
         const std::uint32_t d = t.Data("2001:01:01 01:01:01");
         const std::uint32_t ifd0 =
             t.Directory({{kDateTime, kAscii, 19, d}, {kOriginal, kAscii, 4, 0}});
         // Four characters fit the entry, so the text stands in the field itself, in reading order
         // whatever the byte order. `abc` is no date, yet its place is expected: the walk does not
         // judge the text.
         t.bytes.replace(ifd0 + 2 + 12 + 8, 4, std::string("abc\0", 4));
         t.SetFirstDirectory(ifd0);
         return t.bytes;
       },
       {"IFD0:ModifyDate", "IFD0:DateTimeOriginal"}},
      {"BigTIFF",
       [] { return std::string("II\x2B\0\x08\0\0\0\0\0\0\0\0\0\0\0", 16); },
       {},
       "BigTIFF"},
      {"no byte-order mark",
       [] { return std::string("IM\x2A\0\x08\0\0\0", 8); },
       {},
       "no TIFF header"},
      {"a header cut short", [] { return std::string("II\x2A\0\x08", 5); }, {}, "no TIFF header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tiff = c.build();
    const Walk walk = WalkBlock(tiff, 3);
    EXPECT_EQ(walk.refusal, c.refusal);
    ASSERT_EQ(walk.places.size(), c.names.size());
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      if (!c.names[i].empty()) {
        EXPECT_EQ(walk.places[i].name, c.names[i]);
      }
    }
  }
}

// A reader that counts what is asked of it.
class CountingReader : public MemoryReader {
 public:
  using MemoryReader::MemoryReader;
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    ++reads;
    bytes += out.size();
    return MemoryReader::ReadAt(offset, out);
  }
  int reads = 0;
  std::uint64_t bytes = 0;
};

// A large raw file costs a few small reads: the header, the directories and
// the values walked, not the image data.
TEST(TiffPlaces, ReadsOnlyWhatItWalks) {
  TiffBuilder t(true);
  // Pushes the directories and dates past 8 MiB, so a walk that read its way through the image
  // would exceed the byte limit below.
  t.Data(std::string(8 << 20, 'p'));  // the image data
  const std::uint32_t exif = t.Directory({{kOriginal, kAscii, 20, t.Date("2002:02:02 02:02:02")}});
  t.SetFirstDirectory(t.Directory({{0x0111, kLong, 1, 8},
                                   {kDateTime, kAscii, 20, t.Date("2001:01:01 01:01:01")},
                                   {kExifIfd, kLong, 1, exif}}));
  CountingReader reader(Span(t.bytes));
  EXPECT_EQ(FindTiffDatePlaces(reader, {EmbeddedBlock::Kind::Tiff, 0, t.bytes.size(), {}}).size(),
            2u);
  EXPECT_EQ(reader.reads, 7);  // header, 2 x (count, entries), 2 values
  // Exact reads come to 108 bytes: 8 for the header, 4 for the counts, 48 for the entries, 8 for
  // the next links and 40 for the two values.
  EXPECT_LT(reader.bytes, 200u);
}

// A block that reaches beyond the file is cut at the file's end; one that
// starts beyond it, even near 2^64, has nothing.
TEST(TiffPlaces, BlockBeyondTheFile) {
  TiffBuilder t(false);
  t.SetFirstDirectory(t.Directory({{kDateTime, kAscii, 20, t.Date("2001:01:01 01:01:01")}}));
  MemoryReader reader(Span(t.bytes));
  EXPECT_EQ(
      FindTiffDatePlaces(reader, {EmbeddedBlock::Kind::Tiff, 0, ~std::uint64_t{0}, {}}).size(), 1u);
  // The first offset is the file's very end. The second is 2^64 - 5, where adding the 8 header
  // bytes wraps to 3, an offset inside the file.
  for (std::uint64_t offset : {std::uint64_t{t.bytes.size()}, ~std::uint64_t{0} - 4}) {
    std::string refusal;
    EXPECT_TRUE(
        FindTiffDatePlaces(reader, {EmbeddedBlock::Kind::Tiff, offset, 100, {}}, &refusal).empty());
    EXPECT_EQ(refusal, "no TIFF header");
  }
}

}  // namespace
}  // namespace qm::photo
