// The main dialog in a real window, driven through its controls' messages:
// initial state, runs started with Start, Pause, Undo, drops, the data
// exchange, the About box and the ways the dialog ends.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/win32/dialog.h"
#include "app/win32/quillmark_dlg.h"
#include "engine/process_entry.h"
#include "quillmark_version.h"
#include "res/resource.h"
#include "tests/support/photo_bytes.h"
#include "tests/support/test_support.h"

namespace {

// Wine's X11 driver waits up to two seconds for a window manager to withdraw
// each captioned window it hides, and Xvfb has none. With window management
// off for this program (an AppDefaults setting, read when a program starts)
// windows close at once, so the first run under Wine turns it off and runs
// the program once more in its place.
bool RunAgainUnmanagedUnderWine() {
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) {
    return false;
  }
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring name = module;
  name = name.substr(name.find_last_of(L"\\/") + 1);
  std::wstring key = L"Software\\Wine\\AppDefaults\\" + name + L"\\X11 Driver";
  wchar_t value[8] = {};
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"Managed", RRF_RT_REG_SZ, nullptr, value,
                   &size) == ERROR_SUCCESS &&
      std::wstring(value) == L"N") {
    return false;
  }
  if (RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Managed", REG_SZ, L"N",
                      2 * sizeof(wchar_t)) != ERROR_SUCCESS) {
    return false;
  }
  std::wstring commandLine = GetCommandLineW();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  ExitProcess(code);
}

const bool kRanUnmanaged = RunAgainUnmanagedUnderWine();

}  // namespace

namespace qm {
namespace {

using win32::WindowText;

// ---------------------------------------------------------------- Timers

// Actions run once from whatever message loop is running when their timer
// fires: the test's own, a modal dialog's, or the run's one-message dispatch
// (for timers of the main window).
std::map<UINT_PTR, std::function<void()>>& TimerActions() {
  static std::map<UINT_PTR, std::function<void()>> actions;
  return actions;
}

void CALLBACK RunTimerAction(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  auto found = TimerActions().find(id);
  if (found == TimerActions().end()) {
    return;
  }
  std::function<void()> action = std::move(found->second);
  TimerActions().erase(found);
  action();
}

// A thread timer (window null) or a timer of `window`; returns its id.
UINT_PTR After(UINT milliseconds, std::function<void()> action, HWND window = nullptr) {
  static UINT_PTR nextWindowTimer = 0x10000000;
  UINT_PTR id = 0;
  if (window == nullptr) {
    id = SetTimer(nullptr, 0, milliseconds, &RunTimerAction);
  } else {
    id = nextWindowTimer++;
    SetTimer(window, id, milliseconds, &RunTimerAction);
  }
  TimerActions()[id] = std::move(action);
  return id;
}

void CancelThreadTimer(UINT_PTR id) {
  KillTimer(nullptr, id);
  TimerActions().erase(id);
}

void PumpPendingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// A visible top-level dialog window of this thread with the caption (any
// caption when it is null), other than `except`; null when there is none.
HWND FindThreadDialog(const wchar_t* caption, HWND except = nullptr) {
  struct Search {
    const wchar_t* caption;
    HWND except;
    HWND found = nullptr;
  } search{caption, except};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t className[32] = {};
        GetClassNameW(window, className, 32);
        if (window != s->except && std::wstring(className) == L"#32770" &&
            IsWindowVisible(window) &&
            (s->caption == nullptr || WindowText(window) == s->caption)) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// What a message box showed.
struct ShownBox {
  bool shown = false;
  std::wstring text;
  int buttons = 0;
  bool icon = false;
};

ShownBox ReadMessageBox(HWND box) {
  ShownBox shown;
  shown.shown = true;
  for (HWND child : Children(box)) {
    if (!IsWindowVisible(child)) {
      continue;
    }
    std::wstring kind = ClassOf(child);
    LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    if (kind == L"Button") {
      ++shown.buttons;
    } else if (kind == L"Static" && (style & SS_TYPEMASK) == SS_ICON) {
      shown.icon = shown.icon || SendMessageW(child, STM_GETICON, 0, 0) != 0;
    } else if (kind == L"Static" && !WindowText(child).empty()) {
      shown.text = WindowText(child);
    }
  }
  return shown;
}

// Closes the next message box captioned "Stampwright" (other than the main
// dialog) and tells what it showed.
void CloseNextMessageBox(HWND mainDialog, ShownBox& shown, int attempts = 100) {
  After(50, [mainDialog, &shown, attempts] {
    HWND box = FindThreadDialog(L"Stampwright", mainDialog);
    if (box == nullptr) {
      if (attempts > 0) {
        CloseNextMessageBox(mainDialog, shown, attempts - 1);
      }
      return;
    }
    shown = ReadMessageBox(box);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
}

// ---------------------------------------------------------------- Files

const ULONGLONG kTicksPerSecond = 10000000ULL;
// 2020-06-15 12:00:00 UTC as a FILETIME count.
const ULONGLONG kOriginalWrite = 132367248000000000ULL;

ULONGLONG LastWriteTicks(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return 0;
  }
  FILETIME written{};
  GetFileTime(file, nullptr, nullptr, &written);
  CloseHandle(file);
  return (static_cast<ULONGLONG>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
}

void SetLastWriteTicks(const std::wstring& path, ULONGLONG ticks) {
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
  CloseHandle(file);
}

std::wstring Lowered(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') {
      c = static_cast<wchar_t>(c - L'A' + L'a');
    }
  }
  return text;
}

// An HDROP as the shell hands it over: DROPFILES, then the wide paths, each
// ended by a zero, and one more zero.
HGLOBAL MakeDrop(const std::vector<std::wstring>& paths) {
  std::wstring list;
  for (const std::wstring& path : paths) {
    list += path;
    list += L'\0';
  }
  list += L'\0';
  std::size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GHND, bytes);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(),
              list.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return memory;
}

// ---------------------------------------------------------------- Fixture

class QuillmarkDlgTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // for the folder picker
  }

