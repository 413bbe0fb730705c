// The update stream: the same on every system once the file is open.
#include "platform/update_stream_file.h"

namespace qm::platform {

UpdateStream::UpdateStream() : state_(new State) {}

UpdateStream::~UpdateStream() {
  Close();
  delete state_;
}

bool UpdateStream::Open(const std::wstring& path) {
  Close();
  state_->file = OpenUpdateFile(path);
  return IsOpen();
}

bool UpdateStream::OpenForReading(const std::wstring& path) {
  Close();
  state_->file = OpenReadFile(path);
  return IsOpen();
}

bool UpdateStream::IsOpen() const {
  return state_->file != nullptr;
}

// Measured by moving: the position is noted, the stream sent to its end, and the position put
// back. Gives -1 when nothing is open or when any of these steps fails.
std::int64_t UpdateStream::Length() {
  if (!IsOpen()) return -1;
  const std::int64_t here = TellUpdateFile(state_->file);
  if (here < 0 || !SeekUpdateFile(state_->file, 0, SEEK_END)) return -1;
  const std::int64_t end = TellUpdateFile(state_->file);
  if (!SeekUpdateFile(state_->file, here, SEEK_SET)) return -1;
  return end;
}

// fgetc gives the byte as an unsigned value, so 0xFF comes back as 255 and stays distinct from the
// -1 that means end, error or no open file.
int UpdateStream::GetByte() {
  if (!IsOpen()) return -1;
  const int c = std::fgetc(state_->file);
  return c == EOF ? -1 : c;
}

std::size_t UpdateStream::Read(void* buffer, std::size_t count) {
  return IsOpen() ? std::fread(buffer, 1, count, state_->file) : 0;
}

// C wants a seek or flush between a write and a read that follows it on one stream, and a seek
// between a read and a later write unless the read met the end. Neither Read nor Write does this.
std::size_t UpdateStream::Write(const void* buffer, std::size_t count) {
  return IsOpen() ? std::fwrite(buffer, 1, count, state_->file) : 0;
}

bool UpdateStream::SeekTo(std::int64_t offset) {
  return IsOpen() && SeekUpdateFile(state_->file, offset, SEEK_SET);
}

bool UpdateStream::SeekFromCurrent(std::int64_t offset) {
  return IsOpen() && SeekUpdateFile(state_->file, offset, SEEK_CUR);
}

std::int64_t UpdateStream::Tell() {
  return IsOpen() ? TellUpdateFile(state_->file) : -1;
}

bool UpdateStream::Flush() {
  return IsOpen() && std::fflush(state_->file) == 0;
}

// Clearing the pointer makes a second Close do nothing, so the destructor and both opens can call
// it freely.
void UpdateStream::Close() {
  if (!IsOpen()) return;
  std::fclose(state_->file);
  state_->file = nullptr;
}

}  // namespace qm::platform
