#pragma once
// The JSON-RPC lines that the server's end-to-end tests send.
#include <nlohmann/json.hpp>
#include <string>

namespace pixoria::testing {

inline const std::string kInit =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"essai","version":"1"}}})";

// A tools/call request of the tool `name` with `arguments`.
inline std::string tool_call(int id, const std::string& name, const nlohmann::json& arguments) {
  return nlohmann::json{{"jsonrpc", "2.0"},
                        {"id", id},
                        {"method", "tools/call"},
                        {"params", {{"name", name}, {"arguments", arguments}}}}
      .dump();
}

}  // namespace pixoria::testing
