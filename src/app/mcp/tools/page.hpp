#pragma once
// The page and file tools: one step back or forth on the shared undo stacks (undo, redo), the page
// as text and picture (view), a new page in a screen mode (new_canvas), a picture file into the
// page (load), and the page or the animation into a file chosen by its extension (save).
#include <cstdint>
#include <optional>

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
ToolResult load(SharedState& state, const LoadParams& params);
ToolResult save(SharedState& state, const SaveParams& params);

}  // namespace pixoria::mcp
