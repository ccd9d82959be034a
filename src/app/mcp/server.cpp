#include "app/mcp/server.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "app/mcp/dispatch.hpp"
#include "app/mcp/framing.hpp"
#include "core/engine/file_io.hpp"

namespace pixoria::mcp {

const std::string_view kInstructions =
    "Orvanel Studio : atelier rétro pour IA (dessin façon Deluxe Paint, musique ProTracker, "
    "conversion pour jeux Amiga/Atari ST), natif et rapide. `new_canvas` choisit le mode : Amiga "
    "(pal_lores 320x256, 256 registres, cycle de couleurs) ou pc (couleurs libres, toute taille). "
    "`draw` (opérations JSON) ou `dpaint` (commandes Deluxe Paint V d'origine) dessinent ; `view` "
    "montre le résultat, `save` exporte en PNG/JPEG/WebP/... ou IFF Amiga. Travaillez par lots de "
    "quelques dizaines d'opérations et regardez (`view`) entre les étapes. Les outils amiga_* "
    "pilotent le vrai DeluxePaint V dans WinUAE.";

namespace {

// The received message as shown in a diagnostic: its JSON, cut short when long.
std::string render(const framing::Message& m) {
  std::string text = framing::dump(m.body);
  constexpr size_t kMax = 2000;
  if (text.size() > kMax) {
    text.resize(kMax);
    text += "…";
  }
  return text;
}

// Answer lines, gathered and written with as few system calls as the input allows. While a tool
// runs, a watcher thread writes out what was answered before it once the call has gone on for a
// moment: a long call holds back no earlier answer, and a short one costs no write of its own.
// The buffer belongs to the serving thread outside calls and to whoever holds the lock during one.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  // Where the next line is written, without its line feed.
  std::string& buffer() { return buffer_; }
  void end_line() { buffer_ += '\n'; }
  size_t pending() const { return buffer_.size(); }
  // The system's description of the failure, when the bytes could not all be written.
  std::optional<std::string> flush() {
    std::lock_guard lock(mu_);
    return write_out();
  }
  // Around a tool call. end_call is true when a write of the watcher failed meanwhile.
  void begin_call() {
    std::lock_guard lock(mu_);
    calling_ = true;
    ++calls_;
    if (!watcher_.joinable())
      watcher_ = std::jthread([this](std::stop_token stop) { watch(stop); });
    else if (idle_)
      wake_.notify_one();
  }
  bool end_call() {
    std::lock_guard lock(mu_);
    calling_ = false;
    return failure_.has_value();
  }

 private:
  // How long a call runs before the answers gathered ahead of it go out, and how many such
  // rounds without a call before the watcher sleeps until the next one.
  static constexpr std::chrono::milliseconds kPatience{2};
  static constexpr int kQuietRounds = 50;

  std::optional<std::string> write_out() {
    size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t w = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        buffer_.clear();
        return file_io::system_text(err);
      }
      done += static_cast<size_t>(w);
    }
    buffer_.clear();
    return std::nullopt;
  }

  void watch(std::stop_token stop) {
    std::unique_lock lock(mu_);
    uint64_t seen = calls_;
    int quiet = 0;
    while (!stop.stop_requested()) {
      if (quiet >= kQuietRounds) {
        idle_ = true;
        wake_.wait(lock, stop, [&] { return calls_ != seen; });
        idle_ = false;
        quiet = 0;
        seen = calls_;
        continue;
      }
      wake_.wait_for(lock, stop, kPatience, [] { return false; });
      // The same call as a round ago: it has run for a while.
      if (calling_ && calls_ == seen && !buffer_.empty() && !failure_) failure_ = write_out();
      quiet = calls_ == seen && !calling_ ? quiet + 1 : 0;
      seen = calls_;
    }
  }

  int fd_;
  std::string buffer_;
  std::mutex mu_;
  std::condition_variable_any wake_;
  bool calling_ = false;
  bool idle_ = false;
  uint64_t calls_ = 0;
  std::optional<std::string> failure_;
  std::jthread watcher_;  // last, so that it stops before the rest goes
};

enum class Phase { Awaiting, Serving };

// One line at a time: the initialisation phase, then serving.
class Session {
 public:
  Session(McpServer& server, Output& out) : server_(server), out_(out) {}

  // Nothing to report, or the end of the service (an error text, or success when empty).
  std::optional<std::expected<void, std::string>> line(std::string_view text) {
    framing::Decoded d = framing::decode(text);
    switch (d.what) {
      case framing::Decoded::What::Skipped:
      case framing::Decoded::What::Ignored:
        return std::nullopt;
      case framing::Decoded::What::Invalid:
        return send_error(nullptr, ErrorRecord{kInvalidRequest, "Invalid request", {}},
                          "sending error response");
      case framing::Decoded::What::Message:
        break;
    }
    return phase_ == Phase::Awaiting ? awaiting(d.message) : serving(d.message);
  }

  Phase phase() const { return phase_; }

 private:
  using Step = std::optional<std::expected<void, std::string>>;

  // Before serving each answer goes out at once, so that a failed write names its step; while
  // serving answers are gathered, and a failed write ends the service.
  Step sent(std::string_view step) {
    out_.end_line();
    if (phase_ == Phase::Serving && out_.pending() < (1 << 16)) return std::nullopt;
    if (auto failure = out_.flush()) {
      if (phase_ == Phase::Serving) return std::expected<void, std::string>();
      return std::unexpected(fmt::format("Send message error {}, when {}", *failure, step));
    }
    return std::nullopt;
  }

