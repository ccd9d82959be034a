#include "app/mcp/results.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <utility>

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

// The memory of the last page picture, given back once its answer was written: the next view
// writes into pages already mapped rather than a fresh block of megabytes, which costs a page
// fault every 4 KiB. One buffer, the largest given back, up to a bound.
constexpr size_t kKeptPictureBytes = size_t(64) << 20;
struct KeptPicture {
  std::mutex lock;
  std::vector<uint8_t> bytes;
};
KeptPicture& kept_picture() {
  static KeptPicture* const kept = new KeptPicture;  // never destroyed: a view may end late
  return *kept;
}

std::vector<uint8_t> kept_picture_bytes() {
  KeptPicture& k = kept_picture();
  std::lock_guard guard(k.lock);
  return std::exchange(k.bytes, {});
}

void keep_picture_bytes(std::vector<uint8_t> bytes) {
  if (bytes.capacity() > kKeptPictureBytes) return;
  KeptPicture& k = kept_picture();
  std::lock_guard guard(k.lock);
  if (bytes.capacity() > k.bytes.capacity()) k.bytes = std::move(bytes);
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

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12 bits, so that three bytes take two lookups.
struct Base64Pairs {
  uint16_t pair[4096];
  constexpr Base64Pairs() : pair() {
    for (int v = 0; v < 4096; ++v) {
      const auto hi = static_cast<uint8_t>(kAlphabet[v >> 6]);
      const auto lo = static_cast<uint8_t>(kAlphabet[v & 63]);
      pair[v] = std::endian::native == std::endian::little ? uint16_t(hi | lo << 8)
                                                           : uint16_t(hi << 8 | lo);
    }
  }
};
constexpr Base64Pairs kPairs;

std::string base64(std::span<const uint8_t> bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

void append_base64(std::string& out, std::span<const uint8_t> bytes) {
  const size_t n = bytes.size(), whole = n / 3 * 3;
  const size_t start = out.size(), size = (n + 2) / 3 * 4;
  // Written in place: no zeroing of the room first, no growth check for each character.
  out.resize_and_overwrite(start + size, [&](char* p, size_t) {
    char* o = p + start;
    const uint8_t* s = bytes.data();
    for (size_t i = 0; i < whole; i += 3, o += 4) {
      const uint32_t v = uint32_t(s[i]) << 16 | uint32_t(s[i + 1]) << 8 | s[i + 2];
      std::memcpy(o, &kPairs.pair[v >> 12], 2);
      std::memcpy(o + 2, &kPairs.pair[v & 4095], 2);
    }
    if (const size_t rest = n - whole; rest > 0) {
      const uint32_t v = uint32_t(s[whole]) << 16 | (rest == 2 ? uint32_t(s[whole + 1]) << 8 : 0);
      o[0] = kAlphabet[v >> 18];
      o[1] = kAlphabet[(v >> 12) & 63];
      o[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
      o[3] = '=';
    }
    // The length asked for, not the room handed over: this standard library may hand the whole
    // grown capacity, whose tail is then never written.
    return start + size;
  });
}

std::string ImageContent::base64() const { return data.empty() ? mcp::base64(bytes) : data; }

ImageContent png_content(std::span<const uint8_t> png) {
  return ImageContent{base64(png), "image/png", {}};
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
  ImageContent image{{}, "image/png", kept_picture_bytes()};
  load_save::encode_page_png_into(image.bytes, page, palette, mode, target, &workers);
  return image;
}

void give_back_pictures(ToolResult& result) {
  for (Content& item : result.content)
    if (auto* image = std::get_if<ImageContent>(&item); image && !image->bytes.empty())
      keep_picture_bytes(std::move(image->bytes));
}

std::string page_summary(SharedState& state) {
  auto doc = state.document.lock();
  return fmt::format("{} {}x{}, révision {}", mode_label(doc->mode), doc->page.width(),
                     doc->page.height(), doc->revision);
}

std::string result_json(const ToolResult& result, bool older) {
  std::string out;
  append_result_json(out, result, older);
  return out;
}

void append_result_json(std::string& out, const ToolResult& result, bool older) {
  out += '{';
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
      if (img.data.empty() && !img.bytes.empty()) {
        // Base64 needs no escape.
        out += '"';
        append_base64(out, img.bytes);
        out += '"';
      } else {
        framing::append_string(out, img.data);
      }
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
}

}  // namespace pixoria::mcp
