#pragma once
// The shared-folder bridge to Deluxe Paint V on the emulated Amiga: the folder and its job
// counter, and the two kinds of work sent through it.
//
//   AmigaBridge bridge(amiga::bridge_folder());
//   auto out = bridge.run_shell({"Status"}, std::chrono::seconds(30));     // AmigaDOS batch
//   auto replies = bridge.run_arexx({"VERSION"}, std::chrono::seconds(20)); // DPAINT.1 job
//
// Every call blocks until the Amiga side answers or the time-out passes. Clients of every thread
// and every process are kept apart by the file "host.lock": created exclusively, removed when the
// call returns, its modification time refreshed while the call waits, and broken by anyone once
// it is more than 600 s old (a client that crashed). The job tag names a call's work files: the
// process id, then the job counter on at least four digits.
//
// The emulated Amiga writes the folder too, so nothing found there is trusted: the program's own
// files are written beside their name and renamed over it (a link there is replaced, never
// followed), answers are read from regular files only, and a result file far larger than the
// job it answers is refused as damaged.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pixoria::amiga {

using Timeout = std::chrono::milliseconds;

// One reply of the job runner: the return code (0 = accepted) and the result text.
struct ArexxReply {
  int32_t rc = 0;
  std::string result;
  bool operator==(const ArexxReply&) const = default;
};

struct AmigaBridge {
  explicit AmigaBridge(std::filesystem::path f) : folder(std::move(f)) {}
  std::filesystem::path folder;
  // Numbers the jobs; wraps around.
  std::atomic<uint32_t> counter{0};

  // Whether the Amiga side serves the folder ("bridge.ready" exists, file or folder).
  bool is_ready() const;
  // Runs the lines as one AmigaDOS batch; its output, carriage returns removed, trimmed.
  std::expected<std::string, std::string> run_shell(const std::vector<std::string>& lines,
                                                    Timeout timeout);
  // Runs the lines as one job on DPAINT.1; the replies in line order. Lines that would freeze
  // Deluxe Paint V or that hold quotes are refused before anything is written.
  std::expected<std::vector<ArexxReply>, std::string> run_arexx(
      const std::vector<std::string>& lines, Timeout timeout);
};

// The holder of "host.lock": removes it when it goes.
class HostLock {
 public:
  explicit HostLock(std::filesystem::path path) : path_(std::move(path)) {}
  HostLock(HostLock&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  HostLock& operator=(HostLock&&) = delete;
  HostLock(const HostLock&) = delete;
  ~HostLock();
  // Tells the other clients that the holder is alive: the file's time becomes now.
  void refresh() const;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A lock older than this was left by a client that ended without removing it.
inline constexpr std::chrono::seconds kStaleLock{600};

std::expected<HostLock, std::string> acquire_host_lock(const std::filesystem::path& lock_path,
                                                       Timeout timeout);

// The job tag of counter value `n` in process `pid`: "<pid><n, at least 4 digits>".
std::string job_tag(long pid, uint32_t n);
// The text of "cmd.txt": each line sending its output to RADED:sh<tag>.txt, then cmd.done.
std::string shell_batch(const std::vector<std::string>& lines, std::string_view tag);
// The text of "job-<tag>.txt": one line each (line breaks inside made spaces), then BRIDGE END.
std::string arexx_job(const std::vector<std::string>& lines);
// Nothing when every line may be sent, else the refusal of the first line that may not.
std::optional<std::string> refused_line(const std::vector<std::string>& lines);

// The replies of a result file, "FIN" lines skipped; at most `max_replies` (the first ones).
std::vector<ArexxReply> parse_reply_lines(std::string_view text);
std::vector<ArexxReply> parse_reply_lines(std::string_view text, size_t max_replies);
std::vector<ArexxReply> collect_reply(std::string_view text);
std::vector<ArexxReply> collect_reply(std::string_view text, size_t max_replies);

// The room a result file may take per job line: a reply far longer is no reply of DPaint's.
inline constexpr uint64_t kReplyBytesPerLine = 4096;

// Writes a file of the program's into the shared folder: a temporary beside it, renamed over the
// name. Failures are "<path> : <system's text>".
std::expected<void, std::string> write_bridge_file(const std::filesystem::path& path,
                                                   std::span<const uint8_t> bytes);

// An answer file of the Amiga side. `text`: a regular file (no link followed, no FIFO waited
// for) of at most the cap, valid UTF-8; nothing when missing, unreadable or not UTF-8.
// `too_large`: the size of a file past the cap, left unread.
struct AnswerFile {
  std::optional<std::string> text;
  std::optional<uint64_t> too_large;
};
AnswerFile read_answer(const std::filesystem::path& path, uint64_t max_bytes);

// The bridge folder from its sources, in order: the variable's value unchanged; the first
// amiga/hd/mcp that is a folder at the executable's path or above it, nearest first; amiga/hd/mcp
// in the workshop; amiga/hd/mcp beside the executable. `exe` is empty when unknown.
std::filesystem::path bridge_folder_from(const std::optional<std::string>& variable,
                                         const std::filesystem::path& exe,
                                         const std::optional<std::filesystem::path>& atelier);

// The bridge folder of this process (PIXORIA_AMIGA_DIR, the executable, the settings). Never
// fails; the folder need not exist.
std::filesystem::path bridge_folder();

}  // namespace pixoria::amiga
