// The change log's file on Windows.
#include "platform/win32/support_win32.h"

#include "platform/text_file.h"

namespace qm::platform {

using namespace win32;

struct TextFile::State {
  std::uint64_t taken = 0;  // bytes the OS took since the open
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool writing = false;
  TextFileProblem problem = TextFileProblem::None;
  std::wstring problemText;
  int error = 0;        // GetLastError of the last failed write
  std::string pending;  // bytes written but not yet handed to the system
  std::vector<char> chunk;
  std::size_t chunkPos = 0;
  bool atEnd = false;
};

namespace {

constexpr std::size_t kTextBufferSize = 4096;

// The byte that stands for one character in the change log.
char ByteFromCharacter(wchar_t c) {
  if (c >= 0x01 && c <= 0xFF) return static_cast<char>(static_cast<unsigned char>(c));
  return '?';
}

}  // namespace

TextFile::TextFile() : state_(new State) {}

TextFile::~TextFile() {
  Close();
  delete state_;
}

namespace {

// Why an open of the log failed.
struct OpenFailure {
  TextFileProblem problem = TextFileProblem::None;
  std::wstring text;
  HANDLE Fail(TextFileProblem kind, std::wstring why) {
    problem = kind;
    text = std::move(why);
    return INVALID_HANDLE_VALUE;
  }
};

constexpr DWORD kNotAFileAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

std::wstring KindOfAttributes(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return L"a symbolic link or junction";
  return L"a folder";
}

// Only a file on a disk is opened: a folder, symbolic link or junction is
// refused by its attributes before any open, the open does not follow a
// reparse point made meanwhile, and a device or pipe is refused by the type
// of what was opened. Share mode 0 keeps every other open out, and nobody
// can delete or rename the file while it is held.
HANDLE OpenLogFile(const std::wstring& path, DWORD access, DWORD disposition,
                   OpenFailure& failure) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotAFileAttributes) != 0) {
    return failure.Fail(TextFileProblem::NotAFile, KindOfAttributes(attributes));
  }
  HANDLE handle = CreateFileW(path.c_str(), access, 0, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // A log held open elsewhere, or read-only: "Please close log file".
    const bool inUse = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                       (exists && error == ERROR_ACCESS_DENIED);
    return failure.Fail(inUse ? TextFileProblem::InUse : TextFileProblem::System,
                        DescribeErrorCode(error));
  }
  FileHandle owned(handle);
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    return failure.Fail(TextFileProblem::NotAFile, L"a device");
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    return failure.Fail(TextFileProblem::System, DescribeErrorCode(GetLastError()));
  }
  if ((info.dwFileAttributes & kNotAFileAttributes) != 0) {
    return failure.Fail(TextFileProblem::NotAFile, KindOfAttributes(info.dwFileAttributes));
  }
  HANDLE kept = INVALID_HANDLE_VALUE;
  DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &kept, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  if (kept == INVALID_HANDLE_VALUE || kept == nullptr) {
    return failure.Fail(TextFileProblem::System, DescribeErrorCode(GetLastError()));
  }
  return kept;
}

}  // namespace

bool TextFile::OpenForWriting(const std::wstring& path) {
  return OpenForReplacing(path) && StartOver();
}

bool TextFile::OpenForReading(const std::wstring& path) {
  Close();
  OpenFailure failure;
  state_->handle = OpenLogFile(path, GENERIC_READ, OPEN_EXISTING, failure);
  state_->problem = failure.problem;
  state_->problemText = failure.text;
  state_->writing = false;
  return IsOpen();
}

// The file is opened without truncating and emptied only by StartOver, once
// it is held.
bool TextFile::OpenForReplacing(const std::wstring& path) {
  Close();
  OpenFailure failure;
  state_->handle = OpenLogFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, failure);
  state_->problem = failure.problem;
  state_->problemText = failure.text;
  state_->writing = false;
  return IsOpen();
}

