/*
 * Tool bodies that drive Deluxe Paint V through the server's Amiga bridge. Each turns its request
 * into ARexx lines, sends them with run_arexx in batches that each get their own timeout, and
 * turns the replies or the bridge's error text into a French tool result. amiga_push and
 * amiga_draw keep a running count of answered lines, so a failure reports how far the work got.
 * The document lock covers only the conversion of the page or the mirrored drawing, and is
 * released before any batch goes out.
 */
#include "app/mcp/tools/amiga.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/amiga/arexx_lines.hpp"
#include "app/amiga/capture.hpp"
#include "app/mcp/server.hpp"

namespace pixoria::mcp {

namespace {

using std::chrono::seconds;

// Each batch waits up to its own timeout, so a long list is limited per batch rather than as a
// whole: 1000 push lines make four batches of at most 180 s each.
constexpr size_t kPushBatch = 300;
constexpr seconds kPushTimeout{180};
constexpr size_t kDrawBatch = 400;
constexpr seconds kDrawTimeout{120};
// The size at which the page is turned into ARexx lines for amiga_push, independent of the shared
// document's own size.
constexpr uint32_t kAmigaWidth = 320;
constexpr uint32_t kAmigaHeight = 256;

// Copies lines [start, min(start + size, end)); with 650 lines, start 600 and size 300 it gives
// the last 50. Callers keep start below lines.size(), so the range is never inverted.
std::vector<std::string> batch_of(const std::vector<std::string>& lines, size_t start,
                                  size_t size) {
  const size_t end = std::min(lines.size(), start + size);
  return {lines.begin() + static_cast<ptrdiff_t>(start),
          lines.begin() + static_cast<ptrdiff_t>(end)};
}

}  // namespace

ToolResult amiga_status(McpServer& server) {
  amiga::AmigaBridge& bridge = *server.bridge;
  if (!bridge.is_ready()) {
    return text_result(fmt::format("pont absent ({}) : lancez WinUAE puis tools/start_dpaint.sh",
                                   bridge.folder.string()));
  }
  auto replies = bridge.run_arexx(
      {"VERSION", "GETSCREENFORMAT MODEID", "GETPAGESIZE WIDTH", "GETPAGESIZE HEIGHT"},
      seconds(20));
  if (!replies) return error_result(std::move(replies.error()));
  // The bridge may return fewer replies than the four queries; a missing one shows as "?".
  const auto r = [&](size_t i) -> std::string_view {
    return i < replies->size() ? std::string_view((*replies)[i].result) : "?";
  };
  return text_result(fmt::format("{} prêt ; mode {} ; page {}x{}", r(0), r(1), r(2), r(3)));
}

ToolResult amiga_command(McpServer& server, const AmigaCommandParams& params) {
  // Thirty seconds plus one per five lines, in integer division: 4 lines give 30 s, 30 lines give
  // 36 s.
  const seconds timeout(30 + params.lines.size() / 5);
  auto replies = server.bridge->run_arexx(params.lines, timeout);
  if (!replies) return error_result(std::move(replies.error()));
  std::string text;
  for (const amiga::ArexxReply& r : *replies) {
    if (!text.empty()) text += '\n';
    text += fmt::format("{}|{}", r.rc, r.result);
  }
  return text_result(std::move(text));
}

ToolResult amiga_push(McpServer& server) {
  std::vector<std::string> lines;
  {
    // The lock is held only while the page is converted, not while DeluxePaint answers.
    auto doc = server.state->document.lock();
    lines = amiga::page_to_arexx(*doc, kAmigaWidth, kAmigaHeight);
  }
  size_t sent = 0;
  for (size_t start = 0; start < lines.size(); start += kPushBatch) {
    auto replies = server.bridge->run_arexx(batch_of(lines, start, kPushBatch), kPushTimeout);
    if (!replies) {
      return error_result(
          fmt::format("{} après {}/{} commandes", replies.error(), sent, lines.size()));
    }
    // Counts answered lines, so a later failure reports how many commands had already gone
    // through.
    sent += replies->size();
    log_action_owned(*server.state, fmt::format("Amiga : {}/{} commandes", sent, lines.size()));
  }
  return text_result(fmt::format("image envoyée à DeluxePaint : {} commandes", lines.size()));
}

ToolResult amiga_draw(McpServer& server, const AmigaDrawParams& params) {
  auto lines = amiga::draw_to_arexx(params.ops);
  if (!lines) return error_result(std::move(lines.error()));
  const size_t n = params.ops.size();
  // Mirroring is on unless the call sets it to false.
  if (params.mirror.value_or(true)) {
    {
      // A refused list leaves the page as it was; Deluxe Paint V gets the lines all the same.
      auto doc = server.state->document.lock();
      (void)doc->apply_ops(params.ops);
    }
    log_action_owned(*server.state, fmt::format("IA : {} opération(s) vers l'Amiga", n));
  }
  size_t done = 0;
  for (size_t start = 0; start < lines->size(); start += kDrawBatch) {
    const std::vector<std::string> batch = batch_of(*lines, start, kDrawBatch);
    auto replies = server.bridge->run_arexx(batch, kDrawTimeout);
    // done counts only whole accepted batches; lines of the failing batch that ran before it are
    // not included.
    if (!replies) return error_result(fmt::format("{} après {} commandes", replies.error(), done));
    for (size_t i = 0; i < replies->size(); ++i) {
      const int32_t rc = (*replies)[i].rc;
      // The first refused line stops the tool; the lines after it in the batch and all later
      // batches are not reported.
      if (rc != 0) {
        // Guards against more replies than lines in the batch.
        const std::string_view line = i < batch.size() ? std::string_view(batch[i]) : "";
        return error_result(fmt::format("DPaint a refusé « {} » (rc {})", line, rc));
      }
    }
    done += replies->size();
  }
  return text_result(fmt::format("{} opération(s) → {} commandes DeluxePaint exécutées", n, done));
}

ToolResult amiga_view(McpServer& server) {
  auto png = amiga::capture_window(server.bridge->folder);
  if (!png) return error_result(std::move(png.error()));
  // The text part is replaced by the captured picture alone.
  ToolResult result = text_result("");
  result.content = {png_content(*png)};
  return result;
}

}  // namespace pixoria::mcp
