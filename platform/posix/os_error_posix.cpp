// The kinds and texts of errno values.
#include "platform/os_error.h"

#include <cerrno>

#include "platform/posix/support_posix.h"

namespace qm::platform {

// Sorts errno values into the portable failure kinds by a fixed switch and gets their texts
// separately, so several codes share one kind while each is described by its own number.
FileFailure ClassifyOsError(int error) {
  switch (error) {
    case ENOENT:
      return FileFailure::NotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return FileFailure::BadPath;
    case EMFILE:
    case ENFILE:
      return FileFailure::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return FileFailure::AccessDenied;
    case ETXTBSY:
    case EBUSY:
      return FileFailure::SharingViolation;
    case ENOSPC:
    case EDQUOT:
      return FileFailure::DiskFull;
    // lseek gives EINVAL for a negative target and ESPIPE for a pipe.
    case EINVAL:
    case ESPIPE:
      return FileFailure::BadSeek;
    case EIO:
      return FileFailure::HardIo;
  }
  // Unlisted values, 0 included, end here.
  return FileFailure::Generic;
}

std::wstring DescribeOsError(int code) {
  return posix::ErrorText(code);
}

}  // namespace qm::platform
