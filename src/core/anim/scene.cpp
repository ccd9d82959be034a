/*
 * Loads, reshapes and composes RGBA pictures stored as packed words, with red in the low byte and
 * alpha in the top byte. Pictures can be trimmed to their visible pixels, mirrored, resampled with
 * premultiplied alpha, or have a flat or chroma backdrop keyed out. Frames are built by pasting
 * sprites over a background cut to the frame's aspect, and the opaque colours of several pictures
 * can feed a median-cut palette or a noise fill. Alpha is snapped to 0 or 255 when resampling.
 * Sprites and colour gathering count a pixel only when its alpha's top bit is set.
 */
#include "core/anim/scene.hpp"

#include <algorithm>
#include <cmath>

#include "core/formats/codec.hpp"

namespace pixoria::scene {

namespace {

// Clamps a size into 1..kMaxSide, so a zero size becomes 1.
uint32_t side(uint32_t v) { return std::clamp(v, 1u, kMaxSide); }

uint8_t channel(uint32_t word, int c) { return uint8_t(word >> (8 * c)); }
// Visible means any nonzero alpha byte, while opaque below means alpha of at least 128.
bool visible(uint32_t word) { return word > 0xFFFFFFu; }
bool opaque(uint32_t word) { return (word >> 31) != 0; }

uint32_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

// 0..255, truncated; NaN and below 0 give 0.
uint8_t to_byte(float v) {
  // The negated comparison also catches NaN, which fails every comparison.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return uint8_t(v);
}

// The rectangle must lie inside p, because rows are copied without bounds checks.
ScenePicture crop(const ScenePicture& p, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  ScenePicture out{w, h, std::vector<uint32_t>(size_t(w) * h)};
  for (uint32_t row = 0; row < h; ++row) {
    const auto* src = p.pixels.data() + size_t(y + row) * p.width + x;
    std::copy(src, src + w, out.pixels.begin() + std::ptrdiff_t(size_t(row) * w));
  }
  return out;
}

// Which channel leads a colour: blue, else green, else red.
int dominant(const uint8_t c[3]) {
  // Ties favour blue, then green, so (200, 200, 50) gives green.
  if (c[2] >= std::max(c[0], c[1])) return 2;
  if (c[1] >= c[0]) return 1;
  return 0;
}

uint8_t other_max(const uint8_t c[3], int d) { return std::max(c[(d + 1) % 3], c[(d + 2) % 3]); }

// Null pictures are skipped, and take is called once per opaque pixel, picture by picture in row
// order.
void gather_opaque(std::span<const ScenePicture* const> pictures, auto&& take) {
  for (const ScenePicture* p : pictures) {
    if (!p) continue;
    for (uint32_t w : p->pixels) {
      if (opaque(w)) take(w);
    }
  }
}

}  // namespace

std::expected<ScenePicture, std::string> load_rgba(const std::string& path) {
  auto image = codec::decode_file(path);
  // The codec's error text is prefixed with the path so the caller can tell which file failed.
  if (!image) return std::unexpected(path + " : " + image.error().detail);
  // Any channel count is widened to RGBA first, then packed into words.
  const codec::Image rgba =
      codec::to_rgba(codec::ImageView{image->width, image->height, image->channels, image->pixels});
  return ScenePicture{image->width, image->height,
                      codec::to_words(codec::ImageView{rgba.width, rgba.height, 4, rgba.pixels})};
}

std::expected<void, std::string> save_png(const ScenePicture& picture, const std::string& path) {
  const codec::Image bytes = codec::from_words(picture.width, picture.height, picture.pixels);
  auto saved = codec::save_file(codec::ImageView{bytes.width, bytes.height, 4, bytes.pixels}, path);
  if (!saved) return std::unexpected(path + " : " + saved.error().detail);
  return {};
}

ScenePicture opaque_bounds(const ScenePicture& p) {
  // x0 keeps its sentinel only when no pixel is visible, which the check below relies on.
  uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x) {
      if (!visible(p.pixels[size_t(y) * p.width + x])) continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  // An empty or fully transparent picture yields a single transparent pixel rather than an empty
  // one.
  if (x0 == UINT32_MAX) return ScenePicture{1, 1, {0}};
  return crop(p, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

ScenePicture flip_horizontal(const ScenePicture& p) {
  ScenePicture out = p;
  for (uint32_t y = 0; y < p.height; ++y) {
    auto row = out.pixels.begin() + std::ptrdiff_t(size_t(y) * p.width);
    std::reverse(row, row + p.width);
  }
  return out;
}

ScenePicture resize_premultiplied(const ScenePicture& p, uint32_t width, uint32_t height) {
  // This early return hands back the picture unchanged, skipping the kMaxSide clamp.
  if (width == 0 || height == 0 || (width == p.width && height == p.height) || p.pixels.empty()) {
    return p;
  }
  width = side(width);
  height = side(height);
  std::vector<quantize::Pixel> color(p.pixels.size());
  std::vector<quantize::Pixel> alpha(p.pixels.size());
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    const uint32_t w = p.pixels[i];
    const float a = float(channel(w, 3));
    // Premultiplying stops the colour of transparent pixels bleeding into their neighbours, since
    // alpha 0 contributes nothing.
    for (int c = 0; c < 3; ++c) color[i][size_t(c)] = float(channel(w, c)) * a / 255.0f;
    alpha[i] = {a, a, a};
  }
  const auto rc = quantize::resample_area(color, p.width, p.height, width, height);
  const auto ra = quantize::resample_area(alpha, p.width, p.height, width, height);
  ScenePicture out{width, height, std::vector<uint32_t>(rc.size())};
  for (size_t i = 0; i < rc.size(); ++i) {
    const float a = ra[i][0];
    uint8_t px[3] = {0, 0, 0};
    // Near-zero coverage is left black instead of dividing by it. Otherwise colour is
    // unpremultiplied, for example 64 at alpha 128 gives 64 × 255 / 128 = 127.5, truncated to 127.
    if (a > 0.5f) {
      for (int c = 0; c < 3; ++c) px[c] = to_byte(rc[i][size_t(c)] * (255.0f / a));
    }
    out.pixels[i] = pack(px[0], px[1], px[2], a >= 128.0f ? 255 : 0);
  }
  return out;
}

ScenePicture scale_to_height(const ScenePicture& p, uint32_t height) {
  if (p.height == 0) return p;
  // Width keeps the aspect ratio, so 200×100 scaled to height 50 gives width 100, capped at
  // kMaxSide.
  const float w = std::round(float(height) * float(p.width) / float(p.height));
  const uint32_t width = w >= float(kMaxSide) ? kMaxSide : std::max(1u, uint32_t(w));
  return resize_premultiplied(p, width, std::max(1u, height));
}

ScenePicture key_out_background(const ScenePicture& p, bool strong) {
  // An empty picture goes straight to opaque_bounds, which returns one transparent pixel.
  if (p.pixels.empty()) return opaque_bounds(p);
  const uint32_t w = p.width, h = p.height;
  auto at = [&](uint32_t x, uint32_t y) { return p.pixels[size_t(y) * w + x]; };
  // Border samples include the corners twice.
  std::vector<uint32_t> border;
  for (uint32_t x = 0; x < w; ++x) {
    border.push_back(at(x, 0));
    border.push_back(at(x, h - 1));
  }
  for (uint32_t y = 0; y < h; ++y) {
    border.push_back(at(0, y));
    border.push_back(at(w - 1, y));
  }
  uint8_t key[3];
  for (int c = 0; c < 3; ++c) {
    std::vector<uint8_t> v;
    v.reserve(border.size());
    for (uint32_t b : border) v.push_back(channel(b, c));
    // The median is taken per channel, so the key may not match any single border pixel.
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    key[c] = v[v.size() / 2];
  }
  const int d = dominant(key);
  // A chroma backdrop needs its leading channel above 120 and more than 1.6 times the others. For
  // example, (30, 200, 40) leads with green, and 200 is greater than 1.6 × 40 = 64.
  const bool chroma = key[d] > 120 && float(key[d]) > 1.6f * float(other_max(key, d));
  const float ratio = strong ? 1.15f : 1.35f;
  const int floor_value = strong ? 40 : 140;

  ScenePicture out = p;
  for (uint32_t& word : out.pixels) {
    const uint8_t c[3] = {channel(word, 0), channel(word, 1), channel(word, 2)};
    int64_t dist = 0;
    // A squared distance under 3600 means within 60 of the key in RGB space.
    for (int k = 0; k < 3; ++k) dist += int64_t(c[k] - key[k]) * (c[k] - key[k]);
    bool keyed = dist < 3600;
    // On a chroma key, pixels whose same channel clearly leads are also removed. The strong
    // setting lowers both the ratio and the floor, so more pixels go.
    if (chroma && !keyed) {
      const float m = float(other_max(c, d));
      keyed = c[d] > floor_value && float(c[d]) > ratio * m;
    }
    if (keyed) word = 0;
  }
  // Visible pixels touching a cleared neighbour have the key's channel capped at the larger of the
  // other two, which removes the tinted fringe while keeping alpha. The outermost rows and columns
  // are not examined.
  if (chroma && w > 2 && h > 2) {
    std::vector<std::pair<size_t, uint32_t>> changes;
    for (uint32_t y = 1; y + 1 < h; ++y) {
      for (uint32_t x = 1; x + 1 < w; ++x) {
        const size_t i = size_t(y) * w + x;
        const uint32_t word = out.pixels[i];
        if (!visible(word)) continue;
        const bool edge = !visible(out.pixels[i + 1]) || !visible(out.pixels[i - 1]) ||
                          !visible(out.pixels[i + w]) || !visible(out.pixels[i - w]);
        if (!edge) continue;
        uint8_t c[3] = {channel(word, 0), channel(word, 1), channel(word, 2)};
        const uint8_t m = other_max(c, d);
        if (c[d] <= m) continue;
        c[d] = m;
        changes.emplace_back(i, pack(c[0], c[1], c[2], channel(word, 3)));
      }
    }
    for (auto [i, word] : changes) out.pixels[i] = word;
  }
  return opaque_bounds(out);
}

ScenePicture compose_step(const ScenePicture& background, uint32_t width, uint32_t height,
                          std::span<const ScenePlacement> placements) {
  width = side(width);
  height = side(height);
  // Without a usable background the frame is opaque black.
  ScenePicture out{width, height, std::vector<uint32_t>(size_t(width) * height, 0xFF000000u)};
  if (background.width > 0 && background.height > 0) {
    const uint32_t bw = background.width, bh = background.height;
    // The background is cut to the frame's aspect, centred horizontally and anchored to the
    // bottom. For example, a 400×300 background for a 200×100 frame gives ch = 200 and cw = 400,
    // cut from y = 100.
    const double want_h = std::round(double(bw) * height / width);
    const uint32_t ch = uint32_t(std::clamp(want_h, 1.0, double(bh)));
    const double want_w = std::round(double(ch) * width / height);
    const uint32_t cw = uint32_t(std::clamp(want_w, 1.0, double(bw)));
    const ScenePicture cut = crop(background, (bw - cw) / 2, bh - ch, cw, ch);
    out = resize_premultiplied(cut, width, height);
    // Resampling can leave alpha 0, so every frame pixel is forced opaque.
    for (uint32_t& w : out.pixels) w |= 0xFF000000u;
  }
  for (const ScenePlacement& pl : placements) {
    if (!pl.sprite) continue;
    const ScenePicture& s = *pl.sprite;
    // Each sprite's bottom centre sits at (x, y). Later placements overwrite earlier ones, and
    // parts outside the frame are clipped.
    const int64_t left = int64_t(pl.x) - int64_t(s.width / 2);
    const int64_t top = int64_t(pl.y) - int64_t(s.height);
    for (uint32_t sy = 0; sy < s.height; ++sy) {
      const int64_t oy = top + sy;
      if (oy < 0 || oy >= int64_t(height)) continue;
      for (uint32_t sx = 0; sx < s.width; ++sx) {
        const int64_t ox = left + sx;
        const uint32_t word = s.pixels[size_t(sy) * s.width + sx];
        if (ox < 0 || ox >= int64_t(width) || !opaque(word)) continue;
        out.pixels[size_t(oy) * width + size_t(ox)] = word | 0xFF000000u;
      }
    }
  }
  return out;
}

std::vector<quantize::Rgb> quantize_colors(std::span<const ScenePicture* const> pictures,
                                           size_t n) {
  std::vector<quantize::Pixel> px;
  gather_opaque(pictures, [&](uint32_t w) {
    px.push_back({float(channel(w, 0)), float(channel(w, 1)), float(channel(w, 2))});
  });
  // No opaque pixels, or n of zero, gives an empty palette.
  if (px.empty() || n == 0) return {};
  return quantize::median_cut(px, n);
}

ScenePicture noise_fill(std::span<const ScenePicture* const> pictures, uint32_t width,
                        uint32_t height) {
  width = side(width);
  height = side(height);
  std::vector<uint32_t> words;
  gather_opaque(pictures, [&](uint32_t w) { words.push_back(w); });
  ScenePicture out{width, height, std::vector<uint32_t>(size_t(width) * height, 0xFF000000u)};
  if (words.empty()) return out;
  // The fixed xorshift32 seed makes the fill identical on every call with the same pictures.
  uint32_t x = 0x9E3779B9u;
  for (uint32_t& px : out.pixels) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    px = words[x % words.size()];
  }
  return out;
}

}  // namespace pixoria::scene
