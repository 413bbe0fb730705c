// Undo: puts back the times and embedded dates the change log recorded.
#pragma once

#include "engine/engine_context.h"

namespace qm {

// The Undo button: restores every record of the log, from the last to the
// first; a record that cannot be restored is skipped and reported.
void OnUndo(EngineContext& context);

}  // namespace qm
