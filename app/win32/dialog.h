// A dialog built from a template in the program's resources, modal or
// modeless, with the data exchange between its controls and fields.
//
// The dialog object travels through the LPARAM of DialogBoxParamW /
// CreateDialogParamW into the window's GWLP_USERDATA; the dialog procedure
// hands every later message to that object.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace qm::win32 {

// A control of a dialog, bound to its window by the data exchange.
class Control {
 public:
  HWND Hwnd() const { return hwnd_; }
  void Attach(HWND hwnd) { hwnd_ = hwnd; }
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return SendMessageW(hwnd_, message, wParam, lParam);
  }

 private:
  HWND hwnd_ = nullptr;
};

class ProgressCtrl : public Control {
 public:
  void SetRange(std::uint16_t lower, std::uint16_t upper) const;
  int GetPos() const;
  void SetPos(int position) const;
};

class ComboBoxCtrl : public Control {
 public:
  int AddString(const std::wstring& text) const;
  // Inserts at `index` (-1: the end) without sorting, even in a sorted list.
  int InsertString(int index, const std::wstring& text) const;
  int SetCurSel(int index) const;
};

class ListCtrl : public Control {
 public:
  int InsertColumn(int column, const std::wstring& heading, int width) const;
  bool DeleteAllItems() const;
  int GetItemCount() const;
  int InsertItem(int index, const std::wstring& text) const;
  bool SetItemText(int row, int column, const std::wstring& text) const;
};

// The whole text of a window.
std::wstring WindowText(HWND window);

// The index of the first item of a combo box, from the top, whose text begins
// with `prefix`, compared without regard to case; -1 when none does.
int FindItemWithPrefix(HWND combo, const std::wstring& prefix);

// One pass of data exchange over a dialog's controls, in one direction.
class DataExchange {
 public:
  DataExchange(HWND dialog, bool saveAndValidate) : dialog_(dialog), save_(saveAndValidate) {}

  bool SaveAndValidate() const { return save_; }

  // Binds a control object to the control `id`.
  void Bind(int id, Control& control) const;
  // Form to field: the control's whole text. Field to form: sets it.
  void Text(int id, std::wstring& field) const;
  // Form to field: the text of the combo box's editable field. Field to form:
  // selects the first item that begins with the field's text (ignoring case),
  // else puts the text into the editable field.
  void ComboText(int id, std::wstring& field) const;
  // Form to field: the check state (0 clear, 1 checked, 2 indeterminate).
  // Field to form: sets it; any other stored value is first made 0.
  void Check(int id, std::int32_t& field) const;

 private:
  HWND Item(int id) const { return GetDlgItem(dialog_, id); }

  HWND dialog_;
  bool save_;
};

class Dialog {
 public:
  explicit Dialog(int templateId) : templateId_(templateId) {}
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Runs the dialog modally; returns the code given to EndDialog, or -1 when
  // the window could not be created.
  INT_PTR DoModal(HWND owner);
  // Creates the dialog modeless; it lives until EndDialog or destruction.
  HWND Create(HWND owner);

  HWND Hwnd() const { return hwnd_; }
  HWND Item(int id) const { return GetDlgItem(hwnd_, id); }

  // Exchanges data between the controls and the fields: form to fields when
  // `saveAndValidate`, else fields to form.
  void UpdateData(bool saveAndValidate);

 protected:
  virtual void DoDataExchange(DataExchange& dx);
  // Returns TRUE to let the system give the focus to the first control.
  virtual BOOL OnInitDialog();
  // Returns what the dialog procedure returns; FALSE leaves the message to
  // the system's dialog handling.
  virtual INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // WM_COMMAND: a control's notification or a command.
  virtual BOOL OnCommand(int id, int code);
  // Enter and Esc (IDOK, IDCANCEL), also the close box: end the dialog.
  virtual void OnOK();
  virtual void OnCancel();

  void EndDialog(INT_PTR result);
  // Destroys a modeless window still open; a derived dialog calls it first
  // in its destructor, while its own members still exist.
  void DestroyModeless();

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  int templateId_;
  HWND hwnd_ = nullptr;
  bool modal_ = false;
};

// The module that holds the program's resources.
HINSTANCE ResourceModule();

}  // namespace qm::win32
