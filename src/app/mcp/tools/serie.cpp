/*
 * Provides the picture link tools, which send the page or an IFF ILBM file through serie and drive
 * its live link. Without a path, amiga_send sends the current page. With a path, open_ilbm_file
 * checks the file's kind, size and header, and the open descriptor goes with its size to
 * send_file_with_retry. amiga_live picks start, status or stop by name, start by default, and
 * refuses any other action. from_text turns each text result from serie into a text or an error
 * result.
 */
#include "app/mcp/tools/serie.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "app/amiga/serie.hpp"
#include "core/engine/file_io.hpp"
#include "core/json/record.hpp"

namespace pixoria::mcp {

namespace {

// Largest file accepted: the most a 32-bit size can hold, since the size is stored as uint32_t.
constexpr uint64_t kMaxFramePayload = 0xFFFFFFFFu;

// Reads exactly `n` bytes at the current offset: 0, or the errno (EIO for a short file).
int read_fully(int fd, uint8_t* out, size_t n) {
  size_t done = 0;
  // Short reads are looped over; EINTR retries, and end of file before n bytes gives EIO.
  while (done < n) {
    const ssize_t got = ::read(fd, out + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EIO;
    done += size_t(got);
  }
  return 0;
}

std::string target_of(const std::optional<std::string>& target) {
  return target.value_or(std::string(serie::kDefaultTarget));
}

ToolResult from_text(const serie::Text& text) {
  return text ? text_result(*text) : error_result(text.error());
}

}  // namespace

std::expected<serie::PictureFile, std::string> open_ilbm_file(const std::string& path) {
  const std::string refused = path + " : fichier IFF ILBM attendu";
  const auto failed = [&](int err) {
    return std::unexpected(path + " : " + file_io::system_text(err));
  };
  // Non-blocking so that a FIFO named here cannot hold the server.
  serie::PictureFile file{
      path, platform::OwnedFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), 0};
  // A failed open reports the system text for its errno, after the path.
  if (file.fd.get() < 0) return failed(errno);
  struct stat st {};
  if (::fstat(file.fd.get(), &st) != 0) return failed(errno);
  // Only regular files of 12 bytes up to kMaxFramePayload pass; a directory, device or FIFO is
  // refused before any read.
  if (!S_ISREG(st.st_mode) || uint64_t(st.st_size) < 12 ||
      uint64_t(st.st_size) > kMaxFramePayload) {
    return std::unexpected(refused);
  }
  uint8_t head[12];
  if (const int err = read_fully(file.fd.get(), head, 12); err != 0) return failed(err);
  // Only the two tags are compared; bytes 4 to 7, the form length, are not checked against the
  // file size.
  if (std::memcmp(head, "FORM", 4) != 0 || std::memcmp(head + 8, "ILBM", 4) != 0) {
    return std::unexpected(refused);
  }
  // The size comes from fstat and fits 32 bits by the check above; the descriptor's offset is now
  // 12.
  file.size = uint32_t(st.st_size);
  return file;
}

ToolResult amiga_send(SharedState& state, const AmigaSendParams& params) {
  const std::string target = target_of(params.target);
  const uint32_t baud = params.baud.value_or(serie::kDefaultBaud);
  if (!params.path) return from_text(serie::send_page(state, target, baud));
  auto file = open_ilbm_file(*params.path);
  if (!file) return error_result(file.error());
  return from_text(serie::send_file_with_retry(target, baud, *file));
}

ToolResult amiga_live(SharedState& state, const AmigaLiveParams& params) {
  const std::string action = params.action.value_or("start");
  if (action == "start") {
    return from_text(serie::start_live(state, target_of(params.target),
                                       params.baud.value_or(serie::kDefaultBaud)));
  }
  if (action == "status") {
    const auto stats = serie::live_status(state);
    return text_result(stats ? serie::live_status_text(*stats) : "pas de direct en cours");
  }
  if (action == "stop") {
    return text_result(serie::stop_live(state).value_or("le direct ne tournait pas"));
  }
  // The unknown action is quoted through json::debug_string ahead of the list of accepted ones.
  std::string text = "action inconnue ";
  json::debug_string(action, text);
  return error_result(text + " : start, stop ou status");
}

}  // namespace pixoria::mcp
