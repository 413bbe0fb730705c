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

BatchEngine::BatchEngine(RunHost& host) : state_(new State(host)) {
  state_->logPath = LogFilePath();
}

BatchEngine::~BatchEngine() {
  delete state_;
}

RunSettings& BatchEngine::Settings() {
  return state_->settings;
}

const std::wstring& BatchEngine::LogPath() const {
  return state_->logPath;
}

void BatchEngine::SetLogPath(std::wstring path) {
  state_->logPath = std::move(path);
}

void BatchEngine::OnStart() {
  qm::OnStart(*state_);
}

void BatchEngine::OnPause() {
  qm::OnPause(*state_);
}

void BatchEngine::OnUndo() {
  qm::OnUndo(*state_);
}

bool BatchEngine::IsBusy() const {
  return state_->running || state_->undoing;
}

void BatchEngine::SetDryRun(bool dryRun) {
  state_->dryRun = dryRun;
}

RunOutcome BatchEngine::LastOutcome() const {
  return state_->outcome;
}

}  // namespace qm
