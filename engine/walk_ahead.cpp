#include "engine/walk_ahead.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <queue>
#include <vector>

#include "engine/process_entry.h"
#include "engine/worker_pool.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace qm {

namespace {

struct FolderAhead;

// An entry of a listed folder, read.
struct EntryAhead {
  std::wstring path;  // as the listing names it (a folder without "/.")
  platform::EntryPlace place;
  EntryRead read;
  std::shared_ptr<FolderAhead> below;  // a subfolder: its own listing
};

// Entries in the order the folder lists them, handed to the walk together.
using Chunk = std::vector<EntryAhead>;

// Its place in the walk: the positions of its folders in their parents'
// listings from the top down, so that what the walk meets earlier compares
// less.
using WalkOrder = std::vector<std::uint32_t>;

// A folder read a chunk at a time, by whichever thread is free (one at a
// time), ahead of the walk.
struct FolderAhead {
  FolderAhead(std::wstring folderPath, platform::EntryPlace folderPlace, WalkOrder walkOrder)
      : path(std::move(folderPath)), place(std::move(folderPlace)), order(std::move(walkOrder)) {}
  std::wstring path;
  platform::EntryPlace place;  // where its parent's listing found it
  WalkOrder order;
  // The thread reading it alone uses these.
  std::unique_ptr<platform::FolderReader> reader;
  std::uint32_t entriesRead = 0;
  // Under the pool's mutex:
  std::deque<Chunk> chunks;    // read, not yet taken by the walk
  bool started = false;        // a thread has begun reading it
  bool reading = false;        // a thread reads a chunk of it now
  std::uint64_t queuedAs = 0;  // its live job, 0 when none waits
  bool complete = false;       // read to its end (or as far as it could be)
  bool listed = true;          // false: it could not be read to its end
  std::wstring problem;
};

// A folder waiting for a thread to read its next chunk; `key` is where that
// chunk lies in the walk.
struct ReadJob {
  WalkOrder key;
  std::uint64_t id = 0;
  std::shared_ptr<FolderAhead> folder;
};

struct LaterInTheWalk {
  bool operator()(const ReadJob& a, const ReadJob& b) const { return b.key < a.key; }
};

// Entries per chunk, and how far reading may run ahead of the walk: entries
// read that the walk has not worked, and folders held open.
constexpr std::size_t kChunkEntries = 512;
constexpr std::size_t kEntriesAhead = 8'192;
constexpr std::size_t kFoldersAhead = 128;

class ReadAhead {
 public:
  explicit ReadAhead(unsigned threads) : pool_(threads) {
    pool_.SetTaskSource([this]() -> std::function<void()> {
      std::shared_ptr<FolderAhead> folder = TakeJob();
      if (!folder) return {};
      return [this, folder] { ReadChunk(folder); };
    });
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  WorkerPool& Pool() { return pool_; }

  std::shared_ptr<FolderAhead> Root(const std::wstring& folder) {
    return std::make_shared<FolderAhead>(folder, platform::EntryPlace{}, WalkOrder{});
  }

  // The next chunk of the folder the walk is in, read here when no other
  // thread reads it; false once all of it has been handed out.
  bool NextChunk(const std::shared_ptr<FolderAhead>& handle, Chunk& chunk) {
    FolderAhead& folder = *handle;
    std::unique_lock<std::mutex> lock(pool_.Mutex());
    if (walking_ != &folder) {
      walking_ = &folder;
      // Past the limits only its next chunk may be read: a thread may wait.
      if (Full()) pool_.NotifyOne();
    }
    for (;;) {
      if (!folder.chunks.empty()) {
        chunk = std::move(folder.chunks.front());
        folder.chunks.pop_front();
        return true;
      }
      if (folder.complete) return false;
      if (!folder.reading) {
        Claim(folder);
        lock.unlock();
        ReadChunk(handle);
        lock.lock();
        continue;
      }
      awaited_ = &folder;
      pool_.Done().wait(lock);
      awaited_ = nullptr;
    }
  }

  // The walk is about to work the folder's entries, its own entry changed:
  // where listings put access times back, its reading may begin now.
  void Enter(EngineContext& context, const std::shared_ptr<FolderAhead>& folder) {
    if (!platform::kListingRestoresAccessTime) return;
    ApplyPendingChanges(context);
    {
      std::lock_guard<std::mutex> lock(pool_.Mutex());
      if (!folder->started && folder->queuedAs == 0) QueueFirstChunk(folder);
    }
    pool_.NotifyOne();
  }

  // The walk has worked the entries of a chunk.
  void Worked(std::size_t entries) {
    std::lock_guard<std::mutex> lock(pool_.Mutex());
    const bool wasFull = entriesAhead_ >= kEntriesAhead;
    entriesAhead_ -= entries;
    if (wasFull && entriesAhead_ < kEntriesAhead) pool_.NotifyOne();
  }

  // The walk has worked every entry of the folder.
  void Finished(FolderAhead& folder) {
    std::lock_guard<std::mutex> lock(pool_.Mutex());
    if (walking_ == &folder) walking_ = nullptr;
    if (foldersAhead_-- == kFoldersAhead) pool_.NotifyOne();
  }

 private:
  // Under the pool's mutex.
  bool Full() const { return entriesAhead_ >= kEntriesAhead || foldersAhead_ >= kFoldersAhead; }

  void Claim(FolderAhead& folder) {
    if (!folder.started) {
      folder.started = true;
      ++foldersAhead_;
    }
    folder.reading = true;
    folder.queuedAs = 0;
  }

  void QueueJob(const std::shared_ptr<FolderAhead>& folder, WalkOrder key) {
    folder->queuedAs = ++lastJob_;
    jobs_.push(ReadJob{std::move(key), folder->queuedAs, folder});
  }

  void QueueFirstChunk(const std::shared_ptr<FolderAhead>& folder) {
    WalkOrder key = folder->order;
    key.push_back(0);
    QueueJob(folder, std::move(key));
  }

  // The earliest job in the walk, claimed, when the limits let it be read
  // now: the folder the walk waits for always may.
  std::shared_ptr<FolderAhead> TakeJob() {
    while (!jobs_.empty()) {
      const ReadJob& top = jobs_.top();
      FolderAhead& folder = *top.folder;
      if (top.id != folder.queuedAs) {  // claimed meanwhile, or queued again
        jobs_.pop();
        continue;
      }
      const bool awaited = &folder == walking_ && folder.chunks.empty();
      const bool roomy =
          entriesAhead_ < kEntriesAhead && (folder.started || foldersAhead_ < kFoldersAhead);
      if (!awaited && !roomy) return nullptr;
      std::shared_ptr<FolderAhead> taken = top.folder;
      jobs_.pop();
      Claim(folder);
      return taken;
    }
    return nullptr;
  }

  // Reads the next chunk of a folder this thread has claimed: each entry's
  // stamps, and for each subfolder a folder of its own to read.
  void ReadChunk(const std::shared_ptr<FolderAhead>& handle) {
    FolderAhead& folder = *handle;
    if (!folder.reader) {
      folder.reader = std::make_unique<platform::FolderReader>(platform::FolderEntry(folder.path),
                                                               folder.place);
    }
    Chunk chunk;
    chunk.reserve(kChunkEntries);
    std::vector<std::shared_ptr<FolderAhead>> subfolders;
    const bool more =
        folder.reader->ReadSome(kChunkEntries, [&](const platform::FoundEntry& found) {
          if (found.isDots) return;
          EntryAhead entry;
          entry.path = found.fullPath;
          entry.place = found.place;
          if (found.isDirectory) {
            entry.read = ReadEntry(platform::FolderEntry(found.fullPath), found.place);
            WalkOrder order = folder.order;
            order.push_back(folder.entriesRead);
            entry.below =
                std::make_shared<FolderAhead>(found.fullPath, found.place, std::move(order));
            subfolders.push_back(entry.below);
          } else {
            entry.read = ReadEntry(found.fullPath, found.place);
          }
          ++folder.entriesRead;
          chunk.push_back(std::move(entry));
        });
    const bool failed = folder.reader->Failed();
    std::wstring problem = failed ? folder.reader->Problem() : std::wstring();
    if (!more) folder.reader.reset();  // a folder read to its end is closed
    const std::size_t newJobs =
        (platform::kListingRestoresAccessTime ? 0 : subfolders.size()) + (more ? 1 : 0);
    bool awaited = false;
    {
      std::lock_guard<std::mutex> lock(pool_.Mutex());
      awaited = awaited_ == &folder;
      entriesAhead_ += chunk.size();
      if (!chunk.empty()) folder.chunks.push_back(std::move(chunk));
      folder.reading = false;
      if (more) {
        WalkOrder key = folder.order;
        key.push_back(folder.entriesRead);
        QueueJob(handle, std::move(key));
      } else {
        folder.complete = true;
        folder.listed = !failed;
        folder.problem = std::move(problem);
      }
      // Where a listing puts the folder's access time back, a folder is
      // read only once the walk has changed it (see Enter).
      for (const auto& subfolder : subfolders) {
        if (!platform::kListingRestoresAccessTime) QueueFirstChunk(subfolder);
      }
    }
    if (newJobs == 1) pool_.NotifyOne();
    if (newJobs > 1) pool_.Notify();
    if (awaited) pool_.Done().notify_all();
  }

  std::size_t entriesAhead_ = 0;
  std::size_t foldersAhead_ = 0;
  const FolderAhead* walking_ = nullptr;  // the folder whose entries the walk works
  const FolderAhead* awaited_ = nullptr;  // the folder the walk waits for
  std::uint64_t lastJob_ = 0;
  std::priority_queue<ReadJob, std::vector<ReadJob>, LaterInTheWalk> jobs_;
  WorkerPool pool_;  // last: its threads stop before the rest goes
};

// Works the folder's entries in order, each subfolder's own entry and then
// its entries where it is met.
void WalkAhead(EngineContext& context, ReadAhead& ahead,
               const std::shared_ptr<FolderAhead>& folder) {
  ahead.Enter(context, folder);
  Chunk chunk;
  while (ahead.NextChunk(folder, chunk)) {
    for (EntryAhead& entry : chunk) {
      if (!entry.below) {
        ProcessReadEntry(context, std::move(entry.path), entry.place, entry.read);
        continue;
      }
      ProcessReadEntry(context, platform::FolderEntry(entry.path), entry.place, entry.read);
      const std::shared_ptr<FolderAhead> below = std::move(entry.below);
      WalkAhead(context, ahead, below);
    }
    ahead.Worked(chunk.size());
    chunk.clear();
  }
  if (!folder->listed) {
    // Said after the rows before it, never skipped silently.
    ApplyPendingChanges(context);
    context.observer.FolderNotListed(folder->path, folder->problem);
  }
  ahead.Finished(*folder);
}

// Lends the pool to the run's changes for as long as the walk goes.
class WorkersLent {
 public:
  WorkersLent(EngineContext& context, WorkerPool& pool) : context_(context) {
    context_.workers = &pool;
  }
  ~WorkersLent() { context_.workers = nullptr; }
  WorkersLent(const WorkersLent&) = delete;
  WorkersLent& operator=(const WorkersLent&) = delete;

 private:
  EngineContext& context_;
};

}  // namespace

void TraverseFolderAhead(EngineContext& context, const std::wstring& folder) {
  ProcessEntry(context, platform::FolderEntry(folder));
  ReadAhead ahead(context.threads);
  const WorkersLent lent(context, ahead.Pool());
  // The last changes are made, and shown, while the workers are lent.
  try {
    WalkAhead(context, ahead, ahead.Root(folder));
  } catch (...) {
    ApplyPendingChangesQuietly(context);
    throw;
  }
  ApplyPendingChanges(context);
}

}  // namespace qm
