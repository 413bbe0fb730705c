#include "engine/pending_changes.h"

#include <algorithm>
#include <vector>

#include "core/errors.h"
#include "platform/os_error.h"
#include "timestores/file_times.h"

namespace qm {

void ThrowLogError(EngineContext& context) {
  const int code = context.logFile.LastError();
  if (code == 0) throw FileError(FileFailure::Generic, context.logPath);
  throw FileError(platform::ClassifyOsError(code), context.logPath, code,
                  platform::DescribeOsError(code), L"Writing the change log");
}

EntryResult EntryResultOf(bool stampsWritten, bool onlyCreationRefused, bool photoDatesWritten) {
  if (onlyCreationRefused) return EntryResult::CreationNotStored;
  if (!stampsWritten) return EntryResult::StampsNotWritten;
  if (!photoDatesWritten) return EntryResult::PhotoDatesNotWritten;
  return EntryResult::Changed;
}

bool OnlyCreationRefused(const std::wstring& path, const FileTimes& newTimes,
                         platform::StampSelection which) {
  try {
    FileTimes stored;
    if (!GetFileTimes(path, stored) || stored.creation == newTimes.creation) return false;
  } catch (const DateError&) {
    return false;
  }
  which.creation = false;
  return SetFileTimes(path, newTimes, which);
}

namespace {

// Changes one gathered entry whose record is in the log.
AppliedChange ApplyChange(const EngineContext& context, const PendingChange& change) {
  AppliedChange applied;
  applied.written =
      SetFileTimes(change.path, change.newTimes, change.which, &change.identity, &change.place);
  applied.creationRefused = !applied.written && context.settings.changeCreation &&
                            OnlyCreationRefused(change.path, change.newTimes, change.which);
  return applied;
}

// Gathered entries a worker thread changes at a time.
constexpr std::size_t kChangesPerPiece = 32;

std::size_t PiecesOf(std::size_t count) {
  return (count + kChangesPerPiece - 1) / kChangesPerPiece;
}

// Changes the entries of one piece of the first `count` of a batch.
void ApplyPiece(const EngineContext& context, const std::vector<PendingChange>& batch,
                std::size_t count, std::size_t piece, std::vector<AppliedChange>& applied) {
  const std::size_t last = std::min(count, (piece + 1) * kChangesPerPiece);
  for (std::size_t i = piece * kChangesPerPiece; i < last; ++i)
    applied[i] = ApplyChange(context, batch[i]);
}

// Changes the first `count` gathered entries, side by side on the run's
// worker threads when it has them.
std::vector<AppliedChange> ApplyChanges(const EngineContext& context,
                                        const std::vector<PendingChange>& batch,
                                        std::size_t count) {
  std::vector<AppliedChange> applied(count);
  const std::size_t pieces = PiecesOf(count);
  if (context.workers == nullptr || pieces <= 1) {
    for (std::size_t piece = 0; piece < pieces; ++piece)
      ApplyPiece(context, batch, count, piece, applied);
    return applied;
  }
  context.workers->RunAll(
      pieces, [&](std::size_t piece) { ApplyPiece(context, batch, count, piece, applied); });
  return applied;
}

// Shows the first `count` entries of a batch with what their change gave.
void ShowApplied(EngineContext& context, const std::vector<PendingChange>& batch,
                 const std::vector<AppliedChange>& applied, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const PendingChange& change = batch[i];
    context.observer.EntryShown(change.path, change.oldShown, change.newShown);
    context.observer.EntryFinished(
        change.path, EntryResultOf(applied[i].written, applied[i].creationRefused, true));
  }
}

// Batches the worker threads may be changing at once, so that the walk goes
// on while threads wake to them.
constexpr std::size_t kBatchesInFlight = 8;

// Waits for the changes the worker threads are making, in the order they
// were sent, and shows them, until no more than `keep` batches are left.
void FinishChangesInFlight(EngineContext& context, std::size_t keep = 0) {
  while (context.inFlight.size() > keep) {
    ChangesInFlight& oldest = context.inFlight.front();
    context.workers->Wait(oldest.work);
    ShowApplied(context, oldest.batch, oldest.applied, oldest.batch.size());
    context.inFlight.pop_front();
  }
}

// Hands a batch whose records all reached the log to the worker threads.
void SendChanges(EngineContext& context, std::vector<PendingChange> batch) {
  FinishChangesInFlight(context, kBatchesInFlight - 1);
  ChangesInFlight& inFlight = context.inFlight.emplace_back();
  inFlight.batch = std::move(batch);
  inFlight.applied.assign(inFlight.batch.size(), AppliedChange{});
  const std::size_t count = inFlight.batch.size();
  const EngineContext& shared = context;
  context.workers->Begin(inFlight.work, PiecesOf(count),
                         [&shared, &inFlight, count](std::size_t piece) {
                           ApplyPiece(shared, inFlight.batch, count, piece, inFlight.applied);
                         });
}

}  // namespace

void WritePendingChanges(EngineContext& context, bool send) {
  const bool sending = send && context.workers != nullptr;
  if (!sending) FinishChangesInFlight(context);
  if (context.pending.empty()) return;
  std::vector<PendingChange> batch;
  batch.swap(context.pending);
  // The records reach the operating system before any of their entries
  // changes; a write it took only in part leaves the later ones unchanged.
  const bool written = context.logFile.Flush();
  if (written && sending) {
    SendChanges(context, std::move(batch));
    return;
  }
  FinishChangesInFlight(context);
  const std::uint64_t taken = context.logFile.BytesTaken();
  std::size_t logged = 0;
  while (logged < batch.size() && batch[logged].recordEnd <= taken) ++logged;
  ShowApplied(context, batch, ApplyChanges(context, batch, logged), logged);
  if (logged < batch.size()) {
    // The entry whose record failed is shown unfinished, as one by one.
    const PendingChange& change = batch[logged];
    context.observer.EntryShown(change.path, change.oldShown, change.newShown);
  }
  if (!written) ThrowLogError(context);
}

void ApplyPendingChanges(EngineContext& context) {
  WritePendingChanges(context, false);
}

void ApplyPendingChangesQuietly(EngineContext& context) {
  try {
    ApplyPendingChanges(context);
  } catch (const Error&) {
  }
}

}  // namespace qm
