#include "app/win32/quillmark_dlg.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <array>

#include "app/win32/about_dlg.h"
#include "core/text_fields.h"
#include "engine/process_entry.h"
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

}  // namespace

CQuillmarkDlg::CQuillmarkDlg()
    : win32::Dialog(IDD_QUILLMARK_DIALOG),
      icon_(LoadAppIcon(SM_CXICON, SM_CYICON)),
      smallIcon_(LoadAppIcon(SM_CXSMICON, SM_CYSMICON)),
      engine_(*this) {
  form_.criterion.clear();
  form_.changeKind.clear();
}

CQuillmarkDlg::~CQuillmarkDlg() {
  DestroyModeless();
}

void CQuillmarkDlg::DoDataExchange(win32::DataExchange& dx) {
  ExchangeFields(dx, form_);
}

void CQuillmarkDlg::ExchangeFields(win32::DataExchange& dx, DialogForm& settings) {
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
  form_.changeKind = L"Relative Date";
  form_.criterion = L"All Files";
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
    form_.startPath = path.data();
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
  form_.startPath = path.data();
  UpdateData(false);
}

void CQuillmarkDlg::OnStart() {
  // A Start pressed during an undo is refused by the engine; it leaves the
  // focus to the undo.
  const bool outermost = !engine_.IsBusy();
  if (outermost) commandButton_ = IDC_START;
  win32::DataExchange dx(Hwnd(), true);
  ExchangeFields(dx, form_);
  // The fields keep what the run reads, the query lowered; a later exchange
  // into the controls (a drop) shows them so.
  if (outermost) LowerAscii(form_.queryText);
  engine_.Start(SettingsFromForm());
  if (outermost) ReturnFocusToCommand();
  EndWhenIdle();
}

// A box that is checked or in its third state turns its stamp on.
RunSettings CQuillmarkDlg::SettingsFromForm() const {
  RunSettings settings;
  settings.startPath = form_.startPath;
  settings.criterion = form_.criterion;
  settings.queryText = form_.queryText;
  settings.changeKind = form_.changeKind;
  settings.changeText = form_.changeText;
  settings.changeLastAccess = form_.changeLastAccess != 0;
  settings.changeLastModified = form_.changeLastModified != 0;
  settings.changeCreation = form_.changeCreation != 0;
  settings.changeDateTaken = form_.changeDateTaken != 0;
  return settings;
}

void CQuillmarkDlg::OnPause() {
  if (engine_.IsPaused()) {
    engine_.Resume();
    SetWindowTextW(Item(IDC_PAUSE), L"Pause");
  } else {
    engine_.Pause();
    SetWindowTextW(Item(IDC_PAUSE), L"Resume");
  }
}

void CQuillmarkDlg::OnUndo() {
  const bool outermost = !engine_.IsBusy();
  if (outermost) commandButton_ = IDC_UNDO;
  engine_.Undo();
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

void CQuillmarkDlg::Poll() {
  MSG message;
  if (PeekMessageW(&message, Hwnd(), 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void CQuillmarkDlg::WaitPaused() {
  Sleep(100);
}

void CQuillmarkDlg::ShowMessage(const std::wstring& text) {
  MessageBoxW(Hwnd(), text.c_str(), kCaption, MB_OK);
}

void CQuillmarkDlg::Message(const std::wstring& text) {
  ShowMessage(text);
}

void CQuillmarkDlg::Error(const std::wstring& description) {
  MessageBoxW(Hwnd(), description.c_str(), kCaption, MB_OK | MB_ICONSTOP);
}

// A run holds the log: Start and Undo are off while it goes. An undo leaves
// Start on (a Start then says the log is in use). Pause has the focus while
// either goes; at the end the button that began the command is back on, and
// the focus leaves Pause for it before Pause is disabled, so that it is never
// stranded on a disabled button.
void CQuillmarkDlg::SetButtons(bool busy) {
  const BOOL idle = busy ? FALSE : TRUE;
  const bool run = command_ == CommandKind::Run;
  EnableWindow(Item(run ? IDC_START : IDC_UNDO), idle);
  if (busy) {
    EnableWindow(Item(IDC_PAUSE), TRUE);
    FocusControl(IDC_PAUSE);
  } else {
    ReturnFocusToCommand();
    EnableWindow(Item(IDC_PAUSE), FALSE);
  }
  if (run) EnableWindow(Item(IDC_UNDO), idle);
}

// The bar's range is a 16-bit bound: the number of files (of a run) or of
// lines (of an undo), modulo 65,536. A run moves the bar one step per entry
// from where the last command left it; an undo sets it to the lines done.
void CQuillmarkDlg::CommandStarted(const RunTotals& totals) {
  command_ = totals.kind;
  if (command_ == CommandKind::Run) {
    resultList_.DeleteAllItems();
    shownRow_ = -1;
  }
  progress_.SetRange(0, static_cast<std::uint16_t>(totals.files % 65536));
  SetButtons(true);
}

void CQuillmarkDlg::StepBegun(std::uint64_t done) {
  if (command_ == CommandKind::Run) {
    progress_.SetPos(progress_.GetPos() + 1);
  } else {
    progress_.SetPos(static_cast<int>(done));
  }
}

void CQuillmarkDlg::EntryShown(const std::wstring& path, TimeValue oldTime, TimeValue newTime) {
  shownRow_ = resultList_.InsertItem(resultList_.GetItemCount(), path);
  resultList_.SetItemText(shownRow_, 1, FormatListTime(oldTime));
  resultList_.SetItemText(shownRow_, 2, FormatListTime(newTime));
}

void CQuillmarkDlg::EntryFinished(const std::wstring&, EntryResult result) {
  if (shownRow_ >= 0 && result != EntryResult::DryRun) {
    resultList_.SetItemText(shownRow_, 3, ResultWord(result));
  }
}

void CQuillmarkDlg::CommandEnded() {
  SetButtons(false);
}

// The records Undo skipped are gathered and shown in one box at its end:
// the first few, then how many more.
constexpr int kSkippedListed = 5;

void CQuillmarkDlg::UndoRecordSkipped(const std::wstring& reason) {
  if (skippedListed_ < kSkippedListed) {
    skippedShown_ += L"\n" + reason;
    ++skippedListed_;
  }
}

void CQuillmarkDlg::UndoFinished(int restored, int skipped) {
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