  void SetUp() override {
    tree_ = temp_.Join(L"Tree");
    test::MakeFolder(tree_);
    for (const wchar_t* name : {L"Alpha.txt", L"beta.TXT"}) {
      test::WriteBytes(tree_ + L"\\" + name, "x");
      SetLastWriteTicks(tree_ + L"\\" + name, kOriginalWrite);
    }
    dialog_ = std::make_unique<CQuillmarkDlg>();
    ASSERT_NE(dialog_->Create(nullptr), nullptr)
        << "error " << GetLastError() << " (1400 without a display: run under Xvfb)";
    dialog_->Engine().SetLogPath(temp_.Join(L"quillmark.log"));
    PumpPendingMessages();
  }

  void TearDown() override {
    dialog_.reset();
    PumpPendingMessages();
  }

  HWND Dlg() const { return dialog_->Hwnd(); }
  HWND Item(int id) const { return GetDlgItem(Dlg(), id); }
  std::wstring Text(int id) const { return WindowText(Item(id)); }
  void Type(int id, const std::wstring& text) const { SetWindowTextW(Item(id), text.c_str()); }
  void Click(int id) const { SendMessageW(Item(id), BM_CLICK, 0, 0); }
  void PostClick(int id) const { PostMessageW(Item(id), BM_CLICK, 0, 0); }
  // The command a button's click sends, without the click's move of the focus.
  void PostCommand(int id) const {
    PostMessageW(Dlg(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
  }

  std::wstring Cell(int row, int column) const {
    wchar_t text[512] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(Item(IDC_RESULT_LIST), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    return text;
  }
  int Rows() const {
    return static_cast<int>(SendMessageW(Item(IDC_RESULT_LIST), LVM_GETITEMCOUNT, 0, 0));
  }
  std::vector<std::wstring> ComboItems(int id) const {
    std::vector<std::wstring> items;
    int count = static_cast<int>(SendMessageW(Item(id), CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      wchar_t text[128] = {};
      SendMessageW(Item(id), CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      items.push_back(text);
    }
    return items;
  }
  void Drop(const std::vector<std::wstring>& paths) const {
    SendMessageW(Dlg(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(paths)), 0);
  }

  // Fills the form for a run over the tree that shifts every time by an hour.
  void FormForShift() const {
    Type(IDC_START_PATH, tree_);
    Type(IDC_CHANGE_TEXT, L"1");
  }

  std::wstring File(const wchar_t* name) const { return tree_ + L"\\" + name; }

  test::TempDir temp_;
  std::wstring tree_;
  std::unique_ptr<CQuillmarkDlg> dialog_;
};

// ---------------------------------------------------------------- Start-up

TEST_F(QuillmarkDlgTest, FreshStartShowsTheInitialState) {
  EXPECT_EQ(WindowText(Dlg()), L"Stampwright");
  EXPECT_EQ(Text(IDC_CRITERION), L"All Files");
  EXPECT_EQ(
      ComboItems(IDC_CRITERION),
      (std::vector<std::wstring>{L"All Files", L"Certain Date", L"Contain string", L"File Type"}));
  EXPECT_EQ(Text(IDC_CHANGE_KIND), L"Relative Date");
  EXPECT_EQ(ComboItems(IDC_CHANGE_KIND),
            (std::vector<std::wstring>{L"Fixed Date", L"Relative Date", L"From Date Taken"}));
  for (int id : {IDC_LAST_ACCESS, IDC_LAST_MODIFIED, IDC_CREATION, IDC_DATE_TAKEN}) {
    EXPECT_EQ(SendMessageW(Item(id), BM_GETCHECK, 0, 0), BST_CHECKED) << id;
  }
  for (int id : {IDC_START_PATH, IDC_QUERY, IDC_CHANGE_TEXT}) {
    EXPECT_EQ(Text(id), L"") << id;
  }
  EXPECT_TRUE(IsWindowEnabled(Item(IDC_START)));
  EXPECT_TRUE(IsWindowEnabled(Item(IDC_UNDO)));
  EXPECT_FALSE(IsWindowEnabled(Item(IDC_PAUSE)));
  EXPECT_EQ(Text(IDC_PAUSE), L"Pause");

  HWND list = Item(IDC_RESULT_LIST);
  EXPECT_EQ(Rows(), 0);
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 4);
  const std::pair<const wchar_t*, int> columns[] = {
      {L"File", 230}, {L"old date/time", 100}, {L"new date/time", 100}, {L"result", 50}};
  for (int i = 0; i < 4; ++i) {
    wchar_t heading[64] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.pszText = heading;
    column.cchTextMax = 64;
    ASSERT_TRUE(SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(i),
                             reinterpret_cast<LPARAM>(&column)));
    EXPECT_EQ(std::wstring(heading), columns[i].first);
    EXPECT_EQ(column.cx, columns[i].second) << columns[i].first;
    EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT) << columns[i].first;
  }
  EXPECT_EQ(GetWindowLongPtrW(list, GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);

  HWND progress = Item(IDC_PROGRESS);
  EXPECT_EQ(SendMessageW(progress, PBM_GETPOS, 0, 0), 0);
}

TEST_F(QuillmarkDlgTest, ControlsStandWhereTheTemplatePutsThem) {
  struct Placed {
    int id;
    RECT units;  // left, top, width, height in dialog units
  };
  const Placed placed[] = {
      {IDC_START, {7, 154, 50, 14}},          {IDC_START_PATH, {60, 20, 230, 14}},
      {IDC_UNDO, {268, 154, 50, 14}},         {IDC_PROGRESS, {44, 135, 274, 9}},
      {IDC_BROWSE, {299, 20, 19, 14}},        {IDC_CRITERION, {59, 43, 101, 0}},
      {IDC_QUERY, {165, 43, 125, 14}},        {IDC_CHANGE_KIND, {60, 62, 100, 0}},
      {IDC_CHANGE_TEXT, {165, 62, 125, 14}},  {IDC_PAUSE, {58, 154, 50, 14}},
      {IDC_RESULT_LIST, {7, 175, 311, 142}},  {IDC_LAST_ACCESS, {7, 111, 69, 10}},
      {IDC_LAST_MODIFIED, {87, 111, 75, 10}}, {IDC_CREATION, {167, 111, 60, 10}},
      {IDC_DATE_TAKEN, {247, 111, 51, 10}},
  };
  // The dialog manager converts a control's position and size separately.
  auto toPixels = [this](int x, int y) {
    RECT r{0, 0, x, y};
    MapDialogRect(Dlg(), &r);
    return POINT{r.right, r.bottom};
  };
  for (const Placed& p : placed) {
    POINT origin = toPixels(p.units.left, p.units.top);
    POINT size = toPixels(p.units.right, p.units.bottom);
    RECT actual{};
    GetWindowRect(Item(p.id), &actual);
    MapWindowPoints(nullptr, Dlg(), reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, origin.x) << p.id;
    EXPECT_EQ(actual.top, origin.y) << p.id;
    EXPECT_EQ(actual.right - actual.left, size.x) << p.id;
    if (p.units.bottom != 0) {  // a combo box is as high as its edit field
      EXPECT_EQ(actual.bottom - actual.top, size.y) << p.id;
    }
  }
  RECT client{0, 0, 325, 324};
  MapDialogRect(Dlg(), &client);
  RECT actual{};
  GetClientRect(Dlg(), &actual);
  EXPECT_EQ(actual.right, client.right);
  EXPECT_EQ(actual.bottom, client.bottom);
}

TEST_F(QuillmarkDlgTest, TabOrderFollowsTheTemplateAndLabelsReadAsGiven) {
  std::vector<int> order;
  std::vector<std::wstring> labels;
  for (HWND child : Children(Dlg())) {
    if (ClassOf(child) == L"Static") {
      labels.push_back(WindowText(child));
      continue;
    }
    order.push_back(GetDlgCtrlID(child));
    if (GetDlgCtrlID(child) != IDC_PROGRESS) {
      EXPECT_TRUE(GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP) << GetDlgCtrlID(child);
    }
  }
  EXPECT_EQ(order, (std::vector<int>{IDC_START, IDC_START_PATH, IDC_UNDO, IDC_PROGRESS, IDC_BROWSE,
                                     IDC_CRITERION, IDC_QUERY, IDC_CHANGE_KIND, IDC_CHANGE_TEXT,
                                     IDC_PAUSE, IDC_RESULT_LIST, IDC_LAST_ACCESS, IDC_LAST_MODIFIED,
                                     IDC_CREATION, IDC_DATE_TAKEN}));
  EXPECT_EQ(labels, (std::vector<std::wstring>{
                        L"Path to start :", L"Creteria :", L"Progress :", L"Change :",
                        L"Fixed date : yyyy/MM/dd hh:mm:ss   example : 2013/10/05 10:59:04",
                        L"Relative time : H.M  example : 7.5 means 7 hours 30 min"}));
  EXPECT_TRUE(GetWindowLongPtrW(Dlg(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  EXPECT_TRUE(GetWindowLongPtrW(Dlg(), GWL_EXSTYLE) & WS_EX_APPWINDOW);
  LONG_PTR style = GetWindowLongPtrW(Dlg(), GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
}

// ---------------------------------------------------------------- Runs

TEST_F(QuillmarkDlgTest, StartRunsOverTheFolderAndAddsARowPerEntry) {
  FormForShift();
  Click(IDC_START);

  ASSERT_EQ(Rows(), 3);
  EXPECT_EQ(Cell(0, 0), Lowered(tree_ + L"\\*"));
  std::set<std::wstring> files{Cell(1, 0), Cell(2, 0)};
  EXPECT_EQ(files,
            (std::set<std::wstring>{Lowered(File(L"Alpha.txt")), Lowered(File(L"beta.TXT"))}));
  for (int row = 0; row < 3; ++row) {
    EXPECT_NE(Cell(row, 1), L"") << row;
    EXPECT_NE(Cell(row, 2), L"") << row;
    EXPECT_EQ(Cell(row, 3), L"OK") << row;
  }
  EXPECT_EQ(LastWriteTicks(File(L"Alpha.txt")), kOriginalWrite + 3600 * kTicksPerSecond);
  EXPECT_EQ(SendMessageW(Item(IDC_PROGRESS), PBM_GETPOS, 0, 0), 2);  // range 0..2: full
  EXPECT_TRUE(IsWindowEnabled(Item(IDC_START)));
  EXPECT_FALSE(IsWindowEnabled(Item(IDC_PAUSE)));
}

// The third change kind, picked from the list with the value left empty:
// the photo's last-write time becomes its date taken, the photo's bytes stay,
// the other entries have "FALSE" rows and keep their times, Undo restores.
TEST_F(QuillmarkDlgTest, FromDateTakenSetsTheTimesFromThePhotos) {
  const std::string photoBytes = test::MakeJpeg("2013:10:05 08:15:30", "");
  test::WriteBytes(File(L"photo.jpg"), photoBytes);
  SetLastWriteTicks(File(L"photo.jpg"), kOriginalWrite);
  Type(IDC_START_PATH, tree_);
  SendMessageW(Item(IDC_CHANGE_KIND), CB_SETCURSEL, 2, 0);
  Click(IDC_START);

  EXPECT_EQ(dialog_->Settings().changeKind, L"From Date Taken");
  ASSERT_EQ(Rows(), 4);
  std::map<std::wstring, std::wstring> results;
  for (int row = 0; row < 4; ++row) {
    results[Cell(row, 0)] = Cell(row, 3);
    if (Cell(row, 3) == L"FALSE") {
      EXPECT_EQ(Cell(row, 2), Cell(row, 1)) << row;
    }
  }
  EXPECT_EQ(results, (std::map<std::wstring, std::wstring>{{Lowered(tree_ + L"\\*"), L"FALSE"},
                                                           {Lowered(File(L"Alpha.txt")), L"FALSE"},
                                                           {Lowered(File(L"beta.TXT")), L"FALSE"},
                                                           {Lowered(File(L"photo.jpg")), L"OK"}}));
  const TimeValue taken = LocalTimeFromFields(2013, 10, 5, 8, 15, 30);
  const ULONGLONG takenTicks = static_cast<ULONGLONG>(taken + 11644473600LL) * kTicksPerSecond;
  EXPECT_EQ(LastWriteTicks(File(L"photo.jpg")), takenTicks);
  EXPECT_EQ(LastWriteTicks(File(L"Alpha.txt")), kOriginalWrite);
  EXPECT_TRUE(test::ReadBytes(File(L"photo.jpg")) == photoBytes);

  Click(IDC_UNDO);
  EXPECT_EQ(LastWriteTicks(File(L"photo.jpg")), kOriginalWrite);
}

TEST_F(QuillmarkDlgTest, PauseHoldsTheRunUntilResumed) {
  FormForShift();
  struct Seen {
    bool fired = false;
    std::wstring caption;
    int rows = -1;
    bool startEnabled = true;
    ULONGLONG written = 0;
  } seen;
  // Pause reaches the run through its first message dispatch; the timer of
  // the main window then fires inside the wait loop, looks and resumes.
  PostClick(IDC_PAUSE);
  After(
      400,
      [&] {
        seen.fired = true;
        seen.caption = Text(IDC_PAUSE);
        seen.rows = Rows();
        seen.startEnabled = IsWindowEnabled(Item(IDC_START));
        seen.written = LastWriteTicks(File(L"Alpha.txt"));
        PostClick(IDC_PAUSE);
      },
      Dlg());
  Click(IDC_START);

  ASSERT_TRUE(seen.fired);
  EXPECT_EQ(seen.caption, L"Resume");
  EXPECT_EQ(seen.rows, 0);
  EXPECT_FALSE(seen.startEnabled);
  EXPECT_EQ(seen.written, kOriginalWrite);
  EXPECT_EQ(Text(IDC_PAUSE), L"Pause");
  EXPECT_EQ(Rows(), 3);
  EXPECT_EQ(LastWriteTicks(File(L"Alpha.txt")), kOriginalWrite + 3600 * kTicksPerSecond);
}

TEST_F(QuillmarkDlgTest, FocusIsOnPauseDuringARunAndBackOnItsButtonAfter) {
  struct Case {
    const char* name;
    int button;
  };
  // The Undo puts back what the Start changed.
  const Case cases[] = {{"Start", IDC_START}, {"Undo", IDC_UNDO}};
  FormForShift();
  for (const Case& c : cases) {
    bool fired = false;
    HWND focusWhilePaused = nullptr;
    // The run pauses at its first entry; the timer looks and resumes.
    PostCommand(IDC_PAUSE);
    After(
        300,
        [&] {
          fired = true;
          focusWhilePaused = GetFocus();
          PostCommand(IDC_PAUSE);
        },
        Dlg());
    Click(c.button);  // as with the mouse, the button takes the focus first

    ASSERT_TRUE(fired) << c.name;
    EXPECT_EQ(focusWhilePaused, Item(IDC_PAUSE)) << c.name;
    EXPECT_EQ(GetFocus(), Item(c.button)) << c.name;
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_PAUSE))) << c.name;
  }
  EXPECT_EQ(LastWriteTicks(File(L"Alpha.txt")), kOriginalWrite);
}

TEST_F(QuillmarkDlgTest, UndoPutsTheRecordedTimesBack) {
  FormForShift();
  Click(IDC_START);
  ASSERT_EQ(LastWriteTicks(File(L"beta.TXT")), kOriginalWrite + 3600 * kTicksPerSecond);

  Click(IDC_UNDO);

  EXPECT_EQ(LastWriteTicks(File(L"Alpha.txt")), kOriginalWrite);
  EXPECT_EQ(LastWriteTicks(File(L"beta.TXT")), kOriginalWrite);
  EXPECT_EQ(Rows(), 3);  // Undo adds no rows and empties nothing
  EXPECT_TRUE(IsWindowEnabled(Item(IDC_UNDO)));
  EXPECT_FALSE(IsWindowEnabled(Item(IDC_PAUSE)));
}

// Undo goes on past a file that is gone and shows one box at its end that
// names it.
TEST_F(QuillmarkDlgTest, UndoNamesWhatItCouldNotRestoreInOneBox) {
  FormForShift();
  Click(IDC_START);
  ASSERT_TRUE(DeleteFileW(File(L"Alpha.txt").c_str()));

  ShownBox shown;
  CloseNextMessageBox(Dlg(), shown);
  Click(IDC_UNDO);

  EXPECT_EQ(LastWriteTicks(File(L"beta.TXT")), kOriginalWrite);
  ASSERT_TRUE(shown.shown);
  EXPECT_EQ(shown.text.rfind(L"Undo restored 2 records and could not restore 1:\n", 0), 0u);
  EXPECT_NE(shown.text.find(Lowered(File(L"Alpha.txt"))), std::wstring::npos);
  EXPECT_EQ(shown.buttons, 1);
  EXPECT_FALSE(shown.icon);
  EXPECT_TRUE(IsWindowEnabled(Item(IDC_UNDO)));
  EXPECT_FALSE(IsWindowEnabled(Item(IDC_PAUSE)));
}

TEST_F(QuillmarkDlgTest, MessagesOfARunAreBoxesCaptionedStampwright) {
  struct Case {
    const char* name;
    std::wstring path, criterion, query;
    std::wstring text;  // empty: the system's description of the error
    bool icon;
  };
  const Case cases[] = {
      {"a refused input: its message, no icon", L"", L"All Files", L"", L"Please input Folder Path",
       false},
      {"an error that ends the run: a stop icon", tree_, L"Certain Date", L"2013/13/01", L"", true},
  };
  for (const Case& c : cases) {
    ShownBox shown;
    CloseNextMessageBox(Dlg(), shown);
    Type(IDC_START_PATH, c.path);
    Type(IDC_CRITERION, c.criterion);
    Type(IDC_QUERY, c.query);
    Type(IDC_CHANGE_TEXT, L"1");
    Click(IDC_START);

    ASSERT_TRUE(shown.shown) << c.name;
    if (c.text.empty()) {
      EXPECT_NE(shown.text, L"") << c.name;
    } else {
      EXPECT_EQ(shown.text, c.text) << c.name;
    }
    EXPECT_EQ(shown.buttons, 1) << c.name;
    EXPECT_EQ(shown.icon, c.icon) << c.name;
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_START))) << c.name;
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_PAUSE))) << c.name;
  }
  EXPECT_EQ(LastWriteTicks(File(L"Alpha.txt")), kOriginalWrite);
}

