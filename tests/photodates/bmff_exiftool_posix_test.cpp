// The places and blocks the ISO base media readers find in the media
// fixtures, checked against exiftool as the independent reader: each place's
// bytes decode to the value exiftool shows for its tag, each block holds the
// values exiftool reads from it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>
#include <string>

#include "photodates/cr3_file.h"
#include "photodates/heif_file.h"
#include "photodates/quicktime_file.h"
#include "tests/support/command_output.h"
#include "tests/support/test_support.h"

namespace qm::photo {
namespace {

namespace fs = std::filesystem;

// Every value exiftool gives for a tag, one a line.
std::string Exiftool(const std::string& tag, const fs::path& file) {
  return test::CommandOutput("TZ=UTC exiftool -a -s3 -" + tag + " '" + file.string() + "' 2>&1");
}

// Seconds since 1904-01-01 UTC as exiftool shows them ("0000:00:00 00:00:00"
// for zero, which it takes as unset).
std::string MacSecondsText(std::uint64_t seconds) {
  if (seconds == 0) return "0000:00:00 00:00:00";
  // Days since 1970-01-01 to a civil date (proleptic Gregorian).
  const std::int64_t unix = std::int64_t(seconds) - 2082844800;
  std::int64_t days = unix / 86400, rest = unix % 86400;
  if (rest < 0) rest += 86400, --days;
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2);
  char text[128];
  std::snprintf(text, sizeof text, "%04lld:%02lld:%02lld %02lld:%02lld:%02lld", (long long)year,
                (long long)month, (long long)day, (long long)(rest / 3600),
                (long long)(rest / 60 % 60), (long long)(rest % 60));
  return text;
}

// Apple's "2019-05-06T09:08:09+0200" as exiftool shows it:
// "2019:05:06 09:08:09+02:00".
std::string AppleTextAsExiftool(std::string text) {
  for (std::size_t i = 0; i < 10 && i < text.size(); ++i)
    if (text[i] == '-') text[i] = ':';
  if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
  if (text.size() == 24) text.insert(22, ":");
  return text;
}

// The exiftool tag of each place name.
const std::map<std::string, std::string> kExiftoolTags = {
    {"mvhd.CreateDate", "QuickTime:CreateDate"}, {"mvhd.ModifyDate", "QuickTime:ModifyDate"},
    {"tkhd.TrackCreateDate", "TrackCreateDate"}, {"tkhd.TrackModifyDate", "TrackModifyDate"},
    {"mdhd.MediaCreateDate", "MediaCreateDate"}, {"mdhd.MediaModifyDate", "MediaModifyDate"},
    {"Keys:CreationDate", "Keys:CreationDate"},
};

// Each of those tags' values in a file, by the tag's name without its group,
// from one exiftool run ("CreateDate   : 2019:05:06 07:08:09" lines).
std::multimap<std::string, std::string> ExiftoolMovieDates(const fs::path& file) {
  std::string command = "TZ=UTC exiftool -a -s";
  for (const auto& [place, tag] : kExiftoolTags) command += " -" + tag;
  const std::string output = test::CommandOutput(command + " '" + file.string() + "' 2>&1");
  std::multimap<std::string, std::string> values;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    const std::size_t colon = line.find(" : ");
    if (colon != std::string::npos) {
      values.emplace(line.substr(0, line.find(' ')), line.substr(colon + 3));
    }
    start = end + 1;
  }
  return values;
}

fs::path MediaFolder() {
  return fs::path(QM_SOURCE_DIR) / "tests/fixtures/media";
}

std::string Bytes(const std::string& file, std::uint64_t offset, std::uint64_t length) {
  return file.substr(std::size_t(offset), std::size_t(length));
}

