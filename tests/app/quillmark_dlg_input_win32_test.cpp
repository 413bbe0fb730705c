// The main dialog in a real window: drops, the data exchange between the
// form and the run settings, the folder picker, the system menu and the
// resources.
#include "tests/app/quillmark_dlg_rig_win32.h"

namespace qm {
namespace {

using namespace dlg_test;

// ---------------------------------------------------------------- Drops

TEST_F(QuillmarkDlgTest, DropLeavesTheLastItemInThePathBox) {
  struct Case {
    const char* name;
    std::vector<std::wstring> dropped;
    std::wstring shown;
  };
  // With "C:\" in front the path has 303 characters. The box is expected to keep the first 259,
  // that is "C:\" and 256 of the n's: MAX_PATH less the closing zero.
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
    // The drop must reach the settings as well as the box, cut in the same way.
    EXPECT_EQ(dialog_->Settings().startPath, c.shown) << c.name;
  }
}

// A file as the start path limits the run to that file: one row in the list, while its neighbour
// beta.TXT keeps the write time the fixture gave it.
TEST_F(QuillmarkDlgTest, DroppedFileIsTheOnlyEntryOfTheNextRun) {
  Drop({File(L"Alpha.txt")});
  Type(IDC_CHANGE_TEXT, L"1");
  Click(IDC_START);

  ASSERT_EQ(Rows(), 1);
  // The list shows paths in lower case, so the expected path is lowered too.
  EXPECT_EQ(Cell(0, 0), Lowered(File(L"Alpha.txt")));
  EXPECT_EQ(LastWriteTicks(File(L"beta.TXT")), kOriginalWrite);
}

// ---------------------------------------------------------------- Exchange

const std::wstring kCriterionMessage =
    L"Please choose All Files, Certain Date, Contain string or File Type";

// Start copies the form into the settings, even when it then refuses the criterion, and a drop
// writes the settings back over the form. Each case types, starts, types something else and drops,
// so what the form shows at the end can only come from the settings of that Start.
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
    // Armed before the click, because the message box runs modally inside it. The timer fires from
    // the box's own loop and fills `shown` before Click returns; in the accepted case `shown.text`
    // simply stays empty.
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

// Typing does not select a list item, so the first Start reads the bare "Cert" and is refused. The
// drop writes "Cert" back to the form, which selects "Certain Date" by its prefix, and the second
// Start reads that full name.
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
  // No box closer is armed here: a second refusal would leave its message box open and the test
  // waiting inside the click.
  Click(IDC_START);

  EXPECT_EQ(dialog_->Settings().criterion, L"Certain Date");
  EXPECT_EQ(Rows(), 0);  // nothing was created on 2001/02/03
}

TEST_F(QuillmarkDlgTest, CheckStateOutsideTheThreeStatesIsShownClear) {
  // A check box knows 0 (clear), 1 (checked) and 2 (indeterminate). UpdateData(false) must turn
  // the 7 into 0 in the settings too, not only on the screen.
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
  // Only direct children of the picker are searched. Without a tree, the message to a null window
  // returns 0 and the result is empty, which the caller treats as not yet selected.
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
  // Each try is a one-shot thread timer, so it also fires inside the picker's modal loop. The
  // tries for finding the picker and for waiting on its selection share one count, 100 at 50 ms or
  // roughly five seconds. `seen` is held by reference and must outlive them all.
  After(50, [mainDialog, &seen, folder, attempts] {
    // With no caption given, the main dialog would match as well, so it has to be excluded.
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
      // Posted rather than sent, so that this timer callback returns before the picker acts on the
      // command.
      PostMessageW(picker, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    // The picker may still be filling its tree and move the selection; OK
    // is pressed once the folder's own item is the selected one.
    SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));
    // The tree shows only the last part of a path, so for a folder ending in "\Tree" the selected
    // item must read "Tree".
    if (SelectedTreeItemText(picker) == folder.substr(folder.find_last_of(L'\\') + 1)) {
      PostMessageW(picker, WM_COMMAND, IDOK, 0);
    } else if (attempts > 0) {
      AnswerPicker(mainDialog, seen, folder, attempts - 1);
    } else {
      // Out of tries: cancelling lets the modal click return, and the test then fails on the path
      // instead of hanging.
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
    // Type changes only the box, so the path is put into the settings by hand. The query is left
    // out on purpose: after a pick the form is rewritten from the settings, and the typed query
    // gives way to the empty one held there.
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
  // The last two positions are looked at below: the separator at count - 2 and the About item at
  // count - 1.
  ASSERT_GE(count, 2);
  wchar_t text[64] = {};
  GetMenuStringW(menu, static_cast<UINT>(count - 1), text, 64, MF_BYPOSITION);
  EXPECT_EQ(std::wstring(text), L"&About Quillmark...");
  EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
  EXPECT_TRUE(GetMenuState(menu, static_cast<UINT>(count - 2), MF_BYPOSITION) & MF_SEPARATOR);

  // Filled while the About box is open, since its window and children no longer exist when the
  // expectations run.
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
  // The empty wide literal in front joins with the macro's literal and makes the whole text wide.
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), L"" QM_ABOUT_TEXT), seen.texts.end());
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), L"OK"), seen.texts.end());
  EXPECT_TRUE(seen.hasIcon);
  RECT main{};
  GetWindowRect(Dlg(), &main);
  // The About box must be centred on the main dialog. Halving whole pixels can round the two
  // centres differently, so one pixel of difference is allowed.
  EXPECT_NEAR((seen.about.left + seen.about.right) / 2, (main.left + main.right) / 2, 1);
  EXPECT_NEAR((seen.about.top + seen.about.bottom) / 2, (main.top + main.bottom) / 2, 1);
  EXPECT_EQ(FindThreadDialog(L"About Quillmark"), nullptr);
}

TEST_F(QuillmarkDlgTest, DragIconIsTheApplicationIcon) {
  HICON icon = reinterpret_cast<HICON>(SendMessageW(Dlg(), WM_QUERYDRAGICON, 0, 0));
  EXPECT_NE(icon, nullptr);
  // The same handle is expected, not just an equal picture.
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
  // `fixed` and `value` below point into this buffer, so it must stay alive and unresized while
  // they are read.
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
    // String values sit under a table named by language and code page in hex, so the lookup
    // succeeds only if the resource uses exactly this table name.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    ASSERT_TRUE(
        VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length));
    EXPECT_EQ(std::wstring(value), L"" QM_VERSION_TEXT) << name;
  }

  // The manifest asks for version 6 of the common controls, so the process's
  // activation context redirects comctl32.dll to that assembly.
  ACTCTX_SECTION_KEYED_DATA redirection{};
  // The size must be set before the call, which checks it.
  redirection.cbSize = sizeof(redirection);
  EXPECT_TRUE(FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                       L"comctl32.dll", &redirection));

  wchar_t text[64] = {};
  // LoadStringW returns the number of characters copied, and 0 when the string is missing.
  EXPECT_GT(LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, text, 64), 0);
  EXPECT_EQ(std::wstring(text), L"&About Quillmark...");
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
  EXPECT_NE(icon, nullptr);
}

}  // namespace
}  // namespace qm
