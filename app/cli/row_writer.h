// The rows of a run as the command line writes them: path, old and new
// date/time and result, tab-separated, one line each.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/time_value.h"

namespace qm::cli {

class RowWriter {
 public:
  // With `ownThread` the rows are formatted and written on a thread of the
  // writer's own, in the order given, so the run spends no time on them
  // (rows to a file or a pipe); otherwise each is written as it is given.
  RowWriter(std::FILE* stream, bool ownThread);
  ~RowWriter();
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;

  void Add(const std::wstring& path, TimeValue oldTime, TimeValue newTime,
           std::wstring_view result);
  // Writes every row given so far and flushes the stream.
  void Drain();
  // A row could not be written (a full disk, a closed pipe): no more are.
  // Current after Drain.
  bool Lost() const { return lost_; }
  int Error() const { return error_; }

 private:
  struct Row {
    std::wstring path;
    TimeValue oldTime = 0;
    TimeValue newTime = 0;
    std::wstring_view result;  // one of the result words, which live on
  };

  void Write(const Row& row);
  void WriteAll(const std::vector<Row>& rows);
  void Hand();
  void Work();

  std::FILE* stream_;
  std::string bytes_;  // the row being written, kept for its capacity
  bool lost_ = false;
  int error_ = 0;
  // With a thread of its own:
  std::vector<Row> filling_;  // given, not yet handed over
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Row> handed_;  // handed over, not yet taken
  bool writing_ = false;     // the thread writes what it took
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qm::cli
