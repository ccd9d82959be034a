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
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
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
    posix_spawnattr_setflags(&attr, flags);
  }
  ~Spawn() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  Spawn(const Spawn&) = delete;
  Spawn& operator=(const Spawn&) = delete;

  // The child leads a process group of its own, so that it can be ended with its children.
  void own_group() {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setflags(&attr, flags);
  }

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

using Clock = std::chrono::steady_clock;

// How long a group asked to end (SIGTERM) has before it is killed.
constexpr auto kGrace = std::chrono::seconds(2);
// Longer limits are taken as this, so that the deadline stays within the clock's range.
constexpr auto kLongestLimit = std::chrono::hours(24 * 400);

// The first and last kKeptBytes of a stream; what lies between is counted, not kept.
class Kept {
 public:
  void add(const char* p, size_t n) {
    total_ += n;
    const size_t to_head = std::min(n, kKeptBytes - head_.size());
    head_.append(p, to_head);
    if (n == to_head) return;
    tail_.append(p + to_head, n - to_head);
    if (tail_.size() >= 2 * kKeptBytes) tail_.erase(0, tail_.size() - kKeptBytes);
  }

  std::string take() {
    if (tail_.size() > kKeptBytes) tail_.erase(0, tail_.size() - kKeptBytes);
    const uint64_t dropped = total_ - head_.size() - tail_.size();
    std::string out = std::move(head_);
    if (dropped > 0) out += "\n[… " + std::to_string(dropped) + " octets omis …]\n";
    out += tail_;
    return out;
  }

 private:
  std::string head_, tail_;
  uint64_t total_ = 0;
};

// Milliseconds to the deadline for poll, rounded up; -1 without one.
int poll_timeout(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  return int(std::clamp<int64_t>(left.count(), 0, 60 * 60 * 1000));
}

// Reads both pipes until each reaches its end; false when the deadline comes first.
bool drain(Fd& out_fd, Fd& err_fd, Kept& out, Kept& err,
           const std::optional<Clock::time_point>& deadline) {
  std::array<char, 65536> buffer;
  while (out_fd.fd >= 0 || err_fd.fd >= 0) {
    if (deadline && Clock::now() >= *deadline) return false;
    std::array<pollfd, 2> fds{pollfd{out_fd.fd, POLLIN, 0}, pollfd{err_fd.fd, POLLIN, 0}};
    const int ready = ::poll(fds.data(), fds.size(), poll_timeout(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const std::array<std::pair<Fd*, Kept*>, 2> streams{std::pair{&out_fd, &out},
                                                       std::pair{&err_fd, &err}};
    for (size_t i = 0; i < 2; ++i) {
      if (streams[i].first->fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(streams[i].first->fd, buffer.data(), buffer.size());
      if (n > 0) {
        streams[i].second->add(buffer.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        streams[i].first->close();
      }
    }
  }
  return true;
}

// Waits, until the deadline if there is one, for the child to end, without reaping it (its
// number then still names its group); false when it is still running at the deadline.
bool ended_by(pid_t pid, const std::optional<Clock::time_point>& deadline) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    siginfo_t info{};
    const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info,
                           WEXITED | WNOWAIT | (deadline ? WNOHANG : 0));
    if (r == 0 && info.si_pid == pid) return true;
    if (r < 0 && errno != EINTR) return true;  // nothing left to wait for
    if (r < 0 || !deadline) continue;
    const auto now = Clock::now();
    if (now >= *deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, *deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// Ends the group the child leads: asked first, killed after the grace. The child is not reaped
// before the kill, so the group's number cannot have been given to another process.
void end_group(pid_t pid) {
  ::kill(-pid, SIGTERM);
  ended_by(pid, Clock::now() + kGrace);
  ::kill(-pid, SIGKILL);
}

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.fd = fds[0];
  write_end.fd = fds[1];
  return true;
}

}  // namespace

std::string over_time(std::string_view program, const TimeLimit& limit) {
  const int64_t ms = limit.duration.count();
  std::string duration;
  if (ms > 0 && ms % 60000 == 0) {
    duration = std::to_string(ms / 60000) + " min";
  } else if (ms % 1000 == 0) {
    duration = std::to_string(ms / 1000) + " s";
  } else {
    duration = std::to_string(ms) + " ms";
  }
  std::string text = std::string(program) + " : arrêté au bout de " + duration + " sans avoir fini";
  if (!limit.setting.empty()) text += " (" + limit.setting + ")";
  return text;
}

std::expected<Output, std::string> run(const std::vector<std::string>& argv,
                                       const Options& options) {
  Fd out_r, out_w, err_r, err_w;
  if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w))
    return std::unexpected(system_text(errno));
  Spawn spawn;
  posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&spawn.actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&spawn.actions, err_w.fd, 2);
  std::optional<Clock::time_point> deadline;
  if (options.time_limit) {
    spawn.own_group();
    deadline = Clock::now() + std::clamp<std::chrono::milliseconds>(options.time_limit->duration,
                                                                    std::chrono::milliseconds(0),
                                                                    kLongestLimit);
  }
  const auto pid = spawn.start(argv, options);
  if (!pid) return std::unexpected(pid.error());
  out_w.close();
  err_w.close();
  Output output;
  Kept out, err;
  const bool in_time = drain(out_r, err_r, out, err, deadline) && ended_by(*pid, deadline);
  if (!in_time) {
    out_r.close();
    err_r.close();
    end_group(*pid);
    output.timed_out = true;
  }
  output.out = out.take();
  output.err = err.take();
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
