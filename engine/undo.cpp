#include "engine/undo.h"

#include "core/errors.h"
#include "core/text_fields.h"
#include "engine/change_log.h"
#include "engine/exif_date_values.h"
#include "engine/process_entry.h"
#include "jpeg/exif_date_taken.h"
#include "timestores/file_times.h"
#include "timestores/xmp_create_date.h"

namespace qm {

namespace {

constexpr wchar_t kCloseLogMessage[] = L"Please close log file";

// Every record ends in CR CR LF, so a line read back ends in CR. A last line
// without it was cut short while being written (its entry was not changed)
// and may hold a number cut short too.
bool IsWholeLine(const std::wstring& line, bool followed) {
  return followed || (!line.empty() && line.back() == L'\r');
}

class UndoScope {
 public:
  explicit UndoScope(EngineContext& context) : context_(context) {
    context_.undoing = true;
    context_.paused = false;
    context_.host.EnableButton(HostButton::Undo, false);
    context_.host.EnableButton(HostButton::Pause, true);
  }
  ~UndoScope() {
    context_.host.EnableButton(HostButton::Undo, true);
    context_.host.EnableButton(HostButton::Pause, false);
    context_.logFile.Close();
    context_.undoing = false;
  }
  UndoScope(const UndoScope&) = delete;
  UndoScope& operator=(const UndoScope&) = delete;

 private:
  EngineContext& context_;
};

// The EXIF dates the photo had: one text goes into every value, as the run
// wrote its date; several go each into its own value.
void RestoreExifDates(const ChangeRecord& record) {
  std::vector<std::string> texts;
  for (const std::wstring& text : SplitFields(record.oldExifDate, L';')) {
    texts.push_back(platform::AnsiFromText(text));
  }
  if (texts.size() == 1) {
    if (HasExifDateShape(texts[0])) WriteExifDateTaken(record.path, texts[0]);
    return;
  }
  const std::string written = platform::AnsiFromText(record.dateTakenText);
  if (HasExifDateShape(written)) RestoreExifDateValues(record.path, texts, written);
}

// The XMP creation date from the record's old date taken, and the EXIF dates
// from the texts the photo had (older logs carry none: no EXIF write).
void RestorePhotoDates(const ChangeRecord& record) {
  WriteXmpCreateDate(record.path, ReadLogNumber(record.oldDateTaken));
  try {
    RestoreExifDates(record);
  } catch (const Error&) {
    // Like the run, a failed EXIF write does not stop the others.
  }
}

// The old bytes back at each place the run changed, where the bytes there
// are still the ones it wrote. The number of places left as they are.
std::size_t RestorePlaces(const ChangeRecord& record) {
  if (record.placesUnreadable) return 1;
  if (!record.places || record.places->empty()) return 0;
  std::size_t skipped = 0;
  for (const PlaceOutcome outcome : ApplyPlaceChanges(record.path, *record.places, true)) {
    if (outcome != PlaceOutcome::Written) ++skipped;
  }
  return skipped;
}

// The embedded dates first, since rewriting them moves the last-write time;
// the file-system times also when an embedded date cannot be written. The
// number of date places that could not be put back.
std::size_t RestoreRecord(const ChangeRecord& record, TimeValue bias) {
  const FileTimes times{record.creation + bias, record.lastWrite + bias, record.lastAccess + bias};
  std::size_t skipped = 0;
  if (record.isDateTaken) {
    try {
      if (record.places || record.placesUnreadable) {
        skipped = RestorePlaces(record);
      } else {
        RestorePhotoDates(record);
      }
    } catch (const Error&) {
      SetFileTimes(record.path, times);
      throw;
    }
  }
  SetFileTimes(record.path, times);
  return skipped;
}

// One report after Undo of the photos whose dates were changed since the
// run (or whose record cannot be read), the first few by name.
void ReportSkippedPlaces(RunHost& host, const std::vector<std::wstring>& paths) {
  if (paths.empty()) return;
  constexpr std::size_t kNamed = 5;
  std::wstring text = L"The date taken of " + std::to_wstring(paths.size()) +
                      L" file(s) was not restored: the file changed since the run or its record "
                      L"cannot be read.";
  for (std::size_t i = 0; i < paths.size() && i < kNamed; ++i) text += L"\n" + paths[i];
  if (paths.size() > kNamed) text += L"\n...";
  host.ShowErrorReport(text);
}

void RestoreLog(EngineContext& context) {
  RunHost& host = context.host;
  const std::optional<int> lines = CountLogLines(context.logPath);
  if (!lines) {
    host.ShowMessage(kCloseLogMessage);
    return;
  }
  host.SetProgressRange(static_cast<std::uint16_t>(*lines % 65536));
  if (!context.logFile.OpenForReading(context.logPath)) {
    host.ShowMessage(kCloseLogMessage);
    return;
  }
  context.outcome = RunOutcome::Failed;
  {
    UndoScope scope(context);
    const TimeValue bias = static_cast<std::int32_t>(platform::DaylightBiasMinutes() * 60);
    std::wstring line;
    std::wstring next;
    int count = 0;
    std::vector<std::wstring> skipped;
    for (bool more = context.logFile.ReadString(line); more; line.swap(next)) {
      more = context.logFile.ReadString(next);
      ServeWindow(context);
      host.SetProgressPosition(++count);
      ChangeRecord record;
      if (IsWholeLine(line, more) && ParseChangeRecord(line, record) &&
          RestoreRecord(record, bias) > 0) {
        skipped.push_back(record.path);
      }
    }
    ReportSkippedPlaces(host, skipped);
  }
  context.outcome = RunOutcome::Completed;
}

}  // namespace

void OnUndo(EngineContext& context) {
  // While a run writes the log, Undo is unavailable; it never nests in itself.
  if (context.running || context.undoing) return;
  context.outcome = RunOutcome::Refused;
  try {
    if (!platform::FileExists(context.logPath)) {
      context.outcome = RunOutcome::Completed;
      return;
    }
    RestoreLog(context);
  } catch (const Error& error) {
    context.host.ShowErrorReport(error.Description());
  }
}

}  // namespace qm
