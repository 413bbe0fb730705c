// The change log's records: one line per changed entry, read back by Undo.
//
// A line is "path,creation,lastWrite,lastAccess," for a plain entry and
// "path,creation,lastWrite,lastAccess,oldDateTaken,,,@places" for a photo:
// oldDateTaken is the date taken shown as old (a number), and places lists
// every byte run the run changed in the file, ";" between them, each as
// "offset/old/new": the decimal file offset, then the bytes before and after
// the change. In those bytes every byte outside printable ASCII, and "|",
// ",", ";" and "/", is written as "|" and two lowercase hex digits. An empty
// list ("@" alone) is a photo whose dates were not changed.
// Older logs hold photos as
// "path,creation,lastWrite,lastAccess,oldDateTaken,dateTakenText[,oldExifDate]"
// (dateTakenText the EXIF text the run wrote; oldExifDate one EXIF date text
// per DateTimeOriginal value, ";" between them, each of the
// "YYYY:MM:DD HH:MM:SS" shape or empty) and are still read and undone as
// they always were. Each line ends in
// kRecordEnd, CR CR LF, one byte per character. Numbers are decimal seconds; one outside
// the signed 32-bit range is written in full after a "+" (never written for
// other numbers, so older logs read as they always did). In the path, what
// the format cannot carry (comma, CR, LF, characters above U+00FF, "|"
// itself) is written as "|" hex ";"; any other character stands for itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time_value.h"
#include "photodates/photo_dates.h"

namespace qm {

struct ChangeRecord {
  std::wstring path;
  TimeValue creation = 0;
  TimeValue lastWrite = 0;
  TimeValue lastAccess = 0;
  std::wstring oldDateTaken;   // the old date taken as a number (photos)
  std::wstring dateTakenText;  // the EXIF text the run wrote (photos; may be empty)
  std::wstring oldExifDate;    // the EXIF texts it had, ";" between values (may be empty)
  bool isDateTaken = false;    // the line has six fields or more
  // The changed places (photos in the current form; none in older logs).
  std::optional<std::vector<PlaceChange>> places;
  bool placesUnreadable = false;  // a places field that does not parse
};

// The end of every record line: the one place that writes it.
inline constexpr wchar_t kRecordEnd[] = L"\r\r\n";

// The whole line of a record, line end included.
std::wstring FormatChangeRecord(const ChangeRecord& record);

// Reads one line of the log. False for fewer than four fields, outputs then
// untouched. With fewer than six fields oldDateTaken, dateTakenText and
// oldExifDate keep the caller's values.
bool ParseChangeRecord(std::wstring_view line, ChangeRecord& record);

// Whether a line of a log (as read, line end dropped) is a record as the
// program writes them, in every form it ever wrote: at least four fields,
// three times in a row in the writer's number forms after the path, no NUL.
bool IsChangeRecordLine(std::wstring_view line);

// The number of lines of the log: 0 when there is no log, no value when it
// exists but cannot be opened for reading.
std::optional<int> CountLogLines(const std::wstring& logPath);

// The number forms of a record.
std::wstring FormatLogNumber(TimeValue value);
TimeValue ReadLogNumber(std::wstring_view field);

// The form of a record's places field, "@" included; nothing when the
// field does not parse.
std::wstring FormatPlaceChanges(const std::vector<PlaceChange>& places);
std::optional<std::vector<PlaceChange>> ParsePlaceChanges(std::wstring_view field);

// The path forms of a record.
std::wstring EscapeLogPath(std::wstring_view path);
std::wstring UnescapeLogPath(std::wstring_view field);

}  // namespace qm
