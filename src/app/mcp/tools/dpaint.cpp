/*
 * Runs a dpaint script on the shared page under both the document lock and the interpreter-state
 * lock, logs the command count, then builds a text of the elapsed time followed by each result
 * line that has something to show, with an optional page preview.
 */
#include "app/mcp/tools/dpaint.hpp"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/mcp/server.hpp"
#include "core/dpcmd/dpcmd.hpp"

namespace pixoria::mcp {

ToolResult dpaint(McpServer& server, ScriptParams params) {
  // Timing starts before the locks, so the reported time includes any wait for them.
  const auto start = std::chrono::steady_clock::now();
  std::vector<dpcmd::LineResult> results;
  {
    // The one nested locking of the program: the document first, then the interpreter state.
    auto doc = server.state->document.lock();
    // Every other taker of both locks must follow this same order, or two threads could deadlock.
    auto interpreter = server.dpcmd->lock();
    results = dpcmd::run_script(*interpreter, *doc, params.script);
  }
  log_action_owned(*server.state, fmt::format("IA : {} commande(s) DPaint", results.size()));
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::string text = fmt::format("{} commande(s) en {:.2f} ms", results.size(), ms);
  for (const dpcmd::LineResult& r : results) {
    // Commands with nothing to show add no line.
    if (std::optional<std::string> line = dpcmd::shown_line(r)) {
      text += '\n';
      text += *line;
    }
  }
  ToolResult result = text_result(std::move(text));
  if (params.preview) add_page_png(result, *server.state, kPreviewTarget);
  return result;
}

}  // namespace pixoria::mcp
