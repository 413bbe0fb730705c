/*
 * Turns the program's arguments into one run or one undo of the batch engine and its result into
 * an exit status. CLI11 fills RunOptions with the bytes as typed; ReadStamps and FillForm
 * translate them into the engine's RunSettings, refusing bad values with a message that names the
 * option. Only then are a CliHost and a BatchEngine built, with the host receiving the engine's
 * events. When the engine returns, the host is finished first and asked for failures afterwards,
 * since ExitStatus combines the engine's outcome with what the host counted.
 */
#include "app/cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/cli_host.h"
#include "app/cli/terminal_text.h"
#include "core/errors.h"
#include "core/text_fields.h"
#include "engine/batch_engine.h"
#include "platform/platform.h"
#include "quillmark_version.h"

namespace qm::cli {

namespace {

// Windows stores creation times everywhere; most Linux file systems cannot,
// so there a run changes them only when asked.
#ifdef _WIN32
constexpr char kDefaultStamps[] = "access,modified,creation,taken";
constexpr char kStampsNote[] = "";
#else
constexpr char kDefaultStamps[] = "modified,access,taken";
constexpr char kStampsNote[] =
    "; creation only when named: most Linux file systems cannot store it";
#endif

constexpr wchar_t kDateForm[] = L"yyyy/MM/dd hh:mm:ss, example 2013/10/05 10:59:04";
constexpr wchar_t kDayForm[] = L"yyyy/MM/dd, example 2013/10/05";
constexpr wchar_t kShiftForm[] =
    L"hours[:minutes[:seconds]] or decimal hours, signed, example -1:30 or 7.5";

// The options of the run command as typed, before any conversion to wide text. The members fixed,
// shift and fromTaken are short forms of a change and value pair; FillForm reduces all of them to
// one change kind and one text.
struct RunOptions {
  std::string path;
  std::string criterion = "All Files";
  std::string query;
  std::string change;
  std::string value;
  std::string fixed;
  std::string shift;
  // Not bound to an option of its own; RunCommandLine sets it after parsing.
  bool fromTaken = false;
  std::string takenShift;  // the optional value of --from-taken
  std::string stamps = kDefaultStamps;
  std::string log;
  std::string dates = "taken";
  bool dryRun = false;
  unsigned jobs = 1;  // 0: one per core, up to 8
};

std::wstring Text(const std::string& bytes) {
  return platform::TextFromNative(bytes);
}

// Messages from here name what the user typed, which may hold anything.
bool PrintError(const std::wstring& text) {
  // The line break is added after PrintableMessage has treated the text, so it stays a real line
  // end.
  const std::string bytes = platform::NativeFromText(PrintableMessage(text) + L'\n');
  return std::fwrite(bytes.data(), 1, bytes.size(), stderr) == bytes.size() &&
         std::fflush(stderr) == 0;
}

std::wstring Quoted(const std::wstring& text) {
  return L"\"" + text + L"\"";
}

// The choice that `text` names in any letter case, spelt as the engine
// expects it; otherwise says which choices there are.
std::optional<std::wstring> ReadChoice(const std::string& text, const wchar_t* what,
                                       const wchar_t* option,
                                       std::initializer_list<const wchar_t*> choices) {
  std::wstring lowered = Text(text);
  LowerAscii(lowered);
  std::wstring listed;
  std::size_t index = 0;
  for (const wchar_t* choice : choices) {
    // A copy is lowered for the comparison, so "all files" matches while the caller still gets
    // "All Files".
    std::wstring candidate = choice;
    LowerAscii(candidate);
    if (candidate == lowered) return std::wstring(choice);
    // Builds the list for the refusal as the search goes on. With four choices the separators are
    // nothing, a comma, a comma and " or "; with two, just " or ".
    listed += (index == 0 ? L"" : index + 1 == choices.size() ? L" or " : L", ") + Quoted(choice);
    ++index;
  }
  PrintError(L"Unknown " + std::wstring(what) + L" " + Quoted(Text(text)) + L" in " + option +
             L": use " + listed + L" (any letter case)");
  return std::nullopt;
}

// True when `parse` reads the text; a date error counts as not read.
template <typename Parse>
bool Reads(Parse parse, const std::wstring& text) {
  // Only DateError is turned into a refusal; other exceptions pass through to the caller.
  try {
    return parse(text).has_value();
  } catch (const DateError&) {
    return false;
  }
}

// A value the engine would refuse with a message that names no option, or
// would end the run on: named here with the form it must have. An empty
// text is left to the engine's own message.
bool CheckValue(bool read, const std::wstring& text, const wchar_t* what, const char* option,
                const wchar_t* form) {
  // Empty text passes whatever the parser said of it, which also lets the optional shift of "From
  // Date Taken" be left out.
  if (text.empty() || read) return true;
  PrintError(L"Bad " + std::wstring(what) + L" " + Quoted(text) + L" in " + Text(option) +
             L": expected " + form);
  return false;
}

// Sets the four switches from the --stamps list; false for an unknown name.
bool ReadStamps(const std::string& list, RunSettings& form) {
  // All four are cleared first, so the list replaces the defaults in RunSettings instead of adding
  // to them.
  form.changeLastAccess = form.changeLastModified = form.changeCreation = form.changeDateTaken =
      false;
  for (const std::wstring& name : SplitFields(Text(list), L',')) {
    // Names must match exactly in lower case here, unlike the choices read by ReadChoice.
    if (name == L"access") {
      form.changeLastAccess = true;
    } else if (name == L"modified") {
      form.changeLastModified = true;
    } else if (name == L"creation") {
      form.changeCreation = true;
    } else if (name == L"taken") {
      // An empty name is passed over, so an empty list is accepted and leaves all four switches
      // off.
      form.changeDateTaken = true;
    } else if (!name.empty()) {
      PrintError(L"Unknown stamp \"" + name +
                 L"\" in --stamps: use access, modified, creation, taken");
      return false;
    }
  }
  return true;
}

// The change's option as the user gave it, for messages.
const char* ChangeOption(const RunOptions& options) {
  // Tests the options in the same order as FillForm, so a message names the option whose text was
  // taken.
  if (!options.fixed.empty()) return "--fixed";
  if (!options.shift.empty()) return "--shift";
  if (options.fromTaken) return "--from-taken";
  return "--value";
}

// The criterion's day and the change's date or shift, checked before the
// run so that a slip is named with its option.
bool CheckValues(const RunOptions& options, const RunSettings& form) {
  // Only this criterion takes a day; the query of the others is plain text and goes to the engine
  // unchecked.
  if (form.criterion == L"Certain Date" &&
      !CheckValue(Reads(ParseCertainDate, form.queryText), form.queryText, L"date", "--query",
                  kDayForm)) {
    return false;
  }
  if (form.changeKind == L"Fixed Date") {
    return CheckValue(Reads(ParseFixedDate, form.changeText), form.changeText, L"date",
                      ChangeOption(options), kDateForm);
  }
  // Every kind other than "Fixed Date" is checked as a shift, so "From Date Taken" is covered as
  // well.
  return CheckValue(Reads(ParseRelativeShift, form.changeText), form.changeText, L"shift",
                    ChangeOption(options), kShiftForm);
}

// Fills the form from the options; false (the message printed) when one of
// them is refused.
bool FillForm(const RunOptions& options, RunSettings& form) {
  const std::optional<std::wstring> criterion =
      ReadChoice(options.criterion, L"criterion", L"--criterion",
                 {L"All Files", L"Certain Date", L"Contain string", L"File Type"});
  if (!criterion) return false;
  form.startPath = Text(options.path);
  form.criterion = *criterion;
  form.queryText = Text(options.query);
  const std::optional<std::wstring> dates =
      ReadChoice(options.dates, L"photo dates", L"--dates", {L"taken", L"all"});
  if (!dates) return false;
  form.changeAllDates = *dates == L"all";
  // The short forms are looked at before --change and --value. The exclusions set in AddRunOptions
  // keep them from being combined, so the order does not hide an option the user gave.
  if (!options.fixed.empty()) {
    form.changeKind = L"Fixed Date";
    form.changeText = Text(options.fixed);
  } else if (!options.shift.empty()) {
    form.changeKind = L"Relative Date";
    form.changeText = Text(options.shift);
  } else if (options.fromTaken) {
    form.changeKind = kFromDateTaken;
    form.changeText = Text(options.takenShift);
  } else {
    // Without --change the kind stays at the default that RunSettings brings.
    if (!options.change.empty()) {
      const std::optional<std::wstring> kind =
          ReadChoice(options.change, L"change kind", L"--change",
                     {L"Fixed Date", L"Relative Date", kFromDateTaken});
      if (!kind) return false;
      form.changeKind = *kind;
    }
    form.changeText = Text(options.value);
  }
  return CheckValues(options, form);
}

// The engine's own refusal or failure outranks everything the host saw, and lost output outranks
// failed entries. A completed run with three failed entries and a closed pipe therefore gives 4,
// not 1.
int ExitStatus(RunOutcome outcome, const CliHost& host) {
  switch (outcome) {
    case RunOutcome::Refused:
      return kInputRefused;
    case RunOutcome::Failed:
      return kEndedOnError;
    // An outcome of None is treated like a completed run and judged by the host's counts.
    case RunOutcome::None:
    case RunOutcome::Completed:
      break;
  }
  if (host.OutputLost()) return kOutputLost;
  return host.FailedEntries() > 0 || host.SkippedRecords() > 0 ? kSomeFalse : kAllOk;
}

// The threads of --jobs: 0 asks for one per core, up to 8.
unsigned ThreadsFor(unsigned jobs) {
  // A number given by the user is taken as it is; the range check on --jobs has already limited it
  // to 64.
  if (jobs != 0) return jobs;
  // hardware_concurrency may return 0 when the count is unknown, which the clamp raises to 1; 16
  // cores give 8.
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

int Run(const RunOptions& options, Terminals terminals) {
  RunSettings settings;
  // Stops at the first refusal, so a bad stamp list is not followed by a second message from
  // FillForm.
  if (!ReadStamps(options.stamps, settings) || !FillForm(options, settings)) {
    return kInputRefused;
  }
  // The progress line depends on standard error being a terminal, while standard output decides
  // whether it must make way for rows.
  CliHost host(stdout, stderr, terminals.standardError, terminals.standardOutput);
  BatchEngine engine(host);
  // Without --log the engine keeps its own log path. This and the settings below are made before
  // Start.
  if (!options.log.empty()) engine.SetLogPath(Text(options.log));
  engine.SetDryRun(options.dryRun);
  // Records of plain entries go to the log in writes of up to 256, each
  // before any entry it names changes.
  engine.SetRecordsPerLogWrite(256);
  engine.SetThreads(ThreadsFor(options.jobs));
  engine.Start(settings);
  // Must come before ExitStatus: the last flush may be what reveals that rows were lost.
  host.Finish();
  return ExitStatus(engine.LastOutcome(), host);
}

int Undo(const std::string& log, Terminals terminals) {
  CliHost host(stdout, stderr, terminals.standardError, terminals.standardOutput);
  BatchEngine engine(host);
  if (!log.empty()) engine.SetLogPath(Text(log));
  // Asks the engine for the path, so the check covers both a given log and the default one. A
  // missing log is not a failure: the status is 0 unless even the message cannot be written.
  if (!platform::FileExists(engine.LogPath())) {
    return PrintError(L"No change log at " + engine.LogPath() + L": nothing to undo") ? kAllOk
                                                                                      : kOutputLost;
  }
  engine.Undo();
  host.Finish();
  return ExitStatus(engine.LastOutcome(), host);
}

// CLI11 keeps references to the members of options and fills them during parsing, so the object
// must outlive the parse.
void AddRunOptions(CLI::App& run, RunOptions& options) {
  run.add_option("--path", options.path, "Folder, or single file, where the run starts");
  run.add_option("--criterion", options.criterion,
                 "\"All Files\" (default), \"Certain Date\", \"Contain string\" or \"File Type\", "
                 "in any letter case");
  run.add_option("--query", options.query,
                 "The criterion's argument: a day (2013/10/05) or a text in the path");
  CLI::Option* change =
      run.add_option("--change", options.change,
                     "\"Fixed Date\", \"Relative Date\" (default) or \"From Date Taken\", in "
                     "any letter case");
  CLI::Option* value = run.add_option(
      "--value", options.value,
      "The new date and time (as --fixed) or the shift (as --shift; may be left out for "
      "\"From Date Taken\")");
  CLI::Option* fixed = run.add_option(
      "--fixed", options.fixed,
      "The new date and time, yyyy/MM/dd hh:mm:ss (example 2013/10/05 10:59:04; the time, or "
      "its seconds or minutes, may be left out); short for --change \"Fixed Date\" --value TEXT");
  CLI::Option* shift = run.add_option(
      "--shift", options.shift,
      "The shift: hours[:minutes[:seconds]] or decimal hours, signed; -1:30 is minus 1 h 30 min, "
      "7.5 is 7 h 30 min; short for --change \"Relative Date\" --value TEXT");
  // Takes zero or one value, so the bare option is accepted and leaves takenShift empty, meaning
  // no shift.
  CLI::Option* fromTaken =
      run.add_option("--from-taken", options.takenShift,
                     "Set the stamps named in --stamps (but taken) to the photo's date taken, "
                     "plus the shift when one is given as --from-taken=SHIFT (as --shift); the "
                     "dates inside the photos are left alone; entries without a date taken get "
                     "FALSE and are not changed; short for --change \"From Date Taken\" "
                     "[--value SHIFT]")
          ->expected(0, 1)
          ->type_name("[SHIFT]");
  // An exclusion in CLI11 works both ways, so each pair is named once. --change and --value remain
  // usable together.
  fixed->excludes(change)->excludes(value);
  shift->excludes(change)->excludes(value)->excludes(fixed);
  fromTaken->excludes(change)->excludes(value)->excludes(fixed)->excludes(shift);
  // The help text is built from the same constants as the default, so the two cannot drift apart
  // on either platform.
  run.add_option("--stamps", options.stamps,
                 std::string("Comma list of access, modified, creation, taken (default: ") +
                     kDefaultStamps + kStampsNote + ")");
  run.add_option("--dates", options.dates,
                 "Which dates inside photos and videos move with \"taken\": \"taken\" (default; "
                 "the capture dates) or \"all\" (the modification dates too)");
  run.add_option("--log", options.log,
                 "The change log file (default: " + platform::NativeFromText(LogFilePath()) + ")");
  run.add_flag("--dry-run", options.dryRun,
               "Show the rows a run would produce (result column empty); write nothing, "
               "not even the log");
  run.add_option("--jobs", options.jobs,
                 "Threads that read and change entries (default 1; 0: one per core, up to 8); "
                 "the rows and the log come out exactly as with one")
      ->check(CLI::Range(0u, 64u))
      ->type_name("N");
}

// Help, the version or a refused command line: CLI11's text, with what the
// user typed made printable, and a failure to write it a failure.
int ReportParseEnd(const CLI::App& app, const CLI::ParseError& error) {
  // CLI11 writes into strings rather than to the standard streams, so that the text can pass
  // through PrintableMessage first.
  std::ostringstream out;
  std::ostringstream err;
  const int code = app.exit(error, out, err);
  const auto put = [](std::FILE* stream, const std::string& text) {
    const std::string bytes = platform::NativeFromText(PrintableMessage(Text(text)));
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
           std::fflush(stream) == 0;
  };
  // Standard error is not tried once standard output has failed.
  const bool written = put(stdout, out.str()) && put(stderr, err.str());
  // CLI11's various error codes all become one status, and a refusal keeps it even if its message
  // could not be written.
  if (code != 0) return kInputRefused;
  return written ? kAllOk : kOutputLost;
}

}  // namespace

int RunCommandLine(int argc, const char* const* argv, Terminals terminals) {
  CLI::App app{
      "Changes the file-system timestamps (and the photo dates) of many files at once,\n"
      "logs every change, and undoes the last run.\n"
      "Rows go to standard output: path, old date/time, new date/time, result.\n"
      "Exit status: 0 all rows OK, 1 some FALSE (undo: some records not restored),\n"
      "2 input refused, 3 ended on an error, 4 rows or messages could not all be\n"
      "written (a full disk, a closed pipe); the run itself went on to its end and\n"
      "its change log is kept.",
      "quillmark-cli"};
  app.set_version_flag("--version", QM_VERSION_TEXT);
  // Exactly one subcommand is required, so after a successful parse anything that is not run must
  // be undo.
  app.require_subcommand(1);
  RunOptions runOptions;
  CLI::App* run = app.add_subcommand("run", "Change the timestamps of a tree or a file");
  AddRunOptions(*run, runOptions);
  std::string undoLog;
  CLI::App* undo = app.add_subcommand("undo", "Put back the times the last run recorded");
  undo->add_option("--log", undoLog, "The change log file");
  try {
    // Requests for help or the version also leave by exception, not only mistakes.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return ReportParseEnd(app, error);
  }
  // The option itself stores only its optional shift, so its presence has to be read from the
  // count.
  runOptions.fromTaken = run->count("--from-taken") > 0;
  if (run->parsed()) return Run(runOptions, terminals);
  return Undo(undoLog, terminals);
}

}  // namespace qm::cli
