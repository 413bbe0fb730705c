/*
 * Gives tests scratch folders, raw file contents and a pinned time zone. Paths travel as the
 * program's wide text and become std::filesystem paths only at each call, through a pair of
 * converters that differ by platform. Folder and zone objects undo their effect in their
 * destructors, so a file must be closed and used within the life of its folder.
 */
#include "tests/support/test_support.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/platform.h"

namespace qm::test {

namespace fs = std::filesystem;

fs::path FsPath(const std::wstring& path) {
#ifdef _WIN32
  return fs::path(path);
#else
  return fs::path(platform::NativeFromText(path));
#endif
}

std::wstring TextPath(const fs::path& path) {
#ifdef _WIN32
  return path.wstring();
#else
  return platform::TextFromNative(path.native());
#endif
}

namespace {

std::wstring FreshFolderName() {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::wostringstream name;
  // The counter keeps names apart when two calls in one process read the same clock value.
  name << L"qm-test-" << stamp << L"-" << counter++ << L"-" << std::rand();
  return name.str();
}

}  // namespace

TempDir::TempDir() : TempDir(TextPath(fs::temp_directory_path())) {}

TempDir::TempDir(const std::wstring& base) {
  for (;;) {
    const fs::path candidate = FsPath(base) / FsPath(FreshFolderName());
    // False means the name already exists, so another is tried; other failures, such as a missing
    // base, throw and end the loop.
    if (fs::create_directory(candidate)) {
      path_ = TextPath(candidate);
      return;
    }
  }
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure instead of throwing, which would terminate the
  // program from a destructor.
  std::error_code ignored;
  fs::remove_all(FsPath(path_), ignored);
}

std::wstring TempDir::Join(std::wstring_view name) const {
  std::wstring joined = path_;
  joined += platform::kPathSeparator;
  joined += name;
  return joined;
}

void WriteBytes(const std::wstring& path, std::string_view bytes) {
  std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write the test file";
}

std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void MakeFolder(const std::wstring& path) {
  std::error_code error;
  // An existing folder also gives false, so making the same one twice fails the test.
  if (!fs::create_directory(FsPath(path), error)) ADD_FAILURE() << "cannot make the test folder";
}

bool LocalTimeTakesYears1969And3001() {
  platform::CalendarFields fields;
  fields.year = 3001;
  fields.month = 1;
  fields.day = 1;
  std::int64_t seconds = 0;
  return platform::MakeLocalTime(fields, seconds);
}

#ifdef _WIN32

ScopedTimeZone::ScopedTimeZone(const char* name) {
  const char* started = std::getenv("QM_TEST_TZ");
  active_ = started != nullptr && std::string(started) == name;
}

ScopedTimeZone::~ScopedTimeZone() = default;

#else

ScopedTimeZone::ScopedTimeZone(const char* name) {
  if (const char* previous = std::getenv("TZ")) {
    hadPrevious_ = true;
    // Copied because setenv may invalidate the pointer getenv returned.
    previous_ = previous;
  }
  ::setenv("TZ", name, 1);
  ::tzset();
  active_ = true;
}

ScopedTimeZone::~ScopedTimeZone() {
  // An unset TZ differs from an empty one, hence the separate flag.
  if (hadPrevious_) {
    ::setenv("TZ", previous_.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

#endif

}  // namespace qm::test