  Step send_error(const json::Value* id, const ErrorRecord& error, std::string_view step) {
    framing::append_error_line(out_.buffer(), id, error);
    return sent(step);
  }

  Step send_answer(const framing::Message& m, const Answer& answer, std::string_view step) {
    if (!answer) return send_error(&m.id(), answer.error(), step);
    framing::append_result_head(out_.buffer(), m.id());
    answer->append_to(out_.buffer());
    framing::append_result_tail(out_.buffer());
    return sent(step);
  }

  Step awaiting(const framing::Message& m) {
    if (m.kind != framing::Kind::Request) {
      // Unknown notifications change nothing; the standard ones, responses and errors come
      // too early.
      if (m.kind == framing::Kind::Notification && !framing::is_standard_notification(m.method))
        return std::nullopt;
      return std::unexpected("expect initialized request, but received: " + render(m));
    }
    const json::Value& params = m.params();
    if (m.method == "ping")
      return send_answer(m, ResultText(std::string("{}")), "sending pre-init ping response");
    if (m.method == "initialize" && has_initialize_form(params)) {
      Step s =
          send_answer(m, handle_request(m, connection_, server_), "sending initialize response");
      phase_ = Phase::Serving;
      return s;
    }
    const auto faults = meta_faults(params);
    if (!faults.empty()) {
      return send_error(&m.id(), meta_error(faults), "sending pre-init metadata error response");
    }
    if (m.method == "server/discover") {
      return send_answer(m, handle_request(m, connection_, server_),
                         "sending bootstrap request response");
    }
    const std::string_view version = *own_version(params);
    if (!is_known_version(version)) {
      return send_error(&m.id(), unsupported_version(version),
                        "sending unsupported inline version response");
    }
    connection_.without_handshake = true;
    connection_.protocol_version = std::string(version);
    Step s = send_answer(m, handle_request(m, connection_, server_),
                         "sending bootstrap request response");
    phase_ = Phase::Serving;
    return s;
  }

  Step serving(const framing::Message& m) {
    if (m.kind != framing::Kind::Request) return std::nullopt;
    if (m.method != "tools/call")
      return send_answer(m, handle_request(m, connection_, server_), "sending response");
    // A tool may run for minutes: what was answered before it goes out while it runs.
    out_.begin_call();
    Answer answer = handle_request(m, connection_, server_);
    if (out_.end_call()) return std::expected<void, std::string>();
    Step s = send_answer(m, answer, "sending response");
    if (answer && answer->tool) give_back_pictures(*answer->tool);
    return s;
  }

  McpServer& server_;
  Output& out_;
  Connection connection_;
  Phase phase_ = Phase::Awaiting;
};

}  // namespace

McpServer::McpServer(std::shared_ptr<SharedState> s)
    : McpServer(std::move(s), amiga::bridge_folder()) {}

McpServer::McpServer(std::shared_ptr<SharedState> s, std::filesystem::path bridge_folder)
    : state(std::move(s)),
      bridge(std::make_shared<amiga::AmigaBridge>(std::move(bridge_folder))),
      dpcmd(std::make_shared<Guarded<dpcmd::DpcmdState>>()) {}

nlohmann::ordered_json McpServer::get_info() {
  nlohmann::ordered_json info;
  info["protocolVersion"] = "2026-07-28";
  info["capabilities"] = {{"tools", nlohmann::ordered_json::object()}};
  info["serverInfo"] = {{"name", kServerName}, {"version", kServerVersion}};
  info["instructions"] = kInstructions;
  return info;
}

const Catalogue& McpServer::catalogue() {
  if (!catalogue_) catalogue_ = tool_router();
  return *catalogue_;
}

const std::string& McpServer::tools_result(bool newer) {
  std::optional<std::string>& kept = newer ? tools_newer_ : tools_older_;
  if (!kept) {
    std::string text = newer
                           ? R"({"resultType":"complete","ttlMs":0,"cacheScope":"public","tools":)"
                           : R"({"tools":)";
    text += tools_array_json(catalogue());
    text += '}';
    kept = std::move(text);
  }
  return *kept;
}

std::expected<void, std::string> serve(McpServer& server, int in_fd, int out_fd) {
  Output out(out_fd);
  Session session(server, out);
  framing::LineReader reader;
  char chunk[8192];
  for (;;) {
    while (auto text = reader.next()) {
      if (auto end = session.line(*text)) {
        out.flush();
        return *end;
      }
    }
    if (out.pending() > 0 && out.flush()) return {};
    const ssize_t n = ::read(in_fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reader.push(std::string_view(chunk, static_cast<size_t>(n)));
  }
  if (session.phase() == Phase::Awaiting) {
    return std::unexpected(std::string("connection closed: initialize request"));
  }
  return {};
}

std::expected<void, std::string> serve_stdio(std::shared_ptr<SharedState> state) {
  McpServer server(std::move(state));
  // Private copies of the two streams; what later writes to standard output lands on standard
  // error, and children never inherit the protocol's descriptors.
  const int in_fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  const int out_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (in_fd < 0 || out_fd < 0) return serve(server, STDIN_FILENO, STDOUT_FILENO);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  if (const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); null_fd >= 0) {
    ::dup2(null_fd, STDIN_FILENO);
    ::close(null_fd);
  }
  return serve(server, in_fd, out_fd);
}

}  // namespace pixoria::mcp