// ---------------------------------------------------------------- Drops

TEST_F(QuillmarkDlgTest, DropLeavesTheLastItemInThePathBox) {
  struct Case {
    const char* name;
    std::vector<std::wstring> dropped;
    std::wstring shown;
  };
  const std::wstring longName(300, L'n');
  const Case cases[] = {
      {"three items", {L"C:\\one", L"C:\\two\\file.txt", L"C:\\three"}, L"C:\\three"},
      {"one file", {File(L"Alpha.txt")}, File(L"Alpha.txt")},
      {"a path beyond 259 characters is cut",
       {L"C:\\" + longName},
       (L"C:\\" + longName).substr(0, 259)},
  };
  for (const Case& c : cases) {
    Drop(c.dropped);
    EXPECT_EQ(Text(IDC_START_PATH), c.shown) << c.name;
    EXPECT_EQ(dialog_->Settings().startPath, c.shown) << c.name;
  }
}

TEST_F(QuillmarkDlgTest, DroppedFileIsTheOnlyEntryOfTheNextRun) {
  Drop({File(L"Alpha.txt")});
  Type(IDC_CHANGE_TEXT, L"1");
  Click(IDC_START);

  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, 0), Lowered(File(L"Alpha.txt")));
  EXPECT_EQ(LastWriteTicks(File(L"beta.TXT")), kOriginalWrite);
}

