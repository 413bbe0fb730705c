#include "engine/process_entry.h"

#include <cstdio>
#include <vector>

#include "core/errors.h"
#include "core/text_fields.h"
#include "engine/change_log.h"
#include "engine/exif_date_values.h"
#include "jpeg/exif_date_taken.h"
#include "timestores/file_times.h"
#include "timestores/xmp_create_date.h"

namespace qm {

namespace {

constexpr wchar_t kSameObjectResult[] = L"SAME FILE";

// The dates a photo held before the run.
struct OldPhotoDates {
  bool hasXmp = false;  // an XMP creation date was found (and will be rewritten)
  // Its EXIF dates taken, one per value in file order, separated by ";";
  // a text without the EXIF shape is left empty.
  std::string exifTexts;
};

std::string JoinExifTexts(const std::vector<std::string>& texts) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += ';';
    if (HasExifDateShape(texts[i])) joined += texts[i];
  }
  return joined;
}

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

// Reads the photo's XMP creation date and EXIF date taken. The old display
// time becomes the XMP date, else a usable EXIF date, else stays the
// file-system time already chosen. False when the entry is to be skipped (no
// XMP date and the file cannot be opened for the EXIF read).
bool ReadOldPhotoDates(const std::wstring& path, TimeValue& oldDisplayTime, OldPhotoDates& dates) {
  std::string xmpText;
  dates.hasXmp = ReadXmpCreateDate(path, xmpText);
  if (dates.hasXmp) ParseXmpDate(xmpText, oldDisplayTime);
  ExifDateValues exif;
  if (ReadExifDateValues(path, exif) == 0 && !dates.hasXmp) return false;
  dates.exifTexts = JoinExifTexts(exif.texts);
  if (!dates.hasXmp && exif.scanned) {
    if (const auto taken = ExifDateTime(exif.dateTimeOriginal)) oldDisplayTime = *taken;
  }
  return true;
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
    throw FileError(platform::FileFailure::Generic, context.logPath);
  }
}

// The photo's embedded dates, as the run changes them. True unless the EXIF
// write raised an error.
bool WritePhotoDates(const std::wstring& path, const OldPhotoDates& dates, TimeValue newDisplayTime,
                     const std::optional<std::string>& dateTakenText) {
  // Without an XMP creation date the rewrite would search the file in vain.
  if (dates.hasXmp) WriteXmpCreateDate(path, newDisplayTime);
  if (!dateTakenText) return true;
  try {
    WriteExifDateTaken(path, *dateTakenText);
  } catch (const Error&) {
    return false;
  }
  return true;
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

void ProcessEntry(EngineContext& context, std::wstring path) {
  RunHost& host = context.host;
  const RunSettings& settings = context.settings;
  ServeWindow(context);
  host.SetProgressPosition(host.ProgressPosition() + 1);

  // The criterion compares lowered texts; where names ignore case the
  // lowered path is the entry's path from here on.
  std::wstring loweredPath = path;
  LowerAscii(loweredPath);
  if (platform::kNamesIgnoreCase) path = loweredPath;

  FileTimes oldTimes;
  platform::EntryIdentity identity;
  if (!GetFileTimes(path, oldTimes, &identity)) return;
  if (!IsSelected(settings, loweredPath, oldTimes)) return;

  TimeValue oldDisplayTime = ChooseOldDisplayTime(settings, oldTimes);
  if (!IsFirstName(context, identity)) {
    ShowSameObjectRow(host, path, oldDisplayTime);
    return;
  }
  // Only a regular file is read as a photo: a link is never followed, and a
  // FIFO or a device is never waited on. Such an entry named like a photo
  // keeps its date taken and gets a "FALSE" row.
  const bool photoName = settings.changeDateTaken != 0 && IsDateTakenFile(path);
  const bool dateTaken = photoName && identity.kind == platform::EntryKind::Regular;
  OldPhotoDates photo;
  if (dateTaken && !ReadOldPhotoDates(path, oldDisplayTime, photo)) return;

  const FileTimes newTimes = ComputeNewTimes(settings, oldTimes);
  const TimeValue newDisplayTime = ComputeNewDisplayTime(settings, oldDisplayTime);
  const int row = host.InsertRow(host.RowCount(), path);
  host.SetCell(row, 1, FormatListTime(oldDisplayTime));
  host.SetCell(row, 2, FormatListTime(newDisplayTime));
  if (context.dryRun) return;

  const std::optional<std::string> dateTakenText = FormatExifDate(newTimes.lastWrite);
  ChangeRecord record;
  record.path = path;
  record.creation = oldTimes.creation;
  record.lastWrite = oldTimes.lastWrite;
  record.lastAccess = oldTimes.lastAccess;
  record.isDateTaken = dateTaken;
  if (dateTaken) {
    record.oldDateTaken = FormatLogNumber(oldDisplayTime);
    record.dateTakenText = WideFromAscii(dateTakenText.value_or(std::string()));
    record.oldExifDate = WideFromAscii(photo.exifTexts);
  }
  // The record reaches the operating system before anything is changed, so
  // that a run cut short can still be undone up to this entry.
  WriteRecord(context, record);

  bool rowOk = photoName == dateTaken;
  if (dateTaken) rowOk = WritePhotoDates(path, photo, newDisplayTime, dateTakenText);
  const bool written =
      SetFileTimes(path, AddBias(newTimes), ChangedStamps(settings, oldTimes, newTimes, dateTaken));
  rowOk = rowOk && written;
  host.SetCell(row, 3, rowOk ? L"OK" : L"FALSE");
}

}  // namespace qm
