/*
 * Stands in for the window: each callback records what the engine reported, and most also add to
 * one event list that shows the order across callbacks. Progress positions and finished results go
 * only to their own lists. Hooks let a test act in the middle of a run.
 */
#include "tests/support/fake_host.h"

#include "engine/process_entry.h"

namespace qm::test {

void FakeHost::CommandStarted(const RunTotals& started) {
  busy = true;
  ++commandsStarted;
  totals = started;
  // Commands of another kind keep the rows of the run before them.
  if (started.kind == CommandKind::Run) {
    rows.clear();
    events.push_back(L"clear rows");
  }
  events.push_back(L"started " + std::to_wstring(started.entries));
}

void FakeHost::StepBegun(std::uint64_t done) {
  progressPosition = done;
  positionsSet.push_back(done);
}

void FakeHost::EntryShown(const std::wstring& path, TimeValue oldTime, TimeValue newTime) {
  rows.push_back(Row{path, FormatListTime(oldTime), FormatListTime(newTime), L""});
  events.push_back(L"row " + path);
  // Called last, so the hook already finds the new row and its event.
  if (onEntryShown) onEntryShown();
}

void FakeHost::EntryFinished(const std::wstring& path, EntryResult result) {
  // A result belongs to the row shown last. With no row, or another path there, the mismatch
  // becomes an event that a test can see, and the result is still recorded.
  if (!rows.empty() && rows.back()[0] == path) {
    rows.back()[3] = ResultWord(result);
  } else {
    events.push_back(L"finished without being shown: " + path);
  }
  results.push_back(result);
  if (result == EntryResult::CreationNotStored) creationNotStored.push_back(path);
}

void FakeHost::CommandEnded() {
  busy = false;
  ++commandsEnded;
  events.push_back(L"ended");
}

void FakeHost::Message(const std::wstring& text) {
  messages.push_back(text);
  events.push_back(L"message " + text);
}

void FakeHost::Error(const std::wstring& description) {
  errorReports.push_back(description);
  events.push_back(L"error " + description);
}

void FakeHost::UndoRecordSkipped(const std::wstring& reason) {
  skipped.push_back(reason);
  events.push_back(L"skipped " + reason);
}

void FakeHost::UndoFinished(int restored, int skippedCount) {
  undoEnds.emplace_back(restored, skippedCount);
  events.push_back(L"undo end");
}

void FakeHost::Poll() {
  ++dispatchCount;
  events.push_back(L"dispatch");
  // The count is raised first, so the hook gets 1 on the first poll.
  if (onDispatch) onDispatch(dispatchCount);
}

void FakeHost::WaitPaused() {
  // Only counts and returns at once, so paused runs take no real time here.
  ++sleepCount;
  events.push_back(L"sleep");
}

std::vector<std::wstring> FakeHost::RowPaths() const {
  std::vector<std::wstring> paths;
  for (const Row& row : rows) paths.push_back(row[0]);
  return paths;
}

}  // namespace qm::test
