// The edge-case tree of the end-to-end tests: every kind of entry
// quillmark-cli meets, with the shell helpers that build it.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace qm::test {

inline const std::string kLongName(255, 'n');

inline std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline bool Shell(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A tree of immutable and append-only files, a read-only file, a FIFO, a
// socket, links in and out of the tree, a file with two names, names with a
// newline, invalid UTF-8 and 255 bytes, and stamps at 2446, 2400 and 1970.
// `flagsSet` says whether the immutable and append-only flags could be set.
inline void MakeEdgeTree(const std::string& root, bool& flagsSet) {
  const std::string at = "cd " + Quoted(root) + " && ";
  ASSERT_TRUE(Shell("mkdir -p " + Quoted(root + "/sub") + " " + Quoted(root + "/out")));
  ASSERT_TRUE(Shell(at +
                    "for f in plain.txt readonly.txt immutable.txt appendonly.txt sub/hard1 "
                    "sub/y2446 sub/y2400 sub/y1970 \"$(printf 'new\\nline')\" "
                    "\"$(printf 'bad\\377utf8')\" " +
                    kLongName + "; do echo x > \"$f\"; done"));
  ASSERT_TRUE(Shell(at + "chmod 0444 readonly.txt && mkfifo fifo && ln -s plain.txt link-in && "
                         "ln -s /etc/hostname link-out && ln sub/hard1 sub/hard2"));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sockPath = root + "/sock";
  ASSERT_LT(sockPath.size(), sizeof address.sun_path);
  std::copy(sockPath.begin(), sockPath.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(sock);
  ASSERT_TRUE(Shell(at + "find . -mindepth 1 -maxdepth 2 ! -name 'y*' -exec touch -h -d "
                         "'2013-10-05 10:59:04Z' {} + && touch -d '2013-10-05 10:59:04Z' . && "
                         "touch -d '2446-05-10 22:38:55Z' sub/y2446 && "
                         "touch -d '2400-01-01 00:00:00Z' sub/y2400 && "
                         "touch -d '1970-01-01 00:00:00Z' sub/y1970"));
  // Folders' access times in the future, which listing them leaves alone.
  ASSERT_TRUE(Shell(at + "touch -m -d '2013-10-05 10:59:04Z' . sub out && "
                         "touch -a -d '2030-01-01 00:00:00Z' . sub out"));
  flagsSet =
      Shell(at + "chattr +i immutable.txt 2>/dev/null && chattr +a appendonly.txt 2>/dev/null");
}

}  // namespace qm::test
