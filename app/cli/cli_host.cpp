#include "app/cli/cli_host.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "app/cli/file_system_name.h"
#include "app/cli/terminal_text.h"
#include "platform/platform.h"

namespace qm::cli {

namespace {

constexpr int kBarWidth = 40;

// Writes all of `bytes`; false when the stream refuses them.
bool PutBytes(std::FILE* stream, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
         std::ferror(stream) == 0;
}

std::wstring ErrorText(int error) {
  return platform::TextFromNative(std::strerror(error));
}

}  // namespace

CliHost::CliHost(std::FILE* rows, std::FILE* messages, bool showProgress, bool rowsOnTerminal)
    : rows_(rows),
      messages_(messages),
      showProgress_(showProgress),
      rowsOnTerminal_(rowsOnTerminal) {}

void CliHost::Finish() {
  PrintRow();
  EraseProgress();
  FlushRows();
  if (rowsLost_) {
    PrintMessage(L"Rows could not all be written to standard output (" + ErrorText(rowsError_) +
                 L"); the work went on without them");
  }
}

void CliHost::SleepMilliseconds(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void CliHost::ShowMessage(const std::wstring& text) {
  PrintMessage(text);
}

void CliHost::ShowErrorReport(const std::wstring& description) {
  PrintMessage(L"Error: " + description);
}

void CliHost::SetProgressRange(std::uint16_t maximum) {
  maximum_ = maximum;
  drawnFill_ = -1;  // redrawn at the next position
}

void CliHost::SetProgressPosition(int position) {
  position_ = position;
  if (showProgress_) DrawProgress();
}

void CliHost::DeleteAllRows() {
  PrintRow();
  rowCount_ = 0;
}

int CliHost::InsertRow(int index, const std::wstring& text) {
  PrintRow();
  row_ = {text, L"", L"", L""};
  rowPending_ = true;
  ++rowCount_;
  return index;
}

void CliHost::SetCell(int, int column, const std::wstring& text) {
  if (column < 0 || column > 3) return;
  row_[static_cast<std::size_t>(column)] = text;
  if (column != 3) return;
  if (text == L"FALSE") ++falseRows_;
  PrintRow();
}

void CliHost::ReadForm(RunSettings& settings) {
  CopyFormInputs(form, settings);
}

void CliHost::CreationNotStored(const std::wstring& path) {
  const std::wstring name = FileSystemName(path);
  std::vector<std::wstring>& named = fileSystemsWithoutCreation_;
  if (std::find(named.begin(), named.end(), name) != named.end()) return;
  named.push_back(name);
  const std::wstring system = name.empty() ? L"This file system" : L"The file system " + name;
  PrintMessage(system + L" cannot store creation times (first seen at " + path +
               L"): the other stamps were written and the rows say FALSE; leave creation out "
               L"of --stamps to change only those");
}

void CliHost::ReportSkippedRecord(const std::wstring& reason) {
  ++skippedRecords_;
  PrintMessage(L"Not restored: " + reason);
}

void CliHost::ReportUndoEnd(int restored, int skipped) {
  PrintMessage(L"restored " + std::to_wstring(restored) + L", skipped " + std::to_wstring(skipped));
}

void CliHost::PrintRow() {
  if (!rowPending_) return;
  rowPending_ = false;
  if (rowsLost_) return;
  if (rowsOnTerminal_) EraseProgress();
  WriteRows(platform::NativeFromText(PrintableCell(row_[0]) + L'\t' + PrintableCell(row_[1]) +
                                     L'\t' + PrintableCell(row_[2]) + L'\t' +
                                     PrintableCell(row_[3]) + L'\n'));
}

void CliHost::PrintMessage(const std::wstring& text) {
  PrintRow();
  EraseProgress();
  FlushRows();
  WriteMessages(platform::NativeFromText(PrintableMessage(text) + L'\n'));
}

// After the first failure no more rows are written: a reader that has gone
// does not come back, and a full disk stays full.
void CliHost::WriteRows(const std::string& bytes) {
  if (rowsLost_) return;
  if (!PutBytes(rows_, bytes)) {
    rowsLost_ = true;
    rowsError_ = errno;
  }
}

void CliHost::FlushRows() {
  if (rowsLost_) return;
  if (std::fflush(rows_) != 0) {
    rowsLost_ = true;
    rowsError_ = errno;
  }
}

void CliHost::WriteMessages(const std::string& bytes) {
  if (!PutBytes(messages_, bytes) || std::fflush(messages_) != 0) messagesLost_ = true;
}

// Redrawn only when the filled width changes, so that a long run writes a
// few dozen bars, not one per entry.
void CliHost::DrawProgress() {
  const int maximum = std::max<int>(maximum_, 1);
  const int shown = std::clamp(position_, 0, maximum);
  const int fill = maximum_ == 0 ? kBarWidth : shown * kBarWidth / maximum;
  if (barShown_ && fill == drawnFill_) return;
  FlushRows();
  std::string bar = "\r[";
  bar.append(static_cast<std::size_t>(fill), '#');
  bar.append(static_cast<std::size_t>(kBarWidth - fill), '.');
  bar += "] " + std::to_string(position_) + "/" + std::to_string(maximum_);
  WriteMessages(bar);
  drawnFill_ = fill;
  barShown_ = true;
}

void CliHost::EraseProgress() {
  if (!barShown_) return;
  WriteMessages("\r\x1b[K");
  barShown_ = false;
}

}  // namespace qm::cli
