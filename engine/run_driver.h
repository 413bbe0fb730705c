// The run driver: a whole run and the folder walk.
#pragma once

#include <string>

#include "engine/engine_context.h"

namespace qm {

// One whole run over `settings`. Errors are reported after the run's
// clean-up. Ignored while a run goes.
void StartRun(EngineContext& context, const RunSettings& settings);

// The entries of a tree (the folder's own entry, every file and every
// subfolder at every depth) and, of those, the files. A folder that cannot
// be enumerated counts as its own entry only.
RunTotals CountTree(const std::wstring& folder);

// Hands the folder's own entry, then its contents in the order the file
// system lists them, to ProcessEntry; subfolders are walked where they are met.
// `place` is where the parent's listing found the folder (empty for the
// starting folder).
void TraverseFolder(EngineContext& context, const std::wstring& folder,
                    const platform::EntryPlace& place = {});

}  // namespace qm
