#pragma once
// Request dispatch: the answer to every request, under the protocol-version rules.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/mcp/framing.hpp"
#include "app/mcp/protocol.hpp"

namespace pixoria::mcp {

class McpServer;

// What the connection remembers between requests.
struct Connection {
  std::optional<std::string> protocol_version;  // negotiated, or that of the opening request
  json::Value peer;                             // the client's initialize parameters
  bool without_handshake = false;               // opened by a request carrying its own version
};

// A result as JSON text: made for the request, or one the server keeps (the tool list).
struct ResultText {
  ResultText(std::string text) : owned(std::move(text)) {}
  ResultText(const std::string* kept) : shared(kept) {}
  std::string_view text() const { return shared != nullptr ? std::string_view(*shared) : owned; }
  std::string owned;
  const std::string* shared = nullptr;
};

// The result, or the error record.
using Answer = std::expected<ResultText, ErrorRecord>;

// Answers one request. `initialize` records the peer and the negotiated version.
Answer handle_request(const framing::Message& request, Connection& connection, McpServer& server);

}  // namespace pixoria::mcp
