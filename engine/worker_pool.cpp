/*
 * Worker threads sleep on wake_ until a batch has a piece nobody has begun or the task source
 * yields a task. One mutex guards the batch list, the piece counters and the source, and it is
 * released while a piece or task runs. A batch goes through Begin and then Wait, which helps with
 * the pieces and takes the batch off the list.
 */
#include "engine/worker_pool.h"

#include <algorithm>

namespace qm {

WorkerPool::WorkerPool(unsigned threads) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::Begin(Batch& batch, std::size_t count, std::function<void(std::size_t)> piece) {
  // The counters are set before the batch is listed, because threads may read them as soon as it
  // is.
  batch.count = count;
  batch.piece = std::move(piece);
  batch.next = 0;
  batch.finished = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batches_.push_back(&batch);
  }
  wake_.notify_all();
}

void WorkerPool::Wait(Batch& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  // With three pieces and one already taken by a thread, the caller runs the other two, then
  // sleeps until finished reaches 3.
  while (TakePiece(lock, &batch)) {
  }
  done_.wait(lock, [&] { return batch.finished == batch.count; });
  batches_.erase(std::find(batches_.begin(), batches_.end(), &batch));
}

void WorkerPool::RunAll(std::size_t count, std::function<void(std::size_t)> piece) {
  if (count == 0) return;
  Batch batch;
  Begin(batch, count, std::move(piece));
  Wait(batch);
}

WorkerPool::Batch* WorkerPool::BatchWithPieceLeft() const {
  for (Batch* batch : batches_) {
    if (batch->next < batch->count) return batch;
  }
  return nullptr;
}

// Runs the next piece of the batch, if one is left.
bool WorkerPool::TakePiece(std::unique_lock<std::mutex>& lock, Batch* batch) {
  if (batch == nullptr || batch->next == batch->count) return false;
  const std::size_t index = batch->next++;
  lock.unlock();
  batch->piece(index);
  lock.lock();
  if (++batch->finished == batch->count) done_.notify_all();
  return true;
}

void WorkerPool::SetTaskSource(std::function<std::function<void()>()> source) {
  std::lock_guard<std::mutex> lock(mutex_);
  source_ = std::move(source);
}

void WorkerPool::Notify() {
  wake_.notify_all();
}

void WorkerPool::NotifyOne() {
  wake_.notify_one();
}

void WorkerPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    std::function<void()> task;
    // The source is asked only when no batch piece is left; a task it returns is kept in `task`,
    // since asking may already have claimed it.
    wake_.wait(lock, [&] {
      if (stopping_ || BatchWithPieceLeft() != nullptr) return true;
      if (source_) task = source_();
      return static_cast<bool>(task);
    });
    if (stopping_) return;
    if (!task) {
      TakePiece(lock, BatchWithPieceLeft());
      continue;
    }
    lock.unlock();
    task();
    task = nullptr;  // what it holds is let go outside the lock
    lock.lock();
  }
}

}  // namespace qm
