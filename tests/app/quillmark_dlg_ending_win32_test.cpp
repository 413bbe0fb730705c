// The main dialog run modally: the ways it ends, and its keys after a run.
#include "tests/app/quillmark_dlg_rig_win32.h"

namespace qm {
namespace {

using namespace dlg_test;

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
