#include "engine/worker_pool.h"

namespace qm {

WorkerPool::WorkerPool(unsigned threads) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    tasks_.clear();
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::Begin(Batch& batch, std::size_t count, std::function<void(std::size_t)> piece) {
  batch.count = count;
  batch.piece = std::move(piece);
  batch.next = 0;
  batch.finished = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch_ = &batch;
  }
  if (count > 1)
    wake_.notify_all();
  else
    wake_.notify_one();
}

void WorkerPool::Wait(Batch& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (TakePiece(lock)) {
  }
  done_.wait(lock, [&] { return batch.finished == batch.count; });
  if (batch_ == &batch) batch_ = nullptr;
}

void WorkerPool::RunAll(std::size_t count, std::function<void(std::size_t)> piece) {
  if (count == 0) return;
  Batch batch;
  Begin(batch, count, std::move(piece));
  Wait(batch);
}

// Runs the next piece of the batch in progress, if one is left.
bool WorkerPool::TakePiece(std::unique_lock<std::mutex>& lock) {
  Batch* batch = batch_;
  if (batch == nullptr || batch->next == batch->count) return false;
  const std::size_t index = batch->next++;
  lock.unlock();
  batch->piece(index);
  lock.lock();
  if (++batch->finished == batch->count) done_.notify_all();
  return true;
}

void WorkerPool::Queue(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::SetGate(std::function<bool()> mayStart) {
  std::lock_guard<std::mutex> lock(mutex_);
  mayStart_ = std::move(mayStart);
}

void WorkerPool::Notify() {
  wake_.notify_one();
}

void WorkerPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto taskMayStart = [this] { return !tasks_.empty() && (!mayStart_ || mayStart_()); };
  for (;;) {
    wake_.wait(lock, [&] {
      return stopping_ || (batch_ != nullptr && batch_->next < batch_->count) || taskMayStart();
    });
    if (stopping_) return;
    if (TakePiece(lock)) continue;
    std::function<void()> task = std::move(tasks_.back());
    tasks_.pop_back();
    lock.unlock();
    task();
    task = nullptr;  // what it holds is let go outside the lock
    lock.lock();
  }
}

}  // namespace qm
