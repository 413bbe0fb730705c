// The change log's file on POSIX.
#include "platform/text_file.h"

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

namespace {

// Windows opens the change log with share mode 0, which keeps every other
// open out, this process's included. Linux has no share modes; an exclusive
// flock on the open file does the same for every Quillmark process (and for
// a second open in this one), and RemoveFile takes it before deleting.
// Programs that do not take the lock are not kept out.
constexpr std::size_t kTextBufferSize = 1 << 16;

}  // namespace

struct TextFile::State {
  std::uint64_t taken = 0;  // bytes the OS took since the open
  int fd = -1;
  bool writing = false;
  std::string pending;       // bytes written but not yet handed to the OS
  std::string input;         // bytes read but not yet returned
  std::size_t searched = 0;  // bytes of `input` known to hold no LF
  bool inputEnded = false;
  TextFileProblem problem = TextFileProblem::None;
  std::wstring problemText;
  int error = 0;  // errno of the last failed write

  bool Fail(TextFileProblem kind, std::wstring text) {
    problem = kind;
    problemText = std::move(text);
    return false;
  }
};

TextFile::TextFile() : state_(new State) {}

TextFile::~TextFile() {
  Close();
  delete state_;
}

namespace {

// What a path names when it is not a regular file.
std::wstring KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return L"a folder";
  if (S_ISLNK(mode)) return L"a symbolic link";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return L"a device";
  if (S_ISFIFO(mode)) return L"a FIFO";
  if (S_ISSOCK(mode)) return L"a socket";
  return L"not a regular file";
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

namespace {

// Why an open of the log failed.
struct OpenFailure {
  TextFileProblem problem = TextFileProblem::None;
  std::wstring text;
  int Fail(TextFileProblem kind, std::wstring why) {
    problem = kind;
    text = std::move(why);
    return -1;
  }
};

// Only a regular file is opened: the path is looked at first, so that a
// device is never opened at all; O_NOFOLLOW keeps a link made meanwhile from
// being followed, O_NONBLOCK keeps a FIFO made meanwhile from being waited
// on, and the open file is looked at again. The lock is then taken, and the
// path must still name the file held: another process may have removed or
// replaced it in between. Returns the descriptor, or -1.
int OpenLogFile(const std::string& path, int flags, OpenFailure& failure) {
  struct stat named;
  if (::lstat(path.c_str(), &named) == 0) {
    if (!S_ISREG(named.st_mode))
      return failure.Fail(TextFileProblem::NotAFile, KindOf(named.st_mode));
  } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
    return failure.Fail(TextFileProblem::System, ErrorText(errno));
  }
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) {
    if (errno == ELOOP) return failure.Fail(TextFileProblem::NotAFile, L"a symbolic link");
    return failure.Fail(TextFileProblem::System, ErrorText(errno));
  }
  Descriptor owned(fd);
  struct stat held;
  if (::fstat(fd, &held) != 0) return failure.Fail(TextFileProblem::System, ErrorText(errno));
  if (!S_ISREG(held.st_mode)) return failure.Fail(TextFileProblem::NotAFile, KindOf(held.st_mode));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return failure.Fail(TextFileProblem::InUse, ErrorText(errno));
    return failure.Fail(TextFileProblem::System, ErrorText(errno));
  }
  if (::lstat(path.c_str(), &named) != 0 || !SameFile(named, held)) {
    return failure.Fail(TextFileProblem::InUse, L"replaced by another program while being opened");
  }
  const int kept = ::dup(fd);  // `owned` closes the original; the lock stays with the file
  if (kept < 0) return failure.Fail(TextFileProblem::System, ErrorText(errno));
  return kept;
}

}  // namespace

bool TextFile::OpenForWriting(const std::wstring& path) {
  return OpenForReplacing(path) && StartOver();
}

bool TextFile::OpenForReading(const std::wstring& path) {
  Close();
  OpenFailure failure;
  state_->fd = OpenLogFile(Native(path), O_RDONLY, failure);
  state_->problem = failure.problem;
  state_->problemText = failure.text;
  state_->writing = false;
  return state_->fd >= 0;
}

// Truncated only once the lock is held and the file checked (StartOver), so
// a log that another process holds is left intact and never removed.
bool TextFile::OpenForReplacing(const std::wstring& path) {
  Close();
  OpenFailure failure;
  state_->fd = OpenLogFile(Native(path), O_RDWR | O_CREAT, failure);
  state_->problem = failure.problem;
  state_->problemText = failure.text;
  state_->writing = false;
  return state_->fd >= 0;
}

