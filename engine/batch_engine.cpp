/*
 * Runs the batch commands over one shared State, which holds the log path, the options, the pause
 * and busy flags and the last outcome. Start and Undo hand that state to StartRun and UndoLastRun.
 * BusyScope brackets a command, and BeginStep is the point where a pause takes hold.
 */
#include "engine/batch_engine.h"

#include "engine/engine_context.h"
#include "engine/run_driver.h"
#include "engine/undo.h"

namespace qm {

std::wstring LogFilePath() {
  return platform::ChangeLogLocation();
}

struct BatchEngine::State : EngineContext {
  using EngineContext::EngineContext;
};

BatchEngine::BatchEngine(RunObserver& observer) : state_(new State(observer)) {
  state_->logPath = LogFilePath();
}

BatchEngine::~BatchEngine() {
  delete state_;
}

const std::wstring& BatchEngine::LogPath() const {
  return state_->logPath;
}

void BatchEngine::SetLogPath(std::wstring path) {
  state_->logPath = std::move(path);
}

void BatchEngine::Start(const RunSettings& settings) {
  StartRun(*state_, settings);
}

void BatchEngine::Undo() {
  UndoLastRun(*state_);
}

void BatchEngine::Pause() {
  state_->paused = true;
}

void BatchEngine::Resume() {
  state_->paused = false;
}

bool BatchEngine::IsPaused() const {
  return state_->paused;
}

bool BatchEngine::IsBusy() const {
  return state_->running || state_->undoing;
}

void BatchEngine::SetDryRun(bool dryRun) {
  state_->dryRun = dryRun;
}

void BatchEngine::SetRecordsPerLogWrite(std::size_t records) {
  state_->recordsPerWrite = records == 0 ? 1 : records;
}

void BatchEngine::SetThreads(unsigned threads) {
  state_->threads = threads == 0 ? 1 : threads;
}

RunOutcome BatchEngine::LastOutcome() const {
  return state_->outcome;
}

BusyScope::BusyScope(EngineContext& context, const RunTotals& totals)
    : context_(context),
      flag_(totals.kind == CommandKind::Run ? context.running : context.undoing) {
  flag_ = true;
  context_.paused = false;
  context_.done = 0;
  context_.observer.CommandStarted(totals);
}

// The observer hears of the end before the log file is closed, and the busy flag falls last.
BusyScope::~BusyScope() {
  context_.observer.CommandEnded();
  context_.logFile.Close();
  flag_ = false;
}

// The first Poll gives the observer a chance to call Pause before this step; the Poll after each
// wait lets Resume end the loop. The step is counted only once the pause is over, so the first one
// reports 1.
void BeginStep(EngineContext& context) {
  RunObserver& observer = context.observer;
  observer.Poll();
  while (context.paused) {
    observer.WaitPaused();
    observer.Poll();
  }
  observer.StepBegun(++context.done);
}

}  // namespace qm
