#include "engine/run_driver.h"

#include <optional>

#include "core/errors.h"
#include "engine/change_log_file.h"
#include "engine/process_entry.h"
#include "engine/run_messages.h"
#include "engine/walk_ahead.h"

namespace qm {

namespace {

// Reads and checks the inputs; shows the message of the first that fails.
bool AcceptInputs(EngineContext& context, const RunSettings& settings) {
  RunObserver& observer = context.observer;
  context.settings = settings;
  const ValidationResult result = ValidateRunSettings(context.settings);
  if (!result.ok) {
    observer.Message(result.message);
    return false;
  }
  // Any other text in the editable box would select every entry.
  const std::optional<Criterion> criterion = ParseCriterion(context.settings.criterion);
  if (!criterion) {
    observer.Message(messages::kCriterion);
    return false;
  }
  const std::optional<ChangeKind> changeKind = ParseChangeKind(context.settings.changeKind);
  if (!changeKind) {
    observer.Message(messages::kChangeKind);
    return false;
  }
  context.settings.criterionChoice = *criterion;
  context.settings.changeChoice = *changeKind;
  return true;
}

// Replaces the last run's log with the new, empty one.
bool OpenRunLog(EngineContext& context) {
  RunObserver& observer = context.observer;
  if (context.undoing) {
    observer.Message(messages::kCloseLog);
    return false;
  }
  const std::wstring refusal = ReplaceChangeLog(context.logFile, context.logPath);
  if (!refusal.empty()) {
    observer.Message(refusal);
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
  RunObserver& observer = context.observer;
  const std::wstring& typed = context.settings.startPath;
  std::wstring problem;
  start.path = platform::AbsolutePath(typed, problem);
  if (start.path.empty()) {
    observer.Message(messages::CannotMakeFullPath(typed, problem));
    return false;
  }
  start.kind = platform::QueryPathKind(start.path, problem);
  if (start.kind == platform::PathKind::Missing) {
    observer.Message(messages::CannotFindStartPath(start.path, problem));
    return false;
  }
  return true;
}

// Only a folder is walked: a starting link to a folder is an entry of its
// own, and what it leads to is not read.
RunTotals CountStartPath(const StartPath& start) {
  if (start.kind == platform::PathKind::Folder) return CountTree(start.path);
  return RunTotals{CommandKind::Run, start.kind == platform::PathKind::File ? 1u : 0u, 0};
}

void WalkEntries(EngineContext& context, const StartPath& start);

void WalkStartPath(EngineContext& context, const StartPath& start) {
  context.objectsSelected.clear();
  // A file or folder mounted inside the tree may name an object met under
  // another name with a single link.
  context.mountsInside =
      start.kind == platform::PathKind::Folder && platform::HasMountsInside(start.path);
  context.pending.clear();
  try {
    WalkEntries(context, start);
  } catch (...) {
    // The entries gathered before the error are written and shown, as they
    // would have been one by one.
    ApplyPendingChangesQuietly(context);
    throw;
  }
  ApplyPendingChanges(context);
}

void WalkEntries(EngineContext& context, const StartPath& start) {
  switch (start.kind) {
    case platform::PathKind::Missing:
      break;
    case platform::PathKind::Folder:
      if (context.threads > 1) {
        TraverseFolderAhead(context, start.path);
      } else {
        TraverseFolder(context, start.path);
      }
      break;
    case platform::PathKind::File:
      ProcessEntry(context, start.path);
      break;
  }
}

void Run(EngineContext& context, const RunSettings& settings) {
  context.outcome = RunOutcome::Refused;
  // Undo holds the log: that is what Start says, whatever the form holds.
  if (context.undoing) {
    context.observer.Message(messages::kCloseLog);
    return;
  }
  if (!AcceptInputs(context, settings)) return;
  StartPath start;
  if (!ResolveStartPath(context, start)) return;
  if (!context.dryRun && !OpenRunLog(context)) return;
  context.outcome = RunOutcome::Failed;
  const RunTotals totals =
      context.observer.ShowsTotals() ? CountStartPath(start) : RunTotals{CommandKind::Run, 0, 0};
  {
    BusyScope scope(context, totals);
    WalkStartPath(context, start);
  }
  context.outcome = RunOutcome::Completed;
}

}  // namespace

void StartRun(EngineContext& context, const RunSettings& settings) {
  if (context.running) return;
  try {
    Run(context, settings);
  } catch (const Error& error) {
    // An error from validation refuses the inputs; later ones end the run.
    context.observer.Error(error.Description());
  }
}

RunTotals CountTree(const std::wstring& folder) {
  RunTotals totals{CommandKind::Run, 1, 0};
  platform::EnumerateFolder(platform::FolderEntry(folder), [&](const platform::FoundEntry& entry) {
    if (!entry.isDirectory) {
      ++totals.entries;
      ++totals.files;
    } else if (!entry.isDots) {
      const RunTotals below = CountTree(entry.fullPath);
      totals.entries += below.entries;
      totals.files += below.files;
    }
  });
  return totals;
}

void TraverseFolder(EngineContext& context, const std::wstring& folder,
                    const platform::EntryPlace& place) {
  const std::wstring folderEntry = platform::FolderEntry(folder);
  ProcessEntry(context, folderEntry, place);
  if (platform::kListingRestoresAccessTime) ApplyPendingChanges(context);
  std::wstring problem;
  const bool listed = platform::EnumerateFolder(
      folderEntry, place,
      [&](const platform::FoundEntry& entry) {
        if (!entry.isDirectory) {
          ProcessEntry(context, entry.fullPath, entry.place);
        } else if (!entry.isDots) {
          TraverseFolder(context, entry.fullPath, entry.place);
        }
      },
      &problem);
  if (!listed) {
    // Said after the rows before it, never skipped silently.
    ApplyPendingChanges(context);
    context.observer.FolderNotListed(folder, problem);
  }
}

}  // namespace qm
