// A window for the engine's tests: records what the engine shows and lets a
// test act from inside a message dispatch, as a user's click would.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/run_host.h"
#include "engine/run_settings.h"

namespace qm::test {

class FakeHost : public RunHost {
 public:
  using Row = std::array<std::wstring, 4>;

  // The form the engine reads at Start (text fields and switches).
  RunSettings form;

  std::vector<std::wstring> messages;
  std::vector<std::wstring> errorReports;
  std::vector<Row> rows;
  std::map<HostButton, bool> enabled{
      {HostButton::Start, true}, {HostButton::Pause, false}, {HostButton::Undo, true}};
  std::wstring pauseCaption = L"Pause";
  std::uint16_t progressMaximum = 0;
  int progressPosition = 0;
  std::vector<int> positionsSet;  // every position the engine set, in order
  int dispatchCount = 0;
  int sleepCount = 0;
  std::vector<std::wstring> events;             // "dispatch", "sleep", "row <path>", ...
  std::vector<std::wstring> creationNotStored;  // the paths the engine named
  std::vector<std::wstring> skipped;            // the reasons Undo reported, in order
  std::vector<std::pair<int, int>> undoEnds;    // (restored, skipped) of each undo

  // Called for every dispatch with its number (1 for the first); this is
  // where a test presses Pause, Start or Undo.
  std::function<void(int dispatch)> onDispatch;
  // Called after each cell is set; this is where a test makes a file vanish
  // between the reading and the writing of an entry.
  std::function<void(int row, int column)> onSetCell;

  void DispatchOneMessage() override;
  void SleepMilliseconds(int milliseconds) override;
  void ShowMessage(const std::wstring& text) override;
  void ShowErrorReport(const std::wstring& description) override;
  void EnableButton(HostButton button, bool isEnabled) override;
  std::wstring PauseCaption() override { return pauseCaption; }
  void SetPauseCaption(const std::wstring& caption) override;
  void SetProgressRange(std::uint16_t maximum) override;
  int ProgressPosition() override { return progressPosition; }
  void SetProgressPosition(int position) override;
  void DeleteAllRows() override;
  int RowCount() override { return static_cast<int>(rows.size()); }
  int InsertRow(int index, const std::wstring& text) override;
  void SetCell(int row, int column, const std::wstring& text) override;
  void ReadForm(RunSettings& settings) override;
  void CreationNotStored(const std::wstring& path) override;
  void ReportSkippedRecord(const std::wstring& reason) override;
  void ReportUndoEnd(int restored, int skippedCount) override;

  // The first cells of the rows, in order.
  std::vector<std::wstring> RowPaths() const;
};

}  // namespace qm::test
