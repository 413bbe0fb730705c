// The kinds and texts of GetLastError codes.
#include "platform/os_error.h"

#include "platform/text.h"
#include "platform/win32/support_win32.h"

namespace qm::platform {

// Sorts a GetLastError code into the coarser FileFailure kinds and, separately, turns it into the
// system's message text. Both functions take the code as an int and cast it back to unsigned. A
// code without a case of its own becomes Generic, so its detail survives only in the number or the
// text.
FileFailure ClassifyOsError(int code) {
  const DWORD error = static_cast<DWORD>(code);
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return FileFailure::NotFound;
    // A missing folder on the way counts as a bad path; NotFound is kept for ERROR_FILE_NOT_FOUND.
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return FileFailure::BadPath;
    case ERROR_TOO_MANY_OPEN_FILES:
      return FileFailure::TooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
      return FileFailure::AccessDenied;
    case ERROR_SHARING_VIOLATION:
      return FileFailure::SharingViolation;
    case ERROR_LOCK_VIOLATION:
      return FileFailure::LockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileFailure::DiskFull;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK_ON_DEVICE:
      return FileFailure::BadSeek;
    case ERROR_HANDLE_EOF:
      return FileFailure::EndOfFile;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
      return FileFailure::HardIo;
    default:
      return FileFailure::Generic;
  }
}

std::wstring DescribeOsError(int code) {
  return DescribeErrorCode(static_cast<std::uint32_t>(code));
}

}  // namespace qm::platform
