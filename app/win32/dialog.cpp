/*
 * Runs resource dialogs as C++ objects and moves values between their controls and plain fields.
 * DoModal or Create opens the window, and during WM_INITDIALOG the dialog procedure records the
 * window handle in the object and calls OnInitDialog, whose UpdateData(false) fills the controls.
 * Later messages go through OnMessage to OnCommand, OnOK or OnCancel, and EndDialog closes the
 * window in the way it was opened. The shared state is hwnd_, which is valid from WM_INITDIALOG
 * until WM_NCDESTROY clears it, and modal_, which decides who may destroy the window.
 */
#include "app/win32/dialog.h"

#include <commctrl.h>

#include <algorithm>

namespace qm::win32 {

HINSTANCE ResourceModule() {
  return GetModuleHandleW(nullptr);
}

// Both bounds travel in one LPARAM, 16 bits each, which is why the parameters are no wider.
void ProgressCtrl::SetRange(std::uint16_t lower, std::uint16_t upper) const {
  Send(PBM_SETRANGE, 0, MAKELPARAM(lower, upper));
}

int ProgressCtrl::GetPos() const {
  return static_cast<int>(Send(PBM_GETPOS));
}

void ProgressCtrl::SetPos(int position) const {
  Send(PBM_SETPOS, static_cast<WPARAM>(position));
}

int ComboBoxCtrl::AddString(const std::wstring& text) const {
  return static_cast<int>(Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

int ComboBoxCtrl::InsertString(int index, const std::wstring& text) const {
  return static_cast<int>(
      Send(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.c_str())));
}

int ComboBoxCtrl::SetCurSel(int index) const {
  return static_cast<int>(Send(CB_SETCURSEL, static_cast<WPARAM>(index)));
}

int ListCtrl::InsertColumn(int column, const std::wstring& heading, int width) const {
  LVCOLUMNW lvc{};
  lvc.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
  lvc.fmt = LVCFMT_LEFT;
  lvc.cx = width;
  lvc.pszText = const_cast<wchar_t*>(heading.c_str());
  return static_cast<int>(
      Send(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&lvc)));
}

bool ListCtrl::DeleteAllItems() const {
  return Send(LVM_DELETEALLITEMS) != 0;
}

int ListCtrl::GetItemCount() const {
  return static_cast<int>(Send(LVM_GETITEMCOUNT));
}

int ListCtrl::InsertItem(int index, const std::wstring& text) const {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = index;
  item.pszText = const_cast<wchar_t*>(text.c_str());
  return static_cast<int>(Send(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

// The row must already exist, since InsertItem creates it with column 0 only. This message takes
// the row from WPARAM and needs no mask.
bool ListCtrl::SetItemText(int row, int column, const std::wstring& text) const {
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = const_cast<wchar_t*>(text.c_str());
  return Send(LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)) != 0;
}

std::wstring WindowText(HWND window) {
  int length = GetWindowTextLengthW(window);
  // One extra place holds the terminator that the call writes: "abc" needs 4 characters, 3 are
  // copied, and the resize drops the rest. The reported length may exceed the real one, so the
  // copied count decides; 0 covers both empty text and failure.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

namespace {

std::wstring ComboItemText(HWND combo, int index) {
  LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR) {
    return {};
  }
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  LRESULT copied = SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied == CB_ERR ? 0 : static_cast<std::size_t>(copied));
  return text;
}

bool BeginsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix) {
  // Also keeps the comparison below inside the text, as it reads prefix.size() characters from
  // both strings.
  if (text.size() < prefix.size()) {
    return false;
  }
  // An empty prefix matches the first item, so ComboText with an empty field selects item 0 of a
  // filled list.
  if (prefix.empty()) {
    return true;
  }
  int n = static_cast<int>(prefix.size());
  return CompareStringOrdinal(text.c_str(), n, prefix.c_str(), n, TRUE) == CSTR_EQUAL;
}

}  // namespace

int FindItemWithPrefix(HWND combo, const std::wstring& prefix) {
  int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    if (BeginsWithIgnoringCase(ComboItemText(combo, i), prefix)) {
      return i;
    }
  }
  return -1;
}

void DataExchange::Bind(int id, Control& control) const {
  control.Attach(Item(id));
}

void DataExchange::Text(int id, std::wstring& field) const {
  HWND control = Item(id);
  if (save_) {
    field = WindowText(control);
  } else if (WindowText(control) != field) {
    // Reached only when the text differs, so an exchange that changes nothing leaves the caret and
    // selection alone.
    SetWindowTextW(control, field.c_str());
  }
}

void DataExchange::ComboText(int id, std::wstring& field) const {
  HWND combo = Item(id);
  if (save_) {
    field = WindowText(combo);
    return;
  }
  int index = FindItemWithPrefix(combo, field);
  if (index >= 0) {
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  } else {
    SetWindowTextW(combo, field.c_str());
  }
}

