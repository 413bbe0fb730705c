// Photo files opened for reading and writing in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/file_failure.h"

namespace qm::platform {
// Kept under its old name for the code that names it so.
using FileFailure = qm::FileFailure;

// An existing file opened for reading and writing without sharing
// (CreateFileW GENERIC_READ|GENERIC_WRITE, share 0, OPEN_EXISTING). Every
// operation throws qm::FileError (core/errors.h) on failure. Only a regular
// file is opened: a link, a folder, a FIFO or a device is refused without
// being waited on. Reads ask the system not to move the file's last-access
// time (POSIX: O_NOATIME, granted to the owner and root; Windows: the
// handle's "do not update" last-access time, which Wine ignores).
class BinaryFile {
 public:
  BinaryFile();
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  void Open(const std::wstring& path);
  std::size_t Read(void* buffer, std::size_t count);  // bytes read; 0 at end
  void SeekFromCurrent(std::int64_t offset);
  void SeekTo(std::int64_t offset);
  std::int64_t Position() const;
  std::int64_t Length() const;
  void Write(const void* buffer, std::size_t count);  // all bytes or throws
  void Close();

 private:
  struct State;
  State* state_;
};

// A buffered byte stream on an existing file opened for update in binary
// mode with full sharing (_wfopen "r+b" on Windows; fopen "r+b" on POSIX,
// which has no share modes). Reports failures by result, never throws. Like
// BinaryFile it opens only a regular file, never through a link, and its
// reads leave the last-access time alone.
class UpdateStream {
 public:
  UpdateStream();
  ~UpdateStream();
  UpdateStream(const UpdateStream&) = delete;
  UpdateStream& operator=(const UpdateStream&) = delete;

  bool Open(const std::wstring& path);
  bool IsOpen() const;
  int GetByte();  // the next byte, or -1 at end or on error
  std::size_t Read(void* buffer, std::size_t count);
  std::size_t Write(const void* buffer, std::size_t count);
  bool SeekTo(std::int64_t offset);
  bool SeekFromCurrent(std::int64_t offset);
  std::int64_t Tell();
  bool Flush();
  void Close();

 private:
  struct State;
  State* state_;
};

}  // namespace qm::platform
