#include "app/amiga/song.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/engine/utf8.hpp"
#include "core/tracker/mod_file.hpp"

namespace pixoria::amiga {

namespace {

constexpr auto kShellTimeout = std::chrono::seconds(30);
constexpr size_t kMaxName = 24;

// The player, under either name it may have been started with, is asked to end.
const std::vector<std::string> kStopLines = {"Break `Status COMMAND=DEVud`",
                                             "Break `Status COMMAND=C:DEVud`"};

bool ascii_alnum(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The lower case of one character as ASCII: only the Kelvin sign and the dotted capital I lower
// to ASCII letters (the latter followed by a combining dot, which is no letter).
std::string lowered_ascii(char32_t c) {
  if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
  if (ascii_alnum(c)) return std::string(1, static_cast<char>(c));
  if (c == U'\u212A') return "k";
  if (c == U'\u0130') return "i-";
  return "-";
}

}  // namespace

std::string mod_file_name(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const utf8::Scalar s = utf8::decode(name, i);
    out += lowered_ascii(s.length == 0 ? U'\uFFFD' : s.value);
    i += s.length == 0 ? 1 : s.length;
  }
  const size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return "ia";
  out = out.substr(first, out.find_last_not_of('-') - first + 1);
  out.resize(std::min(out.size(), kMaxName));
  return out;
}

std::expected<std::string, std::string> mod_amiga(SharedState& state, AmigaBridge& bridge,
                                                  std::optional<std::string> name, bool stop) {
  if (stop) {
    auto out = bridge.run_shell(kStopLines, kShellTimeout);
    if (!out) return std::unexpected(out.error());
    return std::string("musique arrêtée");
  }
  tracker::Module song;
  {
    auto slot = state.module.lock();
    song = slot->song;
  }
  const std::string file = mod_file_name(name ? *name : song.title);
  const std::filesystem::path parent = bridge.folder.parent_path();
  const std::filesystem::path folder = parent.empty() ? parent : parent / "musique";
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  const std::vector<uint8_t> bytes = tracker::write_mod(song);
  // The Amiga's hard disk is written from the Amiga too: a link left there is replaced.
  if (auto written = write_bridge_file(folder / (file + ".mod"), bytes); !written) {
    return std::unexpected(written.error());
  }
  const std::string amiga_path = "PIXORIA:musique/" + file + ".mod";
  std::vector<std::string> lines = kStopLines;
  lines.insert(lines.end(), {"Wait 1", "Run <NIL: >NIL: C:DEVud " + amiga_path, "Wait 2",
                             "Status COMMAND=C:DEVud"});
  auto out = bridge.run_shell(lines, kShellTimeout);
  if (!out) return std::unexpected(out.error());
  if (std::none_of(out->begin(), out->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::unexpected("DEVud n'a pas démarré : " + *out);
  }
  log_action(state, "musique : l'Amiga joue le module");
  return fmt::format("« {} » joue sur Paula ({})", song.title, amiga_path);
}

}  // namespace pixoria::amiga
