#pragma once
// The tool catalogue: the forty tools in their registration order, each with its French
// description, its input schema and its call routine, and the map that dispatch looks them up
// in.
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/mcp/results.hpp"
#include "app/mcp/schemas.hpp"

namespace pixoria::mcp {

class McpServer;

// What a call routine is given for one tools/call request.
struct CallContext {
  std::string_view name;
  const json::Value& arguments;  // the call's "arguments" object, or null when it has none
  McpServer& server;
  // When not empty, the "arguments" object as received, left unparsed (`arguments` is then null).
  std::string_view arguments_text = {};
};

// Runs the tool to its end: its result, or the invalid-parameters error when its record cannot
// be read from the arguments.
using CallRoutine = ToolOutcome (*)(const CallContext&);
// The tool's input schema (shared, cached), or the reason why it failed its check.
using SchemaSource = schemas::Outcome (*)();

struct ToolSpec {
  std::string_view name;
  std::string_view description;
  std::string_view params_type;  // full name of the parameter record; empty for none
  SchemaSource input_schema;
  CallRoutine call;
};

// The forty tools in registration order.
std::span<const ToolSpec> tool_specs();

struct Route {
  const ToolSpec* spec = nullptr;
  schemas::Schema input_schema;
};

class Catalogue {
 public:
  void insert(Route route);
  // The route of exactly this name (bytewise), or null.
  const Route* find(std::string_view name) const;
  size_t size() const { return routes_.size(); }
  const std::unordered_map<std::string_view, Route>& routes() const { return routes_; }

 private:
  std::unordered_map<std::string_view, Route> routes_;
};

// Builds the catalogue; a schema that fails its check is an unrecoverable error.
Catalogue tool_router();

// The published tools of every route, in the catalogue's map order.
std::vector<const Route*> collect_tool_list(const Catalogue& catalogue);

// The "tools" array of tools/list: every tool as {"name","description","inputSchema"}, sorted by
// name.
std::string tools_array_json(const Catalogue& catalogue);

}  // namespace pixoria::mcp
