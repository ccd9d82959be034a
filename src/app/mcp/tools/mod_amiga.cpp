/*
 * Calls amiga::mod_amiga with the server's shared state and bridge, the song name and the stop
 * flag (false when absent), answering its text or its error.
 */
#include "app/mcp/tools/mod_amiga.hpp"

#include "app/mcp/server.hpp"

namespace pixoria::mcp {

ToolResult mod_amiga_tool(McpServer& server, ModAmigaParams params) {
  auto report = amiga::mod_amiga(*server.state, *server.bridge, std::move(params.name),
                                 params.stop.value_or(false));
  if (!report) return error_result(std::move(report.error()));
  return text_result(std::move(*report));
}

}  // namespace pixoria::mcp
