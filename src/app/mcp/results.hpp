#pragma once
// What every tool answers with: tool results and their content items, the builders the tool
// bodies use, the message list append and the page as PNG content.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/mcp/framing.hpp"
#include "app/state.hpp"
#include "core/formats/codec.hpp"
#include "core/json/record.hpp"

namespace pixoria::mcp {

struct TextContent {
  std::string text;
  bool operator==(const TextContent&) const = default;
};

// A picture in standard base64 with its MIME type.
struct ImageContent {
  std::string data;
  std::string mime_type;
  bool operator==(const ImageContent&) const = default;
};

using Content = std::variant<TextContent, ImageContent>;

// The answer of a tool, its members written in this order when set.
struct ToolResult {
  std::optional<std::string> result_type;
  std::vector<Content> content;
  std::optional<json::Value> structured_content;
  std::optional<bool> is_error;
  std::optional<json::Value> meta;
  bool operator==(const ToolResult&) const = default;
};

// A tool result, or the error record of a call that could not run (unreadable parameters).
using ToolOutcome = std::expected<ToolResult, ErrorRecord>;

// One text item, not an error, "complete".
ToolResult text_result(std::string text);
// One text item, an error, "complete".
ToolResult error_result(std::string text);
// The error of a parameter record that cannot be read: -32602 "failed to deserialize
// parameters: " and the reader's text.
ErrorRecord invalid_params(std::string_view reader_text);

std::string base64(std::span<const uint8_t> bytes);
ImageContent png_content(std::span<const uint8_t> png);

// The page as PNG, enlarged without blur by a whole factor towards `target` (the document locked
// meanwhile).
ImageContent page_png_content(SharedState& state, uint32_t target);
// The tools' two sizes of that picture: the preview after drawing calls, and the picture after a
// job or a retro tool.
inline constexpr uint32_t kPreviewTarget = 1024;
inline constexpr uint32_t kPictureTarget = 960;
// "<mode label> <w>x<h>, révision <n>".
std::string page_summary(SharedState& state);
using document::mode_label;

// The JSON text of a tool result; `older` leaves out a "resultType" of "complete".
std::string result_json(const ToolResult& result, bool older);

}  // namespace pixoria::mcp
