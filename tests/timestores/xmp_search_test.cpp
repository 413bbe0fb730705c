// The XMP byte search: its block semantics, and the chunked search against
// a plain block-by-block reading of the same rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/timestores/xmp_search_reference.h"
#include "timestores/xmp_search.h"

namespace qm {
namespace {

using test::ReferenceSearch;

std::optional<std::int64_t> Fast(std::string_view data,
                                 std::size_t chunkSize = kXmpSearchChunkSize) {
  return FindXmpValuePosition(std::span<const std::uint8_t>(
                                  reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                              chunkSize);
}

const std::string kAttribute = "xmp:CreateDate=\"2014-07-13T10:59:04+02:00\"";

// A text of `size` filler bytes with `insert` placed at `at`.
std::string Placed(std::size_t size, std::size_t at, std::string_view insert, char filler = '.') {
  std::string text(size, filler);
  text.replace(at, insert.size(), insert);
  return text;
}

struct SearchCase {
  const char* name;
  std::string data;
  std::optional<std::int64_t> expected;
};

class SearchRules : public testing::TestWithParam<SearchCase> {};

TEST_P(SearchRules, FindTheValuePosition) {
  const SearchCase& c = GetParam();
  EXPECT_EQ(ReferenceSearch(c.data), c.expected);
  for (const std::size_t chunk : {std::size_t{4096}, std::size_t{6000}, kXmpSearchChunkSize}) {
    EXPECT_EQ(Fast(c.data, chunk), c.expected) << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchRules,
    testing::Values(
        SearchCase{"Empty", "", std::nullopt},
        SearchCase{"Attribute", Placed(200, 50, kAttribute), 50 + 16},
        SearchCase{"OldPrefix", Placed(200, 50, "xap:CreateDate>2014"), 50 + 15},
        SearchCase{"CapitalPrefix", Placed(200, 50, "XMP:CreateDate=\"2014"), std::nullopt},
        SearchCase{"DoubleX", Placed(200, 50, "xxmp:CreateDate=\"2014"), std::nullopt},
        // The byte that breaks a match is not tried again: "Dat" then "x".
        SearchCase{"BreakingByteNotRetried", Placed(200, 50, "xmp:CreateDatxmp:CreateDate=\"2"),
                   std::nullopt},
        SearchCase{"FirstMatchWins",
                   Placed(300, 50, "xmp:CreateDate>2014-07-13T10:59:04</xmp:CreateDate>"), 50 + 15},
        SearchCase{"TwentyOneBytesAfter", Placed(50 + 14 + 21, 50, "xmp:CreateDate"), 50 + 15},
        SearchCase{"TwentyBytesAfterAtTheEnd", Placed(50 + 14 + 20, 50, "xmp:CreateDate"),
                   std::nullopt},
        // Ending at byte 4095 of the first block: found in the next block,
        // which starts 100 bytes before the first one's end.
        SearchCase{"SplitByTheBlockEnd", Placed(9000, 4096 - 14, kAttribute), 4096 + 2},
        SearchCase{"CutMidPattern", Placed(9000, 4090, kAttribute), 4090 + 16},
        SearchCase{"CloseToTheBlockEnd", Placed(9000, 4096 - 14 - 20, kAttribute), 4096 - 20 + 2},
        SearchCase{"JustFarEnough", Placed(9000, 4096 - 14 - 21, kAttribute), 4096 - 21 + 2},
        // A full block followed by nothing: the step back finds it in a
        // short block, which then leaves too little after it.
        SearchCase{"FullBlockThenEnd", Placed(4096, 4096 - 14 - 5, "xmp:CreateDate"), std::nullopt},
        SearchCase{"NearTheEndOfTheSecondBlock", Placed(12000, 3996 + 4096 - 14, kAttribute),
                   3996 + 4096 + 2}),
    [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

// Inputs dense in pattern pieces, with patterns near the block boundaries
// both of the plain sequence (multiples of 4096) and of the sequences that
// stepped back (3996 bytes on per block).
std::string RandomInput(std::mt19937& random) {
  static const char* const pieces[] = {
      "xmp:CreateDate=\"",
      "xap:CreateDate>",
      "xmp:CreateDat",
      "xx",
      "x",
      "xmp:",
      "p:CreateDate",
      "CreateDate",
      "=\"2014-07",
      "XMP:CreateDate",
      "x\x01p:CreateDate=",
  };
  std::uniform_int_distribution<int> sizeDistribution(0, 20000);
  std::uniform_int_distribution<int> byteDistribution(0, 255);
  std::uniform_int_distribution<int> pieceDistribution(0, static_cast<int>(std::size(pieces)) - 1);
  const auto size = static_cast<std::size_t>(sizeDistribution(random));
  std::string data(size, '.');
  for (char& c : data) {
    if (random() % 8 == 0) c = static_cast<char>(byteDistribution(random));
  }
  const int placements = static_cast<int>(random() % 6);
  for (int i = 0; i < placements && size > 0; ++i) {
    const std::string piece = pieces[pieceDistribution(random)];
    std::size_t at;
    switch (random() % 3) {
      case 0: {  // around a plain boundary
        const std::size_t boundary = 4096 * (1 + random() % 5);
        at = boundary - 40 + random() % 60;
        break;
      }
      case 1: {  // around a boundary after steps back
        const std::size_t blocks = 1 + random() % 5;
        const std::size_t back = random() % (blocks + 1);
        at = 4096 * blocks - 100 * back - 40 + random() % 60;
        break;
      }
      default:
        at = random() % size;
    }
    if (at >= size) continue;
    data.replace(at, std::min(piece.size(), size - at), piece.substr(0, size - at));
  }
  return data;
}

TEST(XmpSearch, ChunkedSearchMatchesTheBlockByBlockReading) {
  std::mt19937 random(20140713);
  int found = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string data = RandomInput(random);
    const std::optional<std::int64_t> expected = ReferenceSearch(data);
    found += expected.has_value();
    for (const std::size_t chunk : {std::size_t{4096}, std::size_t{4097}, std::size_t{5000},
                                    std::size_t{8192}, kXmpSearchChunkSize}) {
      ASSERT_EQ(Fast(data, chunk), expected) << "input " << i << ", chunk " << chunk;
    }
  }
  // The inputs must exercise both outcomes, or the comparison proves little.
  EXPECT_GT(found, 300);
  EXPECT_LT(found, 2700);
}

// The first read is small and later ones grow, so matches placed around the
// ends of those reads in long data must still give the block-by-block answer.
TEST(XmpSearch, GrowingReadsMatchTheBlockByBlockReading) {
  std::mt19937 random(20260704);
  const std::string pieces[] = {"xmp:CreateDate=\"2014-07-13T10:11:12\"", "x?p:CreateDat",
                                "xmp:Create", "xxmp:CreateDate>2014-07-13T10:11:12<"};
  for (int i = 0; i < 60; ++i) {
    std::string data(200'000 + random() % 900'000, '.');
    const std::string& piece = pieces[random() % std::size(pieces)];
    // Near a multiple of 64 KiB (where the growing reads end, give or take
    // the bytes kept for the block in hand) or anywhere.
    const std::size_t at = random() % 2
                               ? (std::size_t{65536} << (random() % 4)) - 120 + random() % 240
                               : random() % data.size();
    if (at < data.size()) data.replace(at, std::min(piece.size(), data.size() - at), piece);
    ASSERT_EQ(Fast(data), ReferenceSearch(data)) << "input " << i << ", at " << at;
  }
}

TEST(XmpSearch, ReadsInPiecesThatComeShort) {
  // A reader that hands out at most 1000 bytes per call.
  const std::string data = Placed(30000, 20000, kAttribute);
  std::size_t position = 0;
  const XmpReadFunction read = [&](std::uint8_t* buffer, std::size_t count) {
    const std::size_t n = std::min({count, data.size() - position, std::size_t{1000}});
    std::memcpy(buffer, data.data() + position, n);
    position += n;
    return n;
  };
  EXPECT_EQ(FindXmpValuePosition(read, 8192), ReferenceSearch(data));
  EXPECT_EQ(ReferenceSearch(data), 20000 + 16);
}

}  // namespace
}  // namespace qm
