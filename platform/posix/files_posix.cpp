// Photo files opened for update on POSIX. Share mode 0 has no POSIX
// counterpart: the file is opened for reading and writing, and other programs
// are not kept out.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/posix/support_posix.h"
#include "platform/update_stream_file.h"

namespace qm::platform {

using namespace posix;

// A negative fd means no open file, and the operations that need one then fail with EBADF. A
// success leaves `error` as it was, so LastError tells something only after a call has returned
// false. Being reached through a pointer, the state can record failures from the const methods
// too.
struct BinaryFile::State {
  int fd = -1;
  int error = 0;  // errno of the last failure

  bool Fail(int code) {
    error = code;
    return false;
  }
  bool Seek(std::int64_t offset, int whence, std::int64_t* position) {
    if (fd < 0) return Fail(EBADF);
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (at < 0) return Fail(errno);
    if (position) *position = at;
    return true;
  }
};

BinaryFile::BinaryFile() : state_(new State) {}

BinaryFile::~BinaryFile() {
  if (state_->fd >= 0) ::close(state_->fd);
  delete state_;
}

// An earlier file is closed first, so it is gone even when the new open fails.
bool BinaryFile::Open(const std::wstring& path) {
  if (state_->fd >= 0) ::close(state_->fd);
  state_->fd = OpenRegularForUpdate(Native(path));
  return state_->fd >= 0 || state_->Fail(errno);
}

bool BinaryFile::Read(void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  if (state_->fd < 0) return state_->Fail(EBADF);
  auto* bytes = static_cast<char*>(buffer);
  // One read may deliver less than asked, so the loop goes on until the buffer is full or the file
  // ends. The end is no failure: asking for 100 bytes with 30 left returns true with `got` at 30.
  while (got < count) {
    const ssize_t read = ::read(state_->fd, bytes + got, count - got);
    // A signal came before any byte was transferred, so the same read is repeated.
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return state_->Fail(errno);
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  return true;
}

bool BinaryFile::SeekFromCurrent(std::int64_t offset) {
  return state_->Seek(offset, SEEK_CUR, nullptr);
}

bool BinaryFile::SeekTo(std::int64_t offset) {
  return state_->Seek(offset, SEEK_SET, nullptr);
}

bool BinaryFile::Position(std::int64_t& position) const {
  // A move by zero bytes reports the offset without changing it.
  return state_->Seek(0, SEEK_CUR, &position);
}

bool BinaryFile::Length(std::int64_t& length) const {
  if (state_->fd < 0) return state_->Fail(EBADF);
  struct stat info;
  if (::fstat(state_->fd, &info) != 0) return state_->Fail(errno);
  length = info.st_size;
  return true;
}

bool BinaryFile::Write(const void* buffer, std::size_t count) {
  if (state_->fd < 0) return state_->Fail(EBADF);
  return WriteAll(state_->fd, static_cast<const char*>(buffer), count) || state_->Fail(errno);
}

bool BinaryFile::Close() {
  if (state_->fd < 0) return true;
  const int fd = state_->fd;
  // Cleared before closing, so that neither the destructor nor a second Close closes a number the
  // system may have given to another file.
  state_->fd = -1;
  return ::close(fd) == 0 || errno == EINTR || state_->Fail(errno);
}

int BinaryFile::LastError() const {
  return state_->error;
}

std::FILE* OpenUpdateFile(const std::wstring& path) {
  const int fd = OpenRegularForUpdate(Native(path));
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "r+b");
  // Only a successful fdopen hands the descriptor to the stream, whose fclose then closes it;
  // otherwise it would leak.
  if (file == nullptr) ::close(fd);
  return file;
}

std::FILE* OpenReadFile(const std::wstring& path) {
  const int fd = OpenRegular(Native(path), O_RDONLY);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) ::close(fd);
  return file;
}

bool SeekUpdateFile(std::FILE* file, std::int64_t offset, int origin) {
  return ::fseeko(file, static_cast<off_t>(offset), origin) == 0;
}

std::int64_t TellUpdateFile(std::FILE* file) {
  // Gives -1 on failure, with the cause in errno.
  return ::ftello(file);
}

}  // namespace qm::platform
