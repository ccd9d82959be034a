/*
 * Passes jobs to the Amiga side through files in a shared folder. Each job first takes host.lock
 * through acquire_host_lock. It then writes its batch with write_bridge_file, which builds a
 * temporary file and renames it into place, writes a go file after it and polls, renewing the lock
 * through a Heartbeat. A shell job waits for cmd.done and reads its sh<tag>.txt, while an ARexx
 * job waits until res-<tag>.txt ends with a FIN line and parses it with parse_reply_lines. The
 * lock file goes when the HostLock is destroyed, on every return once the lock has been taken.
 */
#include "app/amiga/bridge.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <system_error>
#include <thread>

#include "app/settings.hpp"
#include "core/dpcmd/dpcmd.hpp"
#include "core/engine/file_io.hpp"
#include "core/engine/utf8.hpp"
#include "platform/paths.hpp"

namespace pixoria::amiga {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kLockPoll = std::chrono::milliseconds(50);
constexpr auto kShellPoll = std::chrono::milliseconds(200);
constexpr auto kResultPoll = std::chrono::milliseconds(40);
// How often a waiting holder renews the lock's time: far below the stale age.
constexpr auto kLockRefresh = std::chrono::seconds(1);
// Shell output above 64 MiB is not read, so run_shell returns an empty text for it.
constexpr uint64_t kMaxShellOutputBytes = uint64_t{64} << 20;

constexpr std::string_view kBusy = "pont Amiga occupé par un autre client";
constexpr std::string_view kNotReady =
    "le pont Amiga n'est pas prêt : lancez WinUAE puis tools/start_dpaint.sh";
constexpr std::string_view kNoShell =
    "l'Amiga ne répond pas : WinUAE est-il lancé (boucle RADED:shell.dos) ?";
constexpr std::string_view kQuotes =
    "pas de guillemets dans les commandes : DPaint les garde dans les noms de fichiers";
// Commands that freeze Deluxe Paint V under AROS.
constexpr std::string_view kFreezing[] = {"LINE",     "POLY",      "SAVEPIC",
                                          "SAVEANIM", "SAVEBRUSH", "SETSCREENFORMAT"};

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  // An entry counts whatever its type, a dangling link included, since symlink_status does not
  // follow it; an error reading the entry counts as absent.
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

std::string failed(const fs::path& p, int err) {
  return p.string() + " : " + file_io::system_text(err);
}

}  // namespace

std::expected<void, std::string> write_bridge_file(const fs::path& p,
                                                   std::span<const uint8_t> bytes) {
  static std::atomic<uint32_t> serial{0};
  // The temporary sits in the target's own folder so that the rename stays within one file system.
  const fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  int fd = -1;
  fs::path temporary;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = folder / fmt::format(".{}.{}-{}.tmp", p.filename().string(), ::getpid(),
                                     serial.fetch_add(1));
    // O_EXCL creates the name itself: a link planted there is an existing entry, not a way out.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // A taken name is skipped for the next serial number, with 17 tries in all.
    if (fd < 0 && (errno != EEXIST || attempt == 16)) return std::unexpected(failed(p, errno));
  }
  int err = 0;
  for (size_t done = 0; done < bytes.size() && err == 0;) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes would loop forever, so it counts as EIO.
    if (n <= 0) err = n < 0 ? errno : EIO;
    if (n > 0) done += size_t(n);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  // rename replaces whatever entry holds the name, a link included, and never what it points to.
  if (err == 0 && ::rename(temporary.c_str(), p.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(failed(p, err));
  }
  return {};
}

