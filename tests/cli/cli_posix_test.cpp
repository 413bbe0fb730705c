// quillmark-cli end to end: a run and its undo on a real tree of files,
// folders and photos, the photos' dates as exiftool reads them, a dry run,
// and the exit statuses.
#include <gtest/gtest.h>

#include "tests/cli/cli_run_posix.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

TEST(QuillmarkCli, RunThenUndoRestoresEveryStampAndDate) {
  TempDir state;
  TempDir tree;
  const std::wstring root = MakeTree(tree);
  const Snapshot before = TakeSnapshot(root);
  const std::string log = Native(state.Join(L"run.log"));

  const Outcome run = RunCli({"run", "--path", Native(root), "--shift", "1:00:00", "--stamps",
                              "access,modified,taken", "--log", log},
                             state);
  // Photos whose date taken cannot be moved (not seen in full, or a date
  // alone that an hour cannot move) have "FALSE" rows.
  const std::vector<std::string> notMoved{"more_than_20_sections.jpg", "truncated_after_exif.jpg",
                                          "xmp_date_only.jpg"};
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> rows = Lines(run.out);
  EXPECT_EQ(rows.size(), before.size());
  for (const std::string& row : rows) {
    const std::size_t tabs = static_cast<std::size_t>(std::count(row.begin(), row.end(), '\t'));
    EXPECT_EQ(tabs, 3u) << row;
    const std::string name = fs::path(row.substr(0, row.find('\t'))).filename().string();
    const bool moved = std::find(notMoved.begin(), notMoved.end(), name) == notMoved.end();
    EXPECT_EQ(row.substr(row.rfind('\t') + 1), moved ? "OK" : "FALSE") << row;
  }
  const Snapshot changed = TakeSnapshot(root);
  const std::string both = Native(root + L"/both.jpg");
  EXPECT_EQ(changed.at(both).times.lastWrite, before.at(both).times.lastWrite + 3600);
  EXPECT_NE(changed.at(both).bytes, before.at(both).bytes);

  const Outcome undo = RunCli({"undo", "--log", log}, state);
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.out, "");
  const Snapshot after = TakeSnapshot(root);
  for (const auto& [path, entry] : before) {
    ASSERT_TRUE(after.count(path)) << path;
    EXPECT_EQ(after.at(path).times, entry.times) << path;
    EXPECT_TRUE(after.at(path).bytes == entry.bytes) << path;
  }
}

