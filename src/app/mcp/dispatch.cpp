/*
 * Turns one decoded request into its answer under the protocol-version rules. kind_of classifies a
 * request by its method name and the shape of its params. handle_request then validates the
 * version and _meta and routes the request to a per-method builder. Connection carries the
 * negotiated version from initialize to later requests, and a version carried by the request
 * itself takes precedence over it. Results return as ResultText, so the kept tool list and tool
 * results are appended to the answer line without rebuilding the text.
 */
#include "app/mcp/dispatch.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/mcp/server.hpp"

namespace pixoria::mcp {

namespace {

using Ordered = nlohmann::ordered_json;

enum class Method {
  Ping,
  Initialize,
  ServerDiscover,
  CompletionComplete,
  PromptsList,
  ResourcesList,
  ResourcesTemplatesList,
  ToolsCall,
  ToolsList,
  // Methods the server does not serve, named or not: answered -32601 with the method's name.
  NotServed,
};

// A listing request: its optional cursor, when given, is a string.
bool has_list_form(const json::Value& params) {
  return absent_or(member(params, "cursor"), &json::Value::is_string);
}

// tools_call reads `name` as a string without testing it again. It relies on this check having
// required the name to be present and a string.
bool has_call_form(const json::Value& params) {
  const json::Value* name = member(params, "name");
  return name != nullptr && name->is_string() &&
         absent_or(member(params, "arguments"), &json::Value::is_object);
}

// All three strings are required. Once a request is accepted, completion/complete always answers
// with an empty value list, so these fields are checked but never read further.
bool has_complete_form(const json::Value& params) {
  const json::Value* ref = member(params, "ref");
  const json::Value* argument = member(params, "argument");
  if (ref == nullptr || !ref->is_object() || argument == nullptr || !argument->is_object())
    return false;
  const json::Value* type = member(*ref, "type");
  const json::Value* name = member(*argument, "name");
  const json::Value* value = member(*argument, "value");
  return type != nullptr && type->is_string() && name != nullptr && name->is_string() &&
         value != nullptr && value->is_string();
}

// The kind of a request by its method and the form of its parameters; a named method whose
// parameters do not fit is one the server does not serve.
Method kind_of(const framing::Message& request) {
  const std::string& m = request.method;
  const json::Value& params = request.params();
  // ping and server/discover are accepted whatever their params. Every other served method has its
  // params checked first.
  if (m == "ping") return Method::Ping;
  // initialize() reads protocolVersion directly as a string, relying on the form accepted here.
  if (m == "initialize")
    return has_initialize_form(params) ? Method::Initialize : Method::NotServed;
  if (m == "server/discover") return Method::ServerDiscover;
  if (m == "completion/complete")
    return has_complete_form(params) ? Method::CompletionComplete : Method::NotServed;
  if (m == "prompts/list") return has_list_form(params) ? Method::PromptsList : Method::NotServed;
  if (m == "resources/list")
    return has_list_form(params) ? Method::ResourcesList : Method::NotServed;
  if (m == "resources/templates/list")
    return has_list_form(params) ? Method::ResourcesTemplatesList : Method::NotServed;
  if (m == "tools/list") return has_list_form(params) ? Method::ToolsList : Method::NotServed;
  if (m == "tools/call") return has_call_form(params) ? Method::ToolsCall : Method::NotServed;
  return Method::NotServed;
}

Ordered versions_array() {
  Ordered out = Ordered::array();
  for (auto v : kProtocolVersions) out.push_back(v);
  return out;
}

Ordered implementation() { return Ordered{{"name", kServerName}, {"version", kServerVersion}}; }

// Older clients get the bare list, for example {"prompts":[]}. Newer ones get resultType, a zero
// ttlMs and a private cacheScope before the key. The doubled braces are fmt's escape for literal
// braces.
std::string empty_list(std::string_view key, bool newer) {
  if (!newer) return fmt::format(R"({{"{}":[]}})", key);
  return fmt::format(R"({{"resultType":"complete","ttlMs":0,"cacheScope":"private","{}":[]}})",
                     key);
}

// The method name itself becomes the error message, so the client sees which method was refused.
ErrorRecord not_served(const std::string& method) {
  return ErrorRecord{kMethodNotFound, method, std::nullopt};
}

Answer initialize(const framing::Message& request, Connection& connection) {
  const json::Value& params = request.params();
  // The negotiated version, not the one the client asked for, is what gets stored in the
  // connection and echoed back to the client.
  const std::string negotiated =
      negotiate_version(member(params, "protocolVersion")->get_ref<const std::string&>());
  // The peer keeps the client's params whole, with its protocolVersion overwritten by the
  // negotiated value.
  connection.peer = params;
  connection.peer["protocolVersion"] = negotiated;
  connection.protocol_version = negotiated;
  Ordered info = McpServer::get_info();
  info["protocolVersion"] = negotiated;
  return framing::dump(info);
}

Answer discover() {
  Ordered info = McpServer::get_info();
  Ordered out;
  out["resultType"] = "complete";
  out["supportedVersions"] = versions_array();
  out["capabilities"] = info["capabilities"];
  out["instructions"] = info["instructions"];
  out["ttlMs"] = 0;
  out["cacheScope"] = "private";
  out["_meta"] = Ordered{{"io.modelcontextprotocol/serverInfo", implementation()}};
  return framing::dump(out);
}

// The list text is kept by the server for each version style and passed back by pointer. Each
// tools/list answer is then appended from it without building the JSON again.
Answer tools_list(McpServer& server, bool newer) { return &server.tools_result(newer); }

// Only failures to read the record become tool error results. An unknown tool, which also uses
// kInvalidParams but has another message, stays a protocol error.
bool is_parameter_failure(const ErrorRecord& e) {
  return e.code == kInvalidParams && e.message.starts_with("failed to deserialize parameters:");
}

Answer tools_call(const framing::Message& request, McpServer& server, bool newer) {
  const json::Value& params = request.params();
  const std::string& name = member(params, "name")->get_ref<const std::string&>();
  const Route* route = server.catalogue().find(name);
  if (route == nullptr) return std::unexpected(ErrorRecord{kInvalidParams, "tool not found", {}});
  // This static null is bound when the call carries no arguments, so the context's reference never
  // dangles.
  static const json::Value kNoArguments;
  const json::Value* arguments = member(params, "arguments");
  // The context carries the spec's own name, which outlives the request. It also carries the raw
  // arguments text from the framing fast path; that path leaves `arguments` absent from params.
  const CallContext ctx{route->spec->name, arguments != nullptr ? *arguments : kNoArguments,
                        server, request.arguments_text};
  ToolOutcome outcome = route->spec->call(ctx);
  if (!outcome) {
    if (!is_parameter_failure(outcome.error())) return std::unexpected(std::move(outcome.error()));
    // A record-reading failure is returned to the model as an error result carrying the reader's
    // message. `!newer` selects the older result format.
    return ResultText(error_result(std::move(outcome.error().message)), !newer);
  }
  return ResultText(std::move(*outcome), !newer);
}

}  // namespace

void ResultText::append_to(std::string& out) const {
  // A tool result is serialised straight into the line. Otherwise the kept shared text is used
  // when set, and the owned text when it is not.
  if (tool) {
    append_result_json(out, *tool, older);
  } else {
    out += shared != nullptr ? std::string_view(*shared) : std::string_view(owned);
  }
}

Answer handle_request(const framing::Message& request, Connection& connection, McpServer& server) {
  const Method method = kind_of(request);
  // initialize is answered before any version or _meta check, since it is the request that sets
  // the connection's version.
  if (method == Method::Initialize) return initialize(request, connection);

  const json::Value& params = request.params();
  const std::optional<std::string_view> own = own_version(params);
  // An unknown version carried by the request is refused before anything else, ping included.
  if (own && !is_known_version(*own)) return std::unexpected(unsupported_version(*own));
  // _meta is validated only for server/discover, for connections opened without a handshake, and
  // for requests carrying a version at or past kInlineVersion.
  if (method == Method::ServerDiscover || connection.without_handshake ||
      (own && *own >= kInlineVersion)) {
    const auto faults = meta_faults(params);
    if (!faults.empty()) return std::unexpected(meta_error(faults));
  }
  // The request's own version wins over the negotiated one. With neither, the request is answered
  // in the older shapes.
  std::optional<std::string_view> version = own;
  if (!version && connection.protocol_version) version = *connection.protocol_version;
  const bool newer = version && *version >= kInlineVersion;

  switch (method) {
    case Method::Ping:
      // Under newer versions ping gets the method-not-found error.
      if (newer) return std::unexpected(not_served(request.method));
      return std::string("{}");
    case Method::ServerDiscover:
      return discover();
    case Method::CompletionComplete:
      return std::string(newer ? R"({"resultType":"complete","completion":{"values":[]}})"
                               : R"({"completion":{"values":[]}})");
    case Method::PromptsList:
      return empty_list("prompts", newer);
    case Method::ResourcesList:
      return empty_list("resources", newer);
    case Method::ResourcesTemplatesList:
      return empty_list("resourceTemplates", newer);
    case Method::ToolsList:
      return tools_list(server, newer);
    case Method::ToolsCall:
      return tools_call(request, server, newer);
    // Initialize was answered above; the case is listed only so that the switch covers every
    // enumerator.
    case Method::Initialize:
    case Method::NotServed:
      break;
  }
  return std::unexpected(not_served(request.method));
}

}  // namespace pixoria::mcp
