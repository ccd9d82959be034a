/*
 * Sends pictures to an Amiga over a COM port or a TCP socket as checksummed frames, then reads the
 * receiver's three-byte reply. open_link picks the transport from the target text. build_frame or
 * frame_head shape the bytes, and write_part pushes them against a single deadline. await_reply
 * reads the answer, and judge_reply turns it into a success text or a French error. send_file
 * streams a file twice by offset, once to sum it and once to send it, so it is never held whole.
 * once_more_if_damaged wraps both senders and gives a second attempt only after a damaged-picture
 * reply.
 */
#include "app/amiga/serie.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "core/engine/file_io.hpp"
#include "core/formats/iff.hpp"
#include "core/json/record.hpp"
#include "core/retro/era.hpp"

namespace pixoria::serie {

namespace {

using Clock = std::chrono::steady_clock;

// What a file is read in for sending: small beside any picture, large beside a system call.
constexpr size_t kFileBlock = size_t{64} << 10;

constexpr std::string_view kSpace = " \t\r\n\v\f";
constexpr std::string_view kDamaged =
    "l'Amiga a reçu une image abîmée (octets perdus ou somme fausse) : baisser le débit ou "
    "vérifier le câble";

std::string_view trim(std::string_view s) {
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // The last non-space is found in the whole view, so it lies at or after `first`. An all-space
  // input returns empty.
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

void put_u32(Bytes& out, uint32_t v) {
  // Big-endian, most significant byte first: 0x01020304 pushes 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Two reply bytes as UTF-8 text, each byte that is no part of a valid sequence replaced.
std::string reply_text(std::span<const uint8_t> two) {
  const uint8_t a = two[0], b = two[1];
  // A two-byte UTF-8 sequence (lead 0xC2..0xDF, then a continuation byte) is kept whole. Otherwise
  // each byte stands alone: "OK" stays "OK", and each byte at 0x80 or above becomes the
  // replacement sequence.
  if (a >= 0xC2 && a <= 0xDF && b >= 0x80 && b <= 0xBF) return std::string{char(a), char(b)};
  std::string out;
  for (const uint8_t c : {a, b}) {
    if (c < 0x80) {
      out.push_back(char(c));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

// Host and port of "host:port" ("[::1]:1234" too).
std::pair<std::string, std::string> split_address(std::string_view address) {
  // The last colon splits host from port, so the colons inside "[::1]:1234" stay in the host, and
  // stripping the brackets gives "::1" and "1234". open_link only passes addresses from
  // tcp_address, which always hold a colon.
  const size_t colon = address.rfind(':');
  std::string_view host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return {std::string(host), std::string(address.substr(colon + 1))};
}

// The reply's wait after a frame of `s` line seconds, which also bounds the frame's writing.
uint64_t reply_ms(uint64_t s) { return std::min<uint64_t>(s * 1000 + 15000, 4294967295u); }

uint64_t ms_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Never below 1 ms, even once the deadline has passed, so a late part still gets a short
  // time-out rather than none set.
  return uint64_t(std::max<int64_t>(left.count(), 1));
}

// Writes a part of a frame, all of it before the frame's deadline.
std::expected<void, std::string> write_part(Link& link, std::span<const uint8_t> bytes,
                                            Clock::time_point deadline) {
  if (auto* stream = std::get_if<platform::tcp::Stream>(&link.connection)) {
    // A receiver that stops reading ends the send as surely as one that stops answering.
    stream->set_timeouts_ms(ms_left(deadline));
    if (auto sent = stream->send_all(bytes); !sent) {
      return std::unexpected("envoi vers WinUAE : " + sent.error());
    }
    return {};
  }
  auto& port = std::get<platform::serial::Port>(link.connection);
  port.set_timeout_ms(ms_left(deadline));
  if (auto written = port.write_all(bytes); !written) {
    return std::unexpected("écriture sur le port série : " + written.error());
  }
  return {};
}

Text await_reply(Link& link, uint64_t s) {
  platform::ReadResult reply;
  if (auto* stream = std::get_if<platform::tcp::Stream>(&link.connection)) {
    // The reply wait starts afresh after writing and is not cut by the write deadline.
    stream->set_timeouts_ms(reply_ms(s));
    reply = stream->recv_exact(3);
  } else {
    auto& port = std::get<platform::serial::Port>(link.connection);
    port.set_timeout_ms(reply_ms(s));
    (void)port.flush();
    // Exactly three bytes are read, but reply_text looks only at the first two.
    reply = port.read_exact(3);
  }
  if (!reply) {
    return std::unexpected(
        fmt::format("pas de réponse de l'Amiga ({}) : VUVezi est-il lancé ?", reply.error()));
  }
  return reply_text(*reply);
}

// Hands each block of the file to `visit`, in order, read at its offset; the first failure.
template <class Visit>
std::expected<void, std::string> each_block(const PictureFile& file, Bytes& buffer, Visit&& visit) {
  for (uint64_t at = 0; at < file.size;) {
    // With a 65536-byte buffer, a 150000-byte file is visited as 65536, 65536 and 18928 bytes. An
    // empty file visits nothing.
    const size_t want = size_t(std::min<uint64_t>(buffer.size(), file.size - at));
    size_t got = 0;
    while (got < want) {
      // pread reads at an explicit offset and leaves the descriptor's position alone, so a second
      // pass over the same file starts at 0 without seeking. An interrupted read is retried, and a
      // read that returns nothing means the file shrank after its size was taken.
      const ssize_t n = ::pread(file.fd.get(), buffer.data() + got, want - got, off_t(at + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(file.path + " : " + file_io::system_text(errno));
      if (n == 0) return std::unexpected(file.path + " : fichier raccourci pendant l'envoi");
      got += size_t(n);
    }
    if (auto ok = visit(std::span<const uint8_t>(buffer.data(), want)); !ok) return ok;
    at += want;
  }
  return {};
}

// The outcome of one picture from the receiver's reply.
Text judge_reply(const Text& reply, uint64_t payload_size, Clock::time_point start) {
  if (!reply) return reply;
  if (*reply == "OK") {
    // The time counts from the caller's start, so it includes opening the link and, for send_file,
    // the summing pass.
    const std::chrono::duration<double> took = Clock::now() - start;
    return fmt::format("{} octets reçus par l'Amiga en {:.1f} s (RAM:IA.iff)", payload_size,
                       took.count());
  }
  if (*reply == "KO") return std::unexpected(std::string(kDamaged));
  return std::unexpected(unexpected_reply(*reply));
}

// A second attempt after a damaged picture only.
template <class Send>
Text once_more_if_damaged(Send&& send) {
  auto first = send();
  // Success, and any error without the word "abîmée" (found in kDamaged), are returned at once.
  // Each call to `send` opens its own link, so the second attempt reconnects. There are at most
  // two attempts.
  if (first || first.error().find("abîmée") == std::string::npos) return first;
  auto second = send();
  if (second) return *second + " (2e essai)";
  return second;
}

}  // namespace

bool is_port_name(std::string_view trimmed) {
  if (trimmed.size() < 3 || trimmed.find(':') != std::string_view::npos) return false;
  // Clearing bit 5 upper-cases ASCII letters, so "com3" and "Com3" both match "COM".
  return std::equal(trimmed.begin(), trimmed.begin() + 3, "COM",
                    [](char c, char up) { return (c & ~0x20) == up; });
}

std::string tcp_address(std::string_view trimmed) {
  std::string address(trimmed);
  // "localhost" becomes "localhost:1234". Any colon already present leaves the text unchanged.
  if (address.find(':') == std::string::npos) address += ":1234";
  return address;
}

Bytes frame_head(std::string_view magic, uint32_t length, uint32_t sum) {
  Bytes head(magic.begin(), magic.end());
  put_u32(head, length);
  put_u32(head, sum);
  return head;
}

Bytes build_frame(std::string_view magic, std::span<const uint8_t> payload) {
  uint32_t sum = 0;
  // The sum wraps modulo 2^32, because it is a uint32_t.
  for (const uint8_t b : payload) sum += b;
  Bytes frame = frame_head(magic, uint32_t(payload.size()), sum);
  frame.reserve(12 + payload.size());
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

uint64_t frame_seconds(size_t frame_bytes, uint32_t baud) {
  // Ten line bits per byte, with baud floored at 1200 so that 0 never divides. 4812 bytes at 9600
  // baud give 48120 / 9600 = 5 s, by integer division.
  return uint64_t(frame_bytes) * 10 / std::max<uint64_t>(baud, 1200);
}

std::expected<Link, std::string> open_link(std::string_view target, uint32_t baud) {
  const std::string_view name = trim(target);
  if (is_port_name(name)) {
    auto port = platform::serial::Port::open(name, baud);
    if (!port) return std::unexpected(fmt::format("port {} : {}", name, port.error()));
    // This is the port's first time-out; write_part and await_reply reset it for each frame.
    port->set_timeout_ms(15000);
    return Link{std::move(*port), baud};
  }
  const std::string address = tcp_address(name);
  const auto [host, service] = split_address(address);
  auto stream = platform::tcp::Stream::connect(host, service, 3000);
  using Stage = platform::tcp::ConnectError::Stage;
  if (!stream) {
    switch (stream.error().stage) {
      case Stage::Resolve:
        return std::unexpected(address + " : " + stream.error().text);
      case Stage::NoAddress:
        return std::unexpected(address + " : adresse inconnue");
      // A refused or timed-out connection falls through to the message hinting that WinUAE must
      // serve its serial port over TCP.
      case Stage::Connect:
        break;
    }
    return std::unexpected(fmt::format("{} : {} (WinUAE lancé avec le port série en TCP ?)",
                                       address, stream.error().text));
  }
  return Link{std::move(*stream), baud};
}

Text exchange_frame(Link& link, std::span<const uint8_t> frame) {
  const uint64_t s = frame_seconds(frame.size(), link.baud);
  // The deadline bounds only the writing; await_reply gets its own wait of the same length.
  const auto deadline = Clock::now() + std::chrono::milliseconds(reply_ms(s));
  if (auto written = write_part(link, frame, deadline); !written) {
    return std::unexpected(written.error());
  }
  return await_reply(link, s);
}

std::string unexpected_reply(std::string_view reply) {
  std::string out = "réponse inattendue de l'Amiga : ";
  json::debug_string(reply, out);
  return out;
}

Text send_frame(std::string_view target, uint32_t baud, std::span<const uint8_t> payload) {
  const auto start = Clock::now();
  auto link = open_link(target, baud);
  if (!link) return std::unexpected(link.error());
  const Bytes frame = build_frame("PXRA", payload);
  // Length and time are reported on the payload alone, without the 12 head bytes.
  return judge_reply(exchange_frame(*link, frame), payload.size(), start);
}

Text send_with_retry(std::string_view target, uint32_t baud, std::span<const uint8_t> payload) {
  return once_more_if_damaged([&] { return send_frame(target, baud, payload); });
}

Text send_file(std::string_view target, uint32_t baud, const PictureFile& file) {
  const auto start = Clock::now();
  Bytes buffer(kFileBlock);
  uint32_t sum = 0;
  // The first pass only sums. A read failure is reported before any link is opened.
  auto summed = each_block(file, buffer, [&](std::span<const uint8_t> block) {
    for (const uint8_t b : block) sum += b;
    return std::expected<void, std::string>();
  });
  if (!summed) return std::unexpected(summed.error());
  auto link = open_link(target, baud);
  if (!link) return std::unexpected(link.error());
  // The time-out counts the 12 head bytes plus the file, just as a built frame would.
  const uint64_t s = frame_seconds(12 + size_t(file.size), link->baud);
  const auto deadline = Clock::now() + std::chrono::milliseconds(reply_ms(s));
  // The head carries the size and sum taken from the first pass. If the file changes between the
  // two passes, the receiver sees a mismatch.
  if (auto head = write_part(*link, frame_head("PXRA", file.size, sum), deadline); !head) {
    return std::unexpected(head.error());
  }
  // The same buffer is reused for sending, and every block shares the head's deadline.
  auto sent = each_block(file, buffer, [&](std::span<const uint8_t> block) {
    return write_part(*link, block, deadline);
  });
  if (!sent) return std::unexpected(sent.error());
  return judge_reply(await_reply(*link, s), file.size, start);
}

Text send_file_with_retry(std::string_view target, uint32_t baud, const PictureFile& file) {
  return once_more_if_damaged([&] { return send_file(target, baud, file); });
}

Text send_page(SharedState& state, std::string_view target, uint32_t baud) {
  Bytes payload;
  std::string description;
  {
    auto doc = state.document.lock();
    const Surface& page = doc->page;
    const bool pc = page.is_rgba();
    // An RGBA page, or an indexed page wider than 1280 or taller than 512, is converted to an AGA
    // picture first. The converted ILBM is written with no colour cycles.
    if (pc || page.width() > 1280 || page.height() > 512) {
      const auto analysis = doc->analyse_era();
      const era::EraPicture picture = era::convert_picture(*analysis, era::Era::Aga1993, 0.4f);
      payload = iff::write_ilbm(picture.page, picture.palette, {}, 1);
      description = fmt::format("{} convertie pour l'envoi en AGA 256 couleurs {}x{}",
                                pc ? "page PC" : "page trop grande pour un écran Amiga",
                                picture.page.width(), picture.page.height());
    } else {
      payload = iff::write_ilbm(page, doc->palette, doc->cycles, 1);
      const auto active = std::count_if(doc->cycles.begin(), doc->cycles.end(),
                                        [](const CycleRange& c) { return c.active; });
      // Only active cycle ranges are counted in the description.
      description =
          fmt::format("page Amiga {}x{}, {} cycle(s)", page.width(), page.height(), active);
    }
  }
  // The document lock was released when the block above closed, so the slow send does not hold it.
  auto sent = send_with_retry(target, baud, payload);
  if (!sent) return sent;
  state.append_message("Amiga : image reçue (" + description + ")");
  return description + " ; " + *sent;
}

}  // namespace pixoria::serie