bool TextFile::StartOver() {
  if (state_->fd < 0) return false;
  if (::ftruncate(state_->fd, 0) != 0 || ::lseek(state_->fd, 0, SEEK_SET) != 0) {
    return state_->Fail(TextFileProblem::System, ErrorText(errno));
  }
  state_->input.clear();
  state_->searched = 0;
  state_->inputEnded = false;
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
  struct stat info;
  if (state_->fd < 0 || ::fstat(state_->fd, &info) != 0) return 0;
  return info.st_size;
}

std::size_t TextFile::ReadAt(std::int64_t offset, char* buffer, std::size_t count) {
  if (state_->fd < 0 || offset < 0) return 0;
  std::size_t total = 0;
  while (total < count) {
    const ssize_t got = ::pread(state_->fd, buffer + total, count - total,
                                static_cast<off_t>(offset) + static_cast<off_t>(total));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

int TextFile::LastError() const {
  return state_->error;
}

bool TextFile::IsOpen() const {
  return state_->fd >= 0;
}

bool TextFile::WriteString(std::wstring_view text) {
  if (state_->fd < 0 || !state_->writing) return false;
  Buffer(text);
  return state_->pending.size() < kTextBufferSize || Flush();
}

void TextFile::Buffer(std::wstring_view text) {
  if (!IsOpen() || !state_->writing) return;
  std::string& pending = state_->pending;
  const std::size_t start = pending.size();
  pending.resize(start + text.size());
  char* out = pending.data() + start;
  const wchar_t* in = text.data();
  std::size_t i = 0;
  // Four at a time while all four are bytes as they are (U+0001..U+00FF).
  for (; text.size() - i >= 4; i += 4) {
    const auto a = static_cast<std::uint32_t>(in[i]), b = static_cast<std::uint32_t>(in[i + 1]),
               c = static_cast<std::uint32_t>(in[i + 2]), d = static_cast<std::uint32_t>(in[i + 3]);
    if (((a - 1) | (b - 1) | (c - 1) | (d - 1)) >= 0xFF) break;
    out[i] = static_cast<char>(a), out[i + 1] = static_cast<char>(b);
    out[i + 2] = static_cast<char>(c), out[i + 3] = static_cast<char>(d);
  }
  for (; i < text.size(); ++i) {
    const auto code = static_cast<std::uint32_t>(in[i]);
    out[i] = code - 1 < 0xFF ? static_cast<char>(code) : '?';
  }
}

std::uint64_t TextFile::BytesTaken() const {
  return state_->taken;
}

std::uint64_t TextFile::BytesGiven() const {
  return state_->taken + state_->pending.size();
}

bool TextFile::Flush() {
  if (state_->fd < 0) return false;
  if (!state_->writing) return true;
  const bool ok =
      WriteAll(state_->fd, state_->pending.data(), state_->pending.size(), state_->taken);
  if (!ok) state_->error = errno;
  state_->pending.clear();
  return ok;
}

bool TextFile::ReadString(std::wstring& line) {
  if (state_->fd < 0 || state_->writing) return false;
  // The search goes on where the last one stopped, so a long line costs
  // time in proportion to its length.
  std::size_t end = state_->input.find('\n', state_->searched);
  while (end == std::string::npos && !state_->inputEnded) {
    state_->searched = state_->input.size();
    char chunk[8192];
    const ssize_t count = ::read(state_->fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      state_->inputEnded = true;
    } else {
      state_->input.append(chunk, static_cast<std::size_t>(count));
      end = state_->input.find('\n', state_->searched);
    }
  }
  if (end == std::string::npos && state_->input.empty()) return false;
  const std::size_t taken = end == std::string::npos ? state_->input.size() : end;
  std::size_t length = taken;
  if (end != std::string::npos && length > 0 && state_->input[length - 1] == '\r') --length;
  line = TextFromAnsi(std::string_view(state_->input).substr(0, length));
  state_->input.erase(0, end == std::string::npos ? taken : taken + 1);
  state_->searched = 0;
  return true;
}

void TextFile::Close() {
  if (state_->fd < 0) return;
  Flush();
  ::close(state_->fd);  // releases the lock
  state_->fd = -1;
  state_->writing = false;
  state_->pending.clear();
  state_->input.clear();
  state_->searched = 0;
  state_->inputEnded = false;
}

}  // namespace qm::platform
