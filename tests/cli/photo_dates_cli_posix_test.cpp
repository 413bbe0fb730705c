// The dates inside photos and videos of every format, through the real
// quillmark-cli, with exiftool as the independent reader: a run of +1 h
// moves exactly the dates taken, by 1 h, keeps every other tag, the length
// and exiftool's verdict, and Undo gives the original bytes back. A dry run
// needs no write permission.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = QM_BINARY_DIR "/bin/quillmark-cli";
const fs::path kFixtures = fs::path(QM_SOURCE_DIR) / "tests" / "fixtures";

std::string Native(const std::wstring& text) {
  return platform::NativeFromText(text);
}

// Runs the program in UTC with its state in `state`, as `uid` when it is
// not the caller's; its exit status, or -1.
int RunCli(const std::vector<std::string>& args, const std::string& state, uid_t uid = getuid()) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (uid != getuid() && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(120);
    std::vector<std::string> all{kProgram};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    setenv("TZ", "UTC", 1);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    setenv("HOME", state.c_str(), 1);
    std::freopen("/dev/null", "w", stdout);
    execv(kProgram.c_str(), argv.data());
    _exit(121);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string Exiftool(const std::string& options, const std::string& path) {
  const std::string command = "exiftool " + options + " '" + path + "' 2>&1";
  std::string output;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
      output.append(chunk, got);
    }
    ::pclose(pipe);
  }
  return output;
}

// Every tag exiftool reads, as "[Group] Name" and value, in file order;
// the file system's own stamps and exiftool's notes are left out.
std::vector<std::pair<std::string, std::string>> Tags(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> tags;
  const std::string text = Exiftool("-a -G1 -s", path);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    const std::size_t colon = line.find(" : ");
    if (colon == std::string::npos || line.starts_with("[System]") ||
        line.starts_with("[ExifTool]")) {
      continue;
    }
    std::string name = line.substr(0, colon);
    name.erase(name.find_last_not_of(' ') + 1);
    const std::size_t bracket = name.find(']');
    name =
        name.substr(0, bracket + 1) + " " + name.substr(name.find_first_not_of(' ', bracket + 1));
    tags.emplace_back(name, line.substr(colon + 3));
  }
  return tags;
}

// exiftool's date text one hour later, whatever follows the seconds kept.
std::string OneHourLater(const std::string& value) {
  std::tm fields{};
  if (value.size() < 19 || !strptime(value.substr(0, 19).c_str(), "%Y:%m:%d %H:%M:%S", &fields)) {
    return "not a date: " + value;
  }
  const std::time_t moved = timegm(&fields) + 3600;
  char text[32];
  std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", std::gmtime(&moved));
  return text + value.substr(19);
}

struct FormatCase {
  const char* name;             // the copy's name: its extension makes it a photo
  const char* fixture;          // below tests/fixtures
  std::set<std::string> moved;  // "[Group] Name" of each date that moves
  int status = 0;               // 1: the row is FALSE, a date only day long cannot take a 1 h shift
};

