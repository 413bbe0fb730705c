// The per-file step of a run.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "core/time_value.h"
#include "engine/engine_context.h"
#include "engine/pending_changes.h"

namespace qm {

// Works one entry (a file, or a folder entry): selects it by the run's
// criterion, logs its old times, then writes its new times and embedded dates
// and shows its row.
// `place` is where a listing found it (empty for the starting path).
void ProcessEntry(EngineContext& context, const std::wstring& path,
                  const platform::EntryPlace& place = {});

// What reading an entry's stamps gave, when the read is made before the
// entry is worked (by a thread that lists folders ahead of the walk).
struct EntryRead {
  bool ok = false;  // false: the entry could not be read (it is passed over)
  FileTimes times;
  platform::EntryIdentity identity;
  std::exception_ptr error;  // a stamp whose time cannot be read or shown
};

// Reads an entry for ProcessReadEntry; throws nothing.
EntryRead ReadEntry(const std::wstring& path, const platform::EntryPlace& place);

// ProcessEntry with the stamps read earlier: an entry that must be read after
// every earlier change (a link, a file with several names, an object seen
// before) is read again once those changes are made, so the outcome is that
// of ProcessEntry at this point of the walk.
void ProcessReadEntry(EngineContext& context, std::wstring path, const platform::EntryPlace& place,
                      const EntryRead& read);

// True when both instants fall on the same local calendar day; an instant
// without a local breakdown counts as day 0 of month 0 of year 0.
bool IsSameDay(TimeValue a, TimeValue b);

// "%Y/%m/%d %H:%M" in local time. Throws DateNotRepresentable when the
// instant has no local breakdown.
std::wstring FormatListTime(TimeValue value);
// The same into `text`, which keeps its room.
void FormatListTime(TimeValue value, std::wstring& text);

}  // namespace qm
