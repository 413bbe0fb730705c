// The inputs of one run, the values parsed from them, and their validation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/time_value.h"

namespace qm {

struct RunSettings {
  std::wstring startPath;                 // the folder or file the run starts from
  std::wstring criterion = L"All Files";  // which entries are taken
  std::wstring queryText;                 // the criterion's text or date; lowered by validation
  std::wstring changeKind = L"Relative Date";  // a shift or a fixed date
  std::wstring changeText;                     // the shift or the date, as typed
  std::int32_t changeLastAccess = 1;           // 1: the last-access stamp is changed
  std::int32_t changeLastModified = 1;         // 1: the last-modified stamp is changed
  std::int32_t changeCreation = 1;             // 1: the creation stamp is changed
  std::int32_t changeDateTaken = 1;            // 1: a photo's date taken is changed
  TimeValue certainDate = 0;                   // parsed query, "Certain Date"
  TimeValue fixedDate = 0;                     // parsed value, "Fixed Date"
  std::int64_t relativeShift = 0;              // parsed value, "Relative Date"
};

// Ok, or the message to show.
struct ValidationResult {
  bool ok = true;
  std::wstring message;
};

// Copies the nine inputs of a form into the settings; the parsed values
// are left as they are, since they outlive a failed validation.
void CopyFormInputs(const RunSettings& form, RunSettings& settings);

// Lowers queryText, then checks the inputs in their fixed order and stores
// the parsed values; a Relative Date value that is not a shift is refused
// with "Please input Change Time", right after the Fixed Date check. Throws
// DateRangeError / DateNotRepresentable.
ValidationResult ValidateRunSettings(RunSettings& settings);

// Local midnight of a "Y/M/D" day; no value when the field count is wrong.
std::optional<TimeValue> ParseCertainDate(const std::wstring& text);
// "Y/M/D[ h[:m[:s]]]"; no value when the field count is wrong.
std::optional<TimeValue> ParseFixedDate(const std::wstring& text);
// A shift in seconds: "H", "H:M" or "H:M:S" in whole numbers, or decimal
// hours "H.F"; a leading sign covers the whole value ("-1:30" is minus an
// hour and a half), blanks around it are allowed. No value for any other
// text.
std::optional<std::int64_t> ParseRelativeShift(const std::wstring& text);

}  // namespace qm
