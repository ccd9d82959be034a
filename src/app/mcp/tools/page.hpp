#pragma once
// The undo, redo, view and new_canvas tools: one step back or forth on the shared undo stacks,
// the page as text and picture, and a new page in a screen mode.
#include <cstdint>
#include <optional>

#include "app/mcp/catalogue.hpp"
#include "app/mcp/params/drawing.hpp"
#include "app/mcp/params/page.hpp"
#include "app/mcp/results.hpp"
#include "app/state.hpp"

namespace pixoria::mcp {

// The picture's target for view: 1024 when absent, else held between 64 and 4096.
uint32_t view_target(std::optional<uint32_t> max_side);

ToolResult undo(SharedState& state);
ToolResult redo(SharedState& state);
ToolResult view(SharedState& state, const ViewParams& params);
ToolResult new_canvas(SharedState& state, const NewCanvasParams& params);

ToolOutcome undo_body(const CallContext& ctx);
ToolOutcome redo_body(const CallContext& ctx);
ToolOutcome view_body(const CallContext& ctx);
ToolOutcome new_canvas_body(const CallContext& ctx);

}  // namespace pixoria::mcp
