// The changes a run gathers: the records of plain entries written to the
// log in one go, then their entries changed (side by side on the run's worker
// threads when it has them) and shown, in the order of the walk.
#pragma once

#include <string>

#include "core/time_value.h"
#include "engine/engine_context.h"
#include "engine/run_host.h"
#include "platform/stamps.h"

namespace qm {

// An entry whose record cannot be logged is not changed: the error ends the
// run.
[[noreturn]] void ThrowLogError(EngineContext& context);

// What a run shows for a changed entry. The stamps decide first: a creation
// time the file system cannot store is named as such, whatever became of the
// photo dates.
EntryResult EntryResultOf(bool stampsWritten, bool onlyCreationRefused, bool photoDatesWritten);

// After a write of the stamps that failed while a creation time was asked
// for: true when the other stamps can be written with the creation time the
// entry holds (it writes them), so that only the creation time was not
// stored.
bool OnlyCreationRefused(const std::wstring& path, const FileTimes& newTimes,
                         platform::StampSelection which);

// Writes the gathered records to the log; with `send`, and worker threads
// to send them to, their entries are changed while the walk goes on (up to
// eight batches at once, shown in order as they are done), otherwise here.
// After a write the system took only in part, the entries whose records it
// took are changed, and the log's error is thrown.
void WritePendingChanges(EngineContext& context, bool send);

// Writes the gathered records to the log, then changes and shows their
// entries and every batch still in flight.
void ApplyPendingChanges(EngineContext& context);
// The same where an error already ends the run: a second error is dropped.
void ApplyPendingChangesQuietly(EngineContext& context);

}  // namespace qm
