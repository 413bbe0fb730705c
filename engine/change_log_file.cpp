#include "engine/change_log_file.h"

#include "engine/change_log.h"
#include "engine/log_lines.h"

namespace qm {

namespace {

constexpr wchar_t kCloseLogMessage[] = L"Please close log file";

bool IsBlank(const std::wstring& text) {
  return text.find_first_not_of(L'\r') == std::wstring::npos;
}

// The message for a log that could not be opened.
std::wstring RefusalOf(const platform::TextFile& file, const std::wstring& path,
                       const std::wstring& systemPrefix) {
  switch (file.Problem()) {
    case platform::TextFileProblem::InUse:
      return kCloseLogMessage;
    case platform::TextFileProblem::NotAFile:
      return L"Cannot use " + path + L" as the change log: it is " + file.ProblemText() +
             L", not a file";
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
    if (line.tooLong) return number;
    if (line.ended && IsBlank(line.text)) continue;
    const bool cutAfterRecords = !line.ended && records > 0;
    if (!cutAfterRecords && !IsChangeRecordLine(line.text)) return number;
    ++records;
  }
  return number > 0 && records == 0 ? 1 : 0;
}

std::wstring ReplaceChangeLog(platform::TextFile& file, const std::wstring& path) {
  if (!file.OpenForReplacing(path)) return RefusalOf(file, path, L"Cannot create log file: ");
  if (const int line = FindForeignLine(file); line != 0) {
    file.Close();
    return L"Cannot use " + path + L" as the change log: it holds something else (line " +
           std::to_wstring(line) + L" is not a change record)";
  }
  if (!file.StartOver()) {
    const std::wstring message =
        L"Cannot empty the change log " + path + L": " + file.ProblemText();
    file.Close();
    return message;
  }
  return {};
}

std::wstring OpenChangeLogForReading(platform::TextFile& file, const std::wstring& path) {
  if (file.OpenForReading(path)) return {};
  return RefusalOf(file, path, L"Cannot read the change log ");
}

}  // namespace qm
