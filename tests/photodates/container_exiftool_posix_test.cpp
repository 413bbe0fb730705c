// Every container fixture read twice: by Quillmark's place readers and by
// exiftool as the independent reader. The date tags exiftool lists are
// exactly those found, each with the bytes exiftool shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "tests/support/container_places.h"
#include "tests/support/command_output.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using Pairs = std::set<std::pair<std::string, std::string>>;

std::string Run(const std::string& command) {
  return test::CommandOutput(command, false);
}

// The dates Quillmark's readers look for, in exiftool's group:tag form.
bool IsReadDate(const std::string& name) {
  static const std::set<std::string> kTags = {"DateTimeOriginal",  "CreateDate",
                                              "ModifyDate",        "MetadataDate",
                                              "DateTimeDigitized", "DateCreated"};
  const std::size_t colon = name.find(':');
  const std::string group = name.substr(0, colon);
  const std::string tag = name.substr(colon + 1);
  if (!kTags.count(tag)) return false;
  if (group == "XMP-xmp")
    return tag == "CreateDate" || tag == "ModifyDate" || tag == "MetadataDate";
  if (group == "XMP-exif") return tag == "DateTimeOriginal" || tag == "DateTimeDigitized";
  if (group == "XMP-photoshop") return tag == "DateCreated";
  return group.find("IFD") != std::string::npos &&
         (tag == "DateTimeOriginal" || tag == "CreateDate" || tag == "ModifyDate");
}

// exiftool's "[Group] Tag : value" lines, for the dates read.
Pairs ExiftoolDates(const fs::path& file) {
  std::istringstream lines(Run("exiftool -G1 -a -s -time:all '" + file.string() + "' 2>/dev/null"));
  Pairs dates;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t close = line.find(']');
    const std::size_t colon = line.find(" : ");
    if (line.empty() || line[0] != '[' || close == std::string::npos ||
        colon == std::string::npos) {
      continue;
    }
    std::string tag = line.substr(close + 1, colon - close - 1);
    tag.erase(std::remove(tag.begin(), tag.end(), ' '), tag.end());
    const std::string name = line.substr(1, close - 1) + ":" + tag;
    if (IsReadDate(name)) dates.emplace(name, line.substr(colon + 3));
  }
  return dates;
}

// A place's name and text as exiftool shows them: XMP groups are
// "XMP-prefix", XMP dates are shown as 2014:07:13 10:59:04+02:00.
std::pair<std::string, std::string> AsExiftoolShows(const photo::DatePlace& place,
                                                    std::string text) {
  if (place.source != photo::DateSource::Xmp) return {place.name, text};
  for (std::size_t i = 0; i < text.size() && i < 19; ++i) {
    if (text[i] == '-') text[i] = ':';
    if (text[i] == 'T') text[i] = ' ';
  }
  return {"XMP-" + place.name, text};
}

TEST(ContainerExiftool, PlacesAreTheDatesExiftoolReads) {
  if (std::system("command -v exiftool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no exiftool";
  int checked = 0;
  for (const auto& entry :
       fs::directory_iterator(fs::path(QM_SOURCE_DIR) / "tests/fixtures/containers")) {
    // exiftool walks the loop once more and names IFD0 again as IFD2.
    if (entry.path().filename() == "tiff_ifd_loop.tif") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string bytes = test::ReadBytes(test::TextPath(entry.path()));
    Pairs found;
    for (const photo::DatePlace& place : test::FindAllDatePlaces(bytes).places) {
      found.insert(AsExiftoolShows(place, test::PlaceText(bytes, place)));
    }
    EXPECT_EQ(found, ExiftoolDates(entry.path()));
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace qm
