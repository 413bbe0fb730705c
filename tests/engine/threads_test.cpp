// A run on several threads against the same run on one: the same rows, the
// same change log byte for byte and the same stamps and photo bytes, over a
// tree whose folders are read in several chunks and whose changes go out in
// several batches, with photos among the plain files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string>
#include <vector>

#include "tests/support/engine_support.h"
#include "tests/support/photo_bytes.h"

namespace qm::test {
namespace {

constexpr TimeValue kWritten = 1400000000;  // 2014-05-13 16:53:20 UTC
// Access times in the future, so that reading a photo or listing a folder
// never moves one, whatever the system's rules for updating them.
constexpr TimeValue kAccessed = 2200000000;

struct TreeState {
  std::map<std::wstring, FileTimes> stamps;
  std::map<std::wstring, std::string> photoBytes;
  bool operator==(const TreeState&) const = default;
};

// Names the entries whose stamps or bytes differ.
std::string Differences(const TreeState& a, const TreeState& b) {
  std::string text;
  for (const auto& [path, times] : a.stamps) {
    const auto other = b.stamps.find(path);
    if (other != b.stamps.end() && other->second == times &&
        a.photoBytes.count(path) == b.photoBytes.count(path) &&
        (a.photoBytes.count(path) == 0 || a.photoBytes.at(path) == b.photoBytes.at(path))) {
      continue;
    }
    text += std::filesystem::path(path).string() + ": " + std::to_string(times.creation) + "," +
            std::to_string(times.lastWrite) + "," + std::to_string(times.lastAccess);
    if (other != b.stamps.end()) {
      text += " against " + std::to_string(other->second.creation) + "," +
              std::to_string(other->second.lastWrite) + "," +
              std::to_string(other->second.lastAccess);
    }
    text += "\n";
  }
  return text;
}

TreeState ReadTree(const std::wstring& root) {
  TreeState state;
  state.stamps[root] = ReadTimes(root);
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    const std::wstring path = item.path().wstring();
    state.stamps[path] = ReadTimes(path);
    if (item.path().extension() == L".jpg") state.photoBytes[path] = ReadBytes(path);
  }
  return state;
}

void AddFiles(const std::wstring& folder, int count) {
  MakeFolder(folder);
  for (int i = 0; i < count; ++i) WriteBytes(Child(folder, L"f" + std::to_wstring(i)), "");
}

// A big folder (read in several chunks), nested folders, an empty one, and
// photos between plain files.
std::wstring MakeTree(const TempDir& dir) {
  const std::wstring root = dir.Join(L"tree");
  MakeFolder(root);
  AddFiles(Child(root, L"big"), 700);
  std::wstring nested = root;
  for (int depth = 0; depth < 6; ++depth) {
    nested = Child(nested, L"level" + std::to_wstring(depth));
    AddFiles(nested, 3 + depth * 40);
  }
  MakeFolder(Child(root, L"empty"));
  const std::wstring photos = Child(root, L"photos");
  AddFiles(photos, 20);
  for (int i = 0; i < 5; ++i) {
    WriteBytes(Child(photos, L"p" + std::to_wstring(i) + L".jpg"),
               MakeJpeg("2013:10:05 10:59:04", "2014-07-13T10:59:04"));
  }
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    StampWriteAndAccess(item.path().wstring(), kWritten, kAccessed);
  }
  StampWriteAndAccess(root, kWritten, kAccessed);
  return root;
}

struct RunResult {
  std::vector<FakeHost::Row> rows;
  std::vector<std::string> log;
  TreeState after;
};

RunResult RunWith(unsigned threads, const std::wstring& root, const std::wstring& logPath) {
  EngineRig rig;
  rig.engine.SetLogPath(logPath);
  rig.engine.SetRecordsPerLogWrite(256);
  rig.engine.SetThreads(threads);
  rig.SetForm(root, L"Relative Date", L"1");
  rig.host.form.changeCreation = 0;
  rig.engine.Start(rig.host.form);
  EXPECT_TRUE(rig.host.errorReports.empty());
  return RunResult{rig.host.rows, ReadLines(logPath), ReadTree(root)};
}

void UndoRun(const std::wstring& logPath) {
  EngineRig rig;
  rig.engine.SetLogPath(logPath);
  rig.engine.Undo();
  EXPECT_TRUE(rig.host.skipped.empty());
}

TEST(Threads, ARunOnSeveralThreadsGivesWhatOneGives) {
  TempDir dir;
  const std::wstring root = MakeTree(dir);
  const std::wstring logPath = dir.Join(L"run.log");
  const TreeState before = ReadTree(root);

  const RunResult one = RunWith(1, root, logPath);
  ASSERT_FALSE(one.after == before);
  UndoRun(logPath);
  const TreeState undone = ReadTree(root);
  ASSERT_TRUE(undone == before) << Differences(undone, before);

  for (const unsigned threads : {2u, 4u}) {
    const RunResult many = RunWith(threads, root, logPath);
    EXPECT_EQ(many.rows, one.rows) << threads << " threads";
    EXPECT_EQ(many.log, one.log) << threads << " threads";
    EXPECT_TRUE(many.after == one.after) << threads << " threads\n"
                                         << Differences(many.after, one.after);
    UndoRun(logPath);
    const TreeState undone = ReadTree(root);
    EXPECT_TRUE(undone == before) << threads << " threads\n" << Differences(undone, before);
  }
}

}  // namespace
}  // namespace qm::test
