// Photo files opened for update on Windows: BinaryFile is CreateFileW with
// GENERIC_READ | GENERIC_WRITE, share mode 0 and OPEN_EXISTING; the update
// stream is what _wfopen "r+b" shares (read and write), on a handle checked
// to be a regular file.
#include "platform/win32/support_win32.h"

#include "platform/files.h"
#include "platform/update_stream_file.h"

namespace qm::platform {

using namespace win32;

struct BinaryFile::State {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;  // GetLastError of the last failure

  // Returns false so that a caller can record the code and fail in one statement. A later success
  // does not reset the code.
  bool Fail(DWORD code) {
    error = code;
    return false;
  }
  // `position` may be null when the caller has no use for the new offset. `distance` counts from
  // the start or from the current place, as `method` says.
  bool Move(std::int64_t offset, DWORD method, std::int64_t* position) {
    if (handle == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER at;
    if (!SetFilePointerEx(handle, distance, &at, method)) return Fail(GetLastError());
    if (position) *position = at.QuadPart;
    return true;
  }
};

BinaryFile::BinaryFile() : state_(new State) {}

BinaryFile::~BinaryFile() {
  if (state_->handle != INVALID_HANDLE_VALUE) CloseHandle(state_->handle);
  delete state_;
}

bool BinaryFile::Open(const std::wstring& path) {
  // The old handle goes first: with share mode 0, reopening the same file would be refused while
  // it is still held.
  if (state_->handle != INVALID_HANDLE_VALUE) CloseHandle(state_->handle);
  state_->handle = OpenRegularForUpdate(path, 0);
  return state_->handle != INVALID_HANDLE_VALUE || state_->Fail(GetLastError());
}

// Reaching the end of the file is not a failure: the result is true with `got` below `count`.
// After a real error `got` still tells how many bytes arrived before it.
bool BinaryFile::Read(void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  if (state_->handle == INVALID_HANDLE_VALUE) return state_->Fail(ERROR_INVALID_HANDLE);
  char* bytes = static_cast<char*>(buffer);
  while (got < count) {
    const std::size_t left = count - got;
    // ReadFile counts in a DWORD, so a larger request is split: 5368709120 bytes are asked for as
    // 4294967295 and then 1073741825.
    const DWORD chunk = static_cast<DWORD>(
        left < std::numeric_limits<DWORD>::max() ? left : std::numeric_limits<DWORD>::max());
    DWORD read = 0;
    if (!ReadFile(state_->handle, bytes + got, chunk, &read, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return state_->Fail(error);
    }
    // A successful read of zero bytes is how ReadFile reports the end; without this check the loop
    // would not finish.
    if (read == 0) break;
    got += read;
  }
  return true;
}

bool BinaryFile::SeekFromCurrent(std::int64_t offset) {
  return state_->Move(offset, FILE_CURRENT, nullptr);
}

bool BinaryFile::SeekTo(std::int64_t offset) {
  return state_->Move(offset, FILE_BEGIN, nullptr);
}

bool BinaryFile::Position(std::int64_t& position) const {
  // A move by zero from the current place changes nothing and reports where the file stands.
  return state_->Move(0, FILE_CURRENT, &position);
}

bool BinaryFile::Length(std::int64_t& length) const {
  if (state_->handle == INVALID_HANDLE_VALUE) return state_->Fail(ERROR_INVALID_HANDLE);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(state_->handle, &size)) return state_->Fail(GetLastError());
  length = size.QuadPart;
  return true;
}

bool BinaryFile::Write(const void* buffer, std::size_t count) {
  if (state_->handle == INVALID_HANDLE_VALUE) return state_->Fail(ERROR_INVALID_HANDLE);
  // Cleared first, so that a code left by some earlier call is not taken for the error of this
  // write.
  SetLastError(ERROR_SUCCESS);
  if (WriteAll(state_->handle, static_cast<const char*>(buffer), count)) return true;
  const DWORD error = GetLastError();
  // A write that the system accepted only in part means the disk is full.
  return state_->Fail(error == ERROR_SUCCESS ? ERROR_DISK_FULL : error);
}

bool BinaryFile::Close() {
  if (state_->handle == INVALID_HANDLE_VALUE) return true;
  const HANDLE handle = state_->handle;
  // Forgotten before the close, so the handle is not closed a second time by the destructor or the
  // next Open, even if CloseHandle fails. Closing when nothing is open counts as success.
  state_->handle = INVALID_HANDLE_VALUE;
  return CloseHandle(handle) || state_->Fail(GetLastError());
}

int BinaryFile::LastError() const {
  return static_cast<int>(state_->error);
}

std::FILE* OpenUpdateFile(const std::wstring& path) {
  const HANDLE handle = OpenRegularForUpdate(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // On success the descriptor owns the handle, and the stream made from it owns the descriptor.
  // Each failure therefore closes just the outermost layer reached: the handle here, the
  // descriptor if _wfdopen fails.
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _wfdopen(fd, L"r+b");
  if (!file) _close(fd);
  return file;
}

std::FILE* OpenReadFile(const std::wstring& path) {
  const HANDLE handle = OpenRegularForReading(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // Ownership passes on as in OpenUpdateFile, so after this succeeds the handle must not be closed
  // directly.
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _wfdopen(fd, L"rb");
  if (!file) _close(fd);
  return file;
}

// long has 32 bits on Windows, so plain fseek could not reach past 2 GiB.
bool SeekUpdateFile(std::FILE* file, std::int64_t offset, int origin) {
  return _fseeki64(file, offset, origin) == 0;
}

// Gives -1 on failure, which UpdateStream::Length tests for.
std::int64_t TellUpdateFile(std::FILE* file) {
  return _ftelli64(file);
}

}  // namespace qm::platform
