// The inputs of one run, the values parsed from them, and their validation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/time_value.h"

namespace qm {

// Which entries a run selects.
enum class Criterion { AllFiles, CertainDate, ContainString, FileType };
// How a run changes the stamps: to one date, by a shift, or to the photo's
// date taken (plus a shift).
enum class ChangeKind { FixedDate, RelativeDate, FromDateTaken };

// What the user asked for (the texts as typed, the switches), then what
// validation parsed from them.
struct RunSettings {
  std::wstring startPath;                 // the folder or file the run starts from
  std::wstring criterion = L"All Files";  // which entries are taken
  std::wstring queryText;                 // the criterion's text or date; lowered by validation
  std::wstring changeKind = L"Relative Date";  // a shift, a fixed date or the date taken
  std::wstring changeText;                     // the shift or the date, as typed
  bool changeLastAccess = true;                // the last access stamp is changed
  bool changeLastModified = true;              // the last modified stamp is changed
  bool changeCreation = true;                  // the creation stamp is changed
  bool changeDateTaken = true;                 // a photo's date taken is changed
  bool changeAllDates = false;     // photos: the modification dates move with the date taken
  TimeValue certainDate = 0;       // the parsed query of "Certain Date": the day's local midnight
  TimeValue fixedDate = 0;         // the parsed value of "Fixed Date"
  std::int64_t relativeShift = 0;  // the parsed shift in seconds of "Relative Date",
                                   // and of "From Date Taken"
  Criterion criterionChoice = Criterion::AllFiles;     // the parsed criterion
  ChangeKind changeChoice = ChangeKind::RelativeDate;  // the parsed change kind
};

// The criterion a text names exactly; no value for any other text, which the
// dialog's editable box may hold.
std::optional<Criterion> ParseCriterion(const std::wstring& text);
// The change kind a text names exactly.
std::optional<ChangeKind> ParseChangeKind(const std::wstring& text);

// The change kind that sets the file-system stamps from the photo's date
// taken, moved by an optional shift in the value field.
inline constexpr wchar_t kFromDateTaken[] = L"From Date Taken";

// Ok, or the message to show.
struct ValidationResult {
  bool ok = true;
  std::wstring message;
};

// Lowers queryText, then checks the inputs in their fixed order and stores
// the parsed values; a Relative Date value that is not a shift is refused
// with "Please input Change Time", right after the Fixed Date check. From
// Date Taken takes an empty value as a shift of 0, refuses any other value
// that is not a shift with "Please input Change Time", and needs one of the
// three file-system switches ("Please check date type"): it never changes
// the date taken itself. Throws DateRangeError / DateNotRepresentable.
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
