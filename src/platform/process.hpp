#pragma once
// Child processes, started from an argument list (never through a shell).
//
//   auto out = process::run({"python3", script, in, out, "1024", "640", prompt});
//   if (!out) return "wsl.exe : " + out.error();         // could not start: the system's text
//   if (out->timed_out) return process::over_time("edit_qwen.py", *options.time_limit);
//   if (!out->succeeded()) ...                          // non-zero exit or killed by a signal
//
// `run` waits for the child up to the options' time limit, if any: past it the child's process
// group is ended and the output says so. The child gets an empty standard input; its standard
// output and standard error are read together (poll), so neither pipe can fill and block it, and
// kept apart, each bounded: its first and last `kKeptBytes`, the rest read and dropped. It
// inherits no descriptor but 0, 1 and 2: the server's protocol stream never reaches a child.
// `spawn_detached` starts a program that outlives the call (an emulator): a reaper thread
// collects it, so it never lingers as a zombie, and `terminate` only signals a child that has
// not yet ended.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixoria::platform::process {

// How much of the start and of the end of each output stream is kept.
inline constexpr size_t kKeptBytes = size_t{64} << 10;

// How long a run may take, and the setting that changes it, named when the run is ended.
struct TimeLimit {
  std::chrono::milliseconds duration{0};
  std::string setting;
};

struct Options {
  std::optional<std::filesystem::path> cwd;  // the child's working folder, else ours
  std::vector<std::string> env;              // "NAME=value" entries set on top of ours
  // Past this the child runs in a process group of its own, which is ended (SIGTERM, then
  // SIGKILL after a short grace).
  std::optional<TimeLimit> time_limit{};
};

struct Output {
  int exit_code = 0;    // the status passed to exit(), when the child exited
  int term_signal = 0;  // the signal that ended it, 0 when it exited
  bool timed_out = false;  // ended at the time limit
  // Its standard output, bytes as written; when it wrote more than twice kKeptBytes, the first
  // and last kKeptBytes around a line that tells how many bytes were left out.
  std::string out;
  std::string err;  // its standard error, kept the same way
  bool succeeded() const { return !timed_out && term_signal == 0 && exit_code == 0; }
};

// "<program> : arrêté au bout de <durée> sans avoir fini (<setting>)".
std::string over_time(std::string_view program, const TimeLimit& limit);

// Starts argv[0] (searched on PATH when it holds no slash) with argv as its arguments and waits
// for its end. The error is the system's text, "<message> (os error N)", when it cannot start.
std::expected<Output, std::string> run(const std::vector<std::string>& argv,
                                       const Options& options = {});

// The Linux-command runner: on Linux the command runs here, directly.
std::expected<Output, std::string> run_linux(const std::vector<std::string>& argv,
                                             const Options& options = {});

class DetachedChild {
 public:
  int pid() const;
  bool running() const;
  // Asks the child to end (SIGTERM). False when it has already ended or the signal failed.
  bool terminate();
  // Ends the child without waiting for it: a background thread sends SIGTERM at once and again
  // every `again` until the child has ended (a program can lose a signal that comes while it is
  // still starting), then SIGKILL once `patience` has passed. A second call changes nothing.
  void end(std::chrono::milliseconds again = std::chrono::seconds(2),
           std::chrono::milliseconds patience = std::chrono::seconds(30));
  // SIGKILL, when the child has not yet ended.
  bool kill();
  // Waits at most `timeout` until the child has ended and been reaped; whether it has.
  bool wait_reaped(std::chrono::milliseconds timeout) const;

  struct State;
  explicit DetachedChild(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

// Starts a program that runs on after the call, its output discarded (standard input and output
// are /dev/null, standard error too).
std::expected<DetachedChild, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                         const Options& options = {});

}  // namespace pixoria::platform::process