bool TextFile::StartOver() {
  if (!IsOpen()) return false;
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(state_->handle, zero, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(state_->handle)) {
    state_->problem = TextFileProblem::System;
    state_->problemText = DescribeErrorCode(GetLastError());
    return false;
  }
  state_->chunk.clear();
  state_->chunkPos = 0;
  state_->atEnd = false;
  state_->writing = true;
  return true;
}

TextFileProblem TextFile::Problem() const {
  return state_->problem;
}

const std::wstring& TextFile::ProblemText() const {
  return state_->problemText;
}

std::int64_t TextFile::Length() const {
  LARGE_INTEGER size{};
  if (!IsOpen() || !GetFileSizeEx(state_->handle, &size)) return 0;
  return size.QuadPart;
}

// The read moves the file pointer, which is put back after it, so that
// ReadString goes on where it was.
std::size_t TextFile::ReadAt(std::int64_t offset, char* buffer, std::size_t count) {
  if (!IsOpen() || offset < 0) return 0;
  LARGE_INTEGER zero{}, saved{}, target{};
  if (!SetFilePointerEx(state_->handle, zero, &saved, FILE_CURRENT)) return 0;
  target.QuadPart = offset;
  std::size_t total = 0;
  if (SetFilePointerEx(state_->handle, target, nullptr, FILE_BEGIN)) {
    while (total < count) {
      const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count - total, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(state_->handle, buffer + total, ask, &got, nullptr) || got == 0) break;
      total += got;
    }
  }
  SetFilePointerEx(state_->handle, saved, nullptr, FILE_BEGIN);
  return total;
}

bool TextFile::IsOpen() const {
  return state_->handle != INVALID_HANDLE_VALUE;
}

bool TextFile::WriteString(std::wstring_view text) {
  if (!IsOpen() || !state_->writing) return false;
  Buffer(text);
  if (state_->pending.size() >= kTextBufferSize) return Flush();
  return true;
}

int TextFile::LastError() const {
  return state_->error;
}

void TextFile::Buffer(std::wstring_view text) {
  if (!IsOpen() || !state_->writing) return;
  std::string& pending = state_->pending;
  const std::size_t start = pending.size();
  pending.resize(start + text.size());
  char* out = pending.data() + start;
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = ByteFromCharacter(text[i]);
}

std::uint64_t TextFile::BytesTaken() const {
  return state_->taken;
}

std::uint64_t TextFile::BytesGiven() const {
  return state_->taken + state_->pending.size();
}

bool TextFile::Flush() {
  if (!IsOpen() || !state_->writing) return false;
  SetLastError(ERROR_SUCCESS);
  const bool written =
      WriteAll(state_->handle, state_->pending.data(), state_->pending.size(), state_->taken);
  // A write that the system accepted only in part means the disk is full.
  if (!written) {
    const DWORD error = GetLastError();
    state_->error = static_cast<int>(error == ERROR_SUCCESS ? ERROR_DISK_FULL : error);
  }
  state_->pending.clear();
  return written;
}

bool TextFile::ReadString(std::wstring& line) {
  if (!IsOpen() || state_->writing) return false;
  std::string bytes;
  bool found = false;
  while (true) {
    State& s = *state_;
    if (s.chunkPos == s.chunk.size()) {
      if (s.atEnd) break;
      s.chunk.resize(kTextBufferSize);
      DWORD got = 0;
      if (!ReadFile(s.handle, s.chunk.data(), static_cast<DWORD>(s.chunk.size()), &got, nullptr) ||
          got == 0) {
        s.atEnd = true;
        got = 0;
      }
      s.chunk.resize(got);
      s.chunkPos = 0;
      continue;
    }
    const char c = s.chunk[s.chunkPos++];
    found = true;
    if (c == '\n') {
      if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
      break;
    }
    bytes += c;
  }
  if (!found) return false;
  line.clear();
  for (const char c : bytes) line += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return true;
}

void TextFile::Close() {
  if (!IsOpen()) return;
  if (state_->writing) Flush();
  CloseHandle(state_->handle);
  state_->handle = INVALID_HANDLE_VALUE;
  state_->pending.clear();
  state_->chunk.clear();
  state_->chunkPos = 0;
  state_->atEnd = false;
}

}  // namespace qm::platform
