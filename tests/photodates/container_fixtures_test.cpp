// The container fixtures (tests/fixtures/make_container_fixtures.sh): the
// places found hold exactly the dates the script wrote, in both byte orders,
// and a fixture cut at any length gives only places inside what is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/container_places.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using photo::DatePlace;
using photo::DateRole;
using photo::DateSource;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Checks date places against fixed tables of name and text pairs. Each fixture is scanned by
// FindAllDatePlaces and the pairs found are sorted and compared with a sorted table, so the order
// of the scan does not matter, but a place found twice fails. The same list of files drives the
// prefix test, which takes the scan of the whole file as its reference instead of the texts. The
// raw magic test alters bytes of one fixture and expects the same number of places.
std::string Fixture(const char* name) {
  return test::ReadBytes(test::TextPath(std::filesystem::path(QM_SOURCE_DIR) / "tests" /
                                        "fixtures" / "containers" / name));
}

Pairs Sorted(Pairs pairs) {
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

Pairs Join(std::initializer_list<Pairs> parts) {
  Pairs all;
  for (const Pairs& part : parts) all.insert(all.end(), part.begin(), part.end());
  return Sorted(all);
}

// These tables must stay above kFixtures, which copies them while it is initialised: objects in
// one file are initialised in the order of their definition.
const Pairs kExifDates = {{"ExifIFD:DateTimeOriginal", "2013:10:05 10:59:04"},
                          {"ExifIFD:CreateDate", "2013:10:05 11:00:00"},
                          {"IFD0:ModifyDate", "2013:10:06 12:00:00"}};
const Pairs kXmpDates = {{"xmp:CreateDate", "2014-07-13T10:59:04+02:00"},
                         {"exif:DateTimeOriginal", "2014-07-13T10:59:05"},
                         {"exif:DateTimeDigitized", "2014-07-13T10:59:06"},
                         {"photoshop:DateCreated", "2014-07-13"},
                         {"xmp:ModifyDate", "2014-07-14T08:00:00Z"},
                         {"xmp:MetadataDate", "2014-07-15T09:30:00-05:00"}};
const Pairs kTwoPages = {{"IFD0:ModifyDate", "2013:10:06 12:00:00"},
                         {"IFD1:ModifyDate", "2011:11:11 11:11:11"}};

struct FixtureCase {
  const char* file;
  Pairs places;
  // Empty for a file that must be read, otherwise the exact refusal text.
  const char* refusal;
};

const FixtureCase kFixtures[] = {
    {"tiff_intel_order.tif", Join({kExifDates, kXmpDates}), ""},
    {"tiff_motorola_order.tif", Join({kExifDates, kXmpDates}), ""},
    {"tiff_dates_in_ifd0.tif",
     Join({kExifDates,
           {{"IFD0:DateTimeOriginal", "2012:01:02 03:04:05"},
            {"IFD0:CreateDate", "2012:01:02 03:04:06"}}}),
     ""},
    {"tiff_two_pages.tif", Sorted(kTwoPages), ""},
    {"tiff_ifd_loop.tif", Sorted(kTwoPages), ""},
    // Cut in the middle of the Exif DateTimeOriginal: the dates before the
    // cut are still found, the cut one and those after it are not.
    {"tiff_truncated.tif", Join({{{"IFD0:ModifyDate", "2013:10:06 12:00:00"}}, kXmpDates}), ""},
    {"bigtiff.tif", {}, "BigTIFF"},
    {"png_exif_xmp.png", Join({kExifDates, kXmpDates}), ""},
    {"webp_exif_xmp.webp", Join({kExifDates, kXmpDates}), ""},
};

// Works by the ending of the name, and CreateDate depends on the group too: IFD0:CreateDate is
// Digitized, while xmp:CreateDate has no IFD in its name and falls through to Taken, as do
// DateTimeOriginal and DateCreated.
DateRole RoleOf(const std::string& name) {
  if (name.ends_with("ModifyDate") || name.ends_with("MetadataDate")) return DateRole::Modified;
  if (name.ends_with("CreateDate") && name.find("IFD") != std::string::npos) {
    return DateRole::Digitized;
  }
  if (name.ends_with("DateTimeDigitized")) return DateRole::Digitized;
  return DateRole::Taken;
}

TEST(ContainerFixtures, PlacesHoldExactlyTheDatesWritten) {
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.file);
    const std::string bytes = Fixture(c.file);
    ASSERT_FALSE(bytes.empty());
    const test::FoundPlaces found = test::FindAllDatePlaces(bytes);
    EXPECT_EQ(found.refusal, c.refusal);
    Pairs got;
    for (const DatePlace& place : found.places) {
      // The bounds are checked first, because the next line takes the text out of bytes at this
      // place.
      ASSERT_TRUE(test::PlaceInside(bytes.size(), place)) << place.name;
      got.emplace_back(place.name, test::PlaceText(bytes, place));
      EXPECT_EQ(place.role, RoleOf(place.name)) << place.name;
      // ExifIFD, IFD0 and IFD1 all contain IFD, and none of the XMP prefixes in the tables does.
      const bool xmp = place.name.find("IFD") == std::string::npos;
      EXPECT_EQ(place.source, xmp ? DateSource::Xmp : DateSource::Exif) << place.name;
      // A seal is expected on PNG places and must be absent for TIFF and WebP.
      EXPECT_EQ(place.seal.has_value(), std::string(c.file).ends_with(".png")) << place.name;
    }
    EXPECT_EQ(Sorted(got), c.places);
  }
}

// The raw formats' variants of the TIFF magic number read like TIFF.
TEST(ContainerFixtures, RawMagicNumbersReadLikeTiff) {
  const std::string tiff = Fixture("tiff_intel_order.tif");
  const size_t expected = test::FindAllDatePlaces(tiff).places.size();
  for (const char* magic : {"RO", "RS", std::string_view("U\0", 2).data()}) {
    std::string raw = tiff;
    // The count of 2 keeps the NUL in "U\0", where a plain C string would end after the U. The
    // byte order mark in bytes 0 and 1 stays as it was.
    raw.replace(2, 2, std::string(magic, 2));
    const test::FoundPlaces found = test::FindAllDatePlaces(raw);
    EXPECT_EQ(found.refusal, "") << magic;
    EXPECT_EQ(found.places.size(), expected) << magic;
  }
  std::string other = tiff;
  // The low byte of the little-endian 42 becomes 41, which is neither TIFF nor one of the raw
  // variants.
  other[2] = 41;
  EXPECT_EQ(test::FindAllDatePlaces(other).refusal, "no TIFF header");
}

// Every prefix of every fixture: the scan ends cleanly, every place lies in
// the prefix and is one the whole file has.
TEST(ContainerFixtures, CutAtEveryLengthGivesOnlyPlacesInside) {
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.file);
    const std::string bytes = Fixture(c.file);
    const std::vector<DatePlace> whole = test::FindAllDatePlaces(bytes).places;
    // Both ends count: n = 0 scans an empty input and n = bytes.size() the whole file.
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
      const std::string_view cut(bytes.data(), n);
      for (const DatePlace& place : test::FindAllDatePlaces(cut).places) {
        ASSERT_TRUE(test::PlaceInside(n, place)) << n << " " << place.name;
        const bool known = std::any_of(whole.begin(), whole.end(), [&](const DatePlace& p) {
          // Offset and name must match exactly, but a place in the cut file may be shorter than in
          // the whole one, never longer.
          return p.offset == place.offset && p.name == place.name && p.length >= place.length;
        });
        ASSERT_TRUE(known) << n << " " << place.name;
      }
    }
  }
}

}  // namespace
}  // namespace qm
