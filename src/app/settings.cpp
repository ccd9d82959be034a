/*
 * Reads the settings from a key=value file beside the executable, loaded once into a static
 * Settings on first use. load_settings treats the file as empty when it cannot be read, is over 1
 * MiB or is not valid UTF-8. It then looks up the atelier folder, the WinUAE folder and each run
 * kind's time limit by key. ini_value returns the first line whose key matches, ignoring case. The
 * accessors report a missing atelier or WinUAE with a message naming the settings file.
 */
#include "app/settings.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <system_error>

#include "core/engine/ascii.hpp"
#include "core/engine/file_io.hpp"
#include "core/engine/utf8.hpp"
#include "platform/paths.hpp"

namespace pixoria::settings {

namespace {

// A settings file larger than this is not one of ours: read as absent.
constexpr uintmax_t kMaxFileSize = 1 << 20;

// Errors such as a missing or unreachable path read as not a directory instead of throwing.
bool is_dir(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

// Any read failure or invalid UTF-8 gives the empty text, so every key then reads as absent.
std::string read_settings_file(const std::filesystem::path& path) {
  auto bytes = file_io::read_whole(path.string(), kMaxFileSize);
  if (!bytes) return {};
  std::string text(bytes->begin(), bytes->end());
  if (!utf8::valid(text)) return {};
  return text;
}

}  // namespace

std::optional<std::string> ini_value(std::string_view text, std::string_view key) {
  size_t pos = 0;
  // Lines end at LF with an optional CR dropped; the last line need not end with LF.
  while (pos <= text.size()) {
    const size_t lf = text.find('\n', pos);
    std::string_view line = text.substr(pos, lf == std::string_view::npos ? text.npos : lf - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Only the first '=' splits, so a value may contain more; lines without '=' are skipped.
    if (const size_t eq = line.find('='); eq != std::string_view::npos) {
      if (ascii::equal_ignoring_case(utf8::trim(line.substr(0, eq)), key)) {
        std::string_view value = utf8::trim(line.substr(eq + 1));
        while (value.starts_with('"')) value.remove_prefix(1);
        while (value.ends_with('"')) value.remove_suffix(1);
        // Quotes are stripped from both ends in any number. A matching key whose value is empty or
        // only quotes counts as absent, and the search stops there, without trying later lines.
        if (value.empty()) return std::nullopt;
        return std::string(value);
      }
    }
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return std::nullopt;
}

Settings load_settings(const std::filesystem::path& exe) {
  const std::filesystem::path folder = exe.parent_path();
  std::string text;
  if (!folder.empty()) text = read_settings_file(folder / kFileName);

  Settings s;
  std::optional<std::filesystem::path> candidate;
  // A named atelier is used as written; otherwise the executable's folder and each parent up to
  // the root is tried for amiga/moteur-shmup.
  if (auto named = ini_value(text, "atelier")) {
    candidate = std::filesystem::path(*named);
  } else {
    for (std::filesystem::path f = folder; !f.empty(); f = f.parent_path()) {
      if (is_dir(f / "amiga" / "moteur-shmup")) {
        candidate = f;
        break;
      }
      // A root is its own parent, so the walk ends there.
      if (f == f.parent_path()) break;
    }
  }
  // Either way the candidate must hold an amiga folder, or atelier stays unset.
  if (candidate && is_dir(*candidate / "amiga")) s.atelier = *candidate;

  if (auto named = ini_value(text, "winuae")) {
    std::error_code ec;
    const std::filesystem::path dir(*named);
    // winuae is set only when winuae64.exe is in the folder, while winuae_named keeps the folder
    // as written either way.
    if (std::filesystem::is_regular_file(dir / "winuae64.exe", ec)) s.winuae = dir;
    s.winuae_named = dir;
  }

  // A value that is not a whole number, has trailing text or is 0 leaves that kind's limit as it
  // was: "90" gives 90 s, "1e3" is ignored.
  for (size_t k = 0; k < kRunKinds; ++k) {
    const auto value = ini_value(text, kRunLimits[k].key);
    if (!value) continue;
    uint64_t seconds = 0;
    const char* end = value->data() + value->size();
    const auto [at, ec] = std::from_chars(value->data(), end, seconds);
    // More than a year is taken as a year: the limit stays a number the clock can hold.
    if (ec == std::errc() && at == end && seconds >= 1)
      s.run_limits[k] = std::chrono::seconds(std::min<uint64_t>(seconds, 366ull * 24 * 3600));
  }
  return s;
}

const Settings& load_settings_once() {
  // Initialised once on the first call, thread-safely by the language's rules; without an
  // executable path the folder is empty and no file is read.
  static const Settings settings =
      load_settings(platform::paths::executable_path().value_or(std::filesystem::path()));
  return settings;
}

std::expected<std::filesystem::path, std::string> atelier_dir() {
  if (const auto& a = load_settings_once().atelier) return *a;
  return std::unexpected(
      std::string("Cette fonction demande l'atelier complet (moteurs Amiga, outils Python sous "
                  "WSL, IA d'images locale), absent de cette installation. Indiquez son dossier "
                  "dans ") +
      kFileName + " à côté de l'exe (ligne atelier=…).");
}

std::filesystem::path atelier_or_exe_dir() {
  if (const auto& a = load_settings_once().atelier) return *a;
  // Without an atelier, the executable's folder; with neither, an empty path.
  if (auto exe = platform::paths::executable_path()) return exe->parent_path();
  return {};
}

std::expected<std::filesystem::path, std::string> winuae_dir() {
  if (const auto& w = load_settings_once().winuae) return *w;
  return std::unexpected(
      std::string("WinUAE introuvable. Installez-le et indiquez son dossier dans ") + kFileName +
      " à côté de l'exe (ligne winuae=…).");
}

// The limit is converted to milliseconds and paired with text naming the setting's key and the
// settings file.
platform::process::TimeLimit time_limit(const Settings& s, RunKind kind) {
  const size_t k = static_cast<size_t>(kind);
  return {std::chrono::duration_cast<std::chrono::milliseconds>(s.run_limits[k]),
          fmt::format("réglage {} de {}, en secondes", kRunLimits[k].key, kFileName)};
}

platform::process::TimeLimit time_limit(RunKind kind) {
  return time_limit(load_settings_once(), kind);
}

}  // namespace pixoria::settings
