// The walk of a run with worker threads: folders are listed, and their
// entries read, ahead of the walk and side by side; the walk then works the
// entries in the order a walk of one thread meets them.
#pragma once

#include <string>

#include "engine/engine_context.h"

namespace qm {

// As TraverseFolder, with context.threads worker threads; the folder's own
// entry is worked first.
void TraverseFolderAhead(EngineContext& context, const std::wstring& folder);

}  // namespace qm