// ---------------------------------------------------------------- Exchange

const std::wstring kCriterionMessage =
    L"Please choose All Files, Certain Date, Contain string or File Type";

TEST_F(QuillmarkDlgTest, DropRewritesTheFormFromTheFieldsOfTheLastStart) {
  struct Case {
    const char* name;
    std::wstring typedCriterion;
    std::wstring typedQuery;
    std::wstring shownCriterion;
    std::wstring shownQuery;
    bool refused;  // Start refuses a criterion that is none of the four
  };
  const Case cases[] = {
      {"a prefix selects the first item it begins", L"Cert", L"x", L"Certain Date", L"x", true},
      {"case is ignored for the prefix", L"file", L"x", L"File Type", L"x", true},
      {"an unknown text stays as typed", L"Zebra", L"x", L"Zebra", L"x", true},
      {"a query in capitals comes back lowered", L"All Files", L"ABC", L"All Files", L"abc", false},
  };
  for (const Case& c : cases) {
    FormForShift();
    Type(IDC_CRITERION, c.typedCriterion);
    Type(IDC_QUERY, c.typedQuery);
    ShownBox shown;
    if (c.refused) CloseNextMessageBox(Dlg(), shown);
    Click(IDC_START);
    EXPECT_EQ(shown.text, c.refused ? kCriterionMessage : L"") << c.name;
    // Typed after the Start, so the drop must replace it.
    Type(IDC_CHANGE_TEXT, L"typed later");
    SendMessageW(Item(IDC_LAST_ACCESS), BM_SETCHECK, BST_UNCHECKED, 0);

    Drop({tree_});

    EXPECT_EQ(Text(IDC_CRITERION), c.shownCriterion) << c.name;
    EXPECT_EQ(Text(IDC_QUERY), c.shownQuery) << c.name;
    EXPECT_EQ(Text(IDC_CHANGE_TEXT), L"1") << c.name;
    EXPECT_EQ(SendMessageW(Item(IDC_LAST_ACCESS), BM_GETCHECK, 0, 0), BST_CHECKED) << c.name;
    Click(IDC_UNDO);
  }
}

