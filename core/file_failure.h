// Why a file operation failed, as the error report names it. The platform
// classifies the system's codes into it; FileError carries it.
#pragma once

namespace qm {

enum class FileFailure {
  Generic,
  NotFound,
  BadPath,
  TooManyOpenFiles,
  AccessDenied,
  SharingViolation,
  LockViolation,
  DiskFull,
  EndOfFile,
  BadSeek,
  HardIo,
};

}  // namespace qm
