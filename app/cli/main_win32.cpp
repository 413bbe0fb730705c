// quillmark-cli's entry point on Windows: UTF-16 arguments, handed on as UTF-8.
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "platform/platform.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(qm::platform::NativeFromText(argv[i]));
  // Pointers are taken only once all strings are in place, since a growing vector moves them and
  // could leave earlier pointers dangling.
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  qm::cli::Terminals terminals;
  terminals.standardOutput = _isatty(_fileno(stdout)) != 0;
  terminals.standardError = _isatty(_fileno(stderr)) != 0;
  // Static because stdout goes on using the buffer after wmain returns, until the exit flush.
  static char rowBuffer[1 << 16];
  if (!terminals.standardOutput) std::setvbuf(stdout, rowBuffer, _IOFBF, sizeof rowBuffer);
  return qm::cli::RunCommandLine(argc, pointers.data(), terminals);
}
