// Photo files opened for update on Windows.
#include "platform/win32/support_win32.h"

#include "platform/files.h"

namespace qm::platform {

using namespace win32;

struct BinaryFile::State {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring path;
};

namespace {

HANDLE OpenHandleOrThrow(HANDLE handle, const std::wstring& path) {
  if (handle == INVALID_HANDLE_VALUE) ThrowFileError(path, ERROR_INVALID_HANDLE);
  return handle;
}

std::int64_t MovePointer(HANDLE handle, const std::wstring& path, std::int64_t offset,
                         DWORD method) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  if (!SetFilePointerEx(OpenHandleOrThrow(handle, path), distance, &position, method)) {
    ThrowFileError(path, GetLastError());
  }
  return position.QuadPart;
}

}  // namespace

BinaryFile::BinaryFile() : state_(new State) {}

BinaryFile::~BinaryFile() {
  if (state_->handle != INVALID_HANDLE_VALUE) CloseHandle(state_->handle);
  delete state_;
}

void BinaryFile::Open(const std::wstring& path) {
  if (state_->handle != INVALID_HANDLE_VALUE) CloseHandle(state_->handle);
  state_->path = path;
  state_->handle = OpenRegularForUpdate(path, 0);
  if (state_->handle == INVALID_HANDLE_VALUE) ThrowFileError(path, GetLastError());
}

std::size_t BinaryFile::Read(void* buffer, std::size_t count) {
  const HANDLE handle = OpenHandleOrThrow(state_->handle, state_->path);
  char* bytes = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    const std::size_t left = count - total;
    const DWORD chunk = static_cast<DWORD>(
        left < std::numeric_limits<DWORD>::max() ? left : std::numeric_limits<DWORD>::max());
    DWORD got = 0;
    if (!ReadFile(handle, bytes + total, chunk, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      ThrowFileError(state_->path, error);
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

void BinaryFile::SeekFromCurrent(std::int64_t offset) {
  MovePointer(state_->handle, state_->path, offset, FILE_CURRENT);
}

void BinaryFile::SeekTo(std::int64_t offset) {
  MovePointer(state_->handle, state_->path, offset, FILE_BEGIN);
}

std::int64_t BinaryFile::Position() const {
  return MovePointer(state_->handle, state_->path, 0, FILE_CURRENT);
}

std::int64_t BinaryFile::Length() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(OpenHandleOrThrow(state_->handle, state_->path), &size)) {
    ThrowFileError(state_->path, GetLastError());
  }
  return size.QuadPart;
}

void BinaryFile::Write(const void* buffer, std::size_t count) {
  const HANDLE handle = OpenHandleOrThrow(state_->handle, state_->path);
  SetLastError(ERROR_SUCCESS);
  if (!WriteAll(handle, static_cast<const char*>(buffer), count)) {
    const DWORD error = GetLastError();
    // A write that the system accepted only in part means the disk is full.
    ThrowFileError(state_->path, error == ERROR_SUCCESS ? ERROR_DISK_FULL : error);
  }
}

void BinaryFile::Close() {
  if (state_->handle == INVALID_HANDLE_VALUE) return;
  const HANDLE handle = state_->handle;
  state_->handle = INVALID_HANDLE_VALUE;
  if (!CloseHandle(handle)) ThrowFileError(state_->path, GetLastError());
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
  // What _wfopen "r+b" shares, on a handle checked to be a regular file.
  const HANDLE handle = OpenRegularForUpdate(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return false;
  }
  state_->file = _wfdopen(fd, L"r+b");
  if (!state_->file) _close(fd);
  return IsOpen();
}

bool UpdateStream::IsOpen() const {
  return state_->file != nullptr;
}

int UpdateStream::GetByte() {
  if (!IsOpen()) return -1;
  const int c = std::fgetc(state_->file);
  return c == EOF ? -1 : c;
}

std::size_t UpdateStream::Read(void* buffer, std::size_t count) {
  if (!IsOpen()) return 0;
  return std::fread(buffer, 1, count, state_->file);
}

std::size_t UpdateStream::Write(const void* buffer, std::size_t count) {
  if (!IsOpen()) return 0;
  return std::fwrite(buffer, 1, count, state_->file);
}

bool UpdateStream::SeekTo(std::int64_t offset) {
  return IsOpen() && _fseeki64(state_->file, offset, SEEK_SET) == 0;
}

bool UpdateStream::SeekFromCurrent(std::int64_t offset) {
  return IsOpen() && _fseeki64(state_->file, offset, SEEK_CUR) == 0;
}

std::int64_t UpdateStream::Tell() {
  return IsOpen() ? _ftelli64(state_->file) : -1;
}

bool UpdateStream::Flush() {
  return IsOpen() && std::fflush(state_->file) == 0;
}

void UpdateStream::Close() {
  if (!IsOpen()) return;
  std::fclose(state_->file);
  state_->file = nullptr;
}

}  // namespace qm::platform
