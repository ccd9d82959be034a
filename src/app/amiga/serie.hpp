#pragma once
// The picture link to an Amiga running VUVezi: over a COM port (a real Amiga on a null-modem
// cable) or TCP (WinUAE's serial port served on a local port).
//
// Everything travels in frames: magic ("PXRA" a whole IFF ILBM picture, "PXRU" live update
// records), payload length and byte sum (big-endian), payload; the receiver answers each frame
// with three bytes, of which the first two count ("OK", "KO", "NO").
//
//   auto text = serie::send_page(state, "127.0.0.1:1234", 38400);  // one picture, one retry
//   serie::send_file_with_retry("COM3", 38400, file);  // a picture file, read block by block
//   serie::start_live(state, "COM1", 115200);   // a thread keeps the Amiga following the page
//   serie::notify_change(state);                // a painting job waits until the Amiga shows it
//   serie::stop_live(state);                    // final whole picture, then the counters
//
// Failures are French texts. A link belongs to one thread; the live one to its own thread, kept
// in the shared state's live slot (slot lock before stats lock, never the other way).
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/live_link.hpp"
#include "app/state.hpp"
#include "core/engine/color.hpp"
#include "core/engine/screen.hpp"
#include "core/engine/surface.hpp"
#include "platform/serial.hpp"

namespace pixoria::serie {

using Text = std::expected<std::string, std::string>;
using Bytes = std::vector<uint8_t>;
using FloatRgb = std::array<float, 3>;

inline constexpr std::string_view kDefaultTarget = "127.0.0.1:1234";
inline constexpr uint32_t kDefaultBaud = 38400;

// An open connection; dropping it closes the port or the socket.
struct Link {
  std::variant<platform::serial::Port, platform::tcp::Stream> connection;
  uint32_t baud = 0;  // a TCP link keeps it for its time-outs only
};

// ---- frames and transport ----

// True for a trimmed target naming a COM port: "COM" in any case, and no colon (COMPUTER:1 is
// a TCP address).
bool is_port_name(std::string_view trimmed);
// The TCP address of a trimmed target: ":1234" appended when it has no port.
std::string tcp_address(std::string_view trimmed);
Bytes build_frame(std::string_view magic, std::span<const uint8_t> payload);
// The 12 bytes before a payload: magic, length and sum.
Bytes frame_head(std::string_view magic, uint32_t length, uint32_t sum);
// Seconds of the reply's time-out beyond the fixed 15: ten line bits a byte at max(baud, 1200).
uint64_t frame_seconds(size_t frame_bytes, uint32_t baud);
std::expected<Link, std::string> open_link(std::string_view target, uint32_t baud);
// The reply's first two bytes as text (invalid UTF-8 replaced).
Text exchange_frame(Link& link, std::span<const uint8_t> frame);
// The reply as a quoted debug string.
std::string unexpected_reply(std::string_view reply);
Text send_frame(std::string_view target, uint32_t baud, std::span<const uint8_t> payload);
Text send_with_retry(std::string_view target, uint32_t baud, std::span<const uint8_t> payload);

// A picture file sent as it stands without ever being held whole: each attempt sums it in one
// pass, then sends the head and the file block by block.
struct PictureFile {
  std::string path;  // named in the messages
  platform::OwnedFd fd;
  uint32_t size = 0;
};
Text send_file(std::string_view target, uint32_t baud, const PictureFile& file);
// send_file with the retry of send_with_retry.
Text send_file_with_retry(std::string_view target, uint32_t baud, const PictureFile& file);
// Converts (when it must) and encodes the page under the document lock, sends it unlocked, and
// logs "Amiga : image reçue (...)" on success.
Text send_page(SharedState& state, std::string_view target, uint32_t baud);

// ---- the live link ----

struct SentPicture {
  Bytes registers;  // row by row
  uint32_t width = 0;
  uint32_t height = 0;
  Palette palette{};
  std::vector<CycleRange> cycles;
};

struct FitSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const FitSize&) const = default;
};
// The size a picture is reduced to: at most 320x256, aspect kept.
FitSize fit_size(uint32_t width, uint32_t height);

float palette_error(std::span<const FloatRgb> pixels, const Palette& palette);
Bytes dither_to_registers(std::span<const FloatRgb> pixels, uint32_t width, const Palette& palette);
std::vector<uint8_t> collect_changed_registers(const Palette& before, const Palette& after);
std::vector<CycleRange> active_cycle_ranges(std::span<const CycleRange> cycles);
// The pixels of a page averaged down to `size`, as floats (indexed pages through the palette).
std::vector<FloatRgb> reduce_pixels(const Surface& page, const Palette& palette, FitSize size);
// reduce_pixels over a page that changes between calls: a page that still shares a tile with the
// page of the last call has that tile unchanged (a shared tile is cloned before it is written),
// so only the output pixels over tiles it no longer shares are averaged again.
class PageReducer {
 public:
  const std::vector<FloatRgb>& reduce(const Surface& page, const Palette& palette, FitSize size);

 private:
  std::optional<Surface> page_;  // shares its tiles with the page it copies
  Palette palette_{};
  FitSize size_;
  std::vector<FloatRgb> pixels_;
};
// The update records from `sent` to `next` (same size): the palette span that changed, then the
// runs of changed 16x16 tiles. Empty when nothing differs.
Bytes update_payload(const SentPicture& sent, const SentPicture& next);

Text start_live(SharedState& state, std::string_view target, uint32_t baud);
std::optional<std::string> stop_live(SharedState& state);
std::optional<LiveStats> live_status(SharedState& state);
std::string live_status_text(const LiveStats& stats);
// Waits (30 s at most) until the Amiga shows the page's revision; whether a link still runs.
bool notify_change(SharedState& state);
// Hands the live link the colours of a reference picture; an unreadable file is ignored.
void push_snapshot(SharedState& state, std::string_view reference_path);

void live_thread(SharedState& state, Link link, std::shared_ptr<LiveShared> shared);
std::optional<std::string> live_loop(SharedState& state, Link& link, LiveShared& shared);

}  // namespace pixoria::serie