const std::vector<FormatCase>& FormatCases() {
  static const std::set<std::string> kTiffMoved = {
      "[ExifIFD] DateTimeOriginal", "[ExifIFD] CreateDate", "[XMP-xmp] CreateDate",
      "[XMP-exif] DateTimeOriginal", "[XMP-exif] DateTimeDigitized"};
  static const std::vector<FormatCase> cases = {
      {"intel.tif", "containers/tiff_intel_order.tif", kTiffMoved, 1},
      {"motorola.tiff", "containers/tiff_motorola_order.tif", kTiffMoved, 1},
      {"camera.dng", "containers/tiff_intel_order.tif", kTiffMoved, 1},
      {"camera.cr2", "containers/tiff_motorola_order.tif", kTiffMoved, 1},
      {"raw.nef",
       "photos/raw_tiff_style.nef",
       {"[ExifIFD] DateTimeOriginal", "[XMP-xmp] CreateDate"}},
      {"phone.heic",
       "media/heic_exif_and_xmp.heic",
       {"[ExifIFD] DateTimeOriginal", "[XMP-xmp] CreateDate"}},
      {"image.avif",
       "media/avif_exif_and_xmp.avif",
       {"[ExifIFD] DateTimeOriginal", "[XMP-xmp] CreateDate"}},
      {"canon.cr3",
       "media/cr3_canon_boxes_and_xmp.cr3",
       {"[ExifIFD] DateTimeOriginal", "[XMP-xmp] CreateDate"}},
      {"clip.mp4",
       "media/mp4_creation_time.mp4",
       {"[QuickTime] CreateDate", "[Track1] TrackCreateDate", "[Track1] MediaCreateDate"}},
      {"clip.mov",
       "media/mov_apple_date_in_moov_meta.mov",
       {"[QuickTime] CreateDate", "[Track1] TrackCreateDate", "[Track1] MediaCreateDate",
        "[Keys] CreationDate"}},
      {"image.png", "containers/png_exif_xmp.png", kTiffMoved, 1},
      {"image.webp", "containers/webp_exif_xmp.webp", kTiffMoved, 1},
      {"camera.jpg",
       "photos/exif_intel_order.jpg",
       {"[ExifIFD] DateTimeOriginal", "[ExifIFD] CreateDate"}},
      // Sub-seconds, OffsetTime tags and XMP zones stay as they are.
      {"zoned.tif",
       "containers/tiff_subsec_and_offset.tif",
       {"[ExifIFD] DateTimeOriginal", "[ExifIFD] CreateDate", "[XMP-xmp] CreateDate",
        "[XMP-exif] DateTimeOriginal"}},
      {"zoned.jpg",
       "photos/exif_subsec_and_offset.jpg",
       {"[ExifIFD] DateTimeOriginal", "[ExifIFD] CreateDate", "[XMP-xmp] CreateDate"}},
  };
  return cases;
}

TEST(PhotoDatesCli, EachFormatMovesItsDatesTakenAndUndoGivesTheBytesBack) {
  for (const FormatCase& c : FormatCases()) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    TempDir state;
    const std::wstring photo = tree.Join(platform::TextFromNative(c.name));
    const std::string path = Native(photo);
    fs::copy_file(kFixtures / c.fixture, path);
    const std::string before = ReadBytes(photo);
    const auto tagsBefore = Tags(path);
    const std::string verdictBefore = Exiftool("-validate -warning -a -s3", path);
    const std::string log = Native(state.Join(L"run.log"));

    EXPECT_EQ(RunCli({"run", "--path", Native(tree.Path()), "--shift", "1", "--stamps",
                      "modified,access,taken", "--log", log},
                     Native(state.Path())),
              c.status);
    const auto tagsAfter = Tags(path);
    ASSERT_EQ(tagsAfter.size(), tagsBefore.size());
    std::set<std::string> moved;
    for (std::size_t i = 0; i < tagsBefore.size(); ++i) {
      const auto& [name, value] = tagsBefore[i];
      EXPECT_EQ(tagsAfter[i].first, name);
      if (name.starts_with("[File] ") || name.starts_with("[Composite] ")) continue;
      if (c.moved.contains(name)) {
        EXPECT_EQ(tagsAfter[i].second, OneHourLater(value)) << name;
        moved.insert(name);
      } else {
        EXPECT_EQ(tagsAfter[i].second, value) << name;
      }
    }
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(ReadBytes(photo).size(), before.size());
    EXPECT_EQ(Exiftool("-validate -warning -a -s3", path), verdictBefore);

    EXPECT_EQ(RunCli({"undo", "--log", log}, Native(state.Path())), 0);
    EXPECT_TRUE(ReadBytes(photo) == before);
  }
}