TEST_F(QuillmarkDlgTest, NextStartReadsTheItemThePrefixSelected) {
  FormForShift();
  Type(IDC_CRITERION, L"Cert");
  Type(IDC_QUERY, L"2001/02/03");
  ShownBox shown;
  CloseNextMessageBox(Dlg(), shown);
  Click(IDC_START);
  EXPECT_EQ(dialog_->Settings().criterion, L"Cert");
  EXPECT_EQ(shown.text, kCriterionMessage);  // it would select every entry
  EXPECT_EQ(Rows(), 0);

  Drop({tree_});
  Click(IDC_START);

  EXPECT_EQ(dialog_->Settings().criterion, L"Certain Date");
  EXPECT_EQ(Rows(), 0);  // nothing was created on 2001/02/03
}

TEST_F(QuillmarkDlgTest, CheckStateOutsideTheThreeStatesIsShownClear) {
  dialog_->Settings().changeCreation = 7;
  dialog_->UpdateData(false);
  EXPECT_EQ(SendMessageW(Item(IDC_CREATION), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(dialog_->Settings().changeCreation, 0);
}

// ---------------------------------------------------------------- Picker

// What the folder picker showed before the test ended it.
struct PickerSeen {
  bool open = false;
  bool titled = false;
};

// The text of the selected item of the picker's folder tree.
std::wstring SelectedTreeItemText(HWND picker) {
  HWND tree = FindWindowExW(picker, nullptr, WC_TREEVIEWW, nullptr);
  auto selected = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (selected == nullptr) {
    return {};
  }
  wchar_t text[MAX_PATH] = {};
  TVITEMW item{};
  item.mask = TVIF_TEXT;
  item.hItem = selected;
  item.pszText = text;
  item.cchTextMax = MAX_PATH;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return text;
}

// Ends the next folder picker: picks `folder` and presses OK, or cancels
// when `folder` is empty.
void AnswerPicker(HWND mainDialog, PickerSeen& seen, std::wstring folder, int attempts = 100) {
  After(50, [mainDialog, &seen, folder, attempts] {
    HWND picker = FindThreadDialog(nullptr, mainDialog);
    if (picker == nullptr) {
      if (attempts > 0) {
        AnswerPicker(mainDialog, seen, folder, attempts - 1);
      }
      return;
    }
    seen.open = true;
    for (HWND child : Children(picker)) {
      seen.titled = seen.titled ||
                    WindowText(child) == L"Please select a folder for storing received files :";
    }
    if (folder.empty()) {
      PostMessageW(picker, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    // The picker may still be filling its tree and move the selection; OK
    // is pressed once the folder's own item is the selected one.
    SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));
    if (SelectedTreeItemText(picker) == folder.substr(folder.find_last_of(L'\\') + 1)) {
      PostMessageW(picker, WM_COMMAND, IDOK, 0);
    } else if (attempts > 0) {
      AnswerPicker(mainDialog, seen, folder, attempts - 1);
    } else {
      PostMessageW(picker, WM_COMMAND, IDCANCEL, 0);
    }
  });
}

TEST_F(QuillmarkDlgTest, FolderPickerPutsThePickedFolderIntoThePathBox) {
  struct Case {
    const char* name;
    std::wstring picked;  // empty: cancelled
    std::wstring shownPath;
    std::wstring shownQuery;
  };
  const Case cases[] = {
      {"cancelled: nothing changes", L"", L"C:\\typed", L"typed"},
      {"picked: the path, and the form rewritten", tree_, tree_, L""},
  };
  for (const Case& c : cases) {
    Type(IDC_START_PATH, L"C:\\typed");
    Type(IDC_QUERY, L"typed");
    dialog_->Settings().startPath = L"C:\\typed";
    PickerSeen seen;
    AnswerPicker(Dlg(), seen, c.picked);
    Click(IDC_BROWSE);  // the picker runs modally inside the click

    EXPECT_TRUE(seen.open) << c.name;
    EXPECT_TRUE(seen.titled) << c.name;
    EXPECT_EQ(Text(IDC_START_PATH), c.shownPath) << c.name;
    EXPECT_EQ(Text(IDC_QUERY), c.shownQuery) << c.name;
  }
}

// ---------------------------------------------------------------- Menu

TEST_F(QuillmarkDlgTest, SystemMenuItemOpensTheAboutBox) {
  HMENU menu = GetSystemMenu(Dlg(), FALSE);
  ASSERT_NE(menu, nullptr);
  int count = GetMenuItemCount(menu);
  ASSERT_GE(count, 2);
  wchar_t text[64] = {};
  GetMenuStringW(menu, static_cast<UINT>(count - 1), text, 64, MF_BYPOSITION);
  EXPECT_EQ(std::wstring(text), L"&About Quillmark...");
  EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
  EXPECT_TRUE(GetMenuState(menu, static_cast<UINT>(count - 2), MF_BYPOSITION) & MF_SEPARATOR);

  struct Seen {
    bool open = false;
    std::vector<std::wstring> texts;
    bool hasIcon = false;
    RECT about{};
  } seen;
  After(100, [&] {
    HWND about = FindThreadDialog(L"About Quillmark");
    if (about == nullptr) {
      return;
    }
    seen.open = true;
    GetWindowRect(about, &seen.about);
    for (HWND child : Children(about)) {
      seen.texts.push_back(WindowText(child));
      if (ClassOf(child) == L"Static" && SendMessageW(child, STM_GETICON, 0, 0) != 0) {
        seen.hasIcon = true;
      }
    }
    SendMessageW(about, WM_COMMAND, IDOK, 0);
  });
  // The About box runs modally inside this call until the timer closes it.
  SendMessageW(Dlg(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);

  ASSERT_TRUE(seen.open);
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), L"" QM_ABOUT_TEXT), seen.texts.end());
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), L"OK"), seen.texts.end());
  EXPECT_TRUE(seen.hasIcon);
  RECT main{};
  GetWindowRect(Dlg(), &main);
  EXPECT_NEAR((seen.about.left + seen.about.right) / 2, (main.left + main.right) / 2, 1);
  EXPECT_NEAR((seen.about.top + seen.about.bottom) / 2, (main.top + main.bottom) / 2, 1);
  EXPECT_EQ(FindThreadDialog(L"About Quillmark"), nullptr);
}

