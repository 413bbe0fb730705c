// The platform's name for the core's classification of file failures.
#pragma once

#include "core/file_failure.h"

namespace qm::platform {

using FileFailure = qm::FileFailure;

}  // namespace qm::platform
