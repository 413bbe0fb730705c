// Threads that read and change entries beside the walk of a run.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qm {

class WorkerPool {
 public:
  // Starts `threads` threads.
  explicit WorkerPool(unsigned threads);
  // Waits for the tasks running; no other starts.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Pieces of work handed out to the pool's threads, the batches in the
  // order they begin, before any other task.
  struct Batch {
    std::size_t count = 0;
    std::function<void(std::size_t)> piece;
    std::size_t next = 0;
    std::size_t finished = 0;
  };
  // Hands out piece(0) .. piece(count - 1); `batch` must stay until Wait
  // returns.
  void Begin(Batch& batch, std::size_t count, std::function<void(std::size_t)> piece);
  // Runs the pieces no thread has begun on the caller's thread, then waits
  // for the others.
  void Wait(Batch& batch);
  // Begin and Wait.
  void RunAll(std::size_t count, std::function<void(std::size_t)> piece);

  // Where a thread without a batch's piece finds work: called under Mutex(),
  // it gives a task to run, or none for now. Notify() when that may have
  // changed.
  void SetTaskSource(std::function<std::function<void()>()> source);
  void Notify();     // every thread
  void NotifyOne();  // one thread, for one task

  // The mutex and condition that tasks and the caller share to hand results
  // to each other.
  std::mutex& Mutex() { return mutex_; }
  std::condition_variable& Done() { return done_; }

 private:
  void Work();
  Batch* BatchWithPieceLeft() const;
  bool TakePiece(std::unique_lock<std::mutex>& lock, Batch* batch);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> threads_;
  std::function<std::function<void()>()> source_;
  std::deque<Batch*> batches_;  // begun and not yet waited for
  bool stopping_ = false;
};

}  // namespace qm
