/*
 * Gives the engine's tests short ways to set and read file stamps, build paths as a run does, and
 * split a log into lines. Stamps are read back from the file after writing, so tests see what the
 * file system kept.
 */
#include "tests/support/engine_support.h"

#include "core/text_fields.h"
#include "platform/platform.h"
#include "timestores/file_times.h"

namespace qm::test {

namespace {

// The engine's tests run in UTC where the process can switch zones, so that
// no daylight-saving change lies between a stamp and the moment it is read;
// tests of daylight saving pin their own zone.
const ScopedTimeZone pinnedZone("UTC");

}  // namespace

FileTimes ReadTimes(const std::wstring& path) {
  FileTimes times;
  if (!GetFileTimes(path, times)) return FileTimes{};
  return times;
}

bool StampTimes(const std::wstring& path, const FileTimes& times) {
  return SetFileTimes(path, times);
}

FileTimes StampWriteAndAccess(const std::wstring& path, TimeValue lastWrite, TimeValue lastAccess) {
  // Read first, so that writing all the stamps back leaves the creation time as it was.
  FileTimes times = ReadTimes(path);
  times.lastWrite = lastWrite;
  times.lastAccess = lastAccess;
  StampTimes(path, times);
  return ReadTimes(path);
}

bool CreationTimeIsStored(const TempDir& folder) {
  const std::wstring probe = folder.Join(L"creation-probe");
  WriteBytes(probe, "x");
  // The creation time differs from the other two, so a file system that merely copies one of them
  // is found out by the comparison.
  const FileTimes wanted{1400000000, 1500000000, 1500000000};
  const bool stored = StampTimes(probe, wanted) && ReadTimes(probe) == wanted;
  platform::RemoveFile(probe);
  return stored;
}

std::wstring Shown(std::wstring path) {
  if (platform::kNamesIgnoreCase) LowerAscii(path);
  return path;
}

std::wstring Child(const std::wstring& folder, const std::wstring& name) {
  return folder + platform::kPathSeparator + name;
}

std::vector<std::string> ReadLines(const std::wstring& path) {
  const std::string bytes = ReadBytes(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    // With a line end found, end moves past it; without one, the rest is the last line. The bytes
    // of "a\nb" give "a\n" and "b".
    end = end == std::string::npos ? bytes.size() : end + 1;
    lines.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return lines;
}

// logFolder is declared before logPath and so already exists when Join is called.
EngineRig::EngineRig() : logPath(logFolder.Join(L"run.log")) {
  engine.SetLogPath(logPath);
}

void EngineRig::SetForm(const std::wstring& path, const std::wstring& changeKind,
                        const std::wstring& changeText) {
  host.form.startPath = path;
  host.form.changeKind = changeKind;
  host.form.changeText = changeText;
}

}  // namespace qm::test