AnswerFile read_answer(const fs::path& p, uint64_t max_bytes) {
  AnswerFile answer;
  // Looked at before opening, since opening a device can act on it; the open file is checked
  // again, as the Amiga side may swap the entry in between.
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return answer;
  // O_NONBLOCK keeps the open from waiting if the entry has meanwhile become a FIFO, which fstat
  // then refuses.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return answer;
  std::string text;
  bool whole = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (uint64_t(st.st_size) > max_bytes) {
      answer.too_large = uint64_t(st.st_size);
    } else {
      // The size is a hint: a file that grows meanwhile is read on, up to one byte past the cap.
      text.resize(size_t(st.st_size) + 1);
      size_t got = 0;
      for (;;) {
        // For example, with max_bytes = 10 and a 4-byte file that keeps growing, the buffer holds
        // 5, then 10, then 11 bytes, and an 11th byte read ends the loop with too_large = 11.
        if (got == text.size()) {
          if (got > max_bytes) break;
          text.resize(size_t(std::min<uint64_t>(uint64_t(got) * 2, max_bytes + 1)));
        }
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          whole = n == 0;
          break;
        }
        got += size_t(n);
      }
      text.resize(got);
      if (got > max_bytes) answer.too_large = got;
    }
  }
  ::close(fd);
  // text is set only for a file read to its end, within the cap and valid as UTF-8, so callers see
  // any other case as no answer yet.
  if (whole && !answer.too_large && utf8::valid(text)) answer.text = std::move(text);
  return answer;
}

namespace {

std::expected<void, std::string> write_text(const fs::path& p, std::string_view text) {
  return write_bridge_file(p, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Renews the lock's time at most once a `kLockRefresh`.
struct Heartbeat {
  // acquire_host_lock deletes a lock older than kStaleLock, so a holder that waits must keep
  // renewing it.
  const HostLock& lock;
  Clock::time_point last = Clock::now();
  void beat() {
    if (Clock::now() - last < kLockRefresh) return;
    lock.refresh();
    last = Clock::now();
  }
};

std::string_view trim_end(std::string_view s) {
  const std::string_view t = utf8::trim(s);
  // Trailing blanks are dropped and leading ones kept, so "  ab  " becomes "  ab".
  return s.substr(0, t.empty() ? 0 : static_cast<size_t>(t.data() - s.data()) + t.size());
}

// An optional sign and digits that fit 32 bits; -1 otherwise.
int32_t reply_code(std::string_view s) {
  s = utf8::trim(s);
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    // from_chars takes no plus sign, so it is removed here, and "+-3" is refused rather than read
    // as -3; "-5" still gives -5.
    if (s.starts_with('-')) return -1;
  }
  if (s.empty()) return -1;
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return -1;
  return v;
}

std::string command_word(std::string_view line) {
  while (!line.empty() && line.front() == '=') line.remove_prefix(1);
  const std::vector<std::string_view> words = dpcmd::split_words(line);
  std::string word(words.empty() ? std::string_view() : words.front());
  for (char& c : word) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return word;
}

std::filesystem::path inner(const std::filesystem::path& base) {
  return base / "amiga" / "hd" / "mcp";
}

}  // namespace

std::filesystem::path bridge_folder_from(const std::optional<std::string>& variable,
                                         const std::filesystem::path& exe,
                                         const std::optional<std::filesystem::path>& atelier) {
  // The variable wins, even for a folder that does not exist. Otherwise the executable path and
  // each ancestor up to the root are tried for amiga/hd/mcp, then the atelier setting, then the
  // folder beside the executable.
  if (variable) return *variable;
  for (std::filesystem::path p = exe;; p = p.parent_path()) {
    std::error_code ec;
    if (std::filesystem::is_directory(inner(p), ec)) return inner(p);
    if (p.empty() || p == p.parent_path()) break;
  }
  if (atelier) return inner(*atelier);
  return inner(exe.parent_path());
}

std::filesystem::path bridge_folder() {
  const auto exe = platform::paths::executable_path().value_or(std::filesystem::path());
  const auto& atelier = settings::load_settings_once().atelier;
  return bridge_folder_from(platform::paths::env("PIXORIA_AMIGA_DIR"), exe, atelier);
}

HostLock::~HostLock() {
  if (!path_.empty()) remove_quietly(path_);
}

void HostLock::refresh() const {
  // Of the lock itself: an entry swapped for a link by the Amiga side leaves its target alone.
  (void)::utimensat(AT_FDCWD, path_.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
}

std::expected<HostLock, std::string> acquire_host_lock(const fs::path& lock_path, Timeout timeout) {
  const auto start = Clock::now();
  for (;;) {
    // O_EXCL: a link found at the name counts as the lock existing; it is never followed.
    const int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return HostLock(lock_path);
    }
    // Only another client's lock is worth waiting for; a missing or closed folder stays so.
    if (errno == EINTR) continue;
    if (errno != EEXIST) return std::unexpected(failed(lock_path, errno));
    struct stat st {};
    if (::lstat(lock_path.c_str(), &st) == 0) {
      const auto modified = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::seconds(st.st_mtim.tv_sec) +
              std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
      // A stale lock is removed and creation is retried at once, without sleeping.
      if (std::chrono::system_clock::now() - modified > kStaleLock) {
        remove_quietly(lock_path);
        continue;
      }
    }
    if (Clock::now() - start > timeout) return std::unexpected(std::string(kBusy));
    std::this_thread::sleep_for(kLockPoll);
  }
}

// The pid followed by the counter padded to four digits: pid 4321 and job 7 give "43210007".
std::string job_tag(long pid, uint32_t n) { return fmt::format("{}{:04}", pid, n); }

std::string shell_batch(const std::vector<std::string>& lines, std::string_view tag) {
  std::string out;
  // Each command appends its output to this job's sh<tag>.txt, and the closing Echo creates the
  // cmd.done that run_shell polls for.
  for (const std::string& line : lines) out += fmt::format("{} >>RADED:sh{}.txt\n", line, tag);
  out += "Echo >RADED:cmd.done fin\n";
  return out;
}

std::string arexx_job(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    // Line breaks inside a command become spaces, so each command stays exactly one line of the
    // job.
    for (char c : line) out += (c == '\r' || c == '\n') ? ' ' : c;
    out += '\n';
  }
  out += "BRIDGE END\n";
  return out;
}

