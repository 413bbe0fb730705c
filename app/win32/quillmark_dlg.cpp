#include "app/win32/quillmark_dlg.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <array>

#include "app/win32/about_dlg.h"
#include "res/resource.h"

namespace qm {

namespace {

constexpr wchar_t kCaption[] = L"Stampwright";
constexpr wchar_t kClosingAfterRunTitle[] = L"Stampwright - closing when the run ends";
constexpr wchar_t kClosingAfterUndoTitle[] = L"Stampwright - closing when the undo ends";
constexpr wchar_t kBrowseTitle[] = L"Please select a folder for storing received files :";

win32::UniqueIcon LoadAppIcon(int widthMetric, int heightMetric) {
  return win32::UniqueIcon(static_cast<HICON>(
      LoadImageW(win32::ResourceModule(), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                 GetSystemMetrics(widthMetric), GetSystemMetrics(heightMetric), 0)));
}

int ButtonId(HostButton button) {
  switch (button) {
    case HostButton::Start:
      return IDC_START;
    case HostButton::Pause:
      return IDC_PAUSE;
    case HostButton::Undo:
      return IDC_UNDO;
  }
  return IDC_START;
}

}  // namespace

CQuillmarkDlg::CQuillmarkDlg()
    : win32::Dialog(IDD_QUILLMARK_DIALOG),
      icon_(LoadAppIcon(SM_CXICON, SM_CYICON)),
      smallIcon_(LoadAppIcon(SM_CXSMICON, SM_CYSMICON)),
      engine_(*this) {
  RunSettings& settings = engine_.Settings();
  settings = RunSettings{};
  settings.criterion.clear();
  settings.changeKind.clear();
}

CQuillmarkDlg::~CQuillmarkDlg() {
  DestroyModeless();
}

void CQuillmarkDlg::DoDataExchange(win32::DataExchange& dx) {
  ExchangeFields(dx, engine_.Settings());
}

void CQuillmarkDlg::ExchangeFields(win32::DataExchange& dx, RunSettings& settings) {
  dx.Text(IDC_START_PATH, settings.startPath);
  dx.Bind(IDC_PROGRESS, progress_);
  dx.Text(IDC_QUERY, settings.queryText);
  dx.Bind(IDC_CRITERION, criterionCombo_);
  dx.Bind(IDC_CHANGE_KIND, changeCombo_);
  dx.Text(IDC_CHANGE_TEXT, settings.changeText);
  dx.ComboText(IDC_CRITERION, settings.criterion);
  dx.ComboText(IDC_CHANGE_KIND, settings.changeKind);
  dx.Bind(IDC_RESULT_LIST, resultList_);
  dx.Check(IDC_LAST_ACCESS, settings.changeLastAccess);
  dx.Check(IDC_LAST_MODIFIED, settings.changeLastModified);
  dx.Check(IDC_CREATION, settings.changeCreation);
  dx.Check(IDC_DATE_TAKEN, settings.changeDateTaken);
}

BOOL CQuillmarkDlg::OnInitDialog() {
  win32::Dialog::OnInitDialog();
  AddAboutItem();
  SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.Get()));
  SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.Get()));
  DragAcceptFiles(Hwnd(), TRUE);
  FillComboBoxes();
  RunSettings& settings = engine_.Settings();
  settings.changeKind = L"Relative Date";
  settings.criterion = L"All Files";
  UpdateData(false);
  EnableWindow(Item(IDC_START), TRUE);
  EnableWindow(Item(IDC_PAUSE), FALSE);
  engine_.SetLogPath(LogFilePath());
  InsertColumns();
  return TRUE;
}

void CQuillmarkDlg::AddAboutItem() {
  HMENU menu = GetSystemMenu(Hwnd(), FALSE);
  if (menu == nullptr) {
    return;
  }
  std::array<wchar_t, 256> text{};
  if (LoadStringW(win32::ResourceModule(), IDS_ABOUTBOX, text.data(),
                  static_cast<int>(text.size())) <= 0) {
    return;
  }
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, text.data());
}

