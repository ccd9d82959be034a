#pragma once
// The parameter records of the MCP tools, read from a tool call's arguments.
//
//   // `arguments`: the call's object, or null when absent.
//   auto p = mcp::params::read<mcp::DrawParams>(arguments);
//   if (!p) return error_result(p.error());  // "failed to deserialize parameters: ..."
//   for (const Op& op : p->ops) ...
//
// Every record is a plain struct with a json::Record table (the same table publishes its input
// schema, app/mcp/schemas.hpp). The reader visits the keys in byte order, skips undeclared ones,
// and reads a null or absent `arguments` as an empty object. A failure carries the whole message of
// the invalid-parameters error, whose code is kInvalidParamsCode.
// Size fields ("usize" in messages, "uint" in schemas) are uint64_t read through json::Usize.
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/mcp/params/amiga.hpp"
#include "app/mcp/params/drawing.hpp"
#include "app/mcp/params/intro.hpp"
#include "app/mcp/params/jobs.hpp"
#include "app/mcp/params/music.hpp"
#include "app/mcp/params/page.hpp"
#include "app/mcp/params/retro.hpp"
#include "app/mcp/params/scene.hpp"
#include "app/mcp/params/suggestion.hpp"

namespace pixoria::mcp::params {

inline constexpr int kInvalidParamsCode = -32602;
inline constexpr std::string_view kInvalidParamsPrefix = "failed to deserialize parameters: ";

// "failed to deserialize parameters: " followed by the reader's text.
inline std::string invalid_params_message(std::string_view reader_text) {
  std::string out(kInvalidParamsPrefix);
  out += reader_text;
  return out;
}

// The record T of one tool from its call's arguments, or the invalid-parameters message.
// Instantiated for the thirty-three tool records only.
template <class T>
std::expected<T, std::string> read(const nlohmann::json& args);
// The same from the arguments object as received: read straight from the text when it is plain
// (json::read_plain), else parsed and read as above.
template <class T>
std::expected<T, std::string> read_text(std::string_view arguments);

}  // namespace pixoria::mcp::params