std::optional<std::string> refused_line(const std::vector<std::string>& lines) {
  // The first line with a freezing command word or any quote decides the refusal.
  for (const std::string& line : lines) {
    const std::string word = command_word(line);
    for (std::string_view frozen : kFreezing) {
      if (word == frozen) {
        return word +
               " fige DeluxePaint sous AROS : utilisez amiga_draw (rasterisé en RECT) ou une "
               "autre commande";
      }
    }
    if (line.find_first_of("'\"") != std::string::npos) return std::string(kQuotes);
  }
  return std::nullopt;
}

std::vector<ArexxReply> parse_reply_lines(std::string_view text, size_t max_replies) {
  std::vector<ArexxReply> out;
  // For example, "0|ok\r\n5\nFIN\n" gives (0, "ok") and (5, ""): FIN lines are skipped, and
  // parsing stops at max_replies.
  while (!text.empty() && out.size() < max_replies) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    // Only a line ended by LF loses its CR.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line == "FIN") continue;
    const size_t bar = line.find('|');
    if (bar == std::string_view::npos) {
      out.push_back({reply_code(line), ""});
    } else {
      out.push_back({reply_code(line.substr(0, bar)), std::string(trim_end(line.substr(bar + 1)))});
    }
  }
  return out;
}

std::vector<ArexxReply> parse_reply_lines(std::string_view text) {
  return parse_reply_lines(text, SIZE_MAX);
}

std::vector<ArexxReply> collect_reply(std::string_view text, size_t max_replies) {
  return parse_reply_lines(text, max_replies);
}

std::vector<ArexxReply> collect_reply(std::string_view text) { return parse_reply_lines(text); }

bool AmigaBridge::is_ready() const { return entry_exists(folder / "bridge.ready"); }

