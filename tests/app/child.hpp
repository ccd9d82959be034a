/*
 * Helpers for tests that launch the built pixoria executable and inspect what it did. run_child
 * uses posix_spawn and a single poll loop that reads stdout and stderr while it feeds stdin in
 * non-blocking pieces. Once both outputs reach end of file, or the deadline kills the child, it
 * reaps the child with wait4 to fill ChildResult. lines_of splits captured output for line-based
 * checks.
 */
#pragma once
// Runs the real executable with pipes on its three standard streams: writes the given input,
// closes it, collects both outputs and the exit status. A child still running after the time
// limit is killed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace pixoria::testing {

struct ChildResult {
  // Stays -1 if the spawn failed or the child did not exit normally.
  int exit_code = -1;  // when it exited
  int signal = 0;      // when a signal ended it
  bool timed_out = false;
  // Taken from ru_maxrss, which Linux reports in kibibytes.
  long max_rss_kib = 0;  // the child's peak resident memory
  std::string out;
  std::string err;
};

inline std::string pixoria_binary() { return std::string(PIXORIA_BINARY_DIR) + "/pixoria"; }

// `env` entries change the current environment: "NAME=value" sets NAME, a bare "NAME" removes it.
inline ChildResult run_child(const std::vector<std::string>& args, const std::string& input,
                             const std::vector<std::string>& env = {},
                             std::chrono::seconds limit = std::chrono::seconds(120)) {
  ChildResult r;
  int in[2], out[2], err[2];
  // Close-on-exec keeps stray pipe ends out of the child. dup2 onto 0, 1 and 2 does not copy the
  // flag, so the standard streams survive exec. A pipe failure returns the default result.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  for (const auto& e : env) {
    // Without '=', find gives npos and the name is the whole entry, which is then only removed.
    const std::string name = e.substr(0, e.find('='));
    std::erase_if(envs, [&](const std::string& have) { return have.starts_with(name + "="); });
    if (e.find('=') != std::string::npos) envs.push_back(e);
  }
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] must be a path.
  const int spawned =
      posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends, so end of file arrives on the outputs once the child and
  // anything it started have closed them.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return r;
  }
  // Process-wide: writing to a child that closed stdin then fails with EPIPE instead of killing
  // the test.
  signal(SIGPIPE, SIG_IGN);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  int in_fd = in[1];
  // Empty input is closed at once, so the child sees end of file on its first read.
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      r.timed_out = true;
      break;
    }
    pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_open) fds[out_i = n++] = {out[0], POLLIN, 0};
    if (err_open) fds[err_i = n++] = {err[0], POLLIN, 0};
    if (in_fd >= 0) fds[in_i = n++] = {in_fd, POLLOUT, 0};
    // The 200 ms poll time-out means the deadline is checked at least that often; a failed poll
    // (for example EINTR) simply retries.
    if (poll(fds, n, 200) < 0) continue;
    auto drain = [&](int i, int fd, std::string& into, bool& open) {
      // A hang-up with no data left makes read return 0, which marks the stream closed.
      if (i < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) return;
      const ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0)
        into.append(buf, size_t(got));
      else
        open = false;
    };
    drain(out_i, out[0], r.out, out_open);
    drain(err_i, err[0], r.err, err_open);
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t w = write(in_fd, input.data() + written, input.size() - written);
      if (w > 0) written += size_t(w);
      // Any error but EAGAIN, such as EPIPE, drops the rest of the input.
      if (w < 0 && errno != EAGAIN) written = input.size();
      if (written == input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out[0]);
  close(err[0]);
  int status = 0;
  struct rusage usage {};
  // This also reaps a child killed at the deadline, and rusage gives its peak memory.
  wait4(pid, &status, 0, &usage);
  r.max_rss_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

// The lines of a text, without their line feeds.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    // A final line without a line feed is kept, while a trailing line feed adds no empty line:
    // "a\n\nb\n" gives "a", "" and "b".
    if (lf == std::string::npos) lf = text.size();
    lines.push_back(text.substr(pos, lf - pos));
    pos = lf + 1;
  }
  return lines;
}

}  // namespace pixoria::testing
