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
  // Drops the tasks not yet begun and waits for the running ones.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned Threads() const { return static_cast<unsigned>(threads_.size()); }

  // Pieces of work handed out to the pool's threads, one batch at a time,
  // before any queued task.
  struct Batch {
    std::size_t count = 0;
    std::function<void(std::size_t)> piece;
    std::size_t next = 0;
    std::size_t finished = 0;
  };
  // Hands out piece(0) .. piece(count - 1); `batch` must stay until Wait
  // returns, and no other batch may begin before.
  void Begin(Batch& batch, std::size_t count, std::function<void(std::size_t)> piece);
  // Runs the pieces no thread has begun on the caller's thread, then waits
  // for the others.
  void Wait(Batch& batch);
  // Begin and Wait.
  void RunAll(std::size_t count, std::function<void(std::size_t)> piece);

  // Queues a task for a free thread. A task starts only while `mayStart`
  // (called under Mutex()) says so.
  void Queue(std::function<void()> task);
  void SetGate(std::function<bool()> mayStart);
  // Wakes a thread to look at the gate again.
  void Notify();

  // The mutex and condition that tasks and the caller share to hand results
  // to each other.
  std::mutex& Mutex() { return mutex_; }
  std::condition_variable& Done() { return done_; }

 private:
  void Work();
  bool TakePiece(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> threads_;
  std::deque<std::function<void()>> tasks_;
  std::function<bool()> mayStart_;
  Batch* batch_ = nullptr;  // the RunAll in progress
  bool stopping_ = false;
};

}  // namespace qm
