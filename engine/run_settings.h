// The inputs of one run, the values parsed from them, and their validation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/time_value.h"

namespace qm {

struct RunSettings {
  std::wstring startPath;                      // edit 1001
  std::wstring criterion = L"All Files";       // combo 1007
  std::wstring queryText;                      // edit 1008; lowered by validation
  std::wstring changeKind = L"Relative Date";  // combo 1009
  std::wstring changeText;                     // edit 1010
  std::int32_t changeLastAccess = 1;           // check 1014
  std::int32_t changeLastModified = 1;         // check 1015
  std::int32_t changeCreation = 1;             // check 1016
  std::int32_t changeDateTaken = 1;            // check 1017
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
