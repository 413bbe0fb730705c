// What a run or an undo tells its host, and when the host may act. The
// engine reports events; the host (the Win32 dialog, the command line, the
// tests) decides how they look. No widget, caption or cell text crosses here.
#pragma once

#include <cstdint>
#include <string>

#include "core/time_value.h"

namespace qm {

enum class CommandKind { Run, Undo };

// What a run or an undo is about to work through.
struct RunTotals {
  CommandKind kind = CommandKind::Run;
  std::uint64_t entries = 0;  // the steps it takes: entries of the tree, or lines of the log
  std::uint64_t files = 0;    // of those, the files (folders not counted); lines for an undo
};

// How one entry of a run ended.
enum class EntryResult {
  Changed,               // every stamp and photo date it asked for was written
  StampsNotWritten,      // a stamp could not be written (the entry, or the value, was refused)
  PhotoDatesNotWritten,  // the stamps were written; a date inside the photo was not (a value
                         // refused the new date, the file changed, or it is no regular file)
  CreationNotStored,  // the other stamps were written; the file system cannot store a creation time
  SameObject,         // a later name of an object this run has already changed: left alone
  NoDateTaken,        // From Date Taken on an entry without a date taken: left alone
  DryRun,             // shown only; nothing was written
};

// True for the results that count as a failure of the entry.
constexpr bool IsFailure(EntryResult result) {
  return result == EntryResult::StampsNotWritten || result == EntryResult::PhotoDatesNotWritten ||
         result == EntryResult::CreationNotStored || result == EntryResult::NoDateTaken;
}

// The word the result column shows for a result: "OK", "FALSE", "SAME FILE",
// or nothing for a dry run's row.
constexpr const wchar_t* ResultWord(EntryResult result) {
  switch (result) {
    case EntryResult::Changed:
      return L"OK";
    case EntryResult::StampsNotWritten:
    case EntryResult::PhotoDatesNotWritten:
    case EntryResult::CreationNotStored:
    case EntryResult::NoDateTaken:
      return L"FALSE";
    case EntryResult::SameObject:
      return L"SAME FILE";
    case EntryResult::DryRun:
      break;
  }
  return L"";
}

class RunObserver {
 public:
  virtual ~RunObserver() = default;

  // A run or an undo begins: the host shows it busy. Followed by CommandEnded.
  virtual void CommandStarted(const RunTotals& totals) = 0;
  // Whether the host shows the totals (a progress bar): a run counts its
  // tree in a pass of its own only then; otherwise its totals are zero.
  virtual bool ShowsTotals() const { return true; }
  // One more step begins: `done` steps of the total so far, this one
  // included. Comes after the step's poll point.
  virtual void StepBegun(std::uint64_t done) = 0;
  // A selected entry, with the time shown for it before and after.
  virtual void EntryShown(const std::wstring& path, TimeValue oldTime, TimeValue newTime) = 0;
  // The entry last shown is done.
  virtual void EntryFinished(const std::wstring& path, EntryResult result) = 0;
  // The command is over (also when an error ends it); the host is idle again.
  virtual void CommandEnded() = 0;

  // A refusal or a notice for the user.
  virtual void Message(const std::wstring& text) = 0;
  // A folder of the tree whose entries could not be listed (no access, or
  // gone), with the system's text: its own entry was worked, what it holds
  // was not reached. The dialog, as specified, says nothing of it.
  virtual void FolderNotListed(const std::wstring& /*folder*/, const std::wstring& /*problem*/) {}
  // An error ended the command; sent after CommandEnded.
  virtual void Error(const std::wstring& description) = 0;

  // Undo could not put back one record and went on: `reason` names the
  // entry (or the line of the log) and the cause.
  virtual void UndoRecordSkipped(const std::wstring& reason) = 0;
  // The end of an undo that read the log (after CommandEnded): how many
  // records it put back and how many it skipped.
  virtual void UndoFinished(int restored, int skipped) = 0;

  // The poll point before every step: the host may serve its window here
  // (one pending message at most), and a Pause or Resume called from there
  // takes effect before the step.
  virtual void Poll() = 0;
  // Called between two polls while the engine is paused: the host waits a
  // little (the dialog sleeps 100 milliseconds).
  virtual void WaitPaused() = 0;
};

}  // namespace qm
