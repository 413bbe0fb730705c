// quillmark-cli's commands: run and undo, over the batch engine.
#pragma once

namespace qm::cli {

// Exit statuses.
inline constexpr int kAllOk = 0;
inline constexpr int kSomeFalse = 1;
inline constexpr int kInputRefused = 2;
inline constexpr int kEndedOnError = 3;
// The run or undo went on to its end, but rows or messages could not all be
// written (standard output full or closed).
inline constexpr int kOutputLost = 4;

struct Terminals {
  bool standardOutput = false;
  bool standardError = false;
};

// Runs the program on its arguments, given in the native byte form of
// platform::TextFromNative (UTF-8 on Windows); returns the exit status.
int RunCommandLine(int argc, const char* const* argv, Terminals terminals);

}  // namespace qm::cli
