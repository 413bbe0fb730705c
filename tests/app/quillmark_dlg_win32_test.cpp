// The main dialog in a real window, driven through its controls' messages:
// its initial state, and runs started with Start, Pause and Undo.
#include "tests/app/quillmark_dlg_rig_win32.h"
#include "platform/local_time.h"

namespace qm {
namespace {

using namespace dlg_test;

// ---------------------------------------------------------------- Start-up

TEST_F(QuillmarkDlgTest, FreshStartShowsTheInitialState) {
  EXPECT_EQ(WindowText(Dlg()), L"Stampwright");
  EXPECT_EQ(Text(IDC_CRITERION), L"All Files");
  EXPECT_EQ(
      ComboItems(IDC_CRITERION),
      (std::vector<std::wstring>{L"All Files", L"Certain Date", L"Contain string", L"File Type"}));
  EXPECT_EQ(Text(IDC_CHANGE_KIND), L"Relative Date");
  // The order counts too: FromDateTakenSetsTheTimesFromThePhotos picks its kind by index, and
  // index 2 must be "From Date Taken".
  EXPECT_EQ(ComboItems(IDC_CHANGE_KIND),
            (std::vector<std::wstring>{L"Fixed Date", L"Relative Date", L"From Date Taken"}));
  for (int id : {IDC_LAST_ACCESS, IDC_LAST_MODIFIED, IDC_CREATION, IDC_DATE_TAKEN}) {
    EXPECT_EQ(SendMessageW(Item(id), BM_GETCHECK, 0, 0), BST_CHECKED) << id;
  }
  for (int id : {IDC_START_PATH, IDC_QUERY, IDC_CHANGE_TEXT}) {
    EXPECT_EQ(Text(id), L"") << id;
  }
  // Undo is open before a run has been made in this window; Pause is closed because there is no
  // run to hold.
  EXPECT_TRUE(IsWindowEnabled(Item(IDC_START)));
  EXPECT_TRUE(IsWindowEnabled(Item(IDC_UNDO)));
  EXPECT_FALSE(IsWindowEnabled(Item(IDC_PAUSE)));
  EXPECT_EQ(Text(IDC_PAUSE), L"Pause");

  HWND list = Item(IDC_RESULT_LIST);
  EXPECT_EQ(Rows(), 0);
  // A list view has no message that counts its columns, so the count is asked of its header
  // control.
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 4);
  const std::pair<const wchar_t*, int> columns[] = {
      {L"File", 230}, {L"old date/time", 100}, {L"new date/time", 100}, {L"result", 50}};
  for (int i = 0; i < 4; ++i) {
    wchar_t heading[64] = {};
    LVCOLUMNW column{};
    // The mask names the fields LVM_GETCOLUMNW is to fill. Without LVCF_TEXT the heading buffer
    // would stay empty, and cchTextMax keeps the text inside its 64 characters.
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.pszText = heading;
    column.cchTextMax = 64;
    ASSERT_TRUE(SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(i),
                             reinterpret_cast<LPARAM>(&column)));
    EXPECT_EQ(std::wstring(heading), columns[i].first);
    EXPECT_EQ(column.cx, columns[i].second) << columns[i].first;
    // fmt can carry other bits beside the alignment, so it is masked before the comparison.
    EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT) << columns[i].first;
  }
  // The view is a number held in the low style bits, not a flag of its own, so it is masked out
  // and compared whole.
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
    // MapDialogRect scales and rounds each edge by itself. With a base unit 6 pixels wide, the
    // browse button's left of 299 gives 449 and its width of 19 gives 29, so it ends at 478; its
    // right edge of 318 converted in one go would give 477. Starting the rectangle at 0,0 leaves
    // the converted pair in right and bottom.
    RECT r{0, 0, x, y};
    MapDialogRect(Dlg(), &r);
    return POINT{r.right, r.bottom};
  };
  for (const Placed& p : placed) {
    POINT origin = toPixels(p.units.left, p.units.top);
    POINT size = toPixels(p.units.right, p.units.bottom);
    RECT actual{};
    GetWindowRect(Item(p.id), &actual);
    // GetWindowRect answers in screen coordinates, while the template counts from the dialog's
    // client area. The RECT is passed as two points, so both corners move.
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
  // The dialog manager moves the focus through the child windows in their z-order, so the ids are
  // compared as a sequence and not as a set. A control added to the template has to be added here
  // at the same place.
  std::vector<int> order;
  std::vector<std::wstring> labels;
  for (HWND child : Children(Dlg())) {
    // Labels are told by their window class and checked by their text; skipping them here leaves
    // their ids out of the tab sequence.
    if (ClassOf(child) == L"Static") {
      labels.push_back(WindowText(child));
      continue;
    }
    order.push_back(GetDlgCtrlID(child));
    // A progress bar takes no input, so it is excused from the tab stop; the test does not demand
    // that it lacks one.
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
  // The two bits are tested together, so either box alone fails the check.
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
}

// ---------------------------------------------------------------- Runs

TEST_F(QuillmarkDlgTest, StartRunsOverTheFolderAndAddsARowPerEntry) {
  FormForShift();
  // The checks follow at once, with no wait, so Click has to come back after the run is over. The
  // tests that look into a running run therefore queue their messages before this call.
  Click(IDC_START);

  ASSERT_EQ(Rows(), 3);
  // The folder itself comes first, shown as its path with "\*" in lower case. The two files follow
  // in whatever order they are listed, hence the set below.
  EXPECT_EQ(Cell(0, 0), Lowered(tree_ + L"\\*"));
  std::set<std::wstring> files{Cell(1, 0), Cell(2, 0)};
  EXPECT_EQ(files,
            (std::set<std::wstring>{Lowered(File(L"Alpha.txt")), Lowered(File(L"beta.TXT"))}));
  for (int row = 0; row < 3; ++row) {
    EXPECT_NE(Cell(row, 1), L"") << row;
    EXPECT_NE(Cell(row, 2), L"") << row;
    EXPECT_EQ(Cell(row, 3), L"OK") << row;
  }
  // The shift set by the form is one hour forward: 3600 seconds, turned into file time ticks.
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
  // Writing the bytes stamps the file with the current time, so the known time has to be set
  // afterwards; the check after Undo compares with it.
  SetLastWriteTicks(File(L"photo.jpg"), kOriginalWrite);
  Type(IDC_START_PATH, tree_);
  // CB_SETCURSEL sends the dialog no CBN_SELCHANGE, so the run has to find the choice without that
  // notice. The Settings check below shows that it did.
  SendMessageW(Item(IDC_CHANGE_KIND), CB_SETCURSEL, 2, 0);
  Click(IDC_START);

  EXPECT_EQ(dialog_->Settings().changeKind, L"From Date Taken");
  ASSERT_EQ(Rows(), 4);
  // Keyed by path, since the order of the files is not fixed. Four rows that make four keys also
  // show that no path has two rows.
  std::map<std::wstring, std::wstring> results;
  for (int row = 0; row < 4; ++row) {
    results[Cell(row, 0)] = Cell(row, 3);
    // A row that failed shows the old time again as its new one.
    if (Cell(row, 3) == L"FALSE") {
      EXPECT_EQ(Cell(row, 2), Cell(row, 1)) << row;
    }
  }
  EXPECT_EQ(results, (std::map<std::wstring, std::wstring>{{Lowered(tree_ + L"\\*"), L"FALSE"},
                                                           {Lowered(File(L"Alpha.txt")), L"FALSE"},
                                                           {Lowered(File(L"beta.TXT")), L"FALSE"},
                                                           {Lowered(File(L"photo.jpg")), L"OK"}}));
  const TimeValue taken = LocalTimeFromFields(2013, 10, 5, 8, 15, 30);
  // File times count from 1601 and TimeValue from 1970, which lies 11644473600 seconds later. On a
  // machine set to UTC, taken is 1380960930, so the sum is 13025434530 seconds before it is scaled
  // to ticks.
  const ULONGLONG takenTicks = static_cast<ULONGLONG>(taken + 11644473600LL) * kTicksPerSecond;
  EXPECT_EQ(LastWriteTicks(File(L"photo.jpg")), takenTicks);
  EXPECT_EQ(LastWriteTicks(File(L"Alpha.txt")), kOriginalWrite);
  // Compared inside EXPECT_TRUE so that a mismatch does not print the JPEG's bytes.
  EXPECT_TRUE(test::ReadBytes(File(L"photo.jpg")) == photoBytes);

  Click(IDC_UNDO);
  EXPECT_EQ(LastWriteTicks(File(L"photo.jpg")), kOriginalWrite);
}

TEST_F(QuillmarkDlgTest, PauseHoldsTheRunUntilResumed) {
  FormForShift();
  // The starting values differ from what is expected at the pause, so a field that was not filled
  // in fails its check.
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
  // The timer has to be set before Click, which does not return while the run is held; without the
  // second Pause message the run would wait on. The callback just records, and the checks come
  // after the run.
  After(
      400,
      [&] {
        seen.fired = true;
        seen.caption = Text(IDC_PAUSE);
        seen.rows = Rows();
        seen.startEnabled = IsWindowEnabled(Item(IDC_START));
        seen.written = LastWriteTicks(File(L"Alpha.txt"));
        // Posted, not sent: the wait loop handles it after this callback has returned.
        PostClick(IDC_PAUSE);
      },
      Dlg());
  Click(IDC_START);

  ASSERT_TRUE(seen.fired);
  EXPECT_EQ(seen.caption, L"Resume");
  // No row and an unchanged file show that the pause took hold before the first entry was touched.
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
    // Declared inside the loop so that the Undo case cannot pass on what the Start case saw.
    bool fired = false;
    HWND focusWhilePaused = nullptr;
    // The run pauses at its first entry; the timer looks and resumes.
    PostCommand(IDC_PAUSE);
    After(
        300,
        [&] {
          fired = true;
          // GetFocus sees the windows of the calling thread, which is the dialog's own here
          // because its message loop dispatches the timer. The focus has to be read during the
          // pause, since it is back on the button once the run ends.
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
  // Without a proven change first, the checks after Undo would pass even if Undo did nothing.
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
  // Armed before the click, because a message box is modal and Click would not return until it is
  // closed.
  CloseNextMessageBox(Dlg(), shown);
  Click(IDC_UNDO);

  EXPECT_EQ(LastWriteTicks(File(L"beta.TXT")), kOriginalWrite);
  ASSERT_TRUE(shown.shown);
  // The run left three records, the folder and two files; with Alpha.txt gone, two are restored
  // and one is not. rfind from position 0 tests that the text begins with this line, as the path
  // follows it.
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
  // The first case has no path at all. The second has a folder but a date in month 13, so the
  // error comes from the query.
  const Case cases[] = {
      {"a refused input: its message, no icon", L"", L"All Files", L"", L"Please input Folder Path",
       false},
      {"an error that ends the run: a stop icon", tree_, L"Certain Date", L"2013/13/01", L"", true},
  };
  for (const Case& c : cases) {
    ShownBox shown;
    CloseNextMessageBox(Dlg(), shown);
    // Both cases use the same dialog, so the fields are filled anew each time and nothing is left
    // over from the case before.
    Type(IDC_START_PATH, c.path);
    Type(IDC_CRITERION, c.criterion);
    Type(IDC_QUERY, c.query);
    Type(IDC_CHANGE_TEXT, L"1");
    Click(IDC_START);

    ASSERT_TRUE(shown.shown) << c.name;
    // The system's description depends on the language of Windows, so it is just required not to
    // be empty.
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
  // Neither case may have changed a file before its message came up.
  EXPECT_EQ(LastWriteTicks(File(L"Alpha.txt")), kOriginalWrite);
}

}  // namespace
}  // namespace qm
