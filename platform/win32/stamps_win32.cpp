// Reading and writing the stamps of an entry on Windows.
#include "platform/win32/support_win32.h"

#include "platform/stamps.h"

namespace qm::platform {

using namespace win32;

// Stamps are read and written through a handle opened on the entry itself, so a link's own times
// are used and not its target's. ReadEntryStamps can also report which object it opened, taken
// from that same handle. DescribeStampWriteFailure explains a failed WriteEntryStamps by repeating
// its open with the same access, sharing and flags. An empty result means that this open now
// succeeds, so the cause lay elsewhere or has passed.
std::wstring DescribeStampWriteFailure(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return DescribeErrorCode(GetLastError());
  }
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.IsValid()) return DescribeErrorCode(GetLastError());
  return {};
}

namespace {
void FillIdentity(HANDLE handle, EntryIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    // Nothing known: no object to compare, and the entry taken as it opened.
    identity = EntryIdentity{};
    identity.kind = EntryKind::Regular;
    return;
  }
  identity.volume = info.dwVolumeSerialNumber;
  // Widened before the shift, as a 32-bit value cannot be shifted by 32: high 1 and low 2 give
  // 0x100000002.
  identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.kind = KindOfHandle(handle, info.dwFileAttributes);
  identity.links = info.nNumberOfLinks;
}

}  // namespace

bool ReadEntryStamps(const std::wstring& path, EntryStamps& stamps, EntryIdentity* identity,
                     const EntryPlace* /*place*/) {
  // Writers are not shared with, so this open fails while another handle holds the entry open for
  // writing.
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              kOwnEntryFlags, nullptr));
  if (!file.IsValid()) return false;
  FILETIME creation, lastAccess, lastWrite;
  // Both outputs are still untouched on a false return.
  if (!GetFileTime(file.Get(), &creation, &lastAccess, &lastWrite)) return false;
  stamps.creation = TicksFromFileTime(creation);
  stamps.lastAccess = TicksFromFileTime(lastAccess);
  stamps.lastWrite = TicksFromFileTime(lastWrite);
  // Comes after the times are taken, because KindOfHandle may query the reparse tag, which moves
  // the last-access time on Wine. A failed identity query does not fail the read.
  if (identity) FillIdentity(file.Get(), *identity);
  return true;
}

// A stamp that is not selected is passed as a null pointer: SetFileTime
// leaves it exactly as it is.
bool WriteEntryStamps(const std::wstring& path, const EntryStamps& stamps, StampSelection which,
                      const EntryIdentity* /*known*/, const EntryPlace* /*place*/) {
  // Unlike the read, this open tolerates another writer, provided that writer shares access too.
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              kOwnEntryFlags, nullptr));
  if (!file.IsValid()) return false;
  const FILETIME creation = FileTimeFromTicks(stamps.creation);
  const FILETIME lastAccess = FileTimeFromTicks(stamps.lastAccess);
  const FILETIME lastWrite = FileTimeFromTicks(stamps.lastWrite);
  return SetFileTime(file.Get(), which.creation ? &creation : nullptr,
                     which.lastAccess ? &lastAccess : nullptr,
                     which.lastWrite ? &lastWrite : nullptr) != FALSE;
}

}  // namespace qm::platform
