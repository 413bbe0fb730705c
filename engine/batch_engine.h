// The batch engine: runs, pause and undo, reported to an observer.
#pragma once

#include <cstddef>
#include <string>

#include "engine/run_host.h"
#include "engine/run_settings.h"

namespace qm {

// The full path of the change log (see platform::ChangeLogLocation).
std::wstring LogFilePath();

// How the last Start or Undo ended.
enum class RunOutcome {
  None,       // no command has run yet
  Refused,    // a message refused the inputs or the log; nothing was changed
  Completed,  // the run or undo went through to its end
  Failed,     // an error ended it (reported through RunObserver::Error)
};

class BatchEngine {
 public:
  explicit BatchEngine(RunObserver& observer);
  ~BatchEngine();
  BatchEngine(const BatchEngine&) = delete;
  BatchEngine& operator=(const BatchEngine&) = delete;

  const std::wstring& LogPath() const;
  // Replaces the change log's location (command line --log, tests).
  void SetLogPath(std::wstring path);

  // One run over the settings' tree: validated first (a refusal is a
  // message), then logged and changed entry by entry. An error that ends it
  // is reported after the end-of-run clean-up. Ignored while a run goes.
  void Start(const RunSettings& settings);
  // Restores every record of the change log, from the last to the first.
  // Ignored while a run or an undo goes.
  void Undo();
  // Pause holds the command in progress at its next poll point until Resume.
  void Pause();
  void Resume();
  bool IsPaused() const;

  // True while a run or an undo is in progress (calls from the observer's
  // poll point nest inside them).
  bool IsBusy() const;

  // A dry run shows the entries a run would change and writes nothing: no
  // times, no embedded dates, no change log (the last one stays as it is).
  void SetDryRun(bool dryRun);
  // How many records of plain entries one write of the change log may hold
  // (1 by default: each is written right before its entry changes). With
  // more, the records are gathered and written together before any of their
  // entries changes; a link, a file with several names and every photo
  // first has the gathered ones written and applied, so each is read after
  // every earlier change. Rows and the log come out the same either way.
  void SetRecordsPerLogWrite(std::size_t records);
  // Threads that read and change the entries of a run (1 by default). With
  // more, folders are listed and entries changed side by side, while the
  // records reach the log in the order of the walk, each before its entry
  // changes, and the rows are shown in that order: the log and the rows are
  // those of one thread.
  void SetThreads(unsigned threads);
  RunOutcome LastOutcome() const;

 private:
  struct State;
  State* state_;
};

}  // namespace qm
