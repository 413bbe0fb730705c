// What the handlers of one engine share: the fields a run and an undo live in.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "engine/batch_engine.h"
#include "engine/run_host.h"
#include "engine/run_settings.h"
#include "platform/platform.h"

namespace qm {

struct EngineContext {
  explicit EngineContext(RunHost& runHost) : host(runHost) {}

  RunHost& host;
  RunSettings settings;
  std::wstring logPath;
  platform::TextFile logFile;  // open from the log's creation to the run's end
  bool paused = false;
  bool running = false;  // a run holds the log
  bool undoing = false;  // an undo reads the log
  bool dryRun = false;
  // The file-system objects (volume, index) this run has selected, so that
  // a later name of one of them (a hard link) is not changed a second time.
  std::set<std::pair<std::uint64_t, std::uint64_t>> objectsSelected;
  RunOutcome outcome = RunOutcome::None;
};

// The pause mechanism: returns once `paused` is clear, sleeping 100
// milliseconds and dispatching one message per turn.
void WaitWhilePaused(EngineContext& context);

// What every entry of a run and every line of an undo begins with: one
// message dispatched, then a wait while paused.
void ServeWindow(EngineContext& context);

}  // namespace qm
