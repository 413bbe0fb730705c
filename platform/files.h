// Photo files opened for reading and writing in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_failure.h"

namespace qm::platform {

// An existing file opened for reading and writing, kept from other programs
// while open where the system can (Windows: no sharing; POSIX has no share
// modes). Only a regular file is opened: a link, a folder, a FIFO or a
// device is refused without being waited on. Reads ask the system not to move
// the file's last-access time (granted on POSIX to the owner and root only).
// Every operation reports failure by its result and keeps the system's code
// for it in LastError (see os_error.h); nothing throws.
class BinaryFile {
 public:
  BinaryFile();
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  bool Open(const std::wstring& path);
  // Reads up to `count` bytes; `got` is short only at the end of the file.
  bool Read(void* buffer, std::size_t count, std::size_t& got);
  bool SeekFromCurrent(std::int64_t offset);
  bool SeekTo(std::int64_t offset);
  bool Position(std::int64_t& position) const;
  bool Length(std::int64_t& length) const;
  bool Write(const void* buffer, std::size_t count);  // all bytes, or false
  bool Close();                                       // true when nothing was open
  // The system's code for the last operation that failed.
  int LastError() const;

 private:
  struct State;
  State* state_;
};

// A buffered byte stream on an existing file opened for update, which other
// programs may open meanwhile. Reports failures by result, never throws.
// Like BinaryFile it opens only a regular file, never through a link, and its
// reads leave the last-access time alone.
class UpdateStream {
 public:
  UpdateStream();
  ~UpdateStream();
  UpdateStream(const UpdateStream&) = delete;
  UpdateStream& operator=(const UpdateStream&) = delete;

  bool Open(const std::wstring& path);
  // The same open for reading only: nothing can be written through it, and
  // the file needs no write permission.
  bool OpenForReading(const std::wstring& path);
  bool IsOpen() const;
  std::int64_t Length();  // the file's length, -1 on error; the position stays
  int GetByte();          // the next byte, or -1 at end or on error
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
