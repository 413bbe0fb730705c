// Any bytes as an EXIF or an XMP date text: a text that parses formats back
// to itself, and every rewrite keeps the text's length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "photodates/date_text.h"

using namespace qm::photo;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A changed text is a date of the old text's length.
void CheckRewrite(const Rewrite& rewrite, std::string_view old, DateEncoding encoding) {
  if (rewrite.outcome != RewriteOutcome::Changed) return;
  Check(rewrite.text.size() == old.size());
  Check(ParseDateText(encoding, rewrite.text).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  std::int64_t shift;
  std::memcpy(&shift, data, sizeof shift);
  const DateEncoding encoding = data[8] & 1 ? DateEncoding::XmpText : DateEncoding::ExifText;
  const std::string_view text(reinterpret_cast<const char*>(data + 9), size - 9);
  if (const auto date = ParseDateText(encoding, text)) {
    Check(FormatDateText(encoding, *date) == text);
  }
  CheckRewrite(ShiftDateText(encoding, text, shift), text, encoding);
  CheckRewrite(ShiftDateText(encoding, text, shift % 100000000), text, encoding);
  const ClockTime fixed{2020 + (data[8] >> 1) % 8, 1 + data[8] % 12, 1 + data[8] % 28, 0, 0, 0};
  CheckRewrite(FixDateText(encoding, text, fixed), text, encoding);
  return 0;
}
