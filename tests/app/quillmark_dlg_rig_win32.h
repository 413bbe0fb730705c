// A rig for the main dialog's tests in a real window: timers that act from
// whatever message loop runs, message boxes read and closed, file stamps,
// drops, and the fixture that makes a small tree and a dialog over it.
#pragma once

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

namespace qm::dlg_test {

// Wine's X11 driver waits up to two seconds for a window manager to withdraw
// each captioned window it hides, and Xvfb has none. With window management
// off for this program (an AppDefaults setting, read when a program starts)
// windows close at once, so the first run under Wine turns it off and runs
// the program once more in its place.
inline bool RunAgainUnmanagedUnderWine() {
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

inline const bool kRanUnmanaged = RunAgainUnmanagedUnderWine();

using win32::WindowText;

// ---------------------------------------------------------------- Timers

// Actions run once from whatever message loop is running when their timer
// fires: the test's own, a modal dialog's, or the run's one-message dispatch
// (for timers of the main window).
inline std::map<UINT_PTR, std::function<void()>>& TimerActions() {
  static std::map<UINT_PTR, std::function<void()>> actions;
  return actions;
}

inline void CALLBACK RunTimerAction(HWND window, UINT, UINT_PTR id, DWORD) {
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
inline UINT_PTR After(UINT milliseconds, std::function<void()> action, HWND window = nullptr) {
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

inline void CancelThreadTimer(UINT_PTR id) {
  KillTimer(nullptr, id);
  TimerActions().erase(id);
}

inline void PumpPendingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// A visible top-level dialog window of this thread with the caption (any
// caption when it is null), other than `except`; null when there is none.
inline HWND FindThreadDialog(const wchar_t* caption, HWND except = nullptr) {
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

inline std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

inline std::wstring ClassOf(HWND window) {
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

inline ShownBox ReadMessageBox(HWND box) {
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
inline void CloseNextMessageBox(HWND mainDialog, ShownBox& shown, int attempts = 100) {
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

inline constexpr ULONGLONG kTicksPerSecond = 10000000ULL;
// 2020-06-15 12:00:00 UTC as a FILETIME count.
inline constexpr ULONGLONG kOriginalWrite = 132367248000000000ULL;

inline ULONGLONG LastWriteTicks(const std::wstring& path) {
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

inline void SetLastWriteTicks(const std::wstring& path, ULONGLONG ticks) {
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
  CloseHandle(file);
}

inline std::wstring Lowered(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') {
      c = static_cast<wchar_t>(c - L'A' + L'a');
    }
  }
  return text;
}

// An HDROP as the shell hands it over: DROPFILES, then the wide paths, each
// ended by a zero, and one more zero.
inline HGLOBAL MakeDrop(const std::vector<std::wstring>& paths) {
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

}  // namespace qm::dlg_test