// The date taken moves from its own value, in every place and form, as
// exiftool reads it; a fixed date replaces even a blank one; Undo gives
// every byte back.
TEST(QuillmarkCli, TheDateTakenMovesFromItsOwnValue) {
  if (std::system("command -v exiftool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no exiftool";
  TempDir state;
  TempDir tree;
  const std::wstring root = tree.Join(L"root");
  MakeFolder(root);
  const fs::path fixtures = fs::path(QM_SOURCE_DIR) / "tests" / "fixtures" / "photos";
  for (const char* name :
       {"two_exif_blocks.jpg", "xmp_date_without_seconds.jpg", "xmp_zoned_date.jpg",
        "exif_blank_date.jpg", "more_than_20_sections.jpg"}) {
    fs::copy_file(fixtures / name, FsPath(root) / name);
  }
  StampTree(root);
  const Snapshot before = TakeSnapshot(root);
  const std::string log = Native(state.Join(L"run.log"));
  const Outcome run = RunCli({"run", "--path", Native(root), "--shift", "1:00:00", "--stamps",
                              "modified,taken", "--log", log},
                             state);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("xmp_date_without_seconds.jpg\t2013/09/23 10:09\t2013/09/23 11:09\tOK\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("more_than_20_sections.jpg\t"), std::string::npos);
  EXPECT_EQ(Exiftool("-DateTimeOriginal", root + L"/two_exif_blocks.jpg"),
            "2013:10:05 11:59:04\n2012:01:02 04:04:05\n");
  EXPECT_EQ(
      Exiftool("-XMP-xmp:CreateDate -DateTimeOriginal", root + L"/xmp_date_without_seconds.jpg"),
      "2013:09:23 11:09+02:00\n2013:10:05 11:59:04\n");
  EXPECT_EQ(Exiftool("-XMP-xmp:CreateDate", root + L"/xmp_zoned_date.jpg"),
            "2014:07:13 11:59:04.25-05:30\n");
  EXPECT_EQ(Exiftool("-DateTimeOriginal", root + L"/exif_blank_date.jpg"), "    :  :     :  :\n");
  // Not seen by the read, never written.
  const std::string cut = Native(root + L"/more_than_20_sections.jpg");
  EXPECT_TRUE(TakeSnapshot(root).at(cut).bytes == before.at(cut).bytes);

  const Outcome fixed = RunCli(
      {"run", "--path", Native(root + L"/exif_blank_date.jpg"), "--fixed", "2020/02/03 04:05:06",
       "--stamps", "taken", "--log", Native(state.Join(L"fixed.log"))},
      state);
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(Exiftool("-DateTimeOriginal", root + L"/exif_blank_date.jpg"), "2020:02:03 04:05:06\n");
  EXPECT_EQ(RunCli({"undo", "--log", Native(state.Join(L"fixed.log"))}, state).status, 0);

  const Outcome undo = RunCli({"undo", "--log", log}, state);
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(TakeSnapshot(root), before);
}

// --from-taken: the named stamps take the date taken (plus the shift), the
// photos' bytes stay as they are, entries without a date taken are "FALSE"
// and untouched, and Undo puts every stamp back.
TEST(QuillmarkCli, FromTakenSetsTheStampsFromTheDateTaken) {
  QM_PIN_TIME_ZONE("UTC");  // the zone the program runs in
  TempDir state;
  TempDir tree;
  const std::wstring root = tree.Join(L"root");
  MakeFolder(root);
  MakeFolder(root + L"/sub");
  const fs::path fixtures = fs::path(QM_SOURCE_DIR) / "tests" / "fixtures" / "photos";
  for (const char* name :
       {"exif_intel_order.jpg", "xmp_element_form.jpg", "jpeg_without_exif.jpg"}) {
    fs::copy_file(fixtures / name, FsPath(root) / name);
  }
  WriteBytes(root + L"/notes.txt", "notes");
  StampTree(root, true);
  const Snapshot before = TakeSnapshot(root);
  const std::string log = Native(state.Join(L"run.log"));
  struct Expected {
    const wchar_t* name;
    TimeValue taken;  // 0: none
  };
  const Expected expected[] = {
      {L"exif_intel_order.jpg", 1380970744},  // DateTimeOriginal 2013:10:05 10:59:04
      {L"xmp_element_form.jpg", 1405249144},  // CreateDate 2014-07-13T10:59:04 before EXIF's
      {L"jpeg_without_exif.jpg", 0},         {L"notes.txt", 0}, {L"sub", 0},
  };
  const char* shifts[] = {"--from-taken", "--from-taken=+1:00", "--from-taken=0"};
  for (const char* option : shifts) {
    SCOPED_TRACE(option);
    const TimeValue shift = std::string(option) == "--from-taken=+1:00" ? 3600 : 0;
    const Outcome run = RunCli(
        {"run", "--path", Native(root), option, "--stamps", "modified", "--log", log}, state);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Lines(run.out).size(), before.size());
    const Snapshot changed = TakeSnapshot(root);
    for (const Expected& e : expected) {
      const std::string path = Native(root + L"/" + e.name);
      const TreeEntry& old = before.at(path);
      const std::string oldShown = Native(FormatListTime(old.times.lastWrite));
      const std::string newShown = e.taken ? Native(FormatListTime(e.taken + shift)) : oldShown;
      const std::string shownPath = e.taken || e.name != std::wstring(L"sub") ? path : path + "/.";
      const std::string row =
          shownPath + "\t" + oldShown + "\t" + newShown + "\t" + (e.taken ? "OK" : "FALSE") + "\n";
      EXPECT_NE(run.out.find(row), std::string::npos) << row << run.out;
      EXPECT_EQ(changed.at(path).times.lastWrite, e.taken ? e.taken + shift : old.times.lastWrite)
          << path;
      EXPECT_EQ(changed.at(path).times.lastAccess, old.times.lastAccess) << path;
      EXPECT_TRUE(changed.at(path).bytes == old.bytes) << path;
    }
    // Only the two photos with a date taken are logged.
    EXPECT_EQ(ReadLines(platform::TextFromNative(log)).size(), 2u);
    const Outcome undo = RunCli({"undo", "--log", log}, state);
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(TakeSnapshot(root), before);
  }
  const Outcome help = RunCli({"run", "--help"}, state);
  EXPECT_NE(help.out.find("--from-taken [SHIFT]"), std::string::npos) << help.out;
}

TEST(QuillmarkCli, DryRunWritesNothing) {
  TempDir state;
  TempDir tree;
  // A dry run still reads the photos' dates.
  const std::wstring root = MakeTree(tree, true);
  const Snapshot before = TakeSnapshot(root);
  const std::wstring log = state.Join(L"run.log");
  WriteBytes(log, "kept,1,2,3,\r\r\n");
  const Outcome run = RunCli({"run", "--path", Native(root), "--fixed", "2013/10/05 10:59:04",
                              "--log", Native(log), "--dry-run"},
                             state);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out).size(), before.size());
  EXPECT_NE(run.out.find("\t2013/10/05 10:59\t\n"), std::string::npos);
  EXPECT_EQ(TakeSnapshot(root), before);
  EXPECT_EQ(ReadBytes(log), "kept,1,2,3,\r\r\n");
}

TEST(QuillmarkCli, ExitStatuses) {
  TempDir state;
  TempDir tree;
  const std::wstring file = tree.Join(L"f.txt");
  WriteBytes(file, "x");
  StampWriteAndAccess(file, 1400000000, 1400000000);
  const std::string log = Native(state.Join(L"run.log"));
  const std::string path = Native(file);

  Outcome outcome = RunCli({"--version"}, state);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, QM_VERSION_TEXT "\n");

  outcome = RunCli({"run", "--shift", "1", "--log", log}, state);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "Please input Folder Path\n");

  outcome =
      RunCli({"run", "--path", path, "--shift", "1", "--stamps", "size", "--log", log}, state);
  EXPECT_EQ(outcome.status, 2);

  outcome = RunCli({"run", "--path", path, "--no-such-option"}, state);
  EXPECT_EQ(outcome.status, 2);

  // A shift to before 1970 cannot be shown: the run ends on an error.
  outcome = RunCli(
      {"run", "--path", path, "--shift", "-500000", "--stamps", "modified", "--log", log}, state);
  EXPECT_EQ(outcome.status, 3);
  EXPECT_NE(outcome.err.find("Error: "), std::string::npos);

  if (!CreationTimeIsStored(tree)) {
    // The creation time cannot be set here, which the row reports.
    outcome = RunCli({"run", "--path", path, "--shift", "1", "--stamps", "creation", "--log", log},
                     state);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.out.find("\tFALSE\n"), std::string::npos);
  }

  outcome = RunCli({"undo", "--log", Native(state.Join(L"none.log"))}, state);
  EXPECT_EQ(outcome.status, 0);
}

}  // namespace
}  // namespace qm::test
