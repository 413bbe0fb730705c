// Photo files opened for update on POSIX.
#include "core/errors.h"
#include "platform/files.h"
#include "platform/os_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/posix/support_posix.h"

namespace qm::platform {

using namespace posix;

namespace {}  // namespace

struct BinaryFile::State {
  int fd = -1;
  std::wstring path;

  [[noreturn]] void Fail(int error) const { throw FileError(ClassifyOsError(error), path, error); }
  void RequireOpen() const {
    if (fd < 0) throw FileError(FileFailure::Generic, path);
  }
  std::int64_t SeekOrThrow(std::int64_t offset, int whence) const {
    RequireOpen();
    const off_t position = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (position < 0) Fail(errno);
    return position;
  }
};

BinaryFile::BinaryFile() : state_(new State) {}

BinaryFile::~BinaryFile() {
  if (state_->fd >= 0) ::close(state_->fd);
  delete state_;
}

// Share mode 0 has no POSIX counterpart: the file is opened for reading and
// writing, and other programs are not kept out.
void BinaryFile::Open(const std::wstring& path) {
  if (state_->fd >= 0) ::close(state_->fd);
  state_->path = path;
  state_->fd = OpenRegularForUpdate(Native(path));
  if (state_->fd < 0) state_->Fail(errno);
}

std::size_t BinaryFile::Read(void* buffer, std::size_t count) {
  state_->RequireOpen();
  auto* bytes = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    const ssize_t got = ::read(state_->fd, bytes + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) state_->Fail(errno);
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

void BinaryFile::SeekFromCurrent(std::int64_t offset) {
  state_->SeekOrThrow(offset, SEEK_CUR);
}

void BinaryFile::SeekTo(std::int64_t offset) {
  state_->SeekOrThrow(offset, SEEK_SET);
}

std::int64_t BinaryFile::Position() const {
  return state_->SeekOrThrow(0, SEEK_CUR);
}

std::int64_t BinaryFile::Length() const {
  state_->RequireOpen();
  struct stat info;
  if (::fstat(state_->fd, &info) != 0) state_->Fail(errno);
  return info.st_size;
}

void BinaryFile::Write(const void* buffer, std::size_t count) {
  state_->RequireOpen();
  if (!WriteAll(state_->fd, static_cast<const char*>(buffer), count)) state_->Fail(errno);
}

void BinaryFile::Close() {
  if (state_->fd < 0) return;
  const int fd = state_->fd;
  state_->fd = -1;
  if (::close(fd) != 0 && errno != EINTR) state_->Fail(errno);
}

// ---------------------------------------------------------------- UpdateStream

struct UpdateStream::State {
  std::FILE* file = nullptr;
};

UpdateStream::UpdateStream() : state_(new State) {}

UpdateStream::~UpdateStream() {
  Close();
  delete state_;
}

bool UpdateStream::Open(const std::wstring& path) {
  Close();
  const int fd = OpenRegularForUpdate(Native(path));
  if (fd < 0) return false;
  state_->file = ::fdopen(fd, "r+b");
  if (state_->file == nullptr) ::close(fd);
  return state_->file != nullptr;
}

bool UpdateStream::IsOpen() const {
  return state_->file != nullptr;
}

int UpdateStream::GetByte() {
  if (!state_->file) return -1;
  const int c = std::fgetc(state_->file);
  return c == EOF ? -1 : c;
}

std::size_t UpdateStream::Read(void* buffer, std::size_t count) {
  return state_->file ? std::fread(buffer, 1, count, state_->file) : 0;
}

std::size_t UpdateStream::Write(const void* buffer, std::size_t count) {
  return state_->file ? std::fwrite(buffer, 1, count, state_->file) : 0;
}

bool UpdateStream::SeekTo(std::int64_t offset) {
  return state_->file && ::fseeko(state_->file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool UpdateStream::SeekFromCurrent(std::int64_t offset) {
  return state_->file && ::fseeko(state_->file, static_cast<off_t>(offset), SEEK_CUR) == 0;
}

std::int64_t UpdateStream::Tell() {
  return state_->file ? ::ftello(state_->file) : -1;
}

bool UpdateStream::Flush() {
  return state_->file && std::fflush(state_->file) == 0;
}

void UpdateStream::Close() {
  if (!state_->file) return;
  std::fclose(state_->file);
  state_->file = nullptr;
}

}  // namespace qm::platform