// What sits beside a date stays as it was: the sub-second and OffsetTime
// tags, and an XMP value's fraction and zone suffix (its clock moves).
TEST(PhotoDatesCli, AShiftKeepsSubSecondsOffsetsAndXmpZones) {
  for (const char* fixture :
       {"containers/tiff_subsec_and_offset.tif", "photos/exif_subsec_and_offset.jpg"}) {
    SCOPED_TRACE(fixture);
    TempDir tree;
    TempDir state;
    const std::string path = Native(
        tree.Join(std::string_view(fixture).ends_with(".jpg") ? L"zoned.jpg" : L"zoned.tif"));
    fs::copy_file(kFixtures / fixture, path);
    EXPECT_EQ(RunCli({"run", "--path", Native(tree.Path()), "--shift", "-1:30", "--stamps",
                      "modified,taken", "--dates", "all", "--log", Native(state.Join(L"run.log"))},
                     Native(state.Path())),
              0);
    EXPECT_EQ(Exiftool("-s3 -ExifIFD:DateTimeOriginal -ExifIFD:CreateDate -IFD0:ModifyDate "
                       "-SubSecTimeOriginal -SubSecTimeDigitized -SubSecTime "
                       "-OffsetTimeOriginal -OffsetTimeDigitized -OffsetTime -XMP-xmp:CreateDate",
                       path),
              "2013:10:05 09:29:04\n2013:10:05 09:30:00\n2013:10:06 10:30:00\n25\n50\n75\n"
              "+05:30\n+05:30\n-02:00\n2014:07:13 09:29:04.25-05:30\n");
  }
}

// With --dates all the modification dates move as well.
TEST(PhotoDatesCli, AllDatesMovesTheModificationDatesToo) {
  TempDir tree;
  TempDir state;
  const std::string path = Native(tree.Join(L"clip.mp4"));
  fs::copy_file(kFixtures / "media/mp4_creation_time.mp4", path);
  const std::string before = ReadBytes(tree.Join(L"clip.mp4"));
  const std::string log = Native(state.Join(L"run.log"));
  EXPECT_EQ(RunCli({"run", "--path", Native(tree.Path()), "--shift", "1", "--dates", "all",
                    "--stamps", "taken", "--log", log},
                   Native(state.Path())),
            0);
  for (const char* tag : {"-QuickTime:ModifyDate", "-Track1:TrackModifyDate",
                          "-Track1:MediaModifyDate", "-QuickTime:CreateDate"}) {
    EXPECT_EQ(Exiftool(std::string("-s3 ") + tag, path), "2019:05:06 08:08:09\n") << tag;
  }
  EXPECT_EQ(RunCli({"undo", "--log", log}, Native(state.Path())), 0);
  EXPECT_TRUE(ReadBytes(tree.Join(L"clip.mp4")) == before);
  EXPECT_EQ(RunCli({"run", "--path", Native(tree.Path()), "--shift", "1", "--dates", "some"},
                   Native(state.Path())),
            2);
}

// A dry run opens the photo for reading only: a read-only photo of another
// user is shown, not refused, and stays as it was.
TEST(PhotoDatesCli, ADryRunNeedsNoWritePermission) {
  constexpr uid_t kNobody = 65534;
  if (getuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  TempDir tree;
  TempDir state;
  const std::wstring photo = tree.Join(L"camera.jpg");
  fs::copy_file(kFixtures / "photos/exif_intel_order.jpg", Native(photo));
  ::chmod(Native(photo).c_str(), 0444);
  ::chmod(Native(tree.Path()).c_str(), 0755);
  ::chmod(Native(state.Path()).c_str(), 0777);
  const std::string before = ReadBytes(photo);
  EXPECT_EQ(RunCli({"run", "--path", Native(tree.Path()), "--shift", "1", "--stamps", "taken",
                    "--dry-run"},
                   Native(state.Path()), kNobody),
            0);
  EXPECT_TRUE(ReadBytes(photo) == before);
}

}  // namespace
}  // namespace qm::test
