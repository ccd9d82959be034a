#pragma once
// The tools that work with the real Deluxe Paint V through the bridge folder: its state
// (amiga_status), raw ARexx lines (amiga_command), the page redrawn there (amiga_push),
// operations drawn there and on the page (amiga_draw) and the emulator's screen (amiga_view).
// They block the server thread while the Amiga side answers; the document is locked only to
// read the page or apply the mirror, never while waiting.
#include "app/mcp/params/amiga.hpp"
#include "app/mcp/results.hpp"

namespace pixoria::mcp {

class McpServer;

ToolResult amiga_status(McpServer& server);
ToolResult amiga_command(McpServer& server, const AmigaCommandParams& params);
ToolResult amiga_push(McpServer& server);
ToolResult amiga_draw(McpServer& server, const AmigaDrawParams& params);
ToolResult amiga_view(McpServer& server);

}  // namespace pixoria::mcp
