// Undo: puts back the times and embedded dates the change log recorded.
#pragma once

#include "engine/engine_context.h"

namespace qm {

// Restores every record of the log, from the last to the first; a record
// that cannot be restored is skipped and reported. Ignored while a run or an
// undo goes.
void UndoLastRun(EngineContext& context);

}  // namespace qm
