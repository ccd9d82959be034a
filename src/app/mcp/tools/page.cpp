#include "app/mcp/tools/page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/mcp/server.hpp"
#include "app/mcp/tools/common.hpp"

namespace pixoria::mcp {

namespace {

constexpr uint32_t kViewDefault = 1024;
constexpr uint32_t kViewMin = 64;
constexpr uint32_t kViewMax = 4096;
constexpr uint32_t kCanvasWidth = 1920;
constexpr uint32_t kCanvasHeight = 1080;

}  // namespace

uint32_t view_target(std::optional<uint32_t> max_side) {
  return max_side ? std::clamp(*max_side, kViewMin, kViewMax) : kViewDefault;
}

ToolResult undo(SharedState& state) {
  bool undone = false;
  {
    auto doc = state.document.lock();
    undone = doc->undo();
  }
  log_action(state, "IA : annuler");
  return text_result(undone ? "annulé" : "rien à annuler");
}

ToolResult redo(SharedState& state) {
  bool redone = false;
  {
    auto doc = state.document.lock();
    redone = doc->redo();
  }
  log_action(state, "IA : rétablir");
  return text_result(redone ? "rétabli" : "rien à rétablir");
}

ToolResult view(SharedState& state, const ViewParams& params) {
  ToolResult result = text_result(page_summary(state));
  result.content.push_back(page_png_content(state, view_target(params.max_side)));
  return result;
}

ToolResult new_canvas(SharedState& state, const NewCanvasParams& params) {
  const uint32_t w = params.width.value_or(kCanvasWidth);
  const uint32_t h = params.height.value_or(kCanvasHeight);
  std::string text;
  {
    auto doc = state.document.lock();
    if (params.convert) {
      doc->convert_page(params.mode, w, h);
    } else {
      doc->new_page(params.mode, w, h);
    }
    text = fmt::format("{} {}x{}", mode_label(doc->mode), doc->page.width(), doc->page.height());
  }
  log_action_owned(state, "IA : " + text);
  return text_result(std::move(text));
}

ToolOutcome undo_body(const CallContext& ctx) { return undo(*ctx.server.state); }

ToolOutcome redo_body(const CallContext& ctx) { return redo(*ctx.server.state); }

ToolOutcome view_body(const CallContext& ctx) {
  auto params = tools::read_record<ViewParams>(ctx);
  if (!params) return std::unexpected(std::move(params.error()));
  return view(*ctx.server.state, *params);
}

ToolOutcome new_canvas_body(const CallContext& ctx) {
  auto params = tools::read_record<NewCanvasParams>(ctx);
  if (!params) return std::unexpected(std::move(params.error()));
  return new_canvas(*ctx.server.state, *params);
}

}  // namespace pixoria::mcp
