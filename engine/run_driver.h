// The run driver: the Start and Pause handlers and the folder walk.
#pragma once

#include <string>

#include "engine/engine_context.h"

namespace qm {

// One whole run (the Start button). Errors leave it after the run's clean-up.
void OnStart(EngineContext& context);
// Toggles `paused` and the Pause button's caption.
void OnPause(EngineContext& context);

// The number of files at every depth below the folder; folders are not
// counted, a folder that cannot be enumerated counts 0.
int CountFiles(const std::wstring& folder);

// Hands the folder's own entry, then its contents in the order the file
// system lists them, to ProcessEntry; subfolders are walked where they are met.
void TraverseFolder(EngineContext& context, const std::wstring& folder);

}  // namespace qm