// Both ways: every place's value is among exiftool's values of its tag, and
// every value exiftool shows is held by a place of that tag (exiftool lists
// one tag per track, and an Apple key once per metadata box it reads).
TEST(BmffExiftool, EveryMoviePlaceHoldsWhatExiftoolShows) {
  if (!test::HaveExiftool()) GTEST_SKIP() << "exiftool is not installed";
  int movies = 0;
  for (const auto& entry : fs::directory_iterator(MediaFolder())) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".mp4" && extension != ".mov") continue;
    ++movies;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string file = test::ReadBytes(test::TextPath(entry.path()));
    MemoryReader reader(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    const ContainerScan scan = ScanQuickTimeFile(reader);
    ASSERT_EQ(scan.refusal, "");
    ASSERT_GE(scan.places.size(), 6u);
    std::set<std::pair<std::string, std::string>> placed;
    for (const DatePlace& place : scan.places) {
      ASSERT_TRUE(kExiftoolTags.count(place.name)) << place.name;
      const std::string bytes = Bytes(file, place.offset, place.length);
      std::string shown;
      if (place.encoding == DateEncoding::AppleText) {
        shown = AppleTextAsExiftool(bytes);
      } else {
        std::uint64_t seconds = 0;
        for (char c : bytes) seconds = (seconds << 8) | std::uint8_t(c);
        shown = MacSecondsText(seconds);
      }
      const std::string& tag = kExiftoolTags.at(place.name);
      placed.emplace(tag.substr(tag.find(':') + 1), shown);
    }
    std::set<std::pair<std::string, std::string>> shownByExiftool;
    for (const auto& value : ExiftoolMovieDates(entry.path())) shownByExiftool.insert(value);
    EXPECT_EQ(placed, shownByExiftool);
  }
  EXPECT_GE(movies, 5);
}

// The TIFF blocks, in order, each holding the value exiftool shows for its
// tag, then the XMP packet: exiftool's packet, holding its CreateDate.
TEST(BmffExiftool, HeifAndCr3BlocksHoldTheDatesExiftoolShows) {
  if (!test::HaveExiftool()) GTEST_SKIP() << "exiftool is not installed";
  struct Case {
    const char* file;
    ContainerScan (*scanner)(RandomReader&);
    std::vector<const char*> tiffTags;
  };
  const Case cases[] = {
      {"heic_exif_and_xmp.heic", ScanHeifFile, {"ExifIFD:DateTimeOriginal"}},
      {"avif_exif_and_xmp.avif", ScanHeifFile, {"ExifIFD:DateTimeOriginal"}},
      {"cr3_canon_boxes_and_xmp.cr3", ScanCr3File, {"IFD0:ModifyDate", "ExifIFD:DateTimeOriginal"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = MediaFolder() / c.file;
    const std::string file = test::ReadBytes(test::TextPath(path));
    MemoryReader reader(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    const ContainerScan scan = c.scanner(reader);
    ASSERT_EQ(scan.refusal, "");
    ASSERT_EQ(scan.blocks.size(), c.tiffTags.size() + 1);
    for (std::size_t i = 0; i < c.tiffTags.size(); ++i) {
      SCOPED_TRACE(c.tiffTags[i]);
      const EmbeddedBlock& block = scan.blocks[i];
      EXPECT_EQ(block.kind, EmbeddedBlock::Kind::Tiff);
      const std::string tiff = Bytes(file, block.offset, block.length);
      EXPECT_TRUE(tiff.starts_with(std::string("MM\0*", 4)) || tiff.starts_with("II*"));
      const std::string shown = Exiftool(c.tiffTags[i], path);
      EXPECT_EQ(shown.size(), 19u) << shown;
      EXPECT_NE(tiff.find(shown + '\0'), std::string::npos) << shown;
    }
    const EmbeddedBlock& packet = scan.blocks.back();
    EXPECT_EQ(packet.kind, EmbeddedBlock::Kind::Xmp);
    const std::string xmp = Bytes(file, packet.offset, packet.length);
    // exiftool shows 2014-07-13T10:59:04+02:00 as 2014:07:13 10:59:04+02:00.
    std::string shown = Exiftool("XMP-xmp:CreateDate", path);
    ASSERT_EQ(shown.size(), 25u) << shown;
    shown[4] = shown[7] = '-';
    shown[10] = 'T';
    EXPECT_NE(xmp.find("<xmp:CreateDate>" + shown + "</xmp:CreateDate>"), std::string::npos)
        << shown;
    EXPECT_EQ(std::to_string(xmp.size()),
              test::CommandOutput("exiftool -b -XMP '" + path.string() + "' | wc -c"));
  }
}

}  // namespace
}  // namespace qm::photo
