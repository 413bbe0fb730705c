// A stamp write right after a read decides the write-open's refusal from
// that read, and skips the read-back where the file system stores the value
// exactly. Each entry here is written both ways, as root and as the
// unprivileged owner, and the two answers must agree: what the open refused
// is still refused, what it allowed is still written, and a clamped date is
// still never reported as written.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/stamp_support.h"
#include "tests/support/test_support.h"
#include "timestores/file_times.h"

namespace qm {
namespace {

constexpr uid_t kNobody = 65534;
constexpr TimeValue kYear2400 = 13569480000;  // 2400-01-01 00:00:00 UTC
constexpr TimeValue kPastExt4 = 15032385536;  // 2446-05-10 22:38:56 UTC: ext4 keeps :55
constexpr TimeValue kEarly = 86400;           // 1970-01-02

struct Entry {
  std::string name;
  std::string make;  // shell command run in the folder, as root
};

std::string Native(const std::wstring& path) {
  return platform::NativeFromText(path);
}

bool Shell(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

// The answers of both writes for each entry, as "name:old/known" lines, from
// a child that runs as `user`.
std::string AnswersAs(uid_t user, const std::wstring& folder, const std::vector<Entry>& entries,
                      TimeValue target) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    if (user != 0 && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(2);
    std::string out;
    for (const Entry& entry : entries) {
      const std::wstring path = folder + L"/" + platform::TextFromNative(entry.name);
      FileTimes times;
      platform::EntryIdentity known;
      if (!GetFileTimes(path, times, &known)) {
        out += entry.name + ":unreadable\n";
        continue;
      }
      times.lastWrite = target;
      times.lastAccess = target;
      const platform::StampSelection which{false, true, true};
      const bool opened = SetFileTimes(path, times, which);
      const bool decided = SetFileTimes(path, times, which, &known);
      out += entry.name + ":" + (opened ? "1" : "0") + "/" + (decided ? "1" : "0") + "\n";
    }
    (void)!::write(pipeEnds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return got;
}

// Lines whose two answers differ.
std::string Disagreements(const std::string& answers) {
  std::string out;
  std::size_t start = 0;
  while (start < answers.size()) {
    const std::size_t end = answers.find('\n', start);
    const std::string line = answers.substr(start, end - start);
    const std::size_t colon = line.rfind(':');
    const std::string pair = line.substr(colon + 1);
    const bool read = pair != "unreadable";
    if (read && (pair.size() != 3 || pair[0] != pair[2])) out += line + "\n";
    start = end == std::string::npos ? answers.size() : end + 1;
  }
  return out;
}

TEST(WriteDecisionPosixTest, RefusalAndReadBackAgreeWithTheWriteOpen) {
  QM_PIN_TIME_ZONE("UTC");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make entries for another owner";
  test::TempDir dir;
  const std::wstring folder = dir.Path();
  const std::string at = "cd '" + Native(folder) + "' && ";
  ASSERT_EQ(::chmod(Native(folder).c_str(), 0755), 0);
  std::vector<Entry> entries = {
      {"plain", "touch plain"},
      {"readonly", "touch readonly && chmod 0444 readonly"},
      {"writeonly", "touch writeonly && chmod 0200 writeonly"},
      {"none", "touch none && chmod 0000 none"},
      {"othersw", "touch othersw && chmod 0666 othersw"},
      {"folder", "mkdir folder"},
      {"unlisted", "mkdir unlisted && chmod 0311 unlisted"},
      {"closed", "mkdir closed && chmod 0000 closed"},
      {"fifo", "mkfifo fifo"},
      {"fifo-ro", "mkfifo fifo-ro && chmod 0444 fifo-ro"},
      {"link", "ln -s plain link"},
      {"script", "printf '#!/bin/sh\\n' > script && chmod 0755 script"},
      {"running", "cp /bin/sleep running && chmod 0755 running"},
  };
  // Owned by nobody except othersw, which stays root's and open to all.
  ASSERT_TRUE(Shell(at + "true"));
  for (const Entry& entry : entries) ASSERT_TRUE(Shell(at + entry.make)) << entry.name;
  ASSERT_TRUE(Shell(at + "chown -h 65534:65534 $(ls -A | grep -vx othersw)"));
  const bool flags = Shell(at +
                           "touch immutable appendonly && chattr +i immutable 2>/dev/null && "
                           "chattr +a appendonly 2>/dev/null");
  if (flags) {
    entries.push_back({"immutable", ""});
    entries.push_back({"appendonly", ""});
  }
  const pid_t running = ::fork();
  if (running == 0) {
    const std::string program = Native(folder) + "/running";
    ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::usleep(200000);

  for (const TimeValue target : {kEarly, test::kJuly, kYear2400, kPastExt4}) {
    for (const uid_t user : {uid_t{0}, kNobody}) {
      const std::string answers = AnswersAs(user, folder, entries, target);
      EXPECT_EQ(Disagreements(answers), "") << "as " << user << " to " << target << "\n" << answers;
      EXPECT_NE(answers.find("running:0/0"), std::string::npos) << answers;
      if (flags) {
        EXPECT_NE(answers.find("immutable:0/0"), std::string::npos) << answers;
      }
    }
  }
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  if (flags) (void)Shell(at + "chattr -i immutable; chattr -a appendonly");
}

}  // namespace
}  // namespace qm
