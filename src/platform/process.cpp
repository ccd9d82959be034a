#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/engine/file_io.hpp"

extern char** environ;

namespace pixoria::platform::process {

struct DetachedChild::State {
  pid_t pid = -1;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;  // told when `ended` or `reaped` is set
  bool ended = false;   // set before the child is reaped, so its pid is never reused under us
  bool reaped = false;  // set once the child is reaped
  bool ending = false;  // a thread of end() is on it

  // A signal for the child while it has not ended; the lock is held.
  bool signal(int sig) const { return !ended && ::kill(pid, sig) == 0; }
};

namespace {

std::string system_text(int err) { return pixoria::file_io::system_text(err); }

// The environment for the child: ours, with the entries of `extra` replacing same-named ones.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const auto name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& x : extra) replaced = replaced || x.starts_with(name);
    if (!replaced) env.emplace_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  p.reserve(texts.size() + 1);
  for (auto& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

// Spawn attributes and file actions owned together, released on every path.
struct Spawn {
  posix_spawnattr_t attr{};
  posix_spawn_file_actions_t actions{};
  Spawn() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
    // The child starts with no blocked signal and the default action for those we may ignore
    // or catch here (an ignored SIGPIPE would otherwise pass through exec).
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int s :
         {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
      sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~Spawn() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  Spawn(const Spawn&) = delete;
  Spawn& operator=(const Spawn&) = delete;

  std::expected<pid_t, std::string> start(const std::vector<std::string>& argv,
                                          const Options& options) {
    if (argv.empty() || argv[0].empty()) return std::unexpected(system_text(ENOENT));
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    auto args = argv;
    auto env = child_environment(options.env);
    auto arg_p = pointers(args);
    auto env_p = pointers(env);
    pid_t pid = -1;
    const int err =
        posix_spawnp(&pid, args[0].c_str(), &actions, &attr, arg_p.data(), env_p.data());
    if (err != 0) return std::unexpected(system_text(err));
    return pid;
  }
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Reads both pipes until each reaches its end.
void drain(Fd& out_fd, Fd& err_fd, Output& output) {
  std::array<char, 65536> buffer;
  while (out_fd.fd >= 0 || err_fd.fd >= 0) {
    std::array<pollfd, 2> fds{pollfd{out_fd.fd, POLLIN, 0}, pollfd{err_fd.fd, POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const std::array<std::pair<Fd*, std::string*>, 2> streams{std::pair{&out_fd, &output.out},
                                                              std::pair{&err_fd, &output.err}};
    for (size_t i = 0; i < 2; ++i) {
      if (streams[i].first->fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(streams[i].first->fd, buffer.data(), buffer.size());
      if (n > 0) {
        streams[i].second->append(buffer.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        streams[i].first->close();
      }
    }
  }
}

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.fd = fds[0];
  write_end.fd = fds[1];
  return true;
}

}  // namespace

std::expected<Output, std::string> run(const std::vector<std::string>& argv,
                                       const Options& options) {
  Fd out_r, out_w, err_r, err_w;
  if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w))
    return std::unexpected(system_text(errno));
  Spawn spawn;
  posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&spawn.actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&spawn.actions, err_w.fd, 2);
  const auto pid = spawn.start(argv, options);
  if (!pid) return std::unexpected(pid.error());
  out_w.close();
  err_w.close();
  Output output;
  drain(out_r, err_r, output);
  const int status = wait_for(*pid);
  if (WIFSIGNALED(status)) {
    output.term_signal = WTERMSIG(status);
    output.exit_code = -1;
  } else {
    output.exit_code = WEXITSTATUS(status);
  }
  return output;
}

std::expected<Output, std::string> run_linux(const std::vector<std::string>& argv,
                                             const Options& options) {
  return run(argv, options);
}

std::expected<DetachedChild, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                         const Options& options) {
  Spawn spawn;
  for (const int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&spawn.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                     0);
  const auto pid = spawn.start(argv, options);
  if (!pid) return std::unexpected(pid.error());
  auto state = std::make_shared<DetachedChild::State>();
  state->pid = *pid;
  std::thread([state] {
    siginfo_t info{};
    // Wait for the end without reaping, mark it, then reap: terminate() never signals a pid
    // that the system may have handed to another process.
    while (::waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    {
      std::lock_guard lock(state->mutex);
      state->ended = true;
    }
    state->changed.notify_all();
    wait_for(state->pid);
    {
      std::lock_guard lock(state->mutex);
      state->reaped = true;
    }
    state->changed.notify_all();
  }).detach();
  return DetachedChild(std::move(state));
}

int DetachedChild::pid() const { return state_ ? state_->pid : -1; }

bool DetachedChild::running() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return !state_->ended;
}

bool DetachedChild::terminate() {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->signal(SIGTERM);
}

bool DetachedChild::kill() {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->signal(SIGKILL);
}

void DetachedChild::end(std::chrono::milliseconds again, std::chrono::milliseconds patience) {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->ended || state_->ending) return;
    state_->ending = true;
  }
  std::thread([state = state_, again, patience] {
    const auto kill_at = std::chrono::steady_clock::now() + patience;
    std::unique_lock lock(state->mutex);
    while (!state->ended) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= kill_at) {
        state->signal(SIGKILL);
        return;
      }
      state->signal(SIGTERM);
      state->changed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(again, kill_at - now),
                              [&] { return state->ended; });
    }
  }).detach();
}

bool DetachedChild::wait_reaped(std::chrono::milliseconds timeout) const {
  if (!state_) return true;
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->reaped; });
}

}  // namespace pixoria::platform::process
