/*
 * Turns the observer's calls into tab-separated rows on one stream and messages with a progress
 * bar on the other. A row opened by EntryShown waits until EntryFinished adds its result; a
 * message lets a waiting row out first, so the output keeps the order of events. The bar is erased
 * before a message, and rows are flushed before a message or the bar is drawn. Write failures only
 * set flags, which are complete once Finish has run.
 */
#include "app/cli/cli_host.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "app/cli/file_system_name.h"
#include "app/cli/terminal_text.h"
#include "engine/process_entry.h"
#include "platform/platform.h"

namespace qm::cli {

namespace {

constexpr int kBarWidth = 40;

// Writes all of `bytes`; false when the stream refuses them.
bool PutBytes(std::FILE* stream, const std::string& bytes) {
  // ferror also reports an error left by an earlier write, so a stream that failed once keeps
  // giving false.
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
         std::ferror(stream) == 0;
}

std::wstring ErrorText(int error) {
  return platform::TextFromNative(std::strerror(error));
}

}  // namespace

CliHost::CliHost(std::FILE* rows, std::FILE* messages, bool showProgress, bool rowsOnTerminal)
    : rows_(rows),
      messages_(messages),
      showProgress_(showProgress),
      rowsOnTerminal_(rowsOnTerminal) {}

void CliHost::Finish() {
  PrintRow();
  EraseProgress();
  // Flushed before the check below, because buffered rows may fail only here.
  FlushRows();
  if (rowsLost_) {
    PrintMessage(L"Rows could not all be written to standard output (" + ErrorText(rowsError_) +
                 L"); the work went on without them");
  }
}

void CliHost::WaitPaused() {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void CliHost::Message(const std::wstring& text) {
  PrintMessage(text);
}

void CliHost::Error(const std::wstring& description) {
  PrintMessage(L"Error: " + description);
}

void CliHost::FolderNotListed(const std::wstring& folder, const std::wstring& problem) {
  PrintMessage(L"Cannot list the folder " + folder + L": " + problem +
               L"; the entries in it were not reached");
}

void CliHost::CommandStarted(const RunTotals& totals) {
  PrintRow();
  total_ = totals.entries;
  done_ = 0;
  started_ = Clock::now();
  drawnFill_ = -1;  // redrawn at the next step
}

void CliHost::StepBegun(std::uint64_t done) {
  done_ = done;
  if (showProgress_) DrawProgress();
}

// The result cell starts empty; if no EntryFinished follows, the next PrintRow prints the row that
// way.
void CliHost::EntryShown(const std::wstring& path, TimeValue oldTime, TimeValue newTime) {
  PrintRow();
  row_[0].assign(path);
  FormatListTime(oldTime, row_[1]);
  FormatListTime(newTime, row_[2]);
  row_[3].clear();
  rowPending_ = true;
}

void CliHost::EntryFinished(const std::wstring& path, EntryResult result) {
  row_[3] = ResultWord(result);
  if (IsFailure(result)) ++failedEntries_;
  PrintRow();
  // Comes after PrintRow so that the entry's row stands above the message about it.
  if (result == EntryResult::CreationNotStored) ReportCreationNotStored(path);
}

void CliHost::ReportCreationNotStored(const std::wstring& path) {
  const std::wstring name = FileSystemName(path);
  std::vector<std::wstring>& named = fileSystemsWithoutCreation_;
  // One message for each distinct name, however many entries follow. The empty name is remembered
  // too, so entries on unnamed file systems share a single message.
  if (std::find(named.begin(), named.end(), name) != named.end()) return;
  named.push_back(name);
  const std::wstring system = name.empty() ? L"This file system" : L"The file system " + name;
  PrintMessage(system + L" cannot store creation times (first seen at " + path +
               L"): the other stamps were written and the rows say FALSE; leave creation out "
               L"of --stamps to change only those");
}

void CliHost::UndoRecordSkipped(const std::wstring& reason) {
  ++skippedRecords_;
  PrintMessage(L"Not restored: " + reason);
}

void CliHost::UndoFinished(int restored, int skipped) {
  PrintMessage(L"restored " + std::to_wstring(restored) + L", skipped " + std::to_wstring(skipped));
}

void CliHost::PrintRow() {
  if (!rowPending_) return;
  // Cleared before the test for lost rows, so a row that cannot be written is dropped, not held.
  rowPending_ = false;
  if (rowsLost_) return;
  // On a shared terminal the row would otherwise be appended to the bar's line.
  if (rowsOnTerminal_) EraseProgress();
  rowBytes_.clear();
  for (std::size_t i = 0; i < row_.size(); ++i) {
    AppendPrintableCell(rowBytes_, row_[i]);
    rowBytes_ += i + 1 < row_.size() ? '\t' : '\n';
  }
  WriteRows(rowBytes_);
}

void CliHost::PrintMessage(const std::wstring& text) {
  PrintRow();
  EraseProgress();
  // Keeps buffered rows ahead of the message when both streams lead to the same place.
  FlushRows();
  WriteMessages(platform::NativeFromText(PrintableMessage(text) + L'\n'));
}

// After the first failure no more rows are written: a reader that has gone
// does not come back, and a full disk stays full.
void CliHost::WriteRows(const std::string& bytes) {
  if (rowsLost_) return;
  if (!PutBytes(rows_, bytes)) {
    rowsLost_ = true;
    rowsError_ = errno;
  }
}

void CliHost::FlushRows() {
  if (rowsLost_) return;
  if (std::fflush(rows_) != 0) {
    rowsLost_ = true;
    rowsError_ = errno;
  }
}

void CliHost::WriteMessages(const std::string& bytes) {
  if (!PutBytes(messages_, bytes) || std::fflush(messages_) != 0) messagesLost_ = true;
}

// Redrawn when the filled width changes, at the last step and a few times a
// second otherwise, so that a long run writes a few hundred lines, not one
// per entry.
void CliHost::DrawProgress() {
  const Clock::time_point now = Clock::now();
  const std::uint64_t shown = std::min(done_, total_);
  // An empty command shows a full bar instead of dividing by zero. Otherwise 50 of 200 entries
  // fill 50 * 40 / 200 = 10 of the 40 places; the cap on shown keeps the dots' count below from
  // going negative.
  const int fill = total_ == 0 ? kBarWidth : static_cast<int>(shown * kBarWidth / total_);
  const bool last = done_ >= total_;
  if (barShown_ && fill == drawnFill_ && !last && now - drawnAt_ < std::chrono::milliseconds(250))
    return;
  FlushRows();
  std::string bar = "\r[";
  bar.append(static_cast<std::size_t>(fill), '#');
  bar.append(static_cast<std::size_t>(kBarWidth - fill), '.');
  bar += "] " + std::to_string(done_) + "/" + std::to_string(total_);
  const double seconds = std::chrono::duration<double>(now - started_).count();
  if (seconds > 0) {
    bar += " " + std::to_string(static_cast<std::uint64_t>(static_cast<double>(done_) / seconds)) +
           " entries/s";
  }
  // The escape sequence clears what is left of a longer line drawn before, as when the rate loses
  // a digit.
  WriteMessages(bar + "\x1b[K");
  drawnFill_ = fill;
  drawnAt_ = now;
  barShown_ = true;
}

void CliHost::EraseProgress() {
  if (!barShown_) return;
  WriteMessages("\r\x1b[K");
  barShown_ = false;
}

}  // namespace qm::cli
