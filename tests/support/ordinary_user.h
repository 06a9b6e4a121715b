// Runs a piece of a test as an ordinary user, in a child process: the superuser reads
// every file, so what an unreadable file does can only be seen without that right.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace testsupport {

// What work said, run in a child process as the user nobody when the tests run as the
// superuser (as themselves otherwise); nullopt when the child could not become nobody.
inline std::optional<std::string> saidAsOrdinaryUser(const std::function<std::string()>& work) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return std::nullopt;
  pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(pipeEnds[0]);
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    std::string said = work();
    ssize_t written = ::write(pipeEnds[1], said.data(), said.size());
    ::_exit(written < 0 ? 1 : 0);
  }
  ::close(pipeEnds[1]);
  std::string said;
  char chunk[512];
  for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) said.append(chunk, n);
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return std::nullopt;
  return said;
}

}  // namespace testsupport
