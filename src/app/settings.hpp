#pragma once
// The settings file "orvanel-studio.ini" beside the executable and the two folders it names: the
// workshop (atelier) and WinUAE. Read once, on the first call of an accessor; never written.
#include <array>
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.hpp"

namespace pixoria::settings {

inline constexpr const char* kFileName = "orvanel-studio.ini";

// The kinds of outside run, each with its own time limit: the image model's tools, ffmpeg, the
// workshop's build tools and the capture tools.
enum class RunKind { Model, Ffmpeg, Workshop, Capture };
inline constexpr size_t kRunKinds = 4;

struct RunLimitSetting {
  std::string_view key;  // its line in the settings file, a number of seconds
  std::chrono::seconds fallback;
};
inline constexpr std::array<RunLimitSetting, kRunKinds> kRunLimits{{
    {"limite_modele", std::chrono::minutes(30)},
    {"limite_ffmpeg", std::chrono::minutes(10)},
    {"limite_atelier", std::chrono::minutes(30)},
    {"limite_capture", std::chrono::minutes(1)},
}};

struct Settings {
  std::optional<std::filesystem::path> atelier;
  std::optional<std::filesystem::path> winuae;
  // The winuae line as written: on Linux it names the emulator program or its folder.
  std::optional<std::filesystem::path> winuae_named;
  // The time limit of each kind of run, from its line when that holds a whole number of seconds
  // of at least 1, else its default.
  std::array<std::chrono::seconds, kRunKinds> run_limits{
      kRunLimits[0].fallback, kRunLimits[1].fallback, kRunLimits[2].fallback,
      kRunLimits[3].fallback};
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

// The time limit of a kind of run in `s`, with the setting that changes it.
platform::process::TimeLimit time_limit(const Settings& s, RunKind kind);
// The same, from the settings of this process.
platform::process::TimeLimit time_limit(RunKind kind);

}  // namespace pixoria::settings
