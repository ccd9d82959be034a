#pragma once
// The era, auto_cycle and amiga_import tools: the page brought down to an earlier era, a picture
// made into an Amiga page animated by colour cycling, and a picture made into an Amiga page with
// its own palette and dithering.
#include <vector>

#include "app/mcp/params/retro.hpp"
#include "app/mcp/results.hpp"
#include "app/state.hpp"
#include "core/anim/cycling.hpp"

namespace pixoria::mcp {

// The era tool (named apart from the `era` namespace it uses).
ToolResult era_tool(SharedState& state, const EraParams& params);
ToolResult auto_cycle(SharedState& state, const AutoCycleParams& params);
ToolResult amiga_import(SharedState& state, const AmigaImportParams& params);

}  // namespace pixoria::mcp
