#pragma once
// The Amiga emulator of this system. The configurations are written for WinUAE ("key=value"
// lines, started as "-f <file> -s use_gui=no"); here fs-uae runs them over its built-in AROS
// ROM, each line handed over as its own "--uae_<key>=<value>" option.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace pixoria::platform::emulator {

// The program: `named` when it is a program, or its fs-uae when it is a folder; else fs-uae on
// PATH; else nothing.
std::optional<std::filesystem::path> find(const std::optional<std::filesystem::path>& named);

// The emulator's arguments for a configuration text: one option per "key=value" line (blank
// lines and lines without "=" skipped), then the interface switched off.
std::vector<std::string> arguments(std::string_view config);

// What starts the program on the configuration file: its arguments, and `options` with the
// emulator's own environment. The error is the system's text when the file cannot be read.
struct Command {
  std::vector<std::string> argv;
  process::Options options;
};
std::expected<Command, std::string> command(const std::filesystem::path& program,
                                            const std::filesystem::path& config,
                                            const process::Options& options = {});

// Starts the command, detached, its output discarded. The error is the system's text.
std::expected<process::DetachedChild, std::string> start(const Command& command);

// Starts the program on the configuration file, detached, its output discarded, in `options`'
// working folder. The error is the system's text.
std::expected<process::DetachedChild, std::string> start(const std::filesystem::path& program,
                                                         const std::filesystem::path& config,
                                                         const process::Options& options = {});

}  // namespace pixoria::platform::emulator
