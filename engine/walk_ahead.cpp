#include "engine/walk_ahead.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <queue>
#include <vector>

#include "engine/process_entry.h"
#include "engine/worker_pool.h"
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

// A folder to list: where it is, and once listed, its entries in the order
// the file system lists them.
struct FolderAhead {
  FolderAhead(std::wstring folderPath, platform::EntryPlace folderPlace,
              std::vector<std::uint32_t> walkOrder)
      : path(std::move(folderPath)), place(std::move(folderPlace)), order(std::move(walkOrder)) {}
  std::wstring path;
  platform::EntryPlace place;  // where its parent's listing found it
  // Its place in the walk: the positions of its folders in their parents'
  // listings from the top down, so that earlier in the walk compares less.
  std::vector<std::uint32_t> order;
  std::vector<EntryAhead> entries;
  bool listed = false;
  std::wstring problem;  // why it could not be listed
  // Under the pool's mutex:
  bool started = false;  // a thread has begun listing it
  bool done = false;     // its entries are there
};

// How far the listings may run ahead of the walk: entries held, and folders
// held open, that the walk has not finished yet.
constexpr std::size_t kEntriesAhead = 16'384;
constexpr std::size_t kFoldersAhead = 128;

// Earlier in the walk first.
struct LaterInTheWalk {
  bool operator()(const std::shared_ptr<FolderAhead>& a,
                  const std::shared_ptr<FolderAhead>& b) const {
    return b->order < a->order;
  }
};

class ReadAhead {
 public:
  explicit ReadAhead(unsigned threads) : pool_(threads) {
    pool_.SetGate([this] { return !Full(); });
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  WorkerPool& Pool() { return pool_; }

  // Queues folders to be listed; the one the walk meets first is listed
  // first.
  void Queue(std::vector<std::shared_ptr<FolderAhead>> folders) {
    {
      std::lock_guard<std::mutex> lock(pool_.Mutex());
      for (auto& folder : folders) waiting_.push(std::move(folder));
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
      pool_.Queue([this] {
        const std::shared_ptr<FolderAhead> folder = TakeFirstWaiting();
        if (folder) List(*folder);
      });
    }
  }

  // Returns once the folder is listed, listing it on this thread when no
  // worker has begun it.
  void WaitFor(FolderAhead& folder) {
    if (Start(folder)) {
      List(folder);
      return;
    }
    std::unique_lock<std::mutex> lock(pool_.Mutex());
    pool_.Done().wait(lock, [&] { return folder.done; });
  }

  // The walk has worked every entry of the folder: what it held is let go.
  void Finish(FolderAhead& folder) {
    const std::size_t count = folder.entries.size();
    std::vector<EntryAhead>().swap(folder.entries);
    bool wasFull = false;
    {
      std::lock_guard<std::mutex> lock(pool_.Mutex());
      wasFull = Full();
      entriesAhead_ -= count;
      --foldersAhead_;
    }
    if (wasFull) pool_.Notify();
  }

 private:
  // Under the pool's mutex.
  bool Full() const { return entriesAhead_ >= kEntriesAhead || foldersAhead_ >= kFoldersAhead; }

  // The earliest queued folder no thread has begun, claimed for this one.
  std::shared_ptr<FolderAhead> TakeFirstWaiting() {
    std::lock_guard<std::mutex> lock(pool_.Mutex());
    while (!waiting_.empty()) {
      std::shared_ptr<FolderAhead> folder = waiting_.top();
      waiting_.pop();
      if (!folder->started) {
        folder->started = true;
        ++foldersAhead_;
        return folder;
      }
    }
    return nullptr;
  }

  // Claims a folder for the calling thread; false when another has it.
  bool Start(FolderAhead& folder) {
    std::lock_guard<std::mutex> lock(pool_.Mutex());
    if (folder.started) return false;
    folder.started = true;
    ++foldersAhead_;
    return true;
  }

  void List(FolderAhead& folder) {
    std::vector<std::shared_ptr<FolderAhead>> subfolders;
    folder.listed = platform::EnumerateFolder(
        platform::FolderEntry(folder.path), folder.place,
        [&](const platform::FoundEntry& found) {
          if (found.isDots) return;
          EntryAhead entry;
          entry.path = found.fullPath;
          entry.place = found.place;
          if (found.isDirectory) {
            entry.read = ReadEntry(platform::FolderEntry(found.fullPath), found.place);
            std::vector<std::uint32_t> order = folder.order;
            order.push_back(static_cast<std::uint32_t>(folder.entries.size()));
            entry.below =
                std::make_shared<FolderAhead>(found.fullPath, found.place, std::move(order));
            subfolders.push_back(entry.below);
          } else {
            entry.read = ReadEntry(found.fullPath, found.place);
          }
          folder.entries.push_back(std::move(entry));
        },
        &folder.problem);
    {
      std::lock_guard<std::mutex> lock(pool_.Mutex());
      folder.done = true;
      entriesAhead_ += folder.entries.size();
    }
    pool_.Done().notify_all();
    Queue(std::move(subfolders));
  }

  std::size_t entriesAhead_ = 0;
  std::size_t foldersAhead_ = 0;
  std::priority_queue<std::shared_ptr<FolderAhead>, std::vector<std::shared_ptr<FolderAhead>>,
                      LaterInTheWalk>
      waiting_;
  WorkerPool pool_;  // last: its threads stop before the rest goes
};

// Works the folder's entries in order, each subfolder's own entry and then
// its entries where it is met.
void WalkAhead(EngineContext& context, ReadAhead& ahead, FolderAhead& folder) {
  ahead.WaitFor(folder);
  for (EntryAhead& entry : folder.entries) {
    if (!entry.below) {
      ProcessReadEntry(context, std::move(entry.path), entry.place, entry.read);
      continue;
    }
    ProcessReadEntry(context, platform::FolderEntry(entry.path), entry.place, entry.read);
    WalkAhead(context, ahead, *entry.below);
    entry.below.reset();
  }
  if (!folder.listed) {
    // Said after the rows before it, never skipped silently.
    ApplyPendingChanges(context);
    context.observer.FolderNotListed(folder.path, folder.problem);
  }
  ahead.Finish(folder);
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
  auto root =
      std::make_shared<FolderAhead>(folder, platform::EntryPlace{}, std::vector<std::uint32_t>{});
  const WorkersLent lent(context, ahead.Pool());
  // The last changes are made, and shown, while the workers are lent.
  try {
    WalkAhead(context, ahead, *root);
  } catch (...) {
    ApplyPendingChangesQuietly(context);
    throw;
  }
  ApplyPendingChanges(context);
}

}  // namespace qm
