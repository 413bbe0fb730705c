// quillmark-cli's entry point on POSIX: arguments are the names' own bytes.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "app/cli/command_line.h"

int main(int argc, char** argv) {
  // A reader that goes away (| head) must not end the run part-way: writes
  // to it fail with EPIPE instead, and the rows stop there.
  ::signal(SIGPIPE, SIG_IGN);
  qm::cli::Terminals terminals;
  terminals.standardOutput = ::isatty(STDOUT_FILENO) != 0;
  terminals.standardError = ::isatty(STDERR_FILENO) != 0;
  // Rows come in bulk; a terminal still sees each line at once.
  static char rowBuffer[1 << 16];
  if (!terminals.standardOutput) std::setvbuf(stdout, rowBuffer, _IOFBF, sizeof rowBuffer);
  return qm::cli::RunCommandLine(argc, argv, terminals);
}
