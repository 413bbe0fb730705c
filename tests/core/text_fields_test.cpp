/*
 * Checks the small text helpers: splitting at one separator, reading a leading number and lowering
 * ASCII letters in place. The tables centre on edge input, where a helper must give a defined
 * result and not fail.
 */
#include "core/text_fields.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace qm {
namespace {

// A text with n separators gives n + 1 fields, so " a " gives three and an empty text gives one
// empty field.
TEST(SplitFieldsTest, KeepsEveryFieldBetweenSeparators) {
  struct Case {
    std::wstring text;
    std::vector<std::wstring> fields;
  };
  const Case cases[] = {
      {L"", {L""}},
      {L"abc", {L"abc"}},
      {L"a b", {L"a", L"b"}},
      {L" ", {L"", L""}},
      {L"a  b", {L"a", L"", L"b"}},
      {L" a ", {L"", L"a", L""}},
      {L"2013 10 05", {L"2013", L"10", L"05"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitFields(c.text, L' '), c.fields)
        << "text '" << std::string(c.text.begin(), c.text.end()) << "'";
  }
}

TEST(SplitFieldsTest, SplitsOnlyAtTheGivenSeparator) {
  EXPECT_EQ(SplitFields(L"1:2 3/4", L':'), (std::vector<std::wstring>{L"1", L"2 3/4"}));
}

// Reading skips white space, takes one sign and stops at the first non-digit, so "0x1A" gives 0.
// Values beyond 32 bits clamp: 2147483648 gives INT_MAX.
TEST(LeadingIntegerTest, ReadsLikeWcstolInBaseTen) {
  struct Case {
    std::wstring text;
    std::int32_t value;
  };
  const Case cases[] = {
      {L"", 0},
      {L"abc", 0},
      {L"42", 42},
      {L"007", 7},
      {L"  \t\n12", 12},
      {L"+5", 5},
      {L"-5", -5},
      {L"- 5", 0},
      {L"+-5", 0},
      {L"7.5", 7},
      {L"12abc", 12},
      {L"0x1A", 0},
      {L"2147483647", INT_MAX},
      {L"2147483648", INT_MAX},
      {L"99999999999999999999999", INT_MAX},
      {L"-2147483648", INT_MIN},
      {L"-2147483649", INT_MIN},
      {L"-99999999999999999999999", INT_MIN},
      {L"\x00A0"
       L"5",
       0},  // no-break space is not white space here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LeadingInteger(c.text), c.value)
        << "text '" << std::string(c.text.begin(), c.text.end()) << "'";
  }
}

// '@' and '[' border A to Z in ASCII, so they catch a range that is one too wide.
TEST(LowerAsciiTest, LowersOnlyTheLettersAToZ) {
  std::wstring text = L"ABC xyz Z@[ \x00C4\x00C9 \x0130 09";
  LowerAscii(text);
  EXPECT_EQ(text, L"abc xyz z@[ \x00C4\x00C9 \x0130 09");
}

}  // namespace
}  // namespace qm
