#include "engine/run_driver.h"

#include "core/errors.h"
#include "engine/process_entry.h"

namespace qm {

namespace {

constexpr wchar_t kCloseLogMessage[] = L"Please close log file";
constexpr wchar_t kChangeKindMessage[] = L"Please choose Fixed Date or Relative Date";
constexpr wchar_t kCreateLogMessage[] = L"Cannot create log file: ";

// Holds the run's state from the first change of the window to the
// end-of-run clean-up, which also happens when an error leaves the run.
class RunScope {
 public:
  explicit RunScope(EngineContext& context) : context_(context) {
    RunHost& host = context_.host;
    context_.running = true;
    context_.paused = false;
    host.EnableButton(HostButton::Start, false);
    host.EnableButton(HostButton::Pause, true);
    host.EnableButton(HostButton::Undo, false);
  }
  ~RunScope() {
    RunHost& host = context_.host;
    host.EnableButton(HostButton::Start, true);
    host.EnableButton(HostButton::Pause, false);
    host.EnableButton(HostButton::Undo, true);
    context_.logFile.Close();
    context_.running = false;
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  EngineContext& context_;
};

bool IsKnownChangeKind(const std::wstring& changeKind) {
  return changeKind == L"Fixed Date" || changeKind == L"Relative Date";
}

// Reads and checks the inputs; shows the message of the first that fails.
bool AcceptInputs(EngineContext& context) {
  RunHost& host = context.host;
  host.ReadForm(context.settings);
  const ValidationResult result = ValidateRunSettings(context.settings);
  if (!result.ok) {
    host.ShowMessage(result.message);
    return false;
  }
  if (!IsKnownChangeKind(context.settings.changeKind)) {
    host.ShowMessage(kChangeKindMessage);
    return false;
  }
  return true;
}

// Deletes the last run's log and creates the new, empty one.
bool ReplaceChangeLog(EngineContext& context) {
  RunHost& host = context.host;
  const std::wstring& path = context.logPath;
  if (context.undoing || (platform::FileExists(path) && !platform::RemoveFile(path))) {
    host.ShowMessage(kCloseLogMessage);
    return false;
  }
  if (!context.logFile.OpenForWriting(path)) {
    host.ShowMessage(kCreateLogMessage + path);
    return false;
  }
  return true;
}

void WalkStartPath(EngineContext& context) {
  RunHost& host = context.host;
  // The walk starts from the absolute form of the typed path, so that every
  // record names its entry whatever the working folder is at Undo.
  const std::wstring startPath = platform::AbsolutePath(context.settings.startPath);
  host.DeleteAllRows();
  context.objectsSelected.clear();
  // Only a folder is counted: a starting link to a folder is an entry of its
  // own, and what it leads to is not read.
  const platform::PathKind kind = platform::QueryPathKind(startPath);
  const int count = kind == platform::PathKind::Folder ? CountFiles(startPath) : 0;
  host.SetProgressRange(static_cast<std::uint16_t>(count % 65536));
  switch (kind) {
    case platform::PathKind::Missing:
      break;
    case platform::PathKind::Folder:
      TraverseFolder(context, startPath);
      break;
    case platform::PathKind::File:
      ProcessEntry(context, startPath);
      break;
  }
}

void Run(EngineContext& context) {
  context.outcome = RunOutcome::Refused;
  if (!AcceptInputs(context)) return;
  if (!context.dryRun && !ReplaceChangeLog(context)) return;
  context.outcome = RunOutcome::Failed;
  {
    RunScope scope(context);
    WalkStartPath(context);
  }
  context.outcome = RunOutcome::Completed;
}

}  // namespace

void WaitWhilePaused(EngineContext& context) {
  while (context.paused) {
    context.host.SleepMilliseconds(100);
    context.host.DispatchOneMessage();
  }
}

void ServeWindow(EngineContext& context) {
  context.host.DispatchOneMessage();
  if (context.paused) WaitWhilePaused(context);
}

void OnStart(EngineContext& context) {
  if (context.running) return;
  try {
    Run(context);
  } catch (const Error& error) {
    // An error from validation refuses the inputs; later ones end the run.
    context.host.ShowErrorReport(error.Description());
  }
}

void OnPause(EngineContext& context) {
  RunHost& host = context.host;
  if (host.PauseCaption() == L"Pause") {
    host.SetPauseCaption(L"Resume");
    context.paused = true;
  } else {
    host.SetPauseCaption(L"Pause");
    context.paused = false;
  }
}

int CountFiles(const std::wstring& folder) {
  int count = 0;
  platform::EnumerateFolder(platform::FolderEntry(folder), [&](const platform::FoundEntry& entry) {
    if (!entry.isDirectory) {
      ++count;
    } else if (!entry.isDots) {
      count += CountFiles(entry.fullPath);
    }
  });
  return count;
}

void TraverseFolder(EngineContext& context, const std::wstring& folder) {
  const std::wstring folderEntry = platform::FolderEntry(folder);
  ProcessEntry(context, folderEntry);
  platform::EnumerateFolder(folderEntry, [&](const platform::FoundEntry& entry) {
    if (!entry.isDirectory) {
      ProcessEntry(context, entry.fullPath);
    } else if (!entry.isDots) {
      TraverseFolder(context, entry.fullPath);
    }
  });
}

}  // namespace qm
