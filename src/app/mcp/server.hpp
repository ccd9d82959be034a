#pragma once
// The MCP server object and its service on standard input and output.
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/amiga/bridge.hpp"
#include "app/mcp/catalogue.hpp"
#include "app/state.hpp"
#include "core/dpcmd/state.hpp"

namespace pixoria::mcp {

inline constexpr const char* kServerName = "orvanel-studio";
inline constexpr const char* kServerVersion = "0.1.0";
extern const std::string_view kInstructions;

// What every tool works on, built once when the service starts.
class McpServer {
 public:
  // Keeps the state; finds the bridge folder once (PIXORIA_AMIGA_DIR is read here) and makes a
  // fresh interpreter state.
  explicit McpServer(std::shared_ptr<SharedState> state);
  // For tests: the bridge folder given.
  McpServer(std::shared_ptr<SharedState> state, std::filesystem::path bridge_folder);

  // The server information: protocol version, capabilities, server name and instructions.
  static nlohmann::ordered_json get_info();

  // The catalogue, built on first use; routes are stateless, so one serves every request.
  const Catalogue& catalogue();
  // The result of tools/list for the older or the newer protocol, built once.
  const std::string& tools_result(bool newer);

  std::shared_ptr<SharedState> state;
  std::shared_ptr<amiga::AmigaBridge> bridge;
  std::shared_ptr<Guarded<dpcmd::DpcmdState>> dpcmd;

 private:
  std::optional<Catalogue> catalogue_;
  std::optional<std::string> tools_older_;
  std::optional<std::string> tools_newer_;
};

// Serves MCP on the two descriptors until the input ends. Success when serving began and then
// ended; otherwise the error text that the caller writes after "MCP : ".
std::expected<void, std::string> serve(McpServer& server, int in_fd, int out_fd);

// The service of the server thread: builds the server and serves standard input and output.
// Protocol output goes to a private copy of standard output, which then points at standard error
// so that nothing else (a library, a child process) can write into the protocol stream.
std::expected<void, std::string> serve_stdio(std::shared_ptr<SharedState> state);

}  // namespace pixoria::mcp
