// Helpers for the engine's tests: stamps as the engine sees them, and an
// engine on a fake window with its change log in a temporary folder.
#pragma once

#include <string>
#include <vector>

#include "core/time_value.h"
#include "engine/batch_engine.h"
#include "tests/support/fake_host.h"
#include "tests/support/test_support.h"

namespace qm::test {

// The stamps as GetFileTimes reads them (all zero when it cannot).
FileTimes ReadTimes(const std::wstring& path);
// Writes the stamps so that GetFileTimes reads them back as given.
bool StampTimes(const std::wstring& path, const FileTimes& times);

// Writes the last-write and last-access times, keeping the creation time
// (which most Linux file systems cannot set); returns the stamps read back.
FileTimes StampWriteAndAccess(const std::wstring& path, TimeValue lastWrite, TimeValue lastAccess);

// Whether the file system under `folder` stores a creation time that
// differs from the other stamps (Windows does; most Linux ones do not).
bool CreationTimeIsStored(const TempDir& folder);

// The path of an entry as a run shows and logs it: lowered where names
// ignore case.
std::wstring Shown(std::wstring path);

// A folder's child path, joined as the walk joins it.
std::wstring Child(const std::wstring& folder, const std::wstring& name);

// The lines of a text file as bytes, each with its line end.
std::vector<std::string> ReadLines(const std::wstring& path);

// An engine on a fake window whose change log lives in its own folder.
struct EngineRig {
  EngineRig();
  FakeHost host;
  TempDir logFolder;
  BatchEngine engine{host};
  std::wstring logPath;
  // Sets the form for a run over `path` with the given change.
  void SetForm(const std::wstring& path, const std::wstring& changeKind,
               const std::wstring& changeText);
};

}  // namespace qm::test
