#include "engine/undo.h"

#include "core/errors.h"
#include "core/text_fields.h"
#include "engine/change_log.h"
#include "engine/change_log_file.h"
#include "engine/log_lines.h"
#include "engine/process_entry.h"
#include "engine/run_messages.h"
#include "jpeg/exif_date_taken.h"
#include "photodates/photo_dates.h"
#include "timestores/file_times.h"
#include "timestores/xmp_create_date.h"

namespace qm {

namespace {

// Every record ends in CR CR LF, so a line read back ends in CR; one edited
// by a tool that strips CRs still has its LF. A last line with neither was
// cut short while being written (its entry was not changed) and may hold a
// number cut short too.
bool IsWholeLine(const LogLine& line) {
  return line.ended || (!line.text.empty() && line.text.back() == L'\r');
}

bool IsBlankLine(const std::wstring& text) {
  return text.find_first_not_of(L'\r') == std::wstring::npos;
}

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

// Why the recorded times could not be written to the entry.
std::wstring DescribeTimesFailure(const std::wstring& path) {
  const std::wstring cause = platform::DescribeStampWriteFailure(platform::OpenablePath(path));
  return messages::CannotSetTimes(path, cause);
}

// The old bytes back at each place the run changed, where the bytes there
// are still the ones it wrote. The number of places left as they are.
std::size_t RestorePlaces(const ChangeRecord& record) {
  if (record.placesUnreadable) return 1;
  if (!record.places || record.places->empty()) return 0;
  std::size_t skipped = 0;
  PhotoFile file(record.path, true);
  for (const PlaceOutcome outcome : file.Apply(*record.places, true)) {
    if (outcome != PlaceOutcome::Written) ++skipped;
  }
  return skipped;
}

// The embedded dates first, since rewriting them moves the last-write time;
// the file-system times also when an embedded date cannot be written. Empty
// when everything was put back; otherwise why not.
// Writes back only the stamps that differ from the record (to the second), so
// a stamp the run did not change keeps every fraction it has. Where the
// entry's stamps cannot be read, all three are written.
bool PutBackStamps(const std::wstring& path, const FileTimes& recorded) {
  platform::StampSelection which;
  try {
    FileTimes now;
    if (GetFileTimes(path, now)) {
      which.creation = now.creation != recorded.creation;
      which.lastWrite = now.lastWrite != recorded.lastWrite;
      which.lastAccess = now.lastAccess != recorded.lastAccess;
      if (!which.creation && !which.lastWrite && !which.lastAccess) return true;
    }
  } catch (const DateError&) {
    which = platform::StampSelection{};
  }
  return SetFileTimes(path, recorded, which);
}

std::wstring RestoreRecord(const ChangeRecord& record) {
  const FileTimes times{record.creation, record.lastWrite, record.lastAccess};
  std::wstring problem;
  if (record.isDateTaken) {
    try {
      if (record.places || record.placesUnreadable) {
        if (RestorePlaces(record) > 0) {
          problem = L"The date taken of " + record.path +
                    L" was not restored: the file changed since the run or its record cannot be "
                    L"read";
        }
      } else {
        RestorePhotoDates(record);
      }
    } catch (const Error& error) {
      problem = error.Description();
    }
  }
  if (!PutBackStamps(record.path, times) && problem.empty())
    problem = DescribeTimesFailure(record.path);
  return problem;
}

struct UndoTally {
  int restored = 0;
  int skipped = 0;
};

// One line of the log, `number` counted from 1: restored, skipped (and
// reported), or passed over when it is no record at all (blank, or a last
// line cut short while its entry was not yet changed). A line longer than
// any record is always reported.
void UndoLine(EngineContext& context, const LogLine& line, int number, UndoTally& tally) {
  if (!line.tooLong && (!IsWholeLine(line) || IsBlankLine(line.text))) return;
  ChangeRecord record;
  std::wstring problem;
  if (line.tooLong || !ParseChangeRecord(line.text, record)) {
    problem = L"Line " + std::to_wstring(number) + L" of the change log is not a change record";
  } else {
    problem = RestoreRecord(record);
  }
  if (problem.empty()) {
    ++tally.restored;
    return;
  }
  ++tally.skipped;
  context.observer.UndoRecordSkipped(problem);
}

// The records are put back from the last to the first, so that an entry
// named twice (by two of its names, or by an older log) ends at the times
// it had before the first change.
void RestoreLog(EngineContext& context) {
  RunObserver& observer = context.observer;
  const std::wstring refusal = OpenChangeLogForReading(context.logFile, context.logPath);
  if (!refusal.empty()) {
    observer.Message(refusal);
    return;
  }
  LogLineReader reader(context.logFile);
  const int lines = reader.CountLines();
  const auto steps = static_cast<std::uint64_t>(lines);
  context.outcome = RunOutcome::Failed;
  UndoTally tally;
  {
    BusyScope scope(context, RunTotals{CommandKind::Undo, steps, steps});
    LogLine line;
    for (int count = 1; reader.Previous(line); ++count) {
      BeginStep(context);
      UndoLine(context, line, lines - count + 1, tally);
    }
  }
  context.outcome = RunOutcome::Completed;
  observer.UndoFinished(tally.restored, tally.skipped);
}

}  // namespace

void UndoLastRun(EngineContext& context) {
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
    context.observer.Error(error.Description());
  }
}

}  // namespace qm
