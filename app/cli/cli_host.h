// The command line's presentation of a run or an undo: rows to standard
// output, messages and the progress line to standard error.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/run_host.h"

namespace qm::cli {

class CliHost : public RunObserver {
 public:
  // The progress line is drawn only when `showProgress`; `rowsOnTerminal`
  // says that rows share its terminal, so the line makes way for each of them.
  CliHost(std::FILE* rows, std::FILE* messages, bool showProgress, bool rowsOnTerminal);

  // Prints a row still waiting for its result, clears the progress line and
  // says when rows could not all be written.
  void Finish();
  // The entries whose change failed.
  int FailedEntries() const { return failedEntries_; }
  // A row or a message could not be written (a full disk, a closed pipe).
  // Rows stop at the first failure; the work goes on.
  bool OutputLost() const { return rowsLost_ || messagesLost_; }
  int SkippedRecords() const { return skippedRecords_; }

  void CommandStarted(const RunTotals& totals) override;
  void FolderNotListed(const std::wstring& folder, const std::wstring& problem) override;
  bool ShowsTotals() const override { return showProgress_; }
  void StepBegun(std::uint64_t done) override;
  void EntryShown(const std::wstring& path, TimeValue oldTime, TimeValue newTime) override;
  void EntryFinished(const std::wstring& path, EntryResult result) override;
  void CommandEnded() override {}
  void Message(const std::wstring& text) override;
  void Error(const std::wstring& description) override;
  void UndoRecordSkipped(const std::wstring& reason) override;
  void UndoFinished(int restored, int skipped) override;
  void Poll() override {}
  void WaitPaused() override;

 private:
  void ReportCreationNotStored(const std::wstring& path);
  void PrintRow();
  void PrintMessage(const std::wstring& text);
  void WriteRows(const std::string& bytes);
  void FlushRows();
  void WriteMessages(const std::string& bytes);
  void DrawProgress();
  void EraseProgress();

  using Clock = std::chrono::steady_clock;

  std::FILE* rows_;
  std::FILE* messages_;
  bool showProgress_;
  bool rowsOnTerminal_;
  std::uint64_t total_ = 0;  // the steps of the command
  std::uint64_t done_ = 0;
  Clock::time_point started_{};
  Clock::time_point drawnAt_{};
  bool barShown_ = false;
  int drawnFill_ = -1;  // the filled width of the bar on screen
  int failedEntries_ = 0;
  int skippedRecords_ = 0;
  std::array<std::wstring, 4> row_;  // the row being filled
  std::string rowBytes_;             // the row as written, kept for its capacity
  bool rowPending_ = false;
  bool rowsLost_ = false;
  int rowsError_ = 0;  // errno of the first row that could not be written
  bool messagesLost_ = false;
  std::vector<std::wstring> fileSystemsWithoutCreation_;  // each named once
};

}  // namespace qm::cli
