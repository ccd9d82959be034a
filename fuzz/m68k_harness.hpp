#pragma once
// Runs the intro player's Linux harness (amiga/intro/harness.s) under qemu-m68k on one input and
// hands libFuzzer the 68000 instructions it executed as extra counters, so that the fuzzer
// follows the player's own branches. The harness runs its data between two unmapped pages, so a
// read or write outside the data ends it on a signal, which is reported here as a crash.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef PIXORIA_INTRO_HARNESS
#error "PIXORIA_INTRO_HARNESS: the harness built by scripts/fuzz"
#endif

extern char** environ;

namespace pixoria::fuzz_m68k {

// One counter per 68000 instruction address (word-aligned) of the harness's code.
__attribute__((used, section("__libfuzzer_extra_counters"))) static uint8_t counters[1 << 16];

struct Run {
  std::vector<uint8_t> out;  // standard output
  int exit_code = -1;        // -1 when ended by a signal
};

inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
inline uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
inline uint16_t get16(const std::vector<uint8_t>& b, size_t at) {
  return uint16_t(b[at] << 8 | b[at + 1]);
}

// Marks every instruction address qemu logged ("0x80000074:  lea ...") as translated.
inline void count_instructions(const std::string& log_path) {
  std::ifstream log(log_path);
  std::string line;
  while (std::getline(log, line)) {
    if (!line.starts_with("0x")) continue;
    const unsigned long pc = std::strtoul(line.c_str() + 2, nullptr, 16);
    counters[(pc >> 1) & 0xFFFF] = 1;
  }
}

// Seconds of processor time the process has used (user and system), from /proc.
inline double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // Past the name: state, then fields 4 to 13; utime and stime are fields 14 and 15.
  const char* p = text.c_str() + close + 2;
  for (int field = 3; field < 14 && *p; ++field) {
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
  }
  char* end = nullptr;
  const double user = std::strtod(p, &end);
  const double system = std::strtod(end, nullptr);
  return (user + system) / double(::sysconf(_SC_CLK_TCK));
}

enum class Outcome { Done, Stalled };

// `what` 0: `count` frames of an intro data file; 1: `count` ticks of a module. A run that
// spends 5 s of processor time is a hang of the player; one that gets too little of it in 15 s
// (a loaded machine) is Stalled and may be run again.
inline Outcome run_once(uint32_t what, uint32_t count, const uint8_t* data, size_t size,
                        Run& r) {
  std::vector<uint8_t> input;
  put32(input, what);
  put32(input, count);
  input.insert(input.end(), data, data + size);
  const std::string log = "/dev/shm/pixoria-m68k-fuzz." + std::to_string(::getpid()) + ".log";

  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"qemu-m68k", "-cpu", "m68000", "-d", "in_asm", "-D", log.c_str(),
                        PIXORIA_INTRO_HARNESS, nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "qemu-m68k", &fa, nullptr, const_cast<char**>(argv), environ) != 0) {
    std::fprintf(stderr, "qemu-m68k ne démarre pas\n");
    std::abort();
  }
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  // The harness reads its whole input before it writes anything.
  for (size_t done = 0; done < input.size();) {
    const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(in[1]);

  r = Run{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  uint8_t buf[65536];
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, 500);
    if (ready < 0) continue;  // a signal (libFuzzer's timer)
    if (ready == 0) {
      const double cpu = cpu_seconds(pid);
      const bool late = std::chrono::steady_clock::now() > deadline;
      if (cpu < 5 && !late) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      ::close(out[0]);
      ::unlink(log.c_str());
      if (cpu < 5) return Outcome::Stalled;
      std::fprintf(stderr, "le lecteur 68000 tourne encore après 5 s de calcul\n");
      std::abort();
    }
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    r.out.insert(r.out.end(), buf, buf + n);
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  count_instructions(log);
  ::unlink(log.c_str());
  if (r.exit_code != 0) {
    std::fprintf(stderr, "le lecteur 68000 s'arrête : %s %d\n",
                 WIFSIGNALED(status) ? "signal" : "code",
                 WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    std::abort();
  }
  return Outcome::Done;
}

inline Run run(uint32_t what, uint32_t count, const uint8_t* data, size_t size) {
  Run r;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (run_once(what, count, data, size, r) == Outcome::Done) return r;
  }
  std::fprintf(stderr, "la machine ne donne pas assez de temps au lecteur 68000\n");
  std::abort();
}

}  // namespace pixoria::fuzz_m68k
