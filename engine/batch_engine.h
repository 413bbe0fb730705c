// The batch engine: runs, pause and undo, driven by a window's buttons.
#pragma once

#include <string>

#include "engine/run_host.h"
#include "engine/run_settings.h"

namespace qm {

// The full path of the change log (see platform::ChangeLogLocation).
std::wstring LogFilePath();

// How the last OnStart or OnUndo ended.
enum class RunOutcome {
  None,       // no handler has run yet
  Refused,    // a message refused the inputs or the log; nothing was changed
  Completed,  // the run or undo went through to its end
  Failed,     // an error ended it (shown through RunHost::ShowErrorReport)
};

class BatchEngine {
 public:
  explicit BatchEngine(RunHost& host);
  ~BatchEngine();
  BatchEngine(const BatchEngine&) = delete;
  BatchEngine& operator=(const BatchEngine&) = delete;

  RunSettings& Settings();
  const std::wstring& LogPath() const;
  // Replaces the change log's location (command line --log, tests).
  void SetLogPath(std::wstring path);

  // Handlers of the Start, Pause and Undo buttons. An error that leaves a
  // handler is shown through RunHost::ShowErrorReport after the end-of-run
  // clean-up.
  void OnStart();
  void OnPause();
  void OnUndo();

  // True while a run or an undo is in progress (handlers nest inside them).
  bool IsBusy() const;

  // A dry run shows the rows a run would produce and writes nothing: no
  // times, no embedded dates, no change log (the last one stays as it is).
  // The result cell of its rows stays empty.
  void SetDryRun(bool dryRun);
  RunOutcome LastOutcome() const;

 private:
  struct State;
  State* state_;
};

}  // namespace qm
