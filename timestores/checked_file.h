// A photo file opened for reading and writing in place whose every failure
// is a FileError naming the operation, the file and the system's own text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace qm {

class CheckedFile {
 public:
  void Open(const std::wstring& path);
  std::size_t Read(void* buffer, std::size_t count);  // bytes read; 0 at end
  void SeekFromCurrent(std::int64_t offset);
  void SeekTo(std::int64_t offset);
  std::int64_t Position() const;
  std::int64_t Length() const;
  void Write(const void* buffer, std::size_t count);  // all bytes or throws
  void Close();

 private:
  // Throws the FileError for the last failure of `file_` during `operation`.
  [[noreturn]] void Fail(const wchar_t* operation) const;

  platform::BinaryFile file_;
  std::wstring path_;
};

}  // namespace qm