TEST_F(QuillmarkDlgTest, DragIconIsTheApplicationIcon) {
  HICON icon = reinterpret_cast<HICON>(SendMessageW(Dlg(), WM_QUERYDRAGICON, 0, 0));
  EXPECT_NE(icon, nullptr);
  EXPECT_EQ(icon, reinterpret_cast<HICON>(SendMessageW(Dlg(), WM_GETICON, ICON_BIG, 0)));
  EXPECT_NE(SendMessageW(Dlg(), WM_GETICON, ICON_SMALL, 0), 0);
}

// ---------------------------------------------------------------- Resources

// The resources are linked into this program as into quillmark.exe.
TEST(QuillmarkResourcesTest, VersionManifestAndStringsAreThere) {
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(module, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(module, 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(QM_VERSION_MINOR, QM_VERSION_MAJOR));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(QM_VERSION_TWEAK, QM_VERSION_PATCH));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  for (const wchar_t* name : {L"FileVersion", L"ProductVersion"}) {
    wchar_t* value = nullptr;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    ASSERT_TRUE(
        VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length));
    EXPECT_EQ(std::wstring(value), L"" QM_VERSION_TEXT) << name;
  }

  // The manifest asks for version 6 of the common controls, so the process's
  // activation context redirects comctl32.dll to that assembly.
  ACTCTX_SECTION_KEYED_DATA redirection{};
  redirection.cbSize = sizeof(redirection);
  EXPECT_TRUE(FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                       L"comctl32.dll", &redirection));

  wchar_t text[64] = {};
  EXPECT_GT(LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, text, 64), 0);
  EXPECT_EQ(std::wstring(text), L"&About Quillmark...");
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
  EXPECT_NE(icon, nullptr);
}

