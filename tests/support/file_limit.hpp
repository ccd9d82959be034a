#pragma once
// Runs a write in a child process whose files may not grow past a size (RLIMIT_FSIZE), as on a
// full disk or an exhausted quota, and hands back the error text the write answered.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "core/engine/error.hpp"

namespace pixoria::test {

// The error text of `write` run under the limit; nullopt when it succeeded, "<child died>" when
// the child did not end normally.
inline std::optional<std::string> under_file_size_limit(
    rlim_t limit, const std::function<CoreResult<void>()>& write) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "<no pipe>";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    const rlimit lim{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const CoreResult<void> r = write();
    const std::string text = r ? "" : "!" + r.error().text();
    if (::write(pipe_fds[1], text.data(), text.size()) < 0) ::_exit(3);
    ::_exit(0);  // no atexit handlers of the parent's test run in the child
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0) break;
    text.append(buf, size_t(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child died>";
  if (text.empty()) return std::nullopt;
  return text.substr(1);
}

}  // namespace pixoria::test
