#include "engine/run_settings.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/text_fields.h"
#include "engine/run_messages.h"
#include "platform/local_time.h"

namespace qm {

namespace {

// "/" and ":" stand for blanks in the two date syntaxes.
std::vector<std::wstring> DateFields(const std::wstring& text) {
  std::wstring blanked = text;
  std::replace(blanked.begin(), blanked.end(), L'/', L' ');
  std::replace(blanked.begin(), blanked.end(), L':', L' ');
  return SplitFields(blanked, L' ');
}

ValidationResult Failure(const wchar_t* message) {
  return ValidationResult{false, message};
}

// A field of a shift is capped at the 32-bit bound, as the dates' fields are,
// so that no sum of fields can overflow.
constexpr std::int64_t kFieldLimit = 2147483647;

bool IsDigit(wchar_t c) {
  return c >= L'0' && c <= L'9';
}

bool AllDigits(std::wstring_view text) {
  return std::all_of(text.begin(), text.end(), IsDigit);
}

// The value of a run of digits, capped at kFieldLimit.
std::int64_t WholeNumber(std::wstring_view digits) {
  std::int64_t value = 0;
  for (const wchar_t c : digits) value = std::min(value * 10 + (c - L'0'), kFieldLimit);
  return value;
}

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t';
}

std::wstring_view TrimBlanks(std::wstring_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// "H", "H:M" or "H:M:S", each a run of digits; no range checks, so "0:90"
// is an hour and a half.
std::optional<std::int64_t> ClockShift(std::wstring_view text) {
  const std::vector<std::wstring> fields = SplitFields(text, L':');
  if (fields.size() > 3) return std::nullopt;
  std::int64_t seconds = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i < fields.size() && (fields[i].empty() || !AllDigits(fields[i]))) return std::nullopt;
    seconds = seconds * 60 + (i < fields.size() ? WholeNumber(fields[i]) : 0);
  }
  return seconds;
}

// "H.F": decimal hours, to the nearest second (7.5 is 7 h 30 min, 0.25 is
// 15 min); either side of the point may be empty, not both.
std::optional<std::int64_t> DecimalHours(std::wstring_view text) {
  const std::size_t point = text.find(L'.');
  const std::wstring_view whole = text.substr(0, point);
  const std::wstring_view fraction = text.substr(point + 1);
  if ((whole.empty() && fraction.empty()) || !AllDigits(whole) || !AllDigits(fraction)) {
    return std::nullopt;
  }
  // Nine digits of the fraction, in billionths of an hour, are far finer
  // than a second.
  std::int64_t billionths = 0;
  for (std::size_t i = 0; i < 9; ++i) {
    billionths = billionths * 10 + (i < fraction.size() ? fraction[i] - L'0' : 0);
  }
  constexpr std::int64_t kBillion = 1'000'000'000;
  return WholeNumber(whole) * 3600 + (billionths * 3600 + kBillion / 2) / kBillion;
}

}  // namespace

std::optional<Criterion> ParseCriterion(const std::wstring& text) {
  if (text == L"All Files") return Criterion::AllFiles;
  if (text == L"Certain Date") return Criterion::CertainDate;
  if (text == L"Contain string") return Criterion::ContainString;
  if (text == L"File Type") return Criterion::FileType;
  return std::nullopt;
}

std::optional<ChangeKind> ParseChangeKind(const std::wstring& text) {
  if (text == L"Fixed Date") return ChangeKind::FixedDate;
  if (text == L"Relative Date") return ChangeKind::RelativeDate;
  if (text == kFromDateTaken) return ChangeKind::FromDateTaken;
  return std::nullopt;
}

std::optional<TimeValue> ParseCertainDate(const std::wstring& text) {
  const std::vector<std::wstring> fields = DateFields(text);
  if (fields.size() != 3) return std::nullopt;
  return LocalTimeFromFields(LeadingInteger(fields[0]), LeadingInteger(fields[1]),
                             LeadingInteger(fields[2]), 0, 0, 0);
}

std::optional<TimeValue> ParseFixedDate(const std::wstring& text) {
  std::vector<std::wstring> fields = DateFields(text);
  if (fields.size() < 3 || fields.size() > 6) return std::nullopt;
  fields.resize(6, L"00");  // missing hour, minute and second
  return LocalTimeFromFields(LeadingInteger(fields[0]), LeadingInteger(fields[1]),
                             LeadingInteger(fields[2]), LeadingInteger(fields[3]),
                             LeadingInteger(fields[4]), LeadingInteger(fields[5]));
}

std::optional<std::int64_t> ParseRelativeShift(const std::wstring& text) {
  std::wstring_view value = TrimBlanks(text);
  bool negative = false;
  if (!value.empty() && (value.front() == L'+' || value.front() == L'-')) {
    negative = value.front() == L'-';
    value.remove_prefix(1);
  }
  const std::optional<std::int64_t> seconds =
      value.find(L'.') == std::wstring_view::npos ? ClockShift(value) : DecimalHours(value);
  if (!seconds) return std::nullopt;
  return negative ? -*seconds : *seconds;
}

ValidationResult ValidateRunSettings(RunSettings& settings) {
  LowerAscii(settings.queryText);
  if (settings.startPath.empty()) return Failure(messages::kStartPath);
  const bool fromTaken = settings.changeKind == kFromDateTaken;
  if (settings.changeText.empty() && !fromTaken) return Failure(messages::kChangeTime);
  if (settings.queryText.empty() && settings.criterion != L"All Files") {
    return Failure(messages::kQuery);
  }
  if (settings.criterion == L"Certain Date") {
    const std::optional<TimeValue> day = ParseCertainDate(settings.queryText);
    if (!day) return Failure(messages::kCertainDate);
    settings.certainDate = *day;
  }
  if (settings.changeKind == L"Fixed Date") {
    const std::optional<TimeValue> date = ParseFixedDate(settings.changeText);
    if (!date) return Failure(messages::kFixedDate);
    settings.fixedDate = *date;
  }
  std::optional<std::int64_t> shift;
  if (settings.changeKind == L"Relative Date" || (fromTaken && !settings.changeText.empty())) {
    shift = ParseRelativeShift(settings.changeText);
    if (!shift) return Failure(messages::kChangeTime);
  }
  if (fromTaken && !shift) shift = 0;
  // The date taken is only read by From Date Taken, so its switch does not
  // count there.
  const bool dateTakenSwitch = settings.changeDateTaken && !fromTaken;
  if (!settings.changeLastAccess && !settings.changeLastModified && !settings.changeCreation &&
      !dateTakenSwitch) {
    return Failure(messages::kStampSwitches);
  }
  if (shift) settings.relativeShift = *shift;
  return ValidationResult{};
}

}  // namespace qm
