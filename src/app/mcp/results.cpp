#include "app/mcp/results.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/formats/codec.hpp"
#include "core/formats/load_save.hpp"
#include "platform/threads.hpp"

namespace pixoria::mcp {

namespace {

// The cores this process may run on, lent to the encoding of a large picture.
codec::Workers picture_workers() {
  return {platform::threads::usable_cores(), platform::threads::run_side_by_side};
}

ToolResult one_text(std::string text, bool error) {
  ToolResult r;
  r.result_type = "complete";
  r.content.push_back(TextContent{std::move(text)});
  r.is_error = error;
  return r;
}

void append_key(std::string& out, std::string_view key) {
  framing::append_string(out, key);
  out += ':';
}

}  // namespace

ToolResult text_result(std::string text) { return one_text(std::move(text), false); }

ToolResult error_result(std::string text) { return one_text(std::move(text), true); }

ErrorRecord invalid_params(std::string_view reader_text) {
  return ErrorRecord{kInvalidParams,
                     fmt::format("failed to deserialize parameters: {}", reader_text),
                     std::nullopt};
}

std::string base64(std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (const size_t rest = bytes.size() - i; rest > 0) {
    const uint32_t v = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

ImageContent png_content(std::span<const uint8_t> png) {
  return ImageContent{base64(png), "image/png"};
}

ImageContent page_png_content(SharedState& state, uint32_t target) {
  // What the picture needs is copied under the lock (the page shares its tiles) and encoded
  // after it, so that a large page does not hold the window up for the whole encode.
  Surface page;
  Palette palette{};
  ScreenMode mode = ScreenMode::Pc;
  {
    auto doc = state.document.lock();
    page = doc->page;
    palette = doc->palette;
    mode = doc->mode;
  }
  const codec::Workers workers = picture_workers();
  return png_content(load_save::encode_page_png(page, palette, mode, target, &workers));
}

std::string page_summary(SharedState& state) {
  auto doc = state.document.lock();
  return fmt::format("{} {}x{}, révision {}", mode_label(doc->mode), doc->page.width(),
                     doc->page.height(), doc->revision);
}

std::string result_json(const ToolResult& result, bool older) {
  std::string out = "{";
  if (result.result_type && !(older && *result.result_type == "complete")) {
    append_key(out, "resultType");
    framing::append_string(out, *result.result_type);
    out += ',';
  }
  append_key(out, "content");
  out += '[';
  for (size_t i = 0; i < result.content.size(); ++i) {
    if (i > 0) out += ',';
    if (const auto* t = std::get_if<TextContent>(&result.content[i])) {
      out += R"({"type":"text","text":)";
      framing::append_string(out, t->text);
    } else {
      const auto& img = std::get<ImageContent>(result.content[i]);
      out += R"({"type":"image","data":)";
      framing::append_string(out, img.data);
      out += R"(,"mimeType":)";
      framing::append_string(out, img.mime_type);
    }
    out += '}';
  }
  out += ']';
  if (result.structured_content) {
    out += ',';
    append_key(out, "structuredContent");
    out += framing::dump(*result.structured_content);
  }
  if (result.is_error) {
    out += ',';
    append_key(out, "isError");
    out += *result.is_error ? "true" : "false";
  }
  if (result.meta) {
    out += ',';
    append_key(out, "_meta");
    out += framing::dump(*result.meta);
  }
  out += '}';
  return out;
}

}  // namespace pixoria::mcp