void CQuillmarkDlg::FillComboBoxes() {
  for (const wchar_t* item : {L"Certain Date", L"Contain string", L"File Type", L"All Files"}) {
    criterionCombo_.AddString(item);
  }
  criterionCombo_.SetCurSel(0);
  for (const wchar_t* item : {L"Fixed Date", L"Relative Date"}) {
    changeCombo_.AddString(item);
  }
  // After the two that move the times by their own value, not sorted in
  // between them.
  changeCombo_.InsertString(-1, kFromDateTaken);
  changeCombo_.SetCurSel(0);
}

void CQuillmarkDlg::InsertColumns() {
  resultList_.InsertColumn(0, L"File", 230);
  resultList_.InsertColumn(1, L"old date/time", 100);
  resultList_.InsertColumn(2, L"new date/time", 100);
  resultList_.InsertColumn(3, L"result", 50);
}

INT_PTR CQuillmarkDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOMMAND:
      return OnSysCommand(wParam);
    case WM_PAINT:
      return OnPaint();
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(OnQueryDragIcon());
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      return TRUE;
    default:
      return win32::Dialog::OnMessage(message, wParam, lParam);
  }
}

BOOL CQuillmarkDlg::OnCommand(int id, int code) {
  if (code == BN_CLICKED) {
    switch (id) {
      case IDC_START:
        OnStart();
        return TRUE;
      case IDC_BROWSE:
        OnBrowse();
        return TRUE;
      case IDC_PAUSE:
        OnPause();
        return TRUE;
      case IDC_UNDO:
        OnUndo();
        return TRUE;
      default:
        break;
    }
  }
  return win32::Dialog::OnCommand(id, code);
}

BOOL CQuillmarkDlg::OnSysCommand(WPARAM command) {
  if ((command & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal(Hwnd());
    return TRUE;
  }
  return FALSE;
}

BOOL CQuillmarkDlg::OnPaint() {
  if (!IsIconic(Hwnd())) {
    return FALSE;
  }
  win32::PaintContext paint(Hwnd());
  SendMessageW(Hwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(paint.Dc()), 0);
  RECT client{};
  GetClientRect(Hwnd(), &client);
  int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(paint.Dc(), x, y, icon_.Get());
  return TRUE;
}

HICON CQuillmarkDlg::OnQueryDragIcon() {
  return icon_.Get();
}

void CQuillmarkDlg::OnDropFiles(HDROP drop) {
  UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::array<wchar_t, MAX_PATH> path{};
    DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size()));
    engine_.Settings().startPath = path.data();
    UpdateData(false);
  }
  // The receiver of a drop owns its memory.
  DragFinish(drop);
}

void CQuillmarkDlg::OnBrowse() {
  BROWSEINFOW info{};
  info.hwndOwner = nullptr;
  info.pidlRoot = nullptr;
  info.lpszTitle = kBrowseTitle;
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  win32::UniqueCoTaskMem chosen(SHBrowseForFolderW(&info));
  if (!chosen) {
    return;
  }
  std::array<wchar_t, MAX_PATH> path{};
  if (!SHGetPathFromIDListW(static_cast<PCIDLIST_ABSOLUTE>(chosen.Get()), path.data())) {
    return;
  }
  engine_.Settings().startPath = path.data();
  UpdateData(false);
}

void CQuillmarkDlg::OnStart() {
  // A Start pressed during an undo is refused by the engine; it leaves the
  // focus to the undo.
  const bool outermost = !engine_.IsBusy();
  if (outermost) commandButton_ = IDC_START;
  engine_.OnStart();
  if (outermost) ReturnFocusToCommand();
  EndWhenIdle();
}

void CQuillmarkDlg::OnPause() {
  engine_.OnPause();
}

void CQuillmarkDlg::OnUndo() {
  const bool outermost = !engine_.IsBusy();
  if (outermost) commandButton_ = IDC_UNDO;
  engine_.OnUndo();
  if (outermost) ReturnFocusToCommand();
  EndWhenIdle();
}

void CQuillmarkDlg::OnOK() {
  RequestEnd(IDOK);
}

void CQuillmarkDlg::OnCancel() {
  RequestEnd(IDCANCEL);
}

void CQuillmarkDlg::RequestEnd(INT_PTR result) {
  endRequested_ = true;
  endResult_ = result;
  EndWhenIdle();
}

