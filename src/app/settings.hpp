#pragma once
// The settings file "orvanel-studio.ini" beside the executable and the two folders it names: the
// workshop (atelier) and WinUAE. Read once, on the first call of an accessor; never written.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pixoria::settings {

inline constexpr const char* kFileName = "orvanel-studio.ini";

struct Settings {
  std::optional<std::filesystem::path> atelier;
  std::optional<std::filesystem::path> winuae;
  // The winuae line as written: on Linux it names the emulator program or its folder.
  std::optional<std::filesystem::path> winuae_named;
};

// The value of the first line "key = value" whose key matches (ASCII case ignored, white space
// trimmed), with white space and then double quotes trimmed from both ends; none when absent or
// empty.
std::optional<std::string> ini_value(std::string_view text, std::string_view key);

// Settings for an executable at `exe` (empty when unknown): the file beside it, else the nearest
// folder above it that holds amiga/moteur-shmup.
Settings load_settings(const std::filesystem::path& exe);

// The settings of this process, loaded once.
const Settings& load_settings_once();

// The workshop folder, or the French message that asks for it.
std::expected<std::filesystem::path, std::string> atelier_dir();
// The workshop folder, else the executable's folder, else an empty path.
std::filesystem::path atelier_or_exe_dir();
// The WinUAE folder, or the French message that asks for it.
std::expected<std::filesystem::path, std::string> winuae_dir();

}  // namespace pixoria::settings
