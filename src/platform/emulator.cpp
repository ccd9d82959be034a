/*
 * Finds the fs-uae program, turns a configuration file of key=value lines into its command line,
 * and starts it as a detached child. find looks first at a path the caller names, then along PATH.
 * command reads the file, adds one option for each usable line, and sets the window class in the
 * child's environment. start runs either a built Command or builds one from the program and
 * configuration first.
 */
#include "platform/emulator.hpp"

#include <unistd.h>

#include <system_error>

#include "core/engine/file_io.hpp"
#include "platform/paths.hpp"

namespace pixoria::platform::emulator {

namespace {

constexpr const char* kProgram = "fs-uae";
constexpr uint64_t kMaxConfigBytes = 1 << 20;

// Both an executable directory and a plain file without the execute bit are refused.
bool runnable(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

// A named folder means the program inside it; a named file is taken as it is. When the named one
// is not runnable, the search goes on along PATH rather than failing.
std::optional<std::filesystem::path> find(const std::optional<std::filesystem::path>& named) {
  if (named) {
    std::error_code ec;
    if (std::filesystem::is_directory(*named, ec)) {
      if (runnable(*named / kProgram)) return *named / kProgram;
    } else if (runnable(*named)) {
      return *named;
    }
  }
  const std::string path = paths::env("PATH").value_or("");
  // `<=` lets the last entry, after the final colon, be read too. Empty entries, such as those
  // from "a::b" or a trailing colon, are skipped, not read as the current folder.
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string folder = path.substr(start, end - start);
    if (!folder.empty() && runnable(std::filesystem::path(folder) / kProgram)) {
      return std::filesystem::path(folder) / kProgram;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// "floppy0=disk.adf\r\n" gives "--uae_floppy0=disk.adf". Only the first '=' splits a line, so a
// value may hold more. Lines without '=' or starting with it are dropped. With empty input the
// result is "--uae_use_gui=no" alone.
std::vector<std::string> arguments(std::string_view config) {
  std::vector<std::string> out;
  for (size_t start = 0; start < config.size();) {
    size_t end = config.find('\n', start);
    if (end == std::string_view::npos) end = config.size();
    std::string_view line = config.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    out.push_back("--uae_" + std::string(line.substr(0, eq)) + "=" +
                  std::string(line.substr(eq + 1)));
  }
  // Added after every line of the file, so it follows any use_gui the file sets.
  out.push_back("--uae_use_gui=no");
  return out;
}

std::expected<Command, std::string> command(const std::filesystem::path& program,
                                            const std::filesystem::path& config,
                                            const process::Options& options) {
  // Reading stops at 1 MiB; a failed read gives its detail as the error.
  auto text = file_io::read_whole(config.string(), kMaxConfigBytes);
  if (!text) return std::unexpected(text.error().detail);
  // The program path is argv[0], ahead of the options from the file.
  Command c{{program.string()}, options};
  for (std::string& a : arguments(std::string(text->begin(), text->end()))) {
    c.argv.push_back(std::move(a));
  }
  // The studio's window sets its own class in these for SDL; the emulator would inherit it, and
  // its window could no longer be told from the studio's (nor found for a capture).
  c.options.env.push_back(std::string("SDL_VIDEO_X11_WMCLASS=") + kProgram);
  c.options.env.push_back(std::string("SDL_VIDEO_WAYLAND_WMCLASS=") + kProgram);
  return c;
}

std::expected<process::DetachedChild, std::string> start(const Command& command) {
  return process::spawn_detached(command.argv, command.options);
}

std::expected<process::DetachedChild, std::string> start(const std::filesystem::path& program,
                                                         const std::filesystem::path& config,
                                                         const process::Options& options) {
  auto c = command(program, config, options);
  if (!c) return std::unexpected(c.error());
  return start(*c);
}

}  // namespace pixoria::platform::emulator
