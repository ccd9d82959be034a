#include "app/settings.hpp"

#include <cstdint>
#include <system_error>

#include "core/engine/file_io.hpp"
#include "platform/paths.hpp"

namespace pixoria::settings {

namespace {

// A settings file larger than this is not one of ours: read as absent.
constexpr uintmax_t kMaxFileSize = 1 << 20;

// Decodes one UTF-8 sequence at `i`; returns its length, or 0 when malformed.
size_t utf8_sequence(std::string_view s, size_t i, char32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n;
  char32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool valid_utf8(std::string_view s) {
  char32_t cp;
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8_sequence(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The Unicode White_Space property.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Trims white space from both ends; bytes that are not valid UTF-8 count as text.
std::string_view trim(std::string_view s) {
  char32_t cp;
  size_t start = 0;
  while (start < s.size()) {
    const size_t n = utf8_sequence(s, start, cp);
    if (n == 0 || !is_space(cp)) break;
    start += n;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last sequence.
    size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && end - k < 4) --k;
    const size_t n = utf8_sequence(s, k, cp);
    if (n == 0 || k + n != end || !is_space(cp)) break;
    end = k;
  }
  return s.substr(start, end - start);
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool is_dir(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

std::string read_settings_file(const std::filesystem::path& path) {
  auto bytes = file_io::read_whole(path.string(), kMaxFileSize);
  if (!bytes) return {};
  std::string text(bytes->begin(), bytes->end());
  if (!valid_utf8(text)) return {};
  return text;
}

}  // namespace

std::optional<std::string> ini_value(std::string_view text, std::string_view key) {
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t lf = text.find('\n', pos);
    std::string_view line = text.substr(pos, lf == std::string_view::npos ? text.npos : lf - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (const size_t eq = line.find('='); eq != std::string_view::npos) {
      if (same_ignoring_ascii_case(trim(line.substr(0, eq)), key)) {
        std::string_view value = trim(line.substr(eq + 1));
        while (value.starts_with('"')) value.remove_prefix(1);
        while (value.ends_with('"')) value.remove_suffix(1);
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
  if (auto named = ini_value(text, "atelier")) {
    candidate = std::filesystem::path(*named);
  } else {
    for (std::filesystem::path f = folder; !f.empty(); f = f.parent_path()) {
      if (is_dir(f / "amiga" / "moteur-shmup")) {
        candidate = f;
        break;
      }
      if (f == f.parent_path()) break;
    }
  }
  if (candidate && is_dir(*candidate / "amiga")) s.atelier = *candidate;

  if (auto named = ini_value(text, "winuae")) {
    std::error_code ec;
    const std::filesystem::path dir(*named);
    if (std::filesystem::is_regular_file(dir / "winuae64.exe", ec)) s.winuae = dir;
  }
  return s;
}

const Settings& load_settings_once() {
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
  if (auto exe = platform::paths::executable_path()) return exe->parent_path();
  return {};
}

std::expected<std::filesystem::path, std::string> winuae_dir() {
  if (const auto& w = load_settings_once().winuae) return *w;
  return std::unexpected(
      std::string("WinUAE introuvable. Installez-le et indiquez son dossier dans ") + kFileName +
      " à côté de l'exe (ligne winuae=…).");
}

}  // namespace pixoria::settings
