#pragma once
// The tool that plays the shared song on the emulated Amiga, or stops it (app/amiga/song.hpp).
#include "app/amiga/song.hpp"
#include "app/mcp/params/music.hpp"
#include "app/mcp/results.hpp"

namespace pixoria::mcp {

class McpServer;

ToolResult mod_amiga_tool(McpServer& server, ModAmigaParams params);

}  // namespace pixoria::mcp
