// Why a file operation failed, as the error report names it.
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
