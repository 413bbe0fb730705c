// The operating system's own codes for a failure: errno on POSIX,
// GetLastError on Windows. Platform operations report the code; the layer
// that knows the operation and the path makes the error a user reads.
#pragma once

#include <string>

#include "platform/file_failure.h"

namespace qm::platform {

// The kind of failure a code stands for, as the error report names it.
FileFailure ClassifyOsError(int code);
// The system's own sentence for a code ("No space left on device").
std::wstring DescribeOsError(int code);

}  // namespace qm::platform
