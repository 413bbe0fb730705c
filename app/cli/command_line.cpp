#include "app/cli/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/cli_host.h"
#include "core/text_fields.h"
#include "engine/batch_engine.h"
#include "platform/platform.h"

namespace qm::cli {

namespace {

constexpr char kVersion[] = "1.0.0.1";

struct RunOptions {
  std::string path;
  std::string criterion = "All Files";
  std::string query;
  std::string change;
  std::string value;
  std::string fixed;
  std::string shift;
  std::string stamps = "access,modified,creation,taken";
  std::string log;
  bool dryRun = false;
};

std::wstring Text(const std::string& bytes) {
  return platform::TextFromNative(bytes);
}

void PrintError(const std::wstring& text) {
  const std::string bytes = platform::NativeFromText(text + L'\n');
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

// Sets the four switches from the --stamps list; false for an unknown name.
bool ReadStamps(const std::string& list, RunSettings& form) {
  form.changeLastAccess = form.changeLastModified = form.changeCreation = form.changeDateTaken = 0;
  for (const std::wstring& name : SplitFields(Text(list), L',')) {
    if (name == L"access") {
      form.changeLastAccess = 1;
    } else if (name == L"modified") {
      form.changeLastModified = 1;
    } else if (name == L"creation") {
      form.changeCreation = 1;
    } else if (name == L"taken") {
      form.changeDateTaken = 1;
    } else if (!name.empty()) {
      PrintError(L"Unknown stamp \"" + name +
                 L"\" in --stamps: use access, modified, creation, taken");
      return false;
    }
  }
  return true;
}

void FillForm(const RunOptions& options, RunSettings& form) {
  form.startPath = Text(options.path);
  form.criterion = Text(options.criterion);
  form.queryText = Text(options.query);
  if (!options.fixed.empty()) {
    form.changeKind = L"Fixed Date";
    form.changeText = Text(options.fixed);
  } else if (!options.shift.empty()) {
    form.changeKind = L"Relative Date";
    form.changeText = Text(options.shift);
  } else {
    if (!options.change.empty()) form.changeKind = Text(options.change);
    form.changeText = Text(options.value);
  }
}

int ExitStatus(RunOutcome outcome, const CliHost& host) {
  switch (outcome) {
    case RunOutcome::Refused:
      return kInputRefused;
    case RunOutcome::Failed:
      return kEndedOnError;
    case RunOutcome::None:
    case RunOutcome::Completed:
      break;
  }
  return host.FalseRows() > 0 || host.SkippedRecords() > 0 ? kSomeFalse : kAllOk;
}

int Run(const RunOptions& options, Terminals terminals) {
  CliHost host(stdout, stderr, terminals.standardError, terminals.standardOutput);
  if (!ReadStamps(options.stamps, host.form)) return kInputRefused;
  FillForm(options, host.form);
  BatchEngine engine(host);
  if (!options.log.empty()) engine.SetLogPath(Text(options.log));
  engine.SetDryRun(options.dryRun);
  engine.OnStart();
  host.Finish();
  return ExitStatus(engine.LastOutcome(), host);
}

int Undo(const std::string& log, Terminals terminals) {
  CliHost host(stdout, stderr, terminals.standardError, terminals.standardOutput);
  BatchEngine engine(host);
  if (!log.empty()) engine.SetLogPath(Text(log));
  if (!platform::FileExists(engine.LogPath())) {
    PrintError(L"No change log at " + engine.LogPath() + L": nothing to undo");
    return kAllOk;
  }
  engine.OnUndo();
  host.Finish();
  return ExitStatus(engine.LastOutcome(), host);
}

void AddRunOptions(CLI::App& run, RunOptions& options) {
  run.add_option("--path", options.path, "Folder, or single file, where the run starts");
  run.add_option("--criterion", options.criterion,
                 "\"All Files\" (default), \"Certain Date\", \"Contain string\" or \"File Type\"");
  run.add_option("--query", options.query,
                 "The criterion's argument: a day (2013/10/05) or a text in the path");
  CLI::Option* change =
      run.add_option("--change", options.change, "\"Fixed Date\" or \"Relative Date\" (default)");
  CLI::Option* value = run.add_option(
      "--value", options.value, "The new date and time (2013/10/05 10:59:04) or the shift (H:M:S)");
  CLI::Option* fixed =
      run.add_option("--fixed", options.fixed, "Short for --change \"Fixed Date\" --value TEXT");
  CLI::Option* shift =
      run.add_option("--shift", options.shift, "Short for --change \"Relative Date\" --value TEXT");
  fixed->excludes(change)->excludes(value);
  shift->excludes(change)->excludes(value)->excludes(fixed);
  run.add_option("--stamps", options.stamps,
                 "Comma list of access, modified, creation, taken (default: all four)");
  run.add_option("--log", options.log,
                 "The change log file (default: " + platform::NativeFromText(LogFilePath()) + ")");
  run.add_flag("--dry-run", options.dryRun,
               "Show the rows a run would produce (result column empty); write nothing, "
               "not even the log");
}

}  // namespace

int RunCommandLine(int argc, const char* const* argv, Terminals terminals) {
  CLI::App app{
      "Changes the file-system timestamps (and the photo dates) of many files at once,\n"
      "logs every change, and undoes the last run.\n"
      "Rows go to standard output: path, old date/time, new date/time, result.\n"
      "Exit status: 0 all rows OK, 1 some FALSE (undo: some records not restored),\n"
      "2 input refused, 3 ended on an error.",
      "quillmark-cli"};
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);
  RunOptions runOptions;
  CLI::App* run = app.add_subcommand("run", "Change the timestamps of a tree or a file");
  AddRunOptions(*run, runOptions);
  std::string undoLog;
  CLI::App* undo = app.add_subcommand("undo", "Put back the times the last run recorded");
  undo->add_option("--log", undoLog, "The change log file");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? kAllOk : kInputRefused;
  }
  if (run->parsed()) return Run(runOptions, terminals);
  return Undo(undoLog, terminals);
}

}  // namespace qm::cli
