#include "engine/process_entry.h"

#include <cstdio>
#include <vector>

#include "core/errors.h"
#include "core/text_fields.h"
#include "engine/change_log.h"
#include "engine/pending_changes.h"
#include "photodates/photo_dates.h"
#include "timestores/file_times.h"
#include "platform/local_time.h"

namespace qm {

namespace {

// The criterion compares lowered texts (the query is lowered by validation).
bool IsSelected(const RunSettings& settings, const std::wstring& path, const FileTimes& oldTimes) {
  switch (settings.criterionChoice) {
    case Criterion::ContainString:
    case Criterion::FileType: {
      std::wstring loweredPath = path;
      LowerAscii(loweredPath);
      return loweredPath.find(settings.queryText) != std::wstring::npos;
    }
    case Criterion::CertainDate:
      return IsSameDay(oldTimes.creation, settings.certainDate);
    case Criterion::AllFiles:
      break;
  }
  return true;
}

TimeValue ChooseOldDisplayTime(const RunSettings& settings, const FileTimes& oldTimes) {
  if (settings.changeCreation) return oldTimes.creation;
  if (settings.changeLastModified) return oldTimes.lastWrite;
  if (settings.changeLastAccess) return oldTimes.lastAccess;
  return oldTimes.creation;
}

// How the run moves the dates inside photos.
DateChange PhotoDateChange(const RunSettings& settings) {
  DateChange change;
  change.fixed = settings.changeChoice == ChangeKind::FixedDate;
  change.fixedDate = settings.fixedDate;
  change.shift = settings.relativeShift;
  change.allDates = settings.changeAllDates;
  return change;
}

TimeValue ShiftIf(bool on, TimeValue value, TimeValue shift) {
  return on ? value + shift : value;
}

TimeValue FixIf(bool on, TimeValue value, TimeValue fixed) {
  return on ? fixed : value;
}

// The photo's date taken (its preferred date value) as an instant on the
// local clock; no value when it holds none the list can show.
std::optional<TimeValue> ReadDateTaken(const std::wstring& path) {
  return DateTaken(path);
}

// The time From Date Taken gives the switched-on stamps: the date taken plus
// the shift, when that is an instant the list can show.
std::optional<TimeValue> TakenTarget(const RunSettings& settings, const std::wstring& path,
                                     bool regularFile) {
  if (!regularFile || !IsDateTakenFile(path)) return std::nullopt;
  const std::optional<TimeValue> taken = ReadDateTaken(path);
  if (!taken) return std::nullopt;
  const TimeValue target = *taken + settings.relativeShift;
  if (!LocalFieldsFromTime(target)) return std::nullopt;
  return target;
}

// The new times by change kind and switches; the change kind is one of the
// three that Start admits. `taken` is From Date Taken's target time.
FileTimes ComputeNewTimes(const RunSettings& settings, const FileTimes& old, TimeValue taken) {
  FileTimes times;
  const bool fixed = settings.changeChoice == ChangeKind::FixedDate;
  if (fixed || settings.changeChoice == ChangeKind::FromDateTaken) {
    const TimeValue f = fixed ? settings.fixedDate : taken;
    times.creation = FixIf(settings.changeCreation, old.creation, f);
    times.lastWrite = FixIf(settings.changeLastModified, old.lastWrite, f);
    times.lastAccess = FixIf(settings.changeLastAccess, old.lastAccess, f);
    return times;
  }
  const TimeValue s = settings.relativeShift;
  const TimeValue base = old.lastWrite == 0 ? old.creation : old.lastWrite;
  times.creation = ShiftIf(settings.changeCreation, old.creation, s);
  times.lastWrite = ShiftIf(settings.changeLastModified, base, s);
  times.lastAccess = ShiftIf(settings.changeLastAccess, old.lastAccess, s);
  return times;
}

TimeValue ComputeNewDisplayTime(const RunSettings& settings, TimeValue oldDisplayTime,
                                TimeValue taken) {
  if (settings.changeChoice == ChangeKind::FixedDate) return settings.fixedDate;
  if (settings.changeChoice == ChangeKind::FromDateTaken) return taken;
  return oldDisplayTime + settings.relativeShift;
}

void WriteRecord(EngineContext& context, const ChangeRecord& record) {
  const bool written = context.logFile.WriteString(FormatChangeRecord(record));
  if (!context.logFile.Flush() || !written) ThrowLogError(context);
}

// Writes the planned changes. False when a date refused the new value, or a
// place could not be written or no longer held its old bytes.
bool WritePhotoDates(PhotoFile& file, const DatePlan& plan) {
  if (plan.changes.empty()) return plan.allWritable;
  bool ok = plan.allWritable;
  for (const PlaceOutcome outcome : file.Apply(plan.changes, false)) {
    ok = ok && outcome == PlaceOutcome::Written;
  }
  return ok;
}

// The stamps the run changes: those switched on, one that moves all the same
// (a last-write time of 0 takes the creation time), and for a photo whose
// content is read and rewritten the last-write and last-access times (the
// rewrite moved the one, and the other where the system could not be told
// to keep it; both are put back). The others are not written, so they keep
// every fraction of a second.
platform::StampSelection ChangedStamps(const RunSettings& settings, const FileTimes& old,
                                       const FileTimes& now, bool contentRewritten) {
  platform::StampSelection which;
  which.creation = settings.changeCreation || now.creation != old.creation;
  which.lastWrite =
      settings.changeLastModified || now.lastWrite != old.lastWrite || contentRewritten;
  which.lastAccess =
      settings.changeLastAccess || now.lastAccess != old.lastAccess || contentRewritten;
  return which;
}

// A time the list cannot show ends the run before the entry is shown.
void CheckShowable(TimeValue oldTime, TimeValue newTime) {
  if (!LocalFieldsFromTime(oldTime) || !LocalFieldsFromTime(newTime))
    throw SystemDateNotRepresentable();
}

// The entry with the times shown for it; a time the list cannot show ends
// the run before the entry is shown.
void ShowEntry(RunObserver& observer, const std::wstring& path, TimeValue oldTime,
               TimeValue newTime) {
  CheckShowable(oldTime, newTime);
  observer.EntryShown(path, oldTime, newTime);
}

// A later name of an object this run has already selected (a hard link, or
// the same folder reached twice): shown with its time as it stands, and no
// second change and no second record.
void ShowSameObject(RunObserver& observer, const std::wstring& path, TimeValue displayTime) {
  ShowEntry(observer, path, displayTime, displayTime);
  observer.EntryFinished(path, EntryResult::SameObject);
}

// Whether the object may be met under another name in the walk: a folder,
// a file with more than one link (or an unknown count), and in a tree with
// something mounted inside it any object. Only those are remembered, so a
// run over a tree of plain files keeps no memory per file.
bool MayHaveOtherNames(const EngineContext& context, const platform::EntryIdentity& identity) {
  return context.mountsInside || identity.kind == platform::EntryKind::Folder ||
         identity.links != 1;
}

bool IsFirstName(EngineContext& context, const platform::EntryIdentity& identity) {
  if (identity.volume == 0 && identity.index == 0) return true;  // no identity known
  if (!MayHaveOtherNames(context, identity)) return true;
  return context.objectsSelected.emplace(identity.volume, identity.index).second;
}

}  // namespace

bool IsSameDay(TimeValue a, TimeValue b) {
  const LocalFields none;
  const LocalFields x = LocalFieldsFromTime(a).value_or(none);
  const LocalFields y = LocalFieldsFromTime(b).value_or(none);
  return x.year == y.year && x.month == y.month && x.day == y.day;
}

namespace {

// "%.2d" (or "%.4d" for the year) of a field in range, without a formatting
// call of the library: every row formats two times.
void AppendPadded(wchar_t*& at, int value, int width) {
  for (int place = width - 1; place >= 0; --place) {
    at[place] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  }
  at += width;
}

}  // namespace

void FormatListTime(TimeValue value, std::wstring& text) {
  const auto fields = LocalFieldsFromTime(value);
  if (!fields) throw SystemDateNotRepresentable();
  const LocalFields& f = *fields;
  const bool inRange = f.year >= 0 && f.year <= 9999 && f.month >= 0 && f.month <= 99 &&
                       f.day >= 0 && f.day <= 99 && f.hour >= 0 && f.hour <= 99 && f.minute >= 0 &&
                       f.minute <= 99;
  if (!inRange) {
    wchar_t wide[64];
    std::swprintf(wide, 64, L"%.4d/%.2d/%.2d %.2d:%.2d", f.year, f.month, f.day, f.hour, f.minute);
    text.assign(wide);
    return;
  }
  wchar_t digits[16];
  wchar_t* at = digits;
  AppendPadded(at, f.year, 4);
  *at++ = L'/';
  AppendPadded(at, f.month, 2);
  *at++ = L'/';
  AppendPadded(at, f.day, 2);
  *at++ = L' ';
  AppendPadded(at, f.hour, 2);
  *at++ = L':';
  AppendPadded(at, f.minute, 2);
  text.assign(digits, at);
}

std::wstring FormatListTime(TimeValue value) {
  std::wstring text;
  FormatListTime(value, text);
  return text;
}

namespace {

// From Date Taken on an entry without a usable date taken (a folder, a
// file that is not a photo, a photo without a date): a row that shows its
// time unchanged and "FALSE"; nothing is written or logged for it.
void ShowNoDateTakenRow(EngineContext& context, const std::wstring& path, TimeValue displayTime) {
  ShowEntry(context.observer, path, displayTime, displayTime);
  context.observer.EntryFinished(path,
                                 context.dryRun ? EntryResult::DryRun : EntryResult::NoDateTaken);
}

// A plain entry of a run that gathers records: its record joins the log's
// buffer, and its stamps are written (and its row shown) once the buffer has
// reached the operating system.
void GatherChange(EngineContext& context, const std::wstring& path,
                  const platform::EntryPlace& place, const FileTimes& oldTimes,
                  const platform::EntryIdentity& identity, TimeValue oldDisplayTime) {
  const RunSettings& settings = context.settings;
  const FileTimes newTimes = ComputeNewTimes(settings, oldTimes, 0);
  const TimeValue newDisplayTime = ComputeNewDisplayTime(settings, oldDisplayTime, 0);
  CheckShowable(oldDisplayTime, newDisplayTime);
  ChangeRecord record;
  record.path = path;
  record.creation = oldTimes.creation;
  record.lastWrite = oldTimes.lastWrite;
  record.lastAccess = oldTimes.lastAccess;
  context.logFile.Buffer(FormatChangeRecord(record));
  PendingChange change;
  change.path = std::move(record.path);
  change.oldShown = oldDisplayTime;
  change.newShown = newDisplayTime;
  change.newTimes = newTimes;
  change.which = ChangedStamps(settings, oldTimes, newTimes, false);
  change.identity = identity;
  change.place = place;
  change.recordEnd = context.logFile.BytesGiven();
  if (context.pending.empty())
    context.pending.reserve(std::min<std::size_t>(context.recordsPerWrite, 1024));
  context.pending.push_back(std::move(change));
  if (context.pending.size() >= context.recordsPerWrite) WritePendingChanges(context, true);
}

// The entry's own work, once it is known to be selected.
void ChangeEntry(EngineContext& context, const std::wstring& path,
                 const platform::EntryPlace& place, const FileTimes& oldTimes,
                 const platform::EntryIdentity& identity) {
  RunObserver& observer = context.observer;
  const RunSettings& settings = context.settings;
  TimeValue oldDisplayTime = ChooseOldDisplayTime(settings, oldTimes);
  // From Date Taken reads the date taken and leaves it as it is.
  const bool fromTaken = settings.changeChoice == ChangeKind::FromDateTaken;
  const bool regularFile = identity.kind == platform::EntryKind::Regular;
  const bool photoName = settings.changeDateTaken && !fromTaken && IsDateTakenFile(path);
  if (context.recordsPerWrite > 1 && !context.dryRun && !fromTaken && !photoName) {
    GatherChange(context, path, place, oldTimes, identity, oldDisplayTime);
    return;
  }
  // A photo is read, and its row shown, after every earlier change.
  ApplyPendingChanges(context);
  const std::optional<TimeValue> taken =
      fromTaken ? TakenTarget(settings, path, regularFile) : std::nullopt;
  if (fromTaken && !taken) {
    ShowNoDateTakenRow(context, path, oldDisplayTime);
    return;
  }
  // Only a regular file is read as a photo: a link is never followed, and a
  // FIFO or a device is never waited on. Such an entry named like a photo
  // keeps its date taken and gets a "FALSE" row.
  const bool dateTaken = photoName && regularFile;
  // The photo is opened once, for reading only in a dry run: its dates are
  // read and planned, and after the record is logged the same handle
  // rewrites them.
  std::optional<PhotoFile> photoFile;
  DatePlan photo;
  if (dateTaken) {
    photoFile.emplace(path, !context.dryRun);
    photo = photoFile->Plan(photoFile->ReadDates(), PhotoDateChange(settings));
  }
  if (photo.oldShown) oldDisplayTime = *photo.oldShown;

  const FileTimes newTimes = ComputeNewTimes(settings, oldTimes, taken.value_or(0));
  const TimeValue newDisplayTime =
      photo.newShown.value_or(ComputeNewDisplayTime(settings, oldDisplayTime, taken.value_or(0)));
  ShowEntry(observer, path, oldDisplayTime, newDisplayTime);
  if (context.dryRun) {
    observer.EntryFinished(path, EntryResult::DryRun);
    return;
  }

  ChangeRecord record;
  record.path = path;
  record.creation = oldTimes.creation;
  record.lastWrite = oldTimes.lastWrite;
  record.lastAccess = oldTimes.lastAccess;
  record.isDateTaken = dateTaken;
  if (dateTaken) {
    record.oldDateTaken = FormatLogNumber(oldDisplayTime);
    record.places = photo.changes;
  }
  // The record reaches the operating system before anything is changed, so
  // that a run cut short can still be undone up to this entry.
  WriteRecord(context, record);

  bool photoOk = photoName == dateTaken;
  if (dateTaken) photoOk = WritePhotoDates(*photoFile, photo);
  photoFile.reset();  // closed before the stamps are set, so closing cannot move them
  // From Date Taken read the photo too: its last-access time is put back
  // where the system could not be told to keep it.
  const platform::StampSelection which =
      ChangedStamps(settings, oldTimes, newTimes, dateTaken || fromTaken);
  const bool written = SetFileTimes(path, newTimes, which, &identity, &place);
  const bool creationRefused =
      !written && settings.changeCreation && OnlyCreationRefused(path, newTimes, which);
  observer.EntryFinished(path, EntryResultOf(written, creationRefused, photoOk));
}

// An entry that must be read after every earlier change: a link, a file
// with several names (or whose names are not known), and an object this run
// has already selected.
bool IsOrderingBarrier(const EngineContext& context, const platform::EntryIdentity& identity) {
  using platform::EntryKind;
  if (identity.kind == EntryKind::Link) return true;
  if (identity.kind != EntryKind::Folder && identity.links != 1) return true;
  return MayHaveOtherNames(context, identity) &&
         context.objectsSelected.count({identity.volume, identity.index}) != 0;
}

}  // namespace

EntryRead ReadEntry(const std::wstring& path, const platform::EntryPlace& place) {
  EntryRead read;
  try {
    read.ok = GetFileTimes(path, read.times, &read.identity, &place);
  } catch (...) {
    read.error = std::current_exception();
  }
  return read;
}

namespace {

// Where names ignore case the lowered path is the entry's path from here on.
void LowerWhereNamesIgnoreCase(std::wstring& path) {
  if (platform::kNamesIgnoreCase) LowerAscii(path);
}

// The entry once its stamps are read: selected, and changed or shown as the
// same object.
void WorkReadEntry(EngineContext& context, const std::wstring& path,
                   const platform::EntryPlace& place, const FileTimes& oldTimes,
                   const platform::EntryIdentity& identity) {
  if (!IsSelected(context.settings, path, oldTimes)) return;
  if (!IsFirstName(context, identity)) {
    ShowSameObject(context.observer, path, ChooseOldDisplayTime(context.settings, oldTimes));
    return;
  }
  ChangeEntry(context, path, place, oldTimes, identity);
}

// A time of an entry that cannot be read or shown: the report names it.
[[noreturn]] void ThrowEntryDateError(const std::wstring& path, const DateError& error) {
  throw InvalidArgumentError(path + L": " + error.Description());
}

}  // namespace

namespace {

// ProcessEntry once the path is the one the entry is shown and logged by.
void ReadAndWorkEntry(EngineContext& context, const std::wstring& path,
                      const platform::EntryPlace& place) {
  try {
    FileTimes oldTimes;
    platform::EntryIdentity identity;
    if (!GetFileTimes(path, oldTimes, &identity, &place)) return;
    if (!context.pending.empty() && IsOrderingBarrier(context, identity)) {
      ApplyPendingChanges(context);
      if (!GetFileTimes(path, oldTimes, &identity, &place)) return;
    }
    WorkReadEntry(context, path, place, oldTimes, identity);
  } catch (const DateError& error) {
    ThrowEntryDateError(path, error);
  }
}

}  // namespace

void ProcessEntry(EngineContext& context, const std::wstring& path,
                  const platform::EntryPlace& place) {
  BeginStep(context);
  if (!platform::kNamesIgnoreCase) {
    ReadAndWorkEntry(context, path, place);
    return;
  }
  std::wstring lowered = path;
  LowerWhereNamesIgnoreCase(lowered);
  ReadAndWorkEntry(context, lowered, place);
}

void ProcessReadEntry(EngineContext& context, std::wstring path, const platform::EntryPlace& place,
                      const EntryRead& read) {
  BeginStep(context);
  LowerWhereNamesIgnoreCase(path);
  try {
    if (read.error) std::rethrow_exception(read.error);
    if (!read.ok) return;
    if (IsOrderingBarrier(context, read.identity)) {
      // Read again after every earlier change, as ProcessEntry reads it.
      ApplyPendingChanges(context);
      FileTimes oldTimes;
      platform::EntryIdentity identity;
      if (!GetFileTimes(path, oldTimes, &identity, &place)) return;
      WorkReadEntry(context, path, place, oldTimes, identity);
      return;
    }
    WorkReadEntry(context, path, place, read.times, read.identity);
  } catch (const DateError& error) {
    ThrowEntryDateError(path, error);
  }
}

}  // namespace qm
