// The three file-system stamps of a file or a folder entry.
#pragma once

#include <string>

#include "core/time_value.h"
#include "platform/paths.h"
#include "platform/stamps.h"

namespace qm {

// Reads the stamps of a file or folder entry. False (times untouched) when
// the entry cannot be opened or read. Throws DateNotRepresentable when a
// stamp's local time lies outside the accepted instants; a stamp whose local
// year is before 1900 reads as 0. A link is read as itself, never followed;
// `identity`, when given, says what the entry is and which object it names.
// `place` is where a listing found the entry, when it did.
bool GetFileTimes(const std::wstring& path, FileTimes& times,
                  platform::EntryIdentity* identity = nullptr,
                  const platform::EntryPlace* place = nullptr);

// Writes the selected stamps (all three unless told otherwise), so that
// GetFileTimes reads them back as given; the others keep what they hold, to
// the last digit. False when the entry cannot be opened for writing or a
// selected stamp is refused or not stored as asked. Throws nothing.
// `known` is what GetFileTimes said of the entry just before, when the
// caller has it (see platform::WriteEntryStamps).
bool SetFileTimes(const std::wstring& path, const FileTimes& times,
                  platform::StampSelection which = {},
                  const platform::EntryIdentity* known = nullptr,
                  const platform::EntryPlace* place = nullptr);

}  // namespace qm
