// The window a run or an undo talks to. The Win32 dialog, the command line and
// the tests implement it; the engine knows no UI toolkit.
#pragma once

#include <cstdint>
#include <string>

#include "engine/run_settings.h"

namespace qm {

enum class HostButton { Start, Pause, Undo };

class RunHost {
 public:
  virtual ~RunHost() = default;

  // Removes, translates and dispatches at most one pending message addressed
  // to the main window or one of its controls; returns at once when none is
  // pending. Handlers such as OnPause run nested inside this call.
  virtual void DispatchOneMessage() = 0;
  virtual void SleepMilliseconds(int milliseconds) = 0;

  // Modal message with caption "Stampwright", one OK button, no icon.
  virtual void ShowMessage(const std::wstring& text) = 0;
  // The report of an error that left a command: a stop icon and the error's
  // description.
  virtual void ShowErrorReport(const std::wstring& description) = 0;

  virtual void EnableButton(HostButton button, bool enabled) = 0;
  virtual std::wstring PauseCaption() = 0;
  virtual void SetPauseCaption(const std::wstring& caption) = 0;

  // Progress bar: range 0..maximum (a 16-bit bound), position get and set (a
  // position beyond the maximum shows as full).
  virtual void SetProgressRange(std::uint16_t maximum) = 0;
  virtual int ProgressPosition() = 0;
  virtual void SetProgressPosition(int position) = 0;

  // Result list: rows of four cells ("File", "old date/time", "new date/time",
  // "result").
  virtual void DeleteAllRows() = 0;
  virtual int RowCount() = 0;
  // Inserts a row at `index` with `text` in its first cell; returns its index.
  virtual int InsertRow(int index, const std::wstring& text) = 0;
  virtual void SetCell(int row, int column, const std::wstring& text) = 0;

  // Reads the form into the settings (the dialog's data exchange, form to
  // fields).
  virtual void ReadForm(RunSettings& settings) = 0;

  // The run asked for a creation time that the entry's file system cannot
  // store; the entry's other stamps were written and its row says "FALSE".
  // The dialog shows nothing more than the row.
  virtual void CreationNotStored(const std::wstring& path) { (void)path; }
  // Undo could not put back one record and went on: `reason` names the
  // entry (or the line of the log) and the cause. Called as Undo goes.
  virtual void ReportSkippedRecord(const std::wstring& reason) = 0;
  // The end of an undo that read the log: how many records it put back and
  // how many it skipped (each reported before). Called after the buttons
  // are back and the log is closed.
  virtual void ReportUndoEnd(int restored, int skipped) = 0;
};

}  // namespace qm
