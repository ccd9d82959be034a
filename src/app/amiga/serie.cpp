#include "app/amiga/serie.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "core/formats/iff.hpp"
#include "core/json/record.hpp"
#include "core/retro/era.hpp"

namespace pixoria::serie {

namespace {

constexpr std::string_view kSpace = " \t\r\n\v\f";
constexpr std::string_view kDamaged =
    "l'Amiga a reçu une image abîmée (octets perdus ou somme fausse) : baisser le débit ou "
    "vérifier le câble";

std::string_view trim(std::string_view s) {
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

void put_u32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Two reply bytes as UTF-8 text, each byte that is no part of a valid sequence replaced.
std::string reply_text(std::span<const uint8_t> two) {
  const uint8_t a = two[0], b = two[1];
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
  const size_t colon = address.rfind(':');
  std::string_view host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return {std::string(host), std::string(address.substr(colon + 1))};
}

}  // namespace

bool is_port_name(std::string_view trimmed) {
  if (trimmed.size() < 3 || trimmed.find(':') != std::string_view::npos) return false;
  return std::equal(trimmed.begin(), trimmed.begin() + 3, "COM",
                    [](char c, char up) { return (c & ~0x20) == up; });
}

std::string tcp_address(std::string_view trimmed) {
  std::string address(trimmed);
  if (address.find(':') == std::string::npos) address += ":1234";
  return address;
}

Bytes build_frame(std::string_view magic, std::span<const uint8_t> payload) {
  Bytes frame(magic.begin(), magic.end());
  frame.reserve(12 + payload.size());
  uint32_t sum = 0;
  for (const uint8_t b : payload) sum += b;
  put_u32(frame, uint32_t(payload.size()));
  put_u32(frame, sum);
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

uint64_t frame_seconds(size_t frame_bytes, uint32_t baud) {
  return uint64_t(frame_bytes) * 10 / std::max<uint64_t>(baud, 1200);
}

std::expected<Link, std::string> open_link(std::string_view target, uint32_t baud) {
  const std::string_view name = trim(target);
  if (is_port_name(name)) {
    auto port = platform::serial::Port::open(name, baud);
    if (!port) return std::unexpected(fmt::format("port {} : {}", name, port.error()));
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
  platform::ReadResult reply;
  if (auto* stream = std::get_if<platform::tcp::Stream>(&link.connection)) {
    // A receiver that stops reading ends the send as surely as one that stops answering.
    stream->set_timeouts_ms(std::min<uint64_t>(s * 1000 + 15000, 4294967295u));
    if (auto sent = stream->send_all(frame); !sent) {
      return std::unexpected("envoi vers WinUAE : " + sent.error());
    }
    reply = stream->recv_exact(3);
  } else {
    auto& port = std::get<platform::serial::Port>(link.connection);
    port.set_timeout_ms((s + 15) * 1000);
    if (auto written = port.write_all(frame); !written) {
      return std::unexpected("écriture sur le port série : " + written.error());
    }
    (void)port.flush();
    reply = port.read_exact(3);
  }
  if (!reply) {
    return std::unexpected(
        fmt::format("pas de réponse de l'Amiga ({}) : VUVezi est-il lancé ?", reply.error()));
  }
  return reply_text(*reply);
}

std::string unexpected_reply(std::string_view reply) {
  std::string out = "réponse inattendue de l'Amiga : ";
  json::debug_string(reply, out);
  return out;
}

Text send_frame(std::string_view target, uint32_t baud, std::span<const uint8_t> payload) {
  const auto start = std::chrono::steady_clock::now();
  auto link = open_link(target, baud);
  if (!link) return std::unexpected(link.error());
  const Bytes frame = build_frame("PXRA", payload);
  auto reply = exchange_frame(*link, frame);
  if (!reply) return reply;
  if (*reply == "OK") {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return fmt::format("{} octets reçus par l'Amiga en {:.1f} s (RAM:IA.iff)", payload.size(),
                       took.count());
  }
  if (*reply == "KO") return std::unexpected(std::string(kDamaged));
  return std::unexpected(unexpected_reply(*reply));
}

Text send_with_retry(std::string_view target, uint32_t baud, std::span<const uint8_t> payload) {
  auto first = send_frame(target, baud, payload);
  if (first || first.error().find("abîmée") == std::string::npos) return first;
  auto second = send_frame(target, baud, payload);
  if (second) return *second + " (2e essai)";
  return second;
}

Text send_page(SharedState& state, std::string_view target, uint32_t baud) {
  Bytes payload;
  std::string description;
  {
    auto doc = state.document.lock();
    const Surface& page = doc->page;
    const bool pc = page.is_rgba();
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
      description =
          fmt::format("page Amiga {}x{}, {} cycle(s)", page.width(), page.height(), active);
    }
  }
  auto sent = send_with_retry(target, baud, payload);
  if (!sent) return sent;
  state.append_message("Amiga : image reçue (" + description + ")");
  return description + " ; " + *sent;
}

}  // namespace pixoria::serie
