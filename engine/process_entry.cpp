#include "engine/process_entry.h"

#include <cstdio>
#include <vector>

#include "core/errors.h"
#include "core/text_fields.h"
#include "engine/change_log.h"
#include "engine/exif_date_values.h"
#include "platform/os_error.h"
#include "photodates/date_text.h"
#include "timestores/file_times.h"
#include "timestores/xmp_create_date.h"

namespace qm {

namespace {

constexpr wchar_t kSameObjectResult[] = L"SAME FILE";

// A photo's date values and what the run makes of them.
struct PhotoPlan {
  std::vector<PlaceChange> changes;   // the values that change, old and new bytes
  bool allWritable = true;            // every value was seen and none refused the new date
  std::optional<TimeValue> oldShown;  // the preferred value that is a date
  std::optional<TimeValue> newShown;  // and what it becomes
};

bool IsSelected(const RunSettings& settings, const std::wstring& loweredPath,
                const FileTimes& oldTimes) {
  const std::wstring& criterion = settings.criterion;
  if (criterion == L"Contain string" || criterion == L"File Type") {
    return loweredPath.find(settings.queryText) != std::wstring::npos;
  }
  if (criterion == L"Certain Date") return IsSameDay(oldTimes.creation, settings.certainDate);
  return true;
}

TimeValue ChooseOldDisplayTime(const RunSettings& settings, const FileTimes& oldTimes) {
  if (settings.changeCreation) return oldTimes.creation;
  if (settings.changeLastModified) return oldTimes.lastWrite;
  if (settings.changeLastAccess) return oldTimes.lastAccess;
  return oldTimes.creation;
}

std::optional<photo::ClockTime> LocalClock(TimeValue value) {
  const std::optional<LocalFields> fields = LocalFieldsFromTime(value);
  if (!fields) return std::nullopt;
  return photo::ClockTime{fields->year, fields->month,  fields->day,
                          fields->hour, fields->minute, fields->second};
}

// A value moves by the shift from its own old value, or takes the fixed
// date's local clock.
photo::Rewrite RewriteValue(const RunSettings& settings, const DateValue& value) {
  const photo::DateEncoding encoding = value.place.encoding;
  if (settings.changeKind == L"Fixed Date") {
    const std::optional<photo::ClockTime> fixed = LocalClock(settings.fixedDate);
    if (!fixed) return {photo::RewriteOutcome::Refused, {}};
    return photo::FixDateText(encoding, value.bytes, *fixed);
  }
  return photo::ShiftDateText(encoding, value.bytes, settings.relativeShift);
}

// The instant a date text names on the local clock, when it is a date the
// list can show.
std::optional<TimeValue> ShownTime(photo::DateEncoding encoding, std::string_view text) {
  const std::optional<photo::DateText> date = photo::ParseDateText(encoding, text);
  if (!date) return std::nullopt;
  const photo::ClockTime& c = date->clock;
  try {
    const TimeValue value = LocalTimeFromFields(c.year, c.month, c.day, c.hour, c.minute, c.second);
    if (!LocalFieldsFromTime(value)) return std::nullopt;
    return value;
  } catch (const DateError&) {
    return std::nullopt;
  }
}

// Reads every date value of the photo once and works out its new bytes; the
// same places, and only those, are logged and written.
PhotoPlan PlanPhotoDates(const RunSettings& settings, const std::wstring& path) {
  PhotoPlan plan;
  const PhotoDateValues photo = ReadDateValues(path);
  plan.allWritable = photo.complete;
  for (const DateValue& value : photo.values) {
    const photo::Rewrite rewrite = RewriteValue(settings, value);
    if (rewrite.outcome == photo::RewriteOutcome::Refused) plan.allWritable = false;
    const bool changed = rewrite.outcome == photo::RewriteOutcome::Changed;
    const std::string& newBytes = changed ? rewrite.text : value.bytes;
    if (newBytes != value.bytes) {
      plan.changes.push_back(PlaceChange{value.place.offset, value.bytes, newBytes});
    }
    if (plan.oldShown) continue;
    plan.oldShown = ShownTime(value.place.encoding, value.bytes);
    if (plan.oldShown) plan.newShown = ShownTime(value.place.encoding, newBytes);
  }
  return plan;
}

TimeValue ShiftIf(std::int32_t on, TimeValue value, TimeValue shift) {
  return on ? value + shift : value;
}

TimeValue FixIf(std::int32_t on, TimeValue value, TimeValue fixed) {
  return on ? fixed : value;
}

// The new times by change kind and switches; the change kind is one of the
// two that Start admits.
FileTimes ComputeNewTimes(const RunSettings& settings, const FileTimes& old) {
  FileTimes times;
  if (settings.changeKind == L"Fixed Date") {
    const TimeValue f = settings.fixedDate;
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

TimeValue ComputeNewDisplayTime(const RunSettings& settings, TimeValue oldDisplayTime) {
  if (settings.changeKind == L"Fixed Date") return settings.fixedDate;
  return oldDisplayTime + settings.relativeShift;
}

std::wstring WideFromAscii(std::string_view text) {
  return std::wstring(text.begin(), text.end());
}

// An entry whose record cannot be logged is not changed: the error ends the
// run.
void WriteRecord(EngineContext& context, const ChangeRecord& record) {
  const bool written = context.logFile.WriteString(FormatChangeRecord(record));
  if (!context.logFile.Flush() || !written) {
    const int code = context.logFile.LastError();
    if (code == 0) throw FileError(FileFailure::Generic, context.logPath);
    throw FileError(platform::ClassifyOsError(code), context.logPath, code,
                    platform::DescribeOsError(code), L"Writing the change log");
  }
}

// Writes the planned changes. False when a value refused the new date, or a
// place could not be written or no longer held its old bytes.
bool WritePhotoDates(const std::wstring& path, const PhotoPlan& plan) {
  if (plan.changes.empty()) return plan.allWritable;
  bool ok = plan.allWritable;
  for (const PlaceOutcome outcome : ApplyPlaceChanges(path, plan.changes, false)) {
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
  which.creation = settings.changeCreation != 0 || now.creation != old.creation;
  which.lastWrite =
      settings.changeLastModified != 0 || now.lastWrite != old.lastWrite || contentRewritten;
  which.lastAccess =
      settings.changeLastAccess != 0 || now.lastAccess != old.lastAccess || contentRewritten;
  return which;
}

// A later name of an object this run has already selected (a hard link, or
// the same folder reached twice): a row that shows the name and its time as
// it stands, and no second change and no second record.
void ShowSameObjectRow(RunHost& host, const std::wstring& path, TimeValue displayTime) {
  const int row = host.InsertRow(host.RowCount(), path);
  const std::wstring shown = FormatListTime(displayTime);
  host.SetCell(row, 1, shown);
  host.SetCell(row, 2, shown);
  host.SetCell(row, 3, kSameObjectResult);
}

bool IsFirstName(EngineContext& context, const platform::EntryIdentity& identity) {
  if (identity.volume == 0 && identity.index == 0) return true;  // no identity known
  return context.objectsSelected.emplace(identity.volume, identity.index).second;
}

FileTimes AddBias(const FileTimes& times) {
  const TimeValue bias = static_cast<std::int32_t>(platform::DaylightBiasMinutes() * 60);
  return FileTimes{times.creation + bias, times.lastWrite + bias, times.lastAccess + bias};
}

// After a write of the stamps that failed while a creation time was asked
// for: true when the other stamps can be written with the creation time the
// entry holds (it writes them), so that only the creation time was not
// stored.
bool OnlyCreationRefused(const std::wstring& path, const FileTimes& newTimes,
                         platform::StampSelection which) {
  try {
    FileTimes stored;
    if (!GetFileTimes(path, stored) || stored.creation == newTimes.creation) return false;
  } catch (const DateError&) {
    return false;
  }
  which.creation = false;
  return SetFileTimes(path, AddBias(newTimes), which);
}

}  // namespace

bool IsSameDay(TimeValue a, TimeValue b) {
  const LocalFields none;
  const LocalFields x = LocalFieldsFromTime(a).value_or(none);
  const LocalFields y = LocalFieldsFromTime(b).value_or(none);
  return x.year == y.year && x.month == y.month && x.day == y.day;
}

std::wstring FormatListTime(TimeValue value) {
  const auto fields = LocalFieldsFromTime(value);
  if (!fields) throw DateNotRepresentable();
  wchar_t text[64];
  std::swprintf(text, 64, L"%.4d/%.2d/%.2d %.2d:%.2d", fields->year, fields->month, fields->day,
                fields->hour, fields->minute);
  return text;
}

std::optional<std::string> FormatExifDate(TimeValue value) {
  const auto fields = LocalFieldsFromTime(value);
  if (!fields) return std::nullopt;
  char text[64];
  std::snprintf(text, sizeof text, "%.4d:%.2d:%.2d %.2d:%.2d:%.2d", fields->year, fields->month,
                fields->day, fields->hour, fields->minute, fields->second);
  return std::string(text);
}

bool HasExifDateShape(std::string_view text) {
  static constexpr std::string_view kShape = "DDDD:DD:DD DD:DD:DD";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = text[i];
    if (kShape[i] == 'D' ? (c < '0' || c > '9') : c != kShape[i]) return false;
  }
  return true;
}

std::optional<TimeValue> ExifDateTime(std::string_view text) {
  if (!HasExifDateShape(text)) return std::nullopt;
  const auto number = [&](std::size_t pos, std::size_t count) {
    return LeadingInteger(WideFromAscii(text.substr(pos, count)));
  };
  try {
    return LocalTimeFromFields(number(0, 4), number(5, 2), number(8, 2), number(11, 2),
                               number(14, 2), number(17, 2));
  } catch (const DateError&) {
    return std::nullopt;
  }
}

namespace {

// The entry's own work, once it is known to be selected.
void ChangeEntry(EngineContext& context, const std::wstring& path, const FileTimes& oldTimes,
                 const platform::EntryIdentity& identity) {
  RunHost& host = context.host;
  const RunSettings& settings = context.settings;
  TimeValue oldDisplayTime = ChooseOldDisplayTime(settings, oldTimes);
  // Only a regular file is read as a photo: a link is never followed, and a
  // FIFO or a device is never waited on. Such an entry named like a photo
  // keeps its date taken and gets a "FALSE" row.
  const bool photoName = settings.changeDateTaken != 0 && IsDateTakenFile(path);
  const bool dateTaken = photoName && identity.kind == platform::EntryKind::Regular;
  PhotoPlan photo;
  if (dateTaken) photo = PlanPhotoDates(settings, path);
  if (photo.oldShown) oldDisplayTime = *photo.oldShown;

  const FileTimes newTimes = ComputeNewTimes(settings, oldTimes);
  const TimeValue newDisplayTime =
      photo.newShown.value_or(ComputeNewDisplayTime(settings, oldDisplayTime));
  const int row = host.InsertRow(host.RowCount(), path);
  host.SetCell(row, 1, FormatListTime(oldDisplayTime));
  host.SetCell(row, 2, FormatListTime(newDisplayTime));
  if (context.dryRun) return;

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

  bool rowOk = photoName == dateTaken;
  if (dateTaken) rowOk = WritePhotoDates(path, photo);
  const platform::StampSelection which = ChangedStamps(settings, oldTimes, newTimes, dateTaken);
  const bool written = SetFileTimes(path, AddBias(newTimes), which);
  const bool creationRefused =
      !written && settings.changeCreation && OnlyCreationRefused(path, newTimes, which);
  rowOk = rowOk && written;
  host.SetCell(row, 3, rowOk ? L"OK" : L"FALSE");
  if (creationRefused) host.CreationNotStored(path);
}

}  // namespace

void ProcessEntry(EngineContext& context, std::wstring path) {
  RunHost& host = context.host;
  ServeWindow(context);
  host.SetProgressPosition(host.ProgressPosition() + 1);

  // The criterion compares lowered texts; where names ignore case the
  // lowered path is the entry's path from here on.
  std::wstring loweredPath = path;
  LowerAscii(loweredPath);
  if (platform::kNamesIgnoreCase) path = loweredPath;

  try {
    FileTimes oldTimes;
    platform::EntryIdentity identity;
    if (!GetFileTimes(path, oldTimes, &identity)) return;
    if (!IsSelected(context.settings, loweredPath, oldTimes)) return;
    if (!IsFirstName(context, identity)) {
      ShowSameObjectRow(host, path, ChooseOldDisplayTime(context.settings, oldTimes));
      return;
    }
    ChangeEntry(context, path, oldTimes, identity);
  } catch (const DateError& error) {
    // A time of this entry that cannot be read or shown: the report names it.
    throw InvalidArgumentError(path + L": " + error.Description());
  }
}

}  // namespace qm
