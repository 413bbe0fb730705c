#include "app/cli/row_writer.h"

#include <cerrno>

#include "app/cli/terminal_text.h"
#include "core/errors.h"
#include "engine/process_entry.h"

namespace qm::cli {

namespace {

// Rows handed to the writing thread at a time.
constexpr std::size_t kRowsPerHand = 256;

// The list's text of a time; the engine shows only times the list can show.
std::wstring ListTime(TimeValue value) {
  try {
    return FormatListTime(value);
  } catch (const DateError&) {
    return L"?";
  }
}

}  // namespace

RowWriter::RowWriter(std::FILE* stream, bool ownThread) : stream_(stream) {
  if (ownThread) thread_ = std::thread([this] { Work(); });
}

RowWriter::~RowWriter() {
  if (!thread_.joinable()) return;
  Drain();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void RowWriter::Add(const std::wstring& path, TimeValue oldTime, TimeValue newTime,
                    std::wstring_view result) {
  Row row{path, oldTime, newTime, result};
  if (!thread_.joinable()) {
    Write(row);
    return;
  }
  filling_.push_back(std::move(row));
  if (filling_.size() >= kRowsPerHand) Hand();
}

// Hands the rows given to the thread, once it has taken the last ones.
void RowWriter::Hand() {
  if (filling_.empty()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return handed_.empty(); });
  handed_.swap(filling_);
  changed_.notify_all();
}

void RowWriter::Drain() {
  if (thread_.joinable()) {
    Hand();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return handed_.empty() && !writing_; });
  }
  if (!lost_ && std::fflush(stream_) != 0) {
    lost_ = true;
    error_ = errno;
  }
}

void RowWriter::Work() {
  std::vector<Row> taken;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !handed_.empty(); });
    if (handed_.empty()) return;
    taken.swap(handed_);
    writing_ = true;
    changed_.notify_all();
    lock.unlock();
    WriteAll(taken);
    taken.clear();
    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
}

void RowWriter::WriteAll(const std::vector<Row>& rows) {
  for (const Row& row : rows) Write(row);
}

// After the first failure no more rows are written: a reader that has gone
// does not come back, and a full disk stays full.
void RowWriter::Write(const Row& row) {
  if (lost_) return;
  bytes_.clear();
  AppendPrintableCell(bytes_, row.path);
  bytes_ += '\t';
  AppendPrintableCell(bytes_, ListTime(row.oldTime));
  bytes_ += '\t';
  AppendPrintableCell(bytes_, ListTime(row.newTime));
  bytes_ += '\t';
  AppendPrintableCell(bytes_, row.result);
  bytes_ += '\n';
  if (std::fwrite(bytes_.data(), 1, bytes_.size(), stream_) != bytes_.size() ||
      std::ferror(stream_) != 0) {
    lost_ = true;
    error_ = errno;
  }
}

}  // namespace qm::cli
