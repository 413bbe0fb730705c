#include "tests/support/fake_host.h"

namespace qm::test {

void FakeHost::DispatchOneMessage() {
  ++dispatchCount;
  events.push_back(L"dispatch");
  if (onDispatch) onDispatch(dispatchCount);
}

void FakeHost::SleepMilliseconds(int) {
  ++sleepCount;
  events.push_back(L"sleep");
}

void FakeHost::ShowMessage(const std::wstring& text) {
  messages.push_back(text);
  events.push_back(L"message " + text);
}

void FakeHost::ShowErrorReport(const std::wstring& description) {
  errorReports.push_back(description);
  events.push_back(L"error " + description);
}

void FakeHost::EnableButton(HostButton button, bool isEnabled) {
  enabled[button] = isEnabled;
}

void FakeHost::SetPauseCaption(const std::wstring& caption) {
  pauseCaption = caption;
}

void FakeHost::SetProgressRange(std::uint16_t maximum) {
  progressMaximum = maximum;
  events.push_back(L"range " + std::to_wstring(maximum));
}

void FakeHost::SetProgressPosition(int position) {
  progressPosition = position;
  positionsSet.push_back(position);
}

void FakeHost::DeleteAllRows() {
  rows.clear();
  events.push_back(L"clear rows");
}

int FakeHost::InsertRow(int index, const std::wstring& text) {
  Row row;
  row[0] = text;
  rows.insert(rows.begin() + index, row);
  events.push_back(L"row " + text);
  return index;
}

void FakeHost::SetCell(int row, int column, const std::wstring& text) {
  rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column)) = text;
  if (onSetCell) onSetCell(row, column);
}

void FakeHost::CreationNotStored(const std::wstring& path) {
  // The row's result is set by then.
  const bool rowDone = !rows.empty() && rows.back()[0] == path && !rows.back()[3].empty();
  creationNotStored.push_back(rowDone ? path : L"before its row: " + path);
}

void FakeHost::ReadForm(RunSettings& settings) {
  CopyFormInputs(form, settings);
  events.push_back(L"read form");
}

std::vector<std::wstring> FakeHost::RowPaths() const {
  std::vector<std::wstring> paths;
  for (const Row& row : rows) paths.push_back(row[0]);
  return paths;
}

void FakeHost::ReportSkippedRecord(const std::wstring& reason) {
  skipped.push_back(reason);
  events.push_back(L"skipped " + reason);
}

void FakeHost::ReportUndoEnd(int restored, int skippedCount) {
  undoEnds.emplace_back(restored, skippedCount);
  events.push_back(L"undo end");
}

}  // namespace qm::test
