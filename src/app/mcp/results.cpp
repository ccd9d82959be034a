#include "app/mcp/results.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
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

uint32_t reduction_for(uint64_t longer, uint32_t target) {
  const uint64_t t = std::max<uint64_t>(target, 1);
  return uint32_t(std::max<uint64_t>((longer + t - 1) / t, 1));
}

namespace {

// Pages smaller than this are reduced on the calling thread alone.
constexpr uint64_t kReduceAloneBelow = uint64_t(1) << 20;

// The rounded quotient of sums by one block size, exact, from a reciprocal worked out once.
class BlockMean {
 public:
  explicit BlockMean(uint64_t count) : count_(count), half_(count / 2), inverse_(1.0 / count) {}
  uint8_t operator()(uint64_t sum) const {
    const uint64_t x = sum + half_;
    uint64_t q = uint64_t(double(x) * inverse_);
    if (q * count_ > x) --q;
    if ((q + 1) * count_ <= x) ++q;
    return uint8_t(q);
  }

 private:
  uint64_t count_, half_;
  double inverse_;
};

// Kept apart so that the compiler knows the rows do not overlap, and vectorises.
void add_row(uint32_t* __restrict sums, const uint8_t* __restrict row, size_t n, uint32_t weight) {
  if (weight == 1) {
    for (size_t i = 0; i < n; ++i) sums[i] += row[i];
  } else {
    for (size_t i = 0; i < n; ++i) sums[i] += uint32_t(row[i]) * weight;
  }
}

}  // namespace

codec::Image reduced_page(const Surface& page, const Palette& palette, ScreenMode mode,
                          uint32_t factor, const codec::Workers* workers) {
  const auto [fx, fy] = screen::pixel_shape(mode);
  const uint64_t n = std::max(factor, 1u);
  const uint32_t pw = page.width();
  const uint64_t aw = uint64_t(fx) * pw, ah = uint64_t(fy) * page.height();
  codec::Image out;
  out.width = uint32_t((aw + n - 1) / n);
  out.height = uint32_t((ah + n - 1) / n);
  out.pixels.resize(size_t(out.width) * out.height * 4);
  // Picture rows are shared out one at a time. Each sums the page rows of its band, column by
  // column (a page row counts once for each of its rows in the pixel shape), then the columns of
  // each block.
  std::atomic<uint32_t> next{0};
  const std::function<void(unsigned)> work = [&](unsigned) {
    std::vector<uint32_t> sums(size_t(pw) * 4);
    std::vector<uint8_t> row(size_t(pw) * 4);
    for (uint32_t y; (y = next++) < out.height;) {
      std::fill(sums.begin(), sums.end(), 0u);
      const uint64_t a0 = y * n, a1 = std::min(ah, a0 + n);
      for (uint64_t r = a0 / fy; r * fy < a1; ++r) {
        const auto weight = uint32_t(std::min(a1, (r + 1) * fy) - std::max(a0, r * fy));
        surface::row_to_rgba_bytes(page, palette, uint32_t(r), row.data());
        add_row(sums.data(), row.data(), row.size(), weight);
      }
      uint8_t* o = out.pixels.data() + size_t(y) * out.width * 4;
      const BlockMean whole(n * (a1 - a0));
      for (uint32_t x = 0; x < out.width; ++x, o += 4) {
        const uint64_t c0 = x * n, c1 = std::min(aw, c0 + n);
        uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (uint64_t c = c0; c < c1; ++c) {
          const uint32_t* p = &sums[size_t(fx == 1 ? c : c / fx) * 4];
          s0 += p[0];
          s1 += p[1];
          s2 += p[2];
          s3 += p[3];
        }
        const BlockMean mean = c1 - c0 == n ? whole : BlockMean((c1 - c0) * (a1 - a0));
        o[0] = mean(s0);
        o[1] = mean(s1);
        o[2] = mean(s2);
        o[3] = mean(s3);
      }
    }
  };
  const uint64_t pixels = uint64_t(pw) * page.height();
  const unsigned threads = workers && workers->run && pixels >= kReduceAloneBelow
                               ? unsigned(std::min<uint64_t>(workers->count, out.height))
                               : 1;
  if (threads > 1)
    workers->run(threads, work);
  else
    work(0);
  return out;
}

PagePicture page_picture(const Surface& page, const Palette& palette, ScreenMode mode,
                         uint32_t target, std::vector<uint8_t> buffer, size_t max_bytes,
                         const codec::Workers* workers) {
  const auto [fx, fy] = screen::pixel_shape(mode);
  const uint64_t longer =
      std::max({uint64_t(fx) * page.width(), uint64_t(fy) * page.height(), uint64_t(1)});
  PagePicture picture{std::move(buffer), 1};
  std::vector<uint8_t>& png = picture.png;
  if (longer <= target) {
    // Enlarged by k for the target: the target k times the longer side gives k again.
    for (uint64_t k = std::min<uint64_t>(target / longer, load_save::kMaxViewScale);; --k) {
      load_save::encode_page_png_into(png, page, palette, mode, uint32_t(k * longer), workers);
      if (png.size() <= max_bytes) return picture;
      if (k == 1) break;
    }
    picture.reduced = 2;
  } else {
    picture.reduced = reduction_for(longer, target);
  }
  for (;; ++picture.reduced) {
    const codec::Image small = reduced_page(page, palette, mode, picture.reduced, workers);
    const size_t stride = size_t(small.width) * 4;
    auto done = codec::encode_png_fast_into(
        png, small.width, small.height, 4,
        [&](uint32_t y, uint8_t*) { return small.pixels.data() + y * stride; }, workers);
    // Encoding into memory fails only when memory runs out: no picture is then all there is.
    if (!done) png.clear();
    if (png.size() <= max_bytes || (small.width == 1 && small.height == 1)) return picture;
  }
}

namespace {

// What the picture needs is copied under the lock (the page shares its tiles) and encoded after
// it, so that a large page does not hold the window up for the whole encode.
PagePicture picture_of_state(SharedState& state, uint32_t target) {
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
  return page_picture(page, palette, mode, target, kept_picture_bytes(), kMaxPictureBytes,
                      &workers);
}

}  // namespace

ImageContent page_png_content(SharedState& state, uint32_t target) {
  return ImageContent{{}, "image/png", picture_of_state(state, target).png};
}

void add_page_png(ToolResult& result, SharedState& state, uint32_t target) {
  PagePicture picture = picture_of_state(state, target);
  if (picture.reduced > 1) {
    for (Content& item : result.content) {
      if (auto* text = std::get_if<TextContent>(&item)) {
        text->text += fmt::format("\naperçu réduit au 1/{}", picture.reduced);
        break;
      }
    }
  }
  result.content.push_back(ImageContent{{}, "image/png", std::move(picture.png)});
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