void CQuillmarkDlg::EndWhenIdle() {
  // A run or an undo dispatches messages while it works; ending the dialog
  // from inside it would pull the window from under it, so the end waits
  // until the outermost handler has returned.
  if (!endRequested_) {
    return;
  }
  if (!engine_.IsBusy()) {
    endRequested_ = false;
    EndDialog(endResult_);
    return;
  }
  // A paused run would otherwise give no sign that the close was heard.
  SetWindowTextW(Hwnd(),
                 commandButton_ == IDC_UNDO ? kClosingAfterUndoTitle : kClosingAfterRunTitle);
}

void CQuillmarkDlg::FocusControl(int id) {
  SendMessageW(Hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE);
}

void CQuillmarkDlg::ReturnFocusToCommand() {
  // Only a focus still on Pause, or lost with a disabled control, goes back;
  // one the user put elsewhere during the run stays there.
  HWND focus = GetFocus();
  HWND command = Item(commandButton_);
  bool stranded = focus == nullptr || focus == Item(IDC_PAUSE) || !IsWindowEnabled(focus);
  if (stranded && IsWindowEnabled(command)) {
    FocusControl(commandButton_);
  }
}

void CQuillmarkDlg::DispatchOneMessage() {
  MSG message;
  if (PeekMessageW(&message, Hwnd(), 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void CQuillmarkDlg::SleepMilliseconds(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
}

void CQuillmarkDlg::ShowMessage(const std::wstring& text) {
  MessageBoxW(Hwnd(), text.c_str(), kCaption, MB_OK);
}

void CQuillmarkDlg::ShowErrorReport(const std::wstring& description) {
  MessageBoxW(Hwnd(), description.c_str(), kCaption, MB_OK | MB_ICONSTOP);
}

void CQuillmarkDlg::EnableButton(HostButton button, bool enabled) {
  bool pause = button == HostButton::Pause;
  if (pause && !enabled) {
    // The end of a run or an undo: the focus leaves Pause before Pause is
    // disabled, so that it is never stranded on a disabled button.
    ReturnFocusToCommand();
  }
  EnableWindow(Item(ButtonId(button)), enabled ? TRUE : FALSE);
  if (pause && enabled) {
    FocusControl(IDC_PAUSE);
  }
}

std::wstring CQuillmarkDlg::PauseCaption() {
  return win32::WindowText(Item(IDC_PAUSE));
}

void CQuillmarkDlg::SetPauseCaption(const std::wstring& caption) {
  SetWindowTextW(Item(IDC_PAUSE), caption.c_str());
}

void CQuillmarkDlg::SetProgressRange(std::uint16_t maximum) {
  progress_.SetRange(0, maximum);
}

int CQuillmarkDlg::ProgressPosition() {
  return progress_.GetPos();
}

void CQuillmarkDlg::SetProgressPosition(int position) {
  progress_.SetPos(position);
}

void CQuillmarkDlg::DeleteAllRows() {
  resultList_.DeleteAllItems();
}

int CQuillmarkDlg::RowCount() {
  return resultList_.GetItemCount();
}

int CQuillmarkDlg::InsertRow(int index, const std::wstring& text) {
  return resultList_.InsertItem(index, text);
}

void CQuillmarkDlg::SetCell(int row, int column, const std::wstring& text) {
  resultList_.SetItemText(row, column, text);
}

void CQuillmarkDlg::ReadForm(RunSettings& settings) {
  win32::DataExchange dx(Hwnd(), true);
  ExchangeFields(dx, settings);
}

// The records Undo skipped are gathered and shown in one box at its end:
// the first few, then how many more.
constexpr int kSkippedListed = 5;

void CQuillmarkDlg::ReportSkippedRecord(const std::wstring& reason) {
  if (skippedListed_ < kSkippedListed) {
    skippedShown_ += L"\n" + reason;
    ++skippedListed_;
  }
}

void CQuillmarkDlg::ReportUndoEnd(int restored, int skipped) {
  if (skipped > 0) {
    std::wstring text = L"Undo restored " + std::to_wstring(restored) +
                        L" records and could not restore " + std::to_wstring(skipped) + L":" +
                        skippedShown_;
    if (skipped > skippedListed_) {
      text += L"\n... and " + std::to_wstring(skipped - skippedListed_) + L" more";
    }
    ShowMessage(text);
  }
  skippedShown_.clear();
  skippedListed_ = 0;
}

}  // namespace qm
