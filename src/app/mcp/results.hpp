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

// A picture in standard base64 with its MIME type; or its bytes, written in base64 straight into
// the answer line (a large picture then never exists as a base64 string of its own).
struct ImageContent {
  std::string data;
  std::string mime_type;
  std::vector<uint8_t> bytes;  // when `data` is empty
  // The picture in base64, whichever way it is held.
  std::string base64() const;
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
// Appends the base64 of `bytes` to `out`.
void append_base64(std::string& out, std::span<const uint8_t> bytes);
ImageContent png_content(std::span<const uint8_t> png);

// The page as PNG within `target` (the document locked meanwhile): see page_picture.
ImageContent page_png_content(SharedState& state, uint32_t target);
// The same appended to a result whose first item is its text; a reduced picture adds the line
// "aperçu réduit au 1/<n>" to that text.
void add_page_png(ToolResult& result, SharedState& state, uint32_t target);
// Once a result's answer is written: its page pictures' memory kept for the next one.
void give_back_pictures(ToolResult& result);
// The tools' two sizes of that picture: the preview after drawing calls, and the picture after a
// job or a retro tool.
inline constexpr uint32_t kPreviewTarget = 1024;
inline constexpr uint32_t kPictureTarget = 960;
// Above this a page picture is made again one whole factor smaller: its base64 and the rest of
// its answer line then stay within 8 MiB, well under what clients read as one message.
inline constexpr size_t kMaxPictureBytes = ((size_t(8) << 20) - (size_t(64) << 10)) / 4 * 3;

// A picture of the page and the whole factor by which it is smaller than the page in the mode's
// pixel shape (1 when it is not).
struct PagePicture {
  std::vector<uint8_t> png;  // empty only when memory runs out
  uint32_t reduced = 1;
};
// The page as PNG for a client. In the mode's pixel shape, a page whose longer side is within
// `target` is enlarged as load_save::encode_page_png does (whole factor, no blur); a longer one
// is reduced by the smallest whole factor that brings it within `target`, each picture pixel the
// average of its block of page pixels. A PNG above `max_bytes` (a page of noise) is made again a
// whole factor smaller, less enlarged first, then reduced, until it fits. `buffer` lends its
// memory to the PNG.
PagePicture page_picture(const Surface& page, const Palette& palette, ScreenMode mode,
                         uint32_t target, std::vector<uint8_t> buffer = {},
                         size_t max_bytes = kMaxPictureBytes,
                         const codec::Workers* workers = nullptr);
// The smallest whole factor that brings a side of `longer` pixels within `target` (at least 1).
uint32_t reduction_for(uint64_t longer, uint32_t target);
// The page in the mode's pixel shape reduced `factor` times: RGBA, each side divided by the
// factor rounded up, each pixel the rounded average of its factor x factor block (the blocks of
// the last column and row hold what is left of the page).
codec::Image reduced_page(const Surface& page, const Palette& palette, ScreenMode mode,
                          uint32_t factor, const codec::Workers* workers = nullptr);

// "<mode label> <w>x<h>, révision <n>".
std::string page_summary(SharedState& state);
using document::mode_label;

// The JSON text of a tool result; `older` leaves out a "resultType" of "complete".
std::string result_json(const ToolResult& result, bool older);
// The same appended to `out`.
void append_result_json(std::string& out, const ToolResult& result, bool older);

}  // namespace pixoria::mcp
