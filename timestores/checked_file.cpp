/*
 * Forwards each operation to `file_` and turns a false result into a throw through Fail, so
 * callers get plain return values and need no checks.
 */
#include "timestores/checked_file.h"

#include "core/errors.h"
#include "platform/os_error.h"

namespace qm {

void CheckedFile::Fail(const wchar_t* operation) const {
  // Read once, so the error's class, number and text all describe the same failure; call Fail
  // before anything else touches `file_`.
  const int code = file_.LastError();
  throw FileError(platform::ClassifyOsError(code), path_, code, platform::DescribeOsError(code),
                  operation);
}

void CheckedFile::Open(const std::wstring& path) {
  // Stored before the attempt, so that a failed open already names this path.
  path_ = path;
  if (!file_.Open(path)) Fail(L"Opening");
}

std::size_t CheckedFile::Read(void* buffer, std::size_t count) {
  std::size_t got = 0;
  if (!file_.Read(buffer, count, got)) Fail(L"Reading");
  // A short count is returned, not thrown; callers needing all `count` bytes must compare.
  return got;
}

void CheckedFile::SeekFromCurrent(std::int64_t offset) {
  if (!file_.SeekFromCurrent(offset)) Fail(L"Positioning");
}

void CheckedFile::SeekTo(std::int64_t offset) {
  if (!file_.SeekTo(offset)) Fail(L"Positioning");
}

std::int64_t CheckedFile::Position() const {
  std::int64_t position = 0;
  if (!file_.Position(position)) Fail(L"Positioning");
  return position;
}

std::int64_t CheckedFile::Length() const {
  std::int64_t length = 0;
  if (!file_.Length(length)) Fail(L"Measuring");
  return length;
}

void CheckedFile::Write(const void* buffer, std::size_t count) {
  if (!file_.Write(buffer, count)) Fail(L"Writing");
}

void CheckedFile::Close() {
  // A failure reported only at closing throws too.
  if (!file_.Close()) Fail(L"Closing");
}

}  // namespace qm
