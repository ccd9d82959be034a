#include "app/amiga/bridge.hpp"

#include <system_error>

#include "app/settings.hpp"
#include "platform/paths.hpp"

namespace pixoria::amiga {

namespace {

std::filesystem::path inner(const std::filesystem::path& base) {
  return base / "amiga" / "hd" / "mcp";
}

}  // namespace

std::filesystem::path bridge_folder_from(const std::optional<std::string>& variable,
                                         const std::filesystem::path& exe,
                                         const std::optional<std::filesystem::path>& atelier) {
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

}  // namespace pixoria::amiga
