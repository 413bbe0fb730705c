// The change log's records: one line per changed entry, read back by Undo.
//
// A line is "path,creation,lastWrite,lastAccess," for a plain entry and
// "path,creation,lastWrite,lastAccess,oldDateTaken,dateTakenText,oldExifDate"
// for a photo (older logs end after dateTakenText; oldExifDate holds one
// EXIF date text per DateTimeOriginal value, ";" between them, each of the
// "YYYY:MM:DD HH:MM:SS" shape or empty), each line ending in
// CR CR LF, one byte per character. Numbers are decimal seconds; one outside
// the signed 32-bit range is written in full after a "+" (never written for
// other numbers, so older logs read as they always did). In the path, what
// the format cannot carry (comma, CR, LF, characters above U+00FF, "|"
// itself) is written as "|" hex ";"; any other character stands for itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/time_value.h"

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
};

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

// The path forms of a record.
std::wstring EscapeLogPath(std::wstring_view path);
std::wstring UnescapeLogPath(std::wstring_view field);

}  // namespace qm
