#pragma once
// Request dispatch: the answer to every request, under the protocol-version rules.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/mcp/framing.hpp"
#include "app/mcp/protocol.hpp"
#include "app/mcp/results.hpp"

namespace pixoria::mcp {

class McpServer;

// What the connection remembers between requests.
struct Connection {
  std::optional<std::string> protocol_version;  // negotiated, or that of the opening request
  json::Value peer;                             // the client's initialize parameters
  bool without_handshake = false;               // opened by a request carrying its own version
};

// A result as JSON text: made for the request, or one the server keeps (the tool list); or a tool
// result, whose text is written straight into the answer line (a picture of many megabytes is
// then written once).
struct ResultText {
  ResultText(std::string text) : owned(std::move(text)) {}
  ResultText(const std::string* kept) : shared(kept) {}
  ResultText(ToolResult result, bool older) : tool(std::move(result)), older(older) {}
  // Appends the result's JSON text to `out`.
  void append_to(std::string& out) const;
  std::string owned;
  const std::string* shared = nullptr;
  std::optional<ToolResult> tool;
  bool older = false;
};

// The result, or the error record.
using Answer = std::expected<ResultText, ErrorRecord>;

// Answers one request. `initialize` records the peer and the negotiated version.
Answer handle_request(const framing::Message& request, Connection& connection, McpServer& server);

}  // namespace pixoria::mcp