// ---------------------------------------------------------------- Ending

class ModalDlgTest : public QuillmarkDlgTest {
 protected:
  void SetUp() override {
    QuillmarkDlgTest::SetUp();
    dialog_.reset();  // these tests run their own, modal dialog
  }

  // Runs a modal main dialog; `drive` is called from its message loop.
  // Returns the dialog's result, or -2 when it had to be ended from outside.
  INT_PTR RunModal(std::function<void(CQuillmarkDlg&)> drive) {
    CQuillmarkDlg dialog;
    After(100, [&] {
      dialog.Engine().SetLogPath(temp_.Join(L"quillmark.log"));
      drive(dialog);
    });
    UINT_PTR watchdog = After(10000, [&] {
      if (dialog.Hwnd() != nullptr) {
        EndDialog(dialog.Hwnd(), -2);
      }
    });
    INT_PTR result = dialog.DoModal(nullptr);
    CancelThreadTimer(watchdog);
    PumpPendingMessages();
    return result;
  }
};

TEST_F(ModalDlgTest, EnterEscAndTheCloseBoxEndTheDialog) {
  struct Case {
    const char* name;
    std::function<void(HWND dialog)> act;
    INT_PTR result;
  };
  auto key = [](int id, WPARAM vk) {
    return [id, vk](HWND dialog) {
      HWND target = GetDlgItem(dialog, id);
      if (HWND edit = FindWindowExW(target, nullptr, L"Edit", nullptr)) {
        target = edit;  // the combo box's editable field
      }
      SetFocus(target);
      PostMessageW(target, WM_KEYDOWN, vk, 0);
    };
  };
  const Case cases[] = {
      {"Enter in the path box", key(IDC_START_PATH, VK_RETURN), IDOK},
      {"Enter in the criterion box", key(IDC_CRITERION, VK_RETURN), IDOK},
      {"Esc in the value box", key(IDC_CHANGE_TEXT, VK_ESCAPE), IDCANCEL},
      {"the close box", [](HWND dialog) { PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); },
       IDCANCEL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunModal([&](CQuillmarkDlg& d) { c.act(d.Hwnd()); }), c.result) << c.name;
  }
}