std::expected<std::string, std::string> AmigaBridge::run_shell(
    const std::vector<std::string>& lines, Timeout timeout) {
  auto lock = acquire_host_lock(folder / "host.lock", timeout);
  if (!lock) return std::unexpected(lock.error());
  const std::string tag = job_tag(::getpid(), counter.fetch_add(1));
  const fs::path output = folder / ("sh" + tag + ".txt");
  // A cmd.done left over from an earlier job is removed first, so the poll below only sees this
  // job's end.
  remove_quietly(folder / "cmd.done");
  if (auto w = write_text(folder / "cmd.txt", shell_batch(lines, tag)); !w) {
    return std::unexpected(w.error());
  }
  // cmd.go is written only after the batch, so the go signal never appears without its batch.
  if (auto w = write_text(folder / "cmd.go", "go\n"); !w) return std::unexpected(w.error());
  Heartbeat heartbeat{*lock};
  const auto start = Clock::now();
  while (!entry_exists(folder / "cmd.done")) {
    if (Clock::now() - start > timeout) {
      remove_quietly(folder / "cmd.go");
      return std::unexpected(std::string(kNoShell));
    }
    std::this_thread::sleep_for(kShellPoll);
    heartbeat.beat();
  }
  // A missing, oversized or non-UTF-8 output reads as empty text.
  std::string text = read_answer(output, kMaxShellOutputBytes).text.value_or("");
  std::erase(text, '\r');
  remove_quietly(output);
  return std::string(utf8::trim(text));
}

std::expected<std::vector<ArexxReply>, std::string> AmigaBridge::run_arexx(
    const std::vector<std::string>& lines, Timeout timeout) {
  // Readiness and refused lines are checked before the lock, so a refused job never waits for it.
  if (!is_ready()) return std::unexpected(std::string(kNotReady));
  if (auto refusal = refused_line(lines)) return std::unexpected(std::move(*refusal));
  auto lock = acquire_host_lock(folder / "host.lock", timeout);
  if (!lock) return std::unexpected(lock.error());
  const std::string tag = job_tag(::getpid(), counter.fetch_add(1));
  if (auto w = write_text(folder / ("job-" + tag + ".txt"), arexx_job(lines)); !w) {
    return std::unexpected(w.error());
  }
  if (auto w = write_text(folder / "job.go", tag + "\n"); !w) return std::unexpected(w.error());
  const std::string result_name = "res-" + tag + ".txt";
  const fs::path result = folder / result_name;
  // One short reply a line and "FIN": anything far larger is no answer to this job.
  const uint64_t max_bytes = kReplyBytesPerLine * (uint64_t(lines.size()) + 1);
  Heartbeat heartbeat{*lock};
  const auto start = Clock::now();
  for (;;) {
    AnswerFile answer = read_answer(result, max_bytes);
    // An oversized result is deleted and fails the job at once.
    if (answer.too_large) {
      remove_quietly(result);
      return std::unexpected(fmt::format(
          "réponse de DPaint abîmée : {} fait {} octets pour {} ligne(s) envoyée(s) ({} au plus)",
          result_name, *answer.too_large, lines.size(), max_bytes));
    }
    if (answer.text) {
      // The answer is complete when its last line, after one trailing LF and CR are dropped, is
      // FIN: "0\nFIN\n" is complete, while "0\nFI" is read again on the next poll.
      std::string_view last = *answer.text;
      if (last.ends_with('\n')) last.remove_suffix(1);
      if (last.ends_with('\r')) last.remove_suffix(1);
      const size_t lf = last.rfind('\n');
      if (last.substr(lf == std::string_view::npos ? 0 : lf + 1) == "FIN") {
        remove_quietly(result);
        // Replies beyond the number of lines sent are dropped.
        return collect_reply(*answer.text, lines.size());
      }
    }
    // The result is always read at least once before this check, and a timed-out result file is
    // left in place.
    if (Clock::now() - start > timeout) {
      return std::unexpected(
          fmt::format("pas de réponse de DPaint après {} s",
                      std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
    }
    std::this_thread::sleep_for(kResultPoll);
    heartbeat.beat();
  }
}

}  // namespace pixoria::amiga
