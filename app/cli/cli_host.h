// The command line's window: rows to standard output, messages and the
// progress bar to standard error.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/run_host.h"
#include "engine/run_settings.h"

namespace qm::cli {

class CliHost : public RunHost {
 public:
  // The bar is drawn only when `showProgress`; `rowsOnTerminal` says that
  // rows share its terminal, so the bar makes way for each of them.
  CliHost(std::FILE* rows, std::FILE* messages, bool showProgress, bool rowsOnTerminal);

  // What ReadForm hands to the engine: the options of the command line.
  RunSettings form;

  // Prints a row still waiting for its result, clears the progress bar and
  // says when rows could not all be written.
  void Finish();
  int FalseRows() const { return falseRows_; }
  // A row or a message could not be written (a full disk, a closed pipe).
  // Rows stop at the first failure; the work goes on.
  bool OutputLost() const { return rowsLost_ || messagesLost_; }
  int SkippedRecords() const { return skippedRecords_; }

  void DispatchOneMessage() override {}
  void SleepMilliseconds(int milliseconds) override;
  void ShowMessage(const std::wstring& text) override;
  void ShowErrorReport(const std::wstring& description) override;
  void EnableButton(HostButton, bool) override {}
  std::wstring PauseCaption() override { return pauseCaption_; }
  void SetPauseCaption(const std::wstring& caption) override { pauseCaption_ = caption; }
  void SetProgressRange(std::uint16_t maximum) override;
  int ProgressPosition() override { return position_; }
  void SetProgressPosition(int position) override;
  void DeleteAllRows() override;
  int RowCount() override { return rowCount_; }
  int InsertRow(int index, const std::wstring& text) override;
  void SetCell(int row, int column, const std::wstring& text) override;
  void ReadForm(RunSettings& settings) override;
  void CreationNotStored(const std::wstring& path) override;
  void ReportSkippedRecord(const std::wstring& reason) override;
  void ReportUndoEnd(int restored, int skipped) override;

 private:
  void PrintRow();
  void PrintMessage(const std::wstring& text);
  void WriteRows(const std::string& bytes);
  void FlushRows();
  void WriteMessages(const std::string& bytes);
  void DrawProgress();
  void EraseProgress();

  std::FILE* rows_;
  std::FILE* messages_;
  bool showProgress_;
  bool rowsOnTerminal_;
  std::wstring pauseCaption_ = L"Pause";
  std::uint16_t maximum_ = 0;
  int position_ = 0;
  bool barShown_ = false;
  int drawnFill_ = -1;  // the filled width of the bar on screen
  int rowCount_ = 0;
  int falseRows_ = 0;
  int skippedRecords_ = 0;
  std::array<std::wstring, 4> row_;  // the row being filled
  bool rowPending_ = false;
  bool rowsLost_ = false;
  int rowsError_ = 0;  // errno of the first row that could not be written
  bool messagesLost_ = false;
  std::vector<std::wstring> fileSystemsWithoutCreation_;  // each named once
};

}  // namespace qm::cli
