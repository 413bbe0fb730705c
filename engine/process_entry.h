// The per-file step of a run.
#pragma once

#include <optional>
#include <string>

#include "core/time_value.h"
#include "engine/engine_context.h"

namespace qm {

// Works one entry (a file, or a folder entry): selects it by the run's
// criterion, logs its old times, then writes its new times and embedded dates
// and shows its row.
// `place` is where a listing found it (empty for the starting path).
void ProcessEntry(EngineContext& context, std::wstring path,
                  const platform::EntryPlace& place = {});

// Writes the gathered records to the log, then changes and shows their
// entries; after a write the system took only in part, the entries whose
// records it took, and then throws the log's error.
void ApplyPendingChanges(EngineContext& context);
// The same where an error already ends the run: a second error is dropped.
void ApplyPendingChangesQuietly(EngineContext& context);

// True when both instants fall on the same local calendar day; an instant
// without a local breakdown counts as day 0 of month 0 of year 0.
bool IsSameDay(TimeValue a, TimeValue b);

// "%Y/%m/%d %H:%M" in local time. Throws DateNotRepresentable when the
// instant has no local breakdown.
std::wstring FormatListTime(TimeValue value);

}  // namespace qm
