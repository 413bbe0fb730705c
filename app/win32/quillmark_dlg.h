// The main dialog: the inputs of a run, its buttons, the progress bar and the
// result list. It turns its controls into run settings and leaves every file
// operation to the batch engine, whose window it is.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "app/win32/dialog.h"
#include "app/win32/win32_handles.h"
#include "engine/batch_engine.h"
#include "engine/run_host.h"

namespace qm {

// The form as its controls hold it: texts, and check boxes in any of their
// three states.
struct DialogForm {
  std::wstring startPath;
  std::wstring criterion;
  std::wstring queryText;
  std::wstring changeKind;
  std::wstring changeText;
  std::int32_t changeLastAccess = 1;
  std::int32_t changeLastModified = 1;
  std::int32_t changeCreation = 1;
  std::int32_t changeDateTaken = 1;
};

class CQuillmarkDlg : public win32::Dialog, private RunObserver {
 public:
  CQuillmarkDlg();
  ~CQuillmarkDlg() override;

  BatchEngine& Engine() { return engine_; }
  DialogForm& Settings() { return form_; }

 protected:
  void DoDataExchange(win32::DataExchange& dx) override;
  BOOL OnInitDialog() override;
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(int id, int code) override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void ExchangeFields(win32::DataExchange& dx, DialogForm& settings);
  RunSettings SettingsFromForm() const;
  void AddAboutItem();
  void FillComboBoxes();
  void InsertColumns();

  BOOL OnSysCommand(WPARAM command);
  BOOL OnPaint();
  HICON OnQueryDragIcon();
  void OnDropFiles(HDROP drop);
  void OnBrowse();
  void OnStart();
  void OnPause();
  void OnUndo();

  // Ends the dialog now, or after the run or undo in progress has returned;
  // until then the title says that the window is closing.
  void RequestEnd(INT_PTR result);
  void EndWhenIdle();

  // The keyboard follows a run or an undo: Pause has the focus while it goes
  // (the button that started it is disabled), that button gets it back at its
  // end. Both moves go through the dialog manager, as a Tab would.
  void FocusControl(int id);
  void ReturnFocusToCommand();

  void ShowMessage(const std::wstring& text);
  void SetButtons(bool busy);

  // RunObserver: the engine's events, shown in this window.
  void CommandStarted(const RunTotals& totals) override;
  void StepBegun(std::uint64_t done) override;
  void EntryShown(const std::wstring& path, TimeValue oldTime, TimeValue newTime) override;
  void EntryFinished(const std::wstring& path, EntryResult result) override;
  void CommandEnded() override;
  void Message(const std::wstring& text) override;
  void Error(const std::wstring& description) override;
  void UndoRecordSkipped(const std::wstring& reason) override;
  void UndoFinished(int restored, int skipped) override;
  void Poll() override;
  void WaitPaused() override;

  win32::UniqueIcon icon_;
  win32::UniqueIcon smallIcon_;
  win32::ProgressCtrl progress_;
  win32::ComboBoxCtrl criterionCombo_;
  win32::ComboBoxCtrl changeCombo_;
  win32::ListCtrl resultList_;
  DialogForm form_;  // the fields of the form
  BatchEngine engine_;
  CommandKind command_ = CommandKind::Run;  // the command in progress, or the last one
  int shownRow_ = -1;                       // the row of the entry last shown
  int commandButton_ = 0;                   // the id of Start or Undo, whichever began the run
  std::wstring skippedShown_;               // the first records Undo skipped, one a line
  int skippedListed_ = 0;
  bool endRequested_ = false;
  INT_PTR endResult_ = IDCANCEL;
};

}  // namespace qm