void DataExchange::Check(int id, std::int32_t& field) const {
  HWND box = Item(id);
  if (save_) {
    field = static_cast<std::int32_t>(SendMessageW(box, BM_GETCHECK, 0, 0));
    return;
  }
  // The correction is written to the caller's field too: a stored 7 becomes 0 there as well as in
  // the box.
  if (field < 0 || field > 2) {
    field = 0;
  }
  SendMessageW(box, BM_SETCHECK, static_cast<WPARAM>(field), 0);
}

Dialog::~Dialog() {
  DestroyModeless();
}

// DestroyWindow delivers WM_NCDESTROY before it returns, which clears hwnd_. A derived destructor
// and then ~Dialog can therefore both call this, and the second call does nothing.
void Dialog::DestroyModeless() {
  if (hwnd_ != nullptr && !modal_) {
    DestroyWindow(hwnd_);
  }
}

INT_PTR Dialog::DoModal(HWND owner) {
  // Set before the window exists, because OnInitDialog runs inside the next call and may already
  // call EndDialog, which reads this flag.
  modal_ = true;
  return DialogBoxParamW(ResourceModule(), MAKEINTRESOURCEW(templateId_), owner, &DialogProc,
                         reinterpret_cast<LPARAM>(this));
}

HWND Dialog::Create(HWND owner) {
  modal_ = false;
  return CreateDialogParamW(ResourceModule(), MAKEINTRESOURCEW(templateId_), owner, &DialogProc,
                            reinterpret_cast<LPARAM>(this));
}

void Dialog::UpdateData(bool saveAndValidate) {
  DataExchange dx(hwnd_, saveAndValidate);
  DoDataExchange(dx);
}

void Dialog::DoDataExchange(DataExchange&) {}

BOOL Dialog::OnInitDialog() {
  UpdateData(false);
  return TRUE;
}

INT_PTR Dialog::OnMessage(UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND) {
    return OnCommand(LOWORD(wParam), HIWORD(wParam));
  }
  return FALSE;
}

BOOL Dialog::OnCommand(int id, int code) {
  // BN_CLICKED is 0, the code that Enter, Esc and menu commands also carry, so these pass the test
  // along with button clicks.
  if (code != BN_CLICKED) {
    return FALSE;
  }
  if (id == IDOK) {
    OnOK();
    return TRUE;
  }
  if (id == IDCANCEL) {
    OnCancel();
    return TRUE;
  }
  return FALSE;
}

void Dialog::OnOK() {
  EndDialog(IDOK);
}

void Dialog::OnCancel() {
  EndDialog(IDCANCEL);
}

void Dialog::EndDialog(INT_PTR result) {
  if (hwnd_ == nullptr) {
    return;
  }
  // A modal window must be ended through the system call, which stops its message loop and enables
  // the owner again. A modeless one is destroyed directly and its result is dropped.
  if (modal_) {
    ::EndDialog(hwnd_, result);
  } else {
    DestroyWindow(hwnd_);
  }
}

namespace {

// Centres a window over its owner, or over the work area when it has none,
// keeping it inside the work area.
void CenterOverOwner(HWND window) {
  RECT self{};
  GetWindowRect(window, &self);
  RECT area{};
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(monitor, &info)) {
    return;
  }
  area = info.rcWork;
  RECT around = area;
  HWND owner = GetWindow(window, GW_OWNER);
  // A hidden or minimised owner gives no useful position, so the work area is used instead.
  if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) {
    GetWindowRect(owner, &around);
  }
  LONG width = self.right - self.left;
  LONG height = self.bottom - self.top;
  LONG x = around.left + (around.right - around.left - width) / 2;
  LONG y = around.top + (around.bottom - around.top - height) / 2;
  // The upper limit is applied first, so a dialog larger than the work area keeps its left and top
  // edges visible. In an area 0 to 1920 wide, a 300 wide dialog at x = 1800 moves to 1620.
  x = std::max(area.left, std::min(x, area.right - width));
  y = std::max(area.top, std::min(y, area.bottom - height));
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

INT_PTR CALLBACK Dialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<Dialog*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
    // Must precede OnInitDialog, whose data exchange finds the controls through hwnd_.
    self->hwnd_ = hwnd;
    RECT before{};
    GetWindowRect(hwnd, &before);
    BOOL result = self->OnInitDialog();
    // The system shows a dialog only after this message (also one whose
    // template is visible). One that its initialisation neither showed nor
    // moved is centred over its owner, or over the screen without one.
    RECT after{};
    GetWindowRect(hwnd, &after);
    if ((GetWindowLongPtrW(hwnd, GWL_STYLE) & (WS_VISIBLE | WS_CHILD)) == 0 &&
        EqualRect(&before, &after)) {
      CenterOverOwner(hwnd);
    }
    return result;
  }
  auto* self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG has stored the object; they get
  // the default handling.
  if (self == nullptr) {
    return FALSE;
  }
  // The last message a window receives: both links are cut here, so the object never keeps a dead
  // handle. OnMessage doesn't see it.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    return FALSE;
  }
  return self->OnMessage(message, wParam, lParam);
}

}  // namespace qm::win32
