#include "timestores/file_times.h"

#include "core/errors.h"
#include "platform/local_time.h"

namespace qm {

namespace {

using platform::FileTicks;
using platform::SystemFields;

// A stored UTC stamp to a TimeValue: through the offset in force now to a
// local count, broken down without zone, then back through the date's own
// local rules. The fraction of a second is dropped.
TimeValue TimeFromStamp(FileTicks utc) {
  FileTicks local = 0;
  if (!platform::UtcTicksToLocalTicks(utc, local)) throw SystemDateNotRepresentable();
  SystemFields fields;
  if (!platform::TicksToSystemFields(local, fields)) throw SystemDateNotRepresentable();
  if (fields.year < 1900) return 0;
  return LocalTimeFromFields(fields.year, fields.month, fields.day, fields.hour, fields.minute,
                             fields.second);
}

// The inverse road for writing: local fields of the instant, as a local
// count, shifted by the offset in force now. False when the instant has no
// local fields (outside the accepted range); nothing is written then.
bool StampFromTime(TimeValue value, FileTicks& utc) {
  const std::optional<LocalFields> local = LocalFieldsFromTime(value);
  if (!local) return false;
  SystemFields fields;
  fields.year = static_cast<std::uint16_t>(local->year);
  fields.month = static_cast<std::uint16_t>(local->month);
  fields.dayOfWeek = static_cast<std::uint16_t>(local->dayOfWeek);
  fields.day = static_cast<std::uint16_t>(local->day);
  fields.hour = static_cast<std::uint16_t>(local->hour);
  fields.minute = static_cast<std::uint16_t>(local->minute);
  fields.second = static_cast<std::uint16_t>(local->second);
  fields.milliseconds = 0;
  FileTicks ticks = 0;
  return platform::SystemFieldsToTicks(fields, ticks) && platform::LocalTicksToUtcTicks(ticks, utc);
}

}  // namespace

bool GetFileTimes(const std::wstring& path, FileTimes& times, platform::EntryIdentity* identity,
                  const platform::EntryPlace* place) {
  platform::EntryStamps stamps;
  if (!platform::ReadEntryStamps(platform::OpenablePath(path), stamps, identity, place))
    return false;
  times.creation = TimeFromStamp(stamps.creation);
  times.lastWrite = TimeFromStamp(stamps.lastWrite);
  times.lastAccess = TimeFromStamp(stamps.lastAccess);
  return true;
}

namespace {

// A selected value as a stamp; one that is not selected is not converted
// (it is not written) and never fails.
bool SelectedStamp(bool selected, TimeValue value, FileTicks& stamp) {
  return !selected || StampFromTime(value, stamp);
}

}  // namespace

bool SetFileTimes(const std::wstring& path, const FileTimes& times, platform::StampSelection which,
                  const platform::EntryIdentity* known, const platform::EntryPlace* place) {
  platform::EntryStamps stamps;
  if (!SelectedStamp(which.creation, times.creation, stamps.creation) ||
      !SelectedStamp(which.lastWrite, times.lastWrite, stamps.lastWrite) ||
      !SelectedStamp(which.lastAccess, times.lastAccess, stamps.lastAccess)) {
    return false;
  }
  return platform::WriteEntryStamps(platform::OpenablePath(path), stamps, which, known, place);
}

}  // namespace qm
