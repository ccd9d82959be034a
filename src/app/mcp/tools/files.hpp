#pragma once
// The load and save tools: a picture file into the shared page, the page or the animation into a
// file chosen by its extension.
#include "app/mcp/catalogue.hpp"
#include "app/mcp/params/page.hpp"
#include "app/mcp/results.hpp"
#include "app/state.hpp"

namespace pixoria::mcp {

ToolResult load(SharedState& state, const LoadParams& params);
ToolResult save(SharedState& state, const SaveParams& params);

ToolOutcome load_body(const CallContext& ctx);
ToolOutcome save_body(const CallContext& ctx);

}  // namespace pixoria::mcp
