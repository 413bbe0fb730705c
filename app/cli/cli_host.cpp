#include "app/cli/cli_host.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace qm::cli {

namespace {

constexpr int kBarWidth = 40;

void PutText(std::FILE* stream, const std::wstring& text) {
  const std::string bytes = platform::NativeFromText(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

// A cell as one line of a tab-separated row: control characters, which a
// name may hold on POSIX, are shown as "?".
std::wstring Printable(std::wstring cell) {
  for (wchar_t& c : cell) {
    if (c < 0x20 || c == 0x7F) c = L'?';
  }
  return cell;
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
  std::fflush(rows_);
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
  if (rowsOnTerminal_) EraseProgress();
  PutText(rows_, Printable(row_[0]) + L'\t' + Printable(row_[1]) + L'\t' + Printable(row_[2]) +
                     L'\t' + Printable(row_[3]) + L'\n');
}

void CliHost::PrintMessage(const std::wstring& text) {
  PrintRow();
  EraseProgress();
  std::fflush(rows_);
  PutText(messages_, text + L'\n');
  std::fflush(messages_);
}

// Redrawn only when the filled width changes, so that a long run writes a
// few dozen bars, not one per entry.
void CliHost::DrawProgress() {
  const int maximum = std::max<int>(maximum_, 1);
  const int shown = std::clamp(position_, 0, maximum);
  const int fill = maximum_ == 0 ? kBarWidth : shown * kBarWidth / maximum;
  if (barShown_ && fill == drawnFill_) return;
  std::fflush(rows_);
  std::string bar = "\r[";
  bar.append(static_cast<std::size_t>(fill), '#');
  bar.append(static_cast<std::size_t>(kBarWidth - fill), '.');
  bar += "] " + std::to_string(position_) + "/" + std::to_string(maximum_);
  std::fputs(bar.c_str(), messages_);
  std::fflush(messages_);
  drawnFill_ = fill;
  barShown_ = true;
}

void CliHost::EraseProgress() {
  if (!barShown_) return;
  std::fputs("\r\x1b[K", messages_);
  std::fflush(messages_);
  barShown_ = false;
}

}  // namespace qm::cli
