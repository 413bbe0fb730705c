// Helpers shared by the tests: fresh temporary folders, exact path
// conversions, small file helpers and time-zone pinning.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace qm::test {

// The std::filesystem form of a program path, byte-exact on POSIX (where the
// program's text keeps undecodable bytes as U+DC80 + byte).
std::filesystem::path FsPath(const std::wstring& path);
// The program's text form of a std::filesystem path.
std::wstring TextPath(const std::filesystem::path& path);

// A fresh, empty folder under the system's temporary folder (or under the
// given folder), removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::wstring& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a trailing separator.
  const std::wstring& Path() const { return path_; }
  // The folder joined with a name.
  std::wstring Join(std::wstring_view name) const;

 private:
  std::wstring path_;
};

// Creates or replaces a file holding exactly these bytes.
void WriteBytes(const std::wstring& path, std::string_view bytes);
// The whole content of a file; empty when it cannot be read.
std::string ReadBytes(const std::wstring& path);
// Makes a folder (its parent must exist).
void MakeFolder(const std::wstring& path);

// Switches the process to a time zone given by its tz database name
// ("UTC", "Europe/Berlin", "America/New_York") and back when the object goes.
// POSIX switches with TZ and tzset. A Windows process keeps the zone it
// started with, so there the zone counts as pinned only when the test was
// started with QM_TEST_TZ set to that name (and the zone set to match).
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* name);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  bool Active() const { return active_; }

 private:
  bool active_ = false;
  bool hadPrevious_ = false;
  std::string previous_;
};

// Whether the C run-time's mktime takes local dates in the years 1969 and
// 3001 (west and east of UTC the first and last accepted instants lie
// there). Windows and glibc take them; Wine's msvcrt refuses every year
// outside 1970..3000.
bool LocalTimeTakesYears1969And3001();

}  // namespace qm::test

// Pins the time zone for the rest of the test, or skips the test where the
// process cannot switch to it.
#define QM_PIN_TIME_ZONE(name)                       \
  ::qm::test::ScopedTimeZone qmPinnedTimeZone(name); \
  if (!qmPinnedTimeZone.Active())                    \
  GTEST_SKIP() << "this process cannot switch to time zone " << (name)

// In a table of cases for several zones: pins the case's zone for the rest of
// this iteration, or goes on with the next case where the process cannot
// switch to it (a Windows process keeps its starting zone; under Wine each
// zone has a run of its own).
#define QM_PIN_TIME_ZONE_OR_NEXT(name)               \
  ::qm::test::ScopedTimeZone qmPinnedTimeZone(name); \
  if (!qmPinnedTimeZone.Active()) continue
