// An observer for the engine's tests: records what the engine reports, shows
// it as rows the way the hosts do, and lets a test act from inside a poll
// point, as a user's click would.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/run_host.h"
#include "engine/run_settings.h"

namespace qm::test {

class FakeHost : public RunObserver {
 public:
  using Row = std::array<std::wstring, 4>;

  // The settings a test hands to BatchEngine::Start.
  RunSettings form;

  std::vector<std::wstring> messages;
  std::vector<std::wstring> errorReports;
  // Path, old and new time as the list shows them, and the result as a
  // word ("OK", "FALSE", "SAME FILE"; empty until the entry is finished).
  std::vector<Row> rows;
  std::vector<EntryResult> results;  // the result of each finished entry, in order
  bool busy = false;                 // between CommandStarted and CommandEnded
  int commandsStarted = 0;
  int commandsEnded = 0;
  RunTotals totals;                             // of the last command started
  std::uint64_t progressPosition = 0;           // the last step begun
  std::vector<std::uint64_t> positionsSet;      // every step begun, in order
  int dispatchCount = 0;                        // poll points reached
  int sleepCount = 0;                           // waits while paused
  std::vector<std::wstring> events;             // "dispatch", "sleep", "row <path>", ...
  std::vector<std::wstring> creationNotStored;  // the entries whose creation time was not stored
  std::vector<std::wstring> skipped;            // the reasons Undo reported, in order
  std::vector<std::pair<int, int>> undoEnds;    // (restored, skipped) of each undo

  // Called at every poll point with its number (1 for the first); this is
  // where a test pauses, or starts a run or an undo.
  std::function<void(int dispatch)> onDispatch;
  // Called after an entry is shown; this is where a test makes a file
  // vanish between the reading and the writing of an entry.
  std::function<void()> onEntryShown;

  void CommandStarted(const RunTotals& started) override;
  void StepBegun(std::uint64_t done) override;
  void EntryShown(const std::wstring& path, TimeValue oldTime, TimeValue newTime) override;
  void EntryFinished(const std::wstring& path, EntryResult result) override;
  void CommandEnded() override;
  void Message(const std::wstring& text) override;
  void Error(const std::wstring& description) override;
  void UndoRecordSkipped(const std::wstring& reason) override;
  void UndoFinished(int restored, int skippedCount) override;
  void Poll() override;
  void WaitPaused() override;

  // The first cells of the rows, in order.
  std::vector<std::wstring> RowPaths() const;
};

}  // namespace qm::test
