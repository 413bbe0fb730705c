// What the commands of one engine share: the fields a run and an undo live in.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/batch_engine.h"
#include "engine/run_host.h"
#include "engine/run_settings.h"
#include "engine/worker_pool.h"
#include "platform/platform.h"

namespace qm {

// A plain entry whose record is in the log's buffer and whose stamps are
// written once that buffer has reached the operating system.
struct PendingChange {
  std::wstring path;
  TimeValue oldShown = 0;
  TimeValue newShown = 0;
  FileTimes newTimes;
  platform::StampSelection which;
  platform::EntryIdentity identity;
  platform::EntryPlace place;   // where the walk found it
  std::uint64_t recordEnd = 0;  // the log's byte count once its record is in
};

// What writing a gathered entry's stamps gave.
struct AppliedChange {
  bool written = false;
  bool creationRefused = false;
};

// Gathered entries whose records are in the log and whose stamps the worker
// threads are writing while the walk goes on; shown once they are done.
struct ChangesInFlight {
  std::vector<PendingChange> batch;
  std::vector<AppliedChange> applied;
  WorkerPool::Batch work;
};

struct EngineContext {
  explicit EngineContext(RunObserver& runObserver) : observer(runObserver) {}

  RunObserver& observer;
  RunSettings settings;
  std::wstring logPath;
  platform::TextFile logFile;  // open from the log's creation to the run's end
  bool paused = false;
  bool running = false;  // a run holds the log
  bool undoing = false;  // an undo reads the log
  bool dryRun = false;
  std::uint64_t done = 0;  // the steps of the command in progress begun so far
  // The file-system objects (volume, index) this run has selected that may
  // have another name (see MayHaveOtherNames), so that a later name of one
  // (a hard link, a mount) is not changed a second time.
  std::set<std::pair<std::uint64_t, std::uint64_t>> objectsSelected;
  bool mountsInside = false;  // something is mounted inside the run's tree
  RunOutcome outcome = RunOutcome::None;
  // Records per write of the log: 1 writes each before its entry changes;
  // more gathers plain entries' records and writes them in one go before any
  // of those entries changes.
  std::size_t recordsPerWrite = 1;
  std::vector<PendingChange> pending;
  unsigned threads = 1;  // threads that read and change entries
  // The run's worker threads while a walk of several threads goes: gathered
  // changes are made side by side on them.
  WorkerPool* workers = nullptr;
  std::deque<ChangesInFlight> inFlight;  // in the order of the walk
};

// Holds a run or an undo from its start to its clean-up, which also happens
// when an error leaves the command: the host hears of both ends, the log is
// closed at the end.
class BusyScope {
 public:
  BusyScope(EngineContext& context, const RunTotals& totals);
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  EngineContext& context_;
  bool& flag_;
};

// What every step of a run and every line of an undo begins with: the
// host's poll point, a wait while paused, then the step counted.
void BeginStep(EngineContext& context);

}  // namespace qm
