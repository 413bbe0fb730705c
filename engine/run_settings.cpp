#include "engine/run_settings.h"

#include <algorithm>
#include <vector>

#include "core/text_fields.h"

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

}  // namespace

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

std::int64_t ParseRelativeShift(const std::wstring& text) {
  const std::vector<std::wstring> fields = SplitFields(text, L':');
  const std::int64_t hours = LeadingInteger(fields[0]);
  const std::int64_t minutes = fields.size() >= 2 ? LeadingInteger(fields[1]) : 0;
  const std::int64_t seconds = fields.size() >= 3 ? LeadingInteger(fields[2]) : 0;
  return (hours * 60 + minutes) * 60 + seconds;
}

void CopyFormInputs(const RunSettings& form, RunSettings& settings) {
  settings.startPath = form.startPath;
  settings.criterion = form.criterion;
  settings.queryText = form.queryText;
  settings.changeKind = form.changeKind;
  settings.changeText = form.changeText;
  settings.changeLastAccess = form.changeLastAccess;
  settings.changeLastModified = form.changeLastModified;
  settings.changeCreation = form.changeCreation;
  settings.changeDateTaken = form.changeDateTaken;
}

ValidationResult ValidateRunSettings(RunSettings& settings) {
  LowerAscii(settings.queryText);
  if (settings.startPath.empty()) return Failure(L"Please input Folder Path");
  if (settings.changeText.empty()) return Failure(L"Please input Change Time");
  if (settings.queryText.empty() && settings.criterion != L"All Files") {
    return Failure(L"Please input Query");
  }
  if (settings.criterion == L"Certain Date") {
    const std::optional<TimeValue> day = ParseCertainDate(settings.queryText);
    if (!day) return Failure(L"Incorrect fixed date time. See example : 2013/10/05");
    settings.certainDate = *day;
  }
  if (settings.changeKind == L"Fixed Date") {
    const std::optional<TimeValue> date = ParseFixedDate(settings.changeText);
    if (!date) {
      return Failure(L"Incorrect relative requested time change See example : 2013/10/05 10:59:04");
    }
    settings.fixedDate = *date;
  }
  if (settings.changeLastAccess == 0 && settings.changeLastModified == 0 &&
      settings.changeCreation == 0 && settings.changeDateTaken == 0) {
    return Failure(L"Please check date type");
  }
  if (settings.changeKind == L"Relative Date") {
    settings.relativeShift = ParseRelativeShift(settings.changeText);
  }
  return ValidationResult{};
}

}  // namespace qm
