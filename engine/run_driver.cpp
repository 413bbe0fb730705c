#include "engine/run_driver.h"

#include "core/errors.h"
#include "engine/change_log_file.h"
#include "engine/process_entry.h"

namespace qm {

namespace {

constexpr wchar_t kCloseLogMessage[] = L"Please close log file";
constexpr wchar_t kCriterionMessage[] =
    L"Please choose All Files, Certain Date, Contain string or File Type";
constexpr wchar_t kChangeKindMessage[] =
    L"Please choose Fixed Date, Relative Date or From Date Taken";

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

// Any other text in the editable box would select every entry.
bool IsKnownCriterion(const std::wstring& criterion) {
  return criterion == L"All Files" || criterion == L"Certain Date" ||
         criterion == L"Contain string" || criterion == L"File Type";
}

bool IsKnownChangeKind(const std::wstring& changeKind) {
  return changeKind == L"Fixed Date" || changeKind == L"Relative Date" ||
         changeKind == kFromDateTaken;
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
  if (!IsKnownCriterion(context.settings.criterion)) {
    host.ShowMessage(kCriterionMessage);
    return false;
  }
  if (!IsKnownChangeKind(context.settings.changeKind)) {
    host.ShowMessage(kChangeKindMessage);
    return false;
  }
  return true;
}

// Replaces the last run's log with the new, empty one.
bool OpenRunLog(EngineContext& context) {
  RunHost& host = context.host;
  if (context.undoing) {
    host.ShowMessage(kCloseLogMessage);
    return false;
  }
  const std::wstring refusal = ReplaceChangeLog(context.logFile, context.logPath);
  if (!refusal.empty()) {
    host.ShowMessage(refusal);
    return false;
  }
  return true;
}

// The starting path the walk takes: the absolute form of the typed path, so
// that every record names its entry whatever the working folder is at Undo.
// A path that cannot be made absolute, or that does not exist, is refused
// before the log is touched, so the last run can still be undone.
struct StartPath {
  std::wstring path;
  platform::PathKind kind = platform::PathKind::Missing;
};

bool ResolveStartPath(EngineContext& context, StartPath& start) {
  RunHost& host = context.host;
  const std::wstring& typed = context.settings.startPath;
  std::wstring problem;
  start.path = platform::AbsolutePath(typed, problem);
  if (start.path.empty()) {
    host.ShowMessage(L"Cannot work out the full path of " + typed + L": " + problem);
    return false;
  }
  start.kind = platform::QueryPathKind(start.path, problem);
  if (start.kind == platform::PathKind::Missing) {
    host.ShowMessage(L"Cannot find the starting path " + start.path + L": " + problem);
    return false;
  }
  return true;
}

void WalkStartPath(EngineContext& context, const StartPath& start) {
  RunHost& host = context.host;
  host.DeleteAllRows();
  context.objectsSelected.clear();
  // Only a folder is counted: a starting link to a folder is an entry of its
  // own, and what it leads to is not read.
  const int count = start.kind == platform::PathKind::Folder ? CountFiles(start.path) : 0;
  host.SetProgressRange(static_cast<std::uint16_t>(count % 65536));
  switch (start.kind) {
    case platform::PathKind::Missing:
      break;
    case platform::PathKind::Folder:
      TraverseFolder(context, start.path);
      break;
    case platform::PathKind::File:
      ProcessEntry(context, start.path);
      break;
  }
}

void Run(EngineContext& context) {
  context.outcome = RunOutcome::Refused;
  // Undo holds the log: that is what Start says, whatever the form holds.
  if (context.undoing) {
    context.host.ShowMessage(kCloseLogMessage);
    return;
  }
  if (!AcceptInputs(context)) return;
  StartPath start;
  if (!ResolveStartPath(context, start)) return;
  if (!context.dryRun && !OpenRunLog(context)) return;
  context.outcome = RunOutcome::Failed;
  {
    RunScope scope(context);
    WalkStartPath(context, start);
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
