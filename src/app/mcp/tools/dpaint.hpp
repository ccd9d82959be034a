#pragma once
// The dpaint tool: a Deluxe Paint V command script run on the shared page by the program's own
// interpreter, whose state (pen, stroke, font, grid...) carries over from one call to the next.
#include "app/mcp/params/drawing.hpp"
#include "app/mcp/results.hpp"

namespace pixoria::mcp {

class McpServer;

// One undo step; a timing line, then one line per command that failed or answered something.
// Failed commands do not make an error result.
ToolResult dpaint(McpServer& server, ScriptParams params);

}  // namespace pixoria::mcp
