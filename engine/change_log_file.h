// The change log as a file: replaced for a run, opened for Undo. A path that
// holds anything but a change log is refused and left as it is.
#pragma once

#include <string>

#include "platform/platform.h"

namespace qm {

// Opens the log at `path` for a run and empties it, in one step that never
// removes a file: the file is held before it is emptied. Empty on success;
// otherwise the message that refuses the path, the file then untouched (a
// file that is not a change log included).
std::wstring ReplaceChangeLog(platform::TextFile& file, const std::wstring& path);

// Opens the log at `path` for Undo. Empty on success; otherwise the message.
std::wstring OpenChangeLogForReading(platform::TextFile& file, const std::wstring& path);

// The first line (from 1) of the open file that shows it is not a change log,
// or 0 when it can be one: every whole line is a record or blank, at least
// one record when the file is not empty, and a last line without its line
// end (a record cut short) only after a whole record.
int FindForeignLine(platform::TextFile& file);

}  // namespace qm
