/*
 * Captures a window to a PNG file with two outside tools, run one after the other under the same
 * options. The search tool's output gives the first window of the asked class. Its first
 * blank-separated word is taken as the window id, and that id is passed to the import tool with
 * the output path. Failing to start a tool, running out of time, and no window or a failed capture
 * each give their own error text.
 */
#include "platform/capture.hpp"

#include <string_view>

#include "platform/process.hpp"

namespace pixoria::platform::capture {

namespace {

constexpr std::string_view kNoWindow = "capture de la fenêtre WinUAE impossible (WinUAE lancé ?)";

// "  4194311\n" gives "4194311". Empty or blank output gives an empty string, which the caller
// takes as no window.
std::string first_word(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_first_of(" \t\r\n", start);
  return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

}  // namespace

std::expected<void, std::string> capture_window(const std::filesystem::path& out,
                                                const Tools& tools) {
  process::Options options;
  options.time_limit = tools.time_limit;
  // The search runs before the import because its output is the id that the import needs.
  auto found = process::run({tools.search, "search", "--limit", "1", "--class", tools.window_class},
                            options);
  if (!found) return std::unexpected(found.error());
  if (found->timed_out) return std::unexpected(process::over_time(tools.search, *tools.time_limit));
  const std::string id = first_word(found->out);
  if (!found->succeeded() || id.empty()) return std::unexpected(std::string(kNoWindow));
  auto shot =
      process::run({tools.import, "-silent", "-window", id, "png:" + out.string()}, options);
  if (!shot) return std::unexpected(shot.error());
  if (shot->timed_out) return std::unexpected(process::over_time(tools.import, *tools.time_limit));
  if (!shot->succeeded()) return std::unexpected(std::string(kNoWindow));
  return {};
}

}  // namespace pixoria::platform::capture
