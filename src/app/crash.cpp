#include "app/crash.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <typeinfo>

#include "platform/paths.hpp"

#if PIXORIA_TEST_SEAMS
#include <stdexcept>
#include <thread>
#endif

namespace pixoria::crash {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr size_t kAltStackSize = 64 * 1024;

struct sigaction g_previous[NSIG];
std::terminate_handler g_previous_terminate = nullptr;
// The private folder's path, kept in a fixed buffer so that the signal path allocates nothing.
char g_dir[4096];
bool g_have_dir = false;
// 0: no crash yet; 1: a report is being written; 2: the report is done.
std::atomic<int> g_report{0};

void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Only system calls and backtrace (preloaded by install), so it may run in a signal handler.
void write_report_file(const char* text, size_t len) {
  if (!g_have_dir) return;
  const int dir = platform::paths::open_private_dir(g_dir);
  if (dir < 0) return;
  // A new file in place of whatever holds the name: a FIFO there would block the dying process,
  // a hard link would carry the report into another file.
  ::unlinkat(dir, kReportName, 0);
  const int fd = ::openat(dir, kReportName,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  ::close(dir);
  if (fd < 0) return;
  write_all(fd, text, len);
  write_all(fd, "\n", 1);
  void* frames[128];
  const int n = ::backtrace(frames, 128);
  ::backtrace_symbols_fd(frames, n, fd);
  ::close(fd);
}

// The first crash writes; a crash of a second thread meanwhile waits (a bounded time) for that
// report to be complete before it lets the process die.
bool claim_report() {
  int expected = 0;
  if (g_report.compare_exchange_strong(expected, 1)) return true;
  for (int i = 0; i < 300 && g_report.load() != 2; ++i) {
    const timespec ten_ms{0, 10'000'000};
    ::nanosleep(&ten_ms, nullptr);
  }
  return false;
}

void report(const char* text, size_t len) {
  if (!claim_report()) return;
  write_report_file(text, len);
  g_report.store(2);
}

const char* signal_text(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "Segmentation fault (SIGSEGV)";
    case SIGBUS:
      return "Bus error (SIGBUS)";
    case SIGFPE:
      return "Floating point exception (SIGFPE)";
    case SIGILL:
      return "Illegal instruction (SIGILL)";
    case SIGABRT:
      return "Aborted (SIGABRT)";
    case SIGTRAP:
      return "Trace/breakpoint trap (SIGTRAP)";
    case SIGSYS:
      return "Bad system call (SIGSYS)";
    default:
      return "Fatal signal";
  }
}

// Appends without allocating.
struct Buffer {
  char data[256];
  size_t len = 0;
  void add(const char* s) {
    while (*s && len < sizeof data) data[len++] = *s++;
  }
  void add_hex(uintptr_t v) {
    char digits[2 * sizeof v];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v != 0);
    add("0x");
    while (n > 0 && len < sizeof data) data[len++] = digits[--n];
  }
};

void on_signal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  Buffer text;
  text.add(signal_text(sig));
  const bool fault = info != nullptr && info->si_code > 0 && sig != SIGABRT;
  if (fault) {
    text.add(" at address ");
    text.add_hex(reinterpret_cast<uintptr_t>(info->si_addr));
  }
  report(text.data, text.len);
  // Chain: with the previous action back in place, a fault strikes again when the instruction
  // runs anew, and a signal that was sent is sent again once this handler returns.
  ::sigaction(sig, &g_previous[sig], nullptr);
  if (!fault) ::raise(sig);
  errno = saved_errno;
}

std::string demangled(const std::type_info* type) {
  if (type == nullptr) return "unknown";
  int status = 0;
  char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string out = (status == 0 && name != nullptr) ? name : type->name();
  std::free(name);
  return out;
}

// The message the standard library's own terminate handler prints.
std::string terminate_message() {
  std::exception_ptr current = std::current_exception();
  if (!current) return "terminate called without an active exception";
  std::string text = "terminate called after throwing an instance of '" +
                     demangled(abi::__cxa_current_exception_type()) + "'";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    text += "\n  what():  ";
    text += e.what();
  } catch (...) {
  }
  return text;
}

void on_terminate() {
  const std::string text = terminate_message();
  report(text.data(), text.size());
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

}  // namespace

void install() {
  const std::string dir = platform::paths::private_temp_path().string();
  if (dir.size() < sizeof g_dir) {
    std::memcpy(g_dir, dir.c_str(), dir.size() + 1);
    g_have_dir = true;
  }
  // The first call of backtrace loads the unwinder; do it now rather than inside a handler.
  void* frames[2];
  ::backtrace(frames, 2);

  g_previous_terminate = std::set_terminate(on_terminate);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = on_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &action, &g_previous[sig]);
  prepare_thread();
}

void prepare_thread() {
  stack_t current;
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  // Kept for the life of the thread, which in practice is that of the process.
  void* memory = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t alt{};
  alt.ss_sp = memory;
  alt.ss_size = kAltStackSize;
  alt.ss_flags = 0;
  if (::sigaltstack(&alt, nullptr) != 0) ::munmap(memory, kAltStackSize);
}

std::filesystem::path report_path() { return platform::paths::private_temp_path() / kReportName; }

void write_panic_report(std::string_view info) { report(info.data(), info.size()); }

void fatal(std::string_view message, std::source_location where) {
  const std::string text = fmt::format("panicked at {}:{}:{}:\n{}", where.file_name(), where.line(),
                                       where.column(), message);
  write_all(STDERR_FILENO, text.data(), text.size());
  write_all(STDERR_FILENO, "\n", 1);
  write_panic_report(text);
  std::abort();
}

#if PIXORIA_TEST_SEAMS
void test_seam() {
  const char* kind = std::getenv("PIXORIA_TEST_CRASH");
  if (kind == nullptr) return;
  const std::string what = kind;
  std::thread crashing([what] {
    if (what == "fatal") fatal("panne provoquée pour l'essai");
    if (what == "throw") throw std::runtime_error("exception provoquée pour l'essai");
    if (what == "segv") {
      volatile uintptr_t address = 16;
      *reinterpret_cast<volatile int*>(address) = 1;
    }
    if (what == "abort") std::abort();
  });
  crashing.join();
}
#endif

}  // namespace pixoria::crash
