// The date texts photos hold, read and rewritten in place. A rewrite keeps
// the text's length and form: its precision, its fraction digits and its
// zone suffix stay as they were, only the clock moves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "photodates/date_place.h"

namespace qm::photo {

// A calendar date and clock time, in no zone: the fields as written.
struct ClockTime {
  std::int32_t year = 1;
  std::int32_t month = 1;
  std::int32_t day = 1;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;
  friend bool operator==(const ClockTime&, const ClockTime&) = default;
};

// How much of the date and time a text holds.
enum class DatePrecision : std::uint8_t { Year, Month, Day, Minute, Second };

struct DateText {
  ClockTime clock;  // fields the text lacks are at their smallest
  DatePrecision precision = DatePrecision::Second;
  std::string fraction;  // the digits after the seconds' '.', kept by rewrites
  std::string zone;      // "", "Z" or "+hh:mm" / "-hh:mm", kept by rewrites
};

// EXIF "YYYY:MM:DD HH:MM:SS" (the local clock), exactly 19 characters.
std::optional<DateText> ParseExifDate(std::string_view text);
// The XMP forms: YYYY, YYYY-MM, YYYY-MM-DD, YYYY-MM-DDThh:mm,
// YYYY-MM-DDThh:mm:ss, YYYY-MM-DDThh:mm:ss.s+, each of the time forms with
// an optional "Z", "±hh:mm" or "±hhmm".
std::optional<DateText> ParseXmpDate(std::string_view text);
// By the place's encoding; nothing for the encodings that are not text.
std::optional<DateText> ParseDateText(DateEncoding encoding, std::string_view text);

// The text of a date in its own form (the inverse of the parsers).
std::string FormatDateText(DateEncoding encoding, const DateText& date);

// Seconds from 0001-01-01 00:00:00 of a clock time in no zone, and back
// (years 1 to 9999; nothing outside them).
std::int64_t ClockSeconds(const ClockTime& clock);
std::optional<ClockTime> ClockFromSeconds(std::int64_t seconds);

enum class RewriteOutcome : std::uint8_t {
  Changed,    // `text` is the new value, as long as the old one
  LeftAlone,  // the value is not a date and a shift leaves it as it is
  Refused,    // the new date cannot be written at the value's length and form
};

struct Rewrite {
  RewriteOutcome outcome = RewriteOutcome::LeftAlone;
  std::string text;
};

// Moves the clock of a date text by `seconds`. A text that holds less than
// seconds (a date alone, a year) is refused when the moved clock would need
// a field it lacks.
Rewrite ShiftDateText(DateEncoding encoding, std::string_view old, std::int64_t seconds);

// Writes `fixed` into a date text in the text's own form: at its precision
// (a date alone takes the fixed day, a value without seconds the fixed
// minute), its zone suffix kept and its fraction digits zero. A text that
// is not a date is replaced when it has the full form's length (19 bytes)
// and refused otherwise.
Rewrite FixDateText(DateEncoding encoding, std::string_view old, const ClockTime& fixed);

}  // namespace qm::photo
