#pragma once
// A picture of the emulator's window, taken by outside tools: the window is found by its class
// (`xdotool search --limit 1 --class fs-uae`) and written as PNG by ImageMagick
// (`import -silent -window <id> png:<file>`). The tools are named by the caller, so that another
// pair can stand in for them.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.hpp"

namespace pixoria::platform::capture {

struct Tools {
  std::string search = "xdotool";
  std::string import = "import-im6.q16";
  std::string window_class = "fs-uae";
  // How long each tool may run; none: no limit.
  std::optional<process::TimeLimit> time_limit{};
};

// The emulator's window written as a PNG file at `out`. Fails with the system's text when a tool
// cannot be started, and with "capture de la fenêtre WinUAE impossible (WinUAE lancé ?)" when no
// window is found or the capture fails, and with the limit's text when a tool is ended there.
std::expected<void, std::string> capture_window(const std::filesystem::path& out,
                                                const Tools& tools = {});

}  // namespace pixoria::platform::capture
