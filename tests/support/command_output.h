// The standard output of a shell command, for tests that ask an outside
// tool (exiftool, df) what it sees. POSIX only.
#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace qm::test {

// Everything the command wrote to standard output; with `trimNewlines`,
// without its final newlines.
inline std::string CommandOutput(const std::string& command, bool trimNewlines = true) {
  std::string output;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    output.append(buffer.data(), n);
  }
  ::pclose(pipe);
  while (trimNewlines && !output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// True when exiftool is on the PATH.
inline bool HaveExiftool() {
  return std::system("command -v exiftool >/dev/null 2>&1") == 0;
}

}  // namespace qm::test
