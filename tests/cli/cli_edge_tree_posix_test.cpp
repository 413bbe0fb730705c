// quillmark-cli on a tree of every kind of entry it meets: immutable and
// append-only files, a read-only file, a FIFO, a socket, links in and out of
// the tree, a file with two names, names with a newline, invalid UTF-8 and
// 255 bytes, and stamps at 2446, 2400 and 1970. The rows, the log and the
// stamps are pinned as the program gave them when it wrote each record
// right before its entry changed; records gathered into one log write must
// give the same, and Undo must put every stamp back.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/cli/edge_tree_posix.h"
#include "tests/support/test_support.h"

namespace qm::test {
namespace {

const std::string kProgram = QM_BINARY_DIR "/bin/quillmark-cli";

// The lines of a text, each with `root` taken off its front and the long
// name shortened, sorted: the order of a listing is the file system's.
std::vector<std::string> SortedLines(const std::string& text, const std::string& root,
                                     char end = '\n') {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t stop; (stop = text.find(end, start)) != std::string::npos; start = stop + 1) {
    std::string line = text.substr(start, stop - start);
    if (line.starts_with(root)) line.erase(0, root.size());
    if (const std::size_t at = line.find(kLongName); at != std::string::npos) {
      line.replace(at, kLongName.size(), "N255");
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Every entry with its last-access and last-write seconds, NUL-separated
// (one name holds a newline).
std::string Stamps(const std::string& root) {
  const std::string out = root + ".stamps";
  Shell("cd " + Quoted(root) +
        " && find . -printf '%P\\t%A@\\t%T@\\0' | sed -z 's/\\.0*\\t/\\t/; "
        "s/\\.0*$//' > " +
        Quoted(out));
  return Slurp(out);
}

// Creation (birth) times differ per run of the test: the first number of a
// record is dropped.
std::vector<std::string> LogWithoutCreation(const std::string& log, const std::string& root) {
  std::vector<std::string> lines = SortedLines(Slurp(log), root);
  for (std::string& line : lines) {
    // path,creation,lastWrite,lastAccess,\r\r: the paths here hold no comma.
    const std::size_t first = line.find(',');
    const std::size_t second = line.find(',', first + 1);
    if (first != std::string::npos && second != std::string::npos)
      line.erase(first + 1, second - first);
  }
  return lines;
}

const std::vector<std::string> kRows = {
    ".\t2013/10/05 10:59\t2013/10/05 11:59\tOK",
    "appendonly.txt\t2013/10/05 10:59\t2013/10/05 11:59\tFALSE",
    "bad\xffutf8\t2013/10/05 10:59\t2013/10/05 11:59\tOK",
    "fifo\t2013/10/05 10:59\t2013/10/05 11:59\tOK",
    "immutable.txt\t2013/10/05 10:59\t2013/10/05 11:59\tFALSE",
    "link-in\t2013/10/05 10:59\t2013/10/05 11:59\tOK",
    "link-out\t2013/10/05 10:59\t2013/10/05 11:59\tOK",
    "new?line\t2013/10/05 10:59\t2013/10/05 11:59\tOK",
    "N255\t2013/10/05 10:59\t2013/10/05 11:59\tOK",
    "out/.\t2013/10/05 10:59\t2013/10/05 11:59\tOK",
    "plain.txt\t2013/10/05 10:59\t2013/10/05 11:59\tOK",
    "readonly.txt\t2013/10/05 10:59\t2013/10/05 11:59\tOK",
    "sock\t2013/10/05 10:59\t2013/10/05 11:59\tOK",
    "sub/.\t2013/10/05 10:59\t2013/10/05 11:59\tOK",
    "sub/hard1\t2013/10/05 11:59\t2013/10/05 11:59\tSAME FILE",
    "sub/hard2\t2013/10/05 10:59\t2013/10/05 11:59\tOK",
    "sub/y1970\t1970/01/01 00:00\t1970/01/01 01:00\tOK",
    "sub/y2400\t2400/01/01 00:00\t2400/01/01 01:00\tOK",
    "sub/y2446\t2446/05/10 22:38\t2446/05/10 23:38\tFALSE",
};

TEST(QuillmarkCliEdgeTree, RowsLogAndStampsAsPinnedAndUndone) {
  if (::geteuid() != 0) GTEST_SKIP() << "the immutable and append-only files need root";
  TempDir dir;
  const std::string root = platform::NativeFromText(dir.Join(L"tree"));
  bool flagsSet = false;
  MakeEdgeTree(root, flagsSet);
  if (!flagsSet) GTEST_SKIP() << "chattr +i/+a is not available on this file system";
  const std::string before = Stamps(root);
  const std::string log = root + ".log";
  const std::string rowsPath = root + ".rows";
  const std::string run = "TZ=UTC " + Quoted(kProgram) + " run --path " + Quoted(root) +
                          " --shift 1 --log " + Quoted(log) + " > " + Quoted(rowsPath) +
                          " 2>/dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(run.c_str())), 1);  // some rows say FALSE
  std::vector<std::string> rows = kRows;
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(SortedLines(Slurp(rowsPath), root + "/"), rows);

  // The log names every entry the run changed or tried, once; the record
  // holds the old stamps (creation left out: it is the birth time).
  std::vector<std::string> expectedLog = {
      "/.,1380970744,1893456000,\r\r",
      "/appendonly.txt,1380970744,1380970744,\r\r",
      "/bad|dcff;utf8,1380970744,1380970744,\r\r",
      "/fifo,1380970744,1380970744,\r\r",
      "/immutable.txt,1380970744,1380970744,\r\r",
      "/link-in,1380970744,1380970744,\r\r",
      "/link-out,1380970744,1380970744,\r\r",
      "/new|a;line,1380970744,1380970744,\r\r",
      "/N255,1380970744,1380970744,\r\r",
      "/out/.,1380970744,1893456000,\r\r",
      "/plain.txt,1380970744,1380970744,\r\r",
      "/readonly.txt,1380970744,1380970744,\r\r",
      "/sock,1380970744,1380970744,\r\r",
      "/sub/.,1380970744,1893456000,\r\r",
      "/sub/hard2,1380970744,1380970744,\r\r",
      "/sub/y1970,0,0,\r\r",
      "/sub/y2400,+13569465600,+13569465600,\r\r",
      "/sub/y2446,+15032385535,+15032385535,\r\r",
  };
  std::sort(expectedLog.begin(), expectedLog.end());
  EXPECT_EQ(LogWithoutCreation(log, root), expectedLog);

  // After the run: an hour later, except what was refused or clamped; the
  // 1970 file's last-write time of 0 takes its creation time.
  const std::string after = Stamps(root);
  EXPECT_NE(after.find(std::string("plain.txt\t1380974344\t1380974344")), std::string::npos);
  EXPECT_NE(after.find(std::string("immutable.txt\t1380970744\t1380970744")), std::string::npos);
  EXPECT_NE(after.find(std::string("sub/y2446\t15032385535\t15032385535")), std::string::npos);
  EXPECT_NE(after.find(std::string("sub/y2400\t13569469200\t13569469200")), std::string::npos);
  EXPECT_NE(after.find(std::string("sub/y1970\t3600\t")), std::string::npos);

  const std::string undo =
      "TZ=UTC " + Quoted(kProgram) + " undo --log " + Quoted(log) + " >/dev/null 2>&1";
  EXPECT_EQ(WEXITSTATUS(std::system(undo.c_str())), 0);
  EXPECT_EQ(Stamps(root), before);
  Shell("cd " + Quoted(root) + " && chattr -i immutable.txt; chattr -a appendonly.txt");
}

// Every entry with its last-write seconds, by path below the root, from
// find, which reaches any depth.
std::string DeepStamps(const std::string& root) {
  const std::string out = root + ".deep";
  Shell("cd " + Quoted(root) + " && find . -printf '%P %A@ %T@\n' | LC_ALL=C sort > " +
        Quoted(out));
  return Slurp(out);
}

// A tree far deeper than PATH_MAX: every folder and file is changed, and
// undone, wherever it lies; no entry is skipped, with one thread or eight.
class QuillmarkCliDeepTree : public ::testing::TestWithParam<unsigned> {};

TEST_P(QuillmarkCliDeepTree, ATreeDeeperThanPathMaxIsChangedAndUndoneEverywhere) {
  TempDir dir;
  const std::string root = platform::NativeFromText(dir.Join(L"deep"));
  const std::string name(200, 'd');
  // Each folder is entered by its own name (a shell's cd keeps the whole
  // path and stops at PATH_MAX).
  ASSERT_TRUE(Shell("python3 -c \"import os; os.mkdir('" + root + "'); os.chdir('" + root +
                    "')\nfor i in range(40):\n  open('f', 'w').write('x')\n  os.mkdir('" + name +
                    "')\n  os.chdir('" + name + "')\nopen('last', 'w').write('x')\""));
  ASSERT_TRUE(Shell("cd " + Quoted(root) +
                    " && find . -execdir touch -h -d '2013-10-05 10:59:04Z' {} + && find . -type d "
                    "-execdir touch -a -d '2030-01-01 00:00:00Z' {} +"));
  const std::string before = DeepStamps(root);
  ASSERT_EQ(std::count(before.begin(), before.end(), '\n'), 82);  // 41 folders, 41 files

  const std::string log = root + ".log";
  const std::string rows = root + ".rows";
  const std::string run = "TZ=UTC " + Quoted(kProgram) + " run --path " + Quoted(root) +
                          " --shift 1 --stamps modified --jobs " + std::to_string(GetParam()) +
                          " --log " + Quoted(log) + " > " + Quoted(rows) + " 2>" +
                          Quoted(root + ".err");
  EXPECT_EQ(WEXITSTATUS(std::system(run.c_str())), 0) << Slurp(root + ".err");
  const std::vector<std::string> shown = SortedLines(Slurp(rows), root);
  EXPECT_EQ(shown.size(), 82u);
  for (const std::string& row : shown) EXPECT_TRUE(row.ends_with("\tOK")) << row;
  const std::string after = DeepStamps(root);
  EXPECT_EQ(after.find(" 1380970744\n"), std::string::npos) << "an entry kept its old stamp";
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 82);

  const std::string undo =
      "TZ=UTC " + Quoted(kProgram) + " undo --log " + Quoted(log) + " >/dev/null 2>&1";
  EXPECT_EQ(WEXITSTATUS(std::system(undo.c_str())), 0);
  EXPECT_EQ(DeepStamps(root), before);
}

INSTANTIATE_TEST_SUITE_P(Jobs, QuillmarkCliDeepTree, ::testing::Values(1u, 8u));

// A folder that cannot be listed is said on standard error with the
// system's text, never skipped silently. Root lists every folder, so the
// program runs as the tree's unprivileged owner.
TEST(QuillmarkCliEdgeTree, AFolderThatCannotBeListedIsReported) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  if (!Shell("command -v setpriv >/dev/null")) GTEST_SKIP() << "setpriv is missing";
  TempDir dir;
  const std::string base = platform::NativeFromText(dir.Path());
  const std::string root = base + "/tree";
  ASSERT_TRUE(Shell("mkdir -p " + Quoted(root + "/closed") + " && echo x > " +
                    Quoted(root + "/closed/inner") + " && echo x > " + Quoted(root + "/open") +
                    " && chown -R 65534:65534 " + Quoted(base) + " && chmod 0755 " + Quoted(base) +
                    " && chmod 0000 " + Quoted(root + "/closed")));
  const std::string err = base + "/err";
  const std::string run =
      "setpriv --reuid=65534 --regid=65534 --clear-groups env TZ=UTC HOME=" + Quoted(base) +
      " XDG_STATE_HOME=" + Quoted(base) + " " + Quoted(kProgram) + " run --path " + Quoted(root) +
      " --shift 1 --stamps modified --log " + Quoted(base + "/q.log") + " >/dev/null 2>" +
      Quoted(err);
  (void)std::system(run.c_str());
  const std::string message = Slurp(err);
  EXPECT_NE(message.find("Cannot list the folder " + root + "/closed: Permission denied"),
            std::string::npos)
      << message;
  Shell("chmod 0755 " + Quoted(root + "/closed"));
}

}  // namespace
}  // namespace qm::test
