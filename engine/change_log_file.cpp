/*
 * Decides whether a path may serve as the change log and turns open failures into messages for the
 * user. ReplaceChangeLog opens the file, has FindForeignLine read it to the end and only then
 * empties it, all through the same open file.
 */
#include "engine/change_log_file.h"

#include "engine/change_log.h"
#include "engine/log_lines.h"
#include "engine/run_messages.h"

namespace qm {

namespace {

bool IsBlank(const std::wstring& text) {
  return text.find_first_not_of(L'\r') == std::wstring::npos;
}

// The message for a log that could not be opened.
std::wstring RefusalOf(const platform::TextFile& file, const std::wstring& path,
                       const std::wstring& systemPrefix) {
  switch (file.Problem()) {
    case platform::TextFileProblem::InUse:
      return messages::kCloseLog;
    case platform::TextFileProblem::NotAFile:
      return messages::LogIsNotAFile(path, file.ProblemText());
    case platform::TextFileProblem::None:
    case platform::TextFileProblem::System:
      break;
  }
  return systemPrefix + path + L": " + file.ProblemText();
}

}  // namespace

int FindForeignLine(platform::TextFile& file) {
  LogLineReader reader(file);
  LogLine line;
  int number = 0;
  int records = 0;
  while (reader.Next(line)) {
    ++number;
    // This test has to come before the blank one: the reader leaves the text of an overlong line
    // empty, so IsBlank would let it pass.
    if (line.tooLong) return number;
    if (line.ended && IsBlank(line.text)) continue;
    // With one whole record read, a last piece such as "C:\a,12" without its line end still counts
    // as a record.
    const bool cutAfterRecords = !line.ended && records > 0;
    if (!cutAfterRecords && !IsChangeRecordLine(line.text)) return number;
    ++records;
  }
  return number > 0 && records == 0 ? 1 : 0;
}

std::wstring ReplaceChangeLog(platform::TextFile& file, const std::wstring& path) {
  if (!file.OpenForReplacing(path)) return RefusalOf(file, path, messages::kCannotCreateLog);
  if (const int line = FindForeignLine(file); line != 0) {
    file.Close();
    return messages::LogHoldsSomethingElse(path, line);
  }
  if (!file.StartOver()) {
    const std::wstring message = messages::CannotEmptyLog(path, file.ProblemText());
    file.Close();
    return message;
  }
  return {};
}

std::wstring OpenChangeLogForReading(platform::TextFile& file, const std::wstring& path) {
  if (file.OpenForReading(path)) return {};
  return RefusalOf(file, path, messages::kCannotReadLog);
}

}  // namespace qm