TEST_F(ModalDlgTest, KeysWorkAfterARunStartedWithAClick) {
  struct Case {
    const char* name;
    WPARAM key;
    int focusAfterKey;  // 0: not looked at
    INT_PTR result;
  };
  const Case cases[] = {
      {"Tab moves on to the path box", VK_TAB, IDC_START_PATH, IDABORT},
      {"Esc ends the dialog", VK_ESCAPE, 0, IDCANCEL},
  };
  for (const Case& c : cases) {
    int focusAfterRun = 0;
    int focusAfterKey = 0;
    INT_PTR result = RunModal([&](CQuillmarkDlg& d) {
      SetWindowTextW(GetDlgItem(d.Hwnd(), IDC_START_PATH), tree_.c_str());
      SetWindowTextW(GetDlgItem(d.Hwnd(), IDC_CHANGE_TEXT), L"1");
      SendMessageW(GetDlgItem(d.Hwnd(), IDC_START), BM_CLICK, 0, 0);
      // The key goes where the keyboard would send it.
      HWND focus = GetFocus();
      focusAfterRun = GetDlgCtrlID(focus);
      PostMessageW(focus, WM_KEYDOWN, c.key, 0);
      After(
          200,
          [&focusAfterKey, dialog = d.Hwnd()] {
            focusAfterKey = GetDlgCtrlID(GetFocus());
            EndDialog(dialog, IDABORT);
          },
          d.Hwnd());
    });
    EXPECT_EQ(focusAfterRun, IDC_START) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    if (c.focusAfterKey != 0) {
      EXPECT_EQ(focusAfterKey, c.focusAfterKey) << c.name;
    }
  }
}

TEST_F(ModalDlgTest, ClosingDuringAPausedRunSaysSoAndLetsTheRunFinish) {
  int rowsAtEnd = -1;
  bool shownWhilePaused = false;
  std::wstring titleWhilePaused;
  std::wstring captionWhilePaused;
  INT_PTR result = RunModal([&](CQuillmarkDlg& d) {
    HWND pause = GetDlgItem(d.Hwnd(), IDC_PAUSE);
    SetWindowTextW(GetDlgItem(d.Hwnd(), IDC_START_PATH), tree_.c_str());
    SetWindowTextW(GetDlgItem(d.Hwnd(), IDC_CHANGE_TEXT), L"1");
    // The close and a pause reach the dialog through the run's first two
    // message dispatches; while paused the window must still be there.
    PostMessageW(d.Hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageW(pause, BM_CLICK, 0, 0);
    After(
        300,
        [&] {
          shownWhilePaused = IsWindowVisible(d.Hwnd()) != FALSE;
          titleWhilePaused = WindowText(d.Hwnd());
          captionWhilePaused = WindowText(pause);
          PostMessageW(pause, BM_CLICK, 0, 0);
        },
        d.Hwnd());
    SendMessageW(GetDlgItem(d.Hwnd(), IDC_START), BM_CLICK, 0, 0);
    rowsAtEnd = static_cast<int>(
        SendMessageW(GetDlgItem(d.Hwnd(), IDC_RESULT_LIST), LVM_GETITEMCOUNT, 0, 0));
  });

  EXPECT_EQ(result, IDCANCEL);
  EXPECT_TRUE(shownWhilePaused);
  EXPECT_EQ(titleWhilePaused, L"Stampwright - closing when the run ends");
  EXPECT_EQ(captionWhilePaused, L"Resume");
  EXPECT_EQ(rowsAtEnd, 3);
  EXPECT_EQ(LastWriteTicks(File(L"Alpha.txt")), kOriginalWrite + 3600 * kTicksPerSecond);
  EXPECT_EQ(LastWriteTicks(File(L"beta.TXT")), kOriginalWrite + 3600 * kTicksPerSecond);

  // The log covers the whole run: the next start's Undo puts everything back.
  RunModal([](CQuillmarkDlg& d) {
    SendMessageW(GetDlgItem(d.Hwnd(), IDC_UNDO), BM_CLICK, 0, 0);
    EndDialog(d.Hwnd(), IDOK);
  });
  EXPECT_EQ(LastWriteTicks(File(L"Alpha.txt")), kOriginalWrite);
  EXPECT_EQ(LastWriteTicks(File(L"beta.TXT")), kOriginalWrite);
}

}  // namespace
}  // namespace qm
