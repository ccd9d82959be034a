// The gradient operation: a rectangle painted straight on the page through key colours,
// optionally quantised to a few levels with the 4x4 Bayer dither.
#include "core/engine/gradient.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/engine/surface.hpp"

namespace pixoria::surface {

namespace {

// The word laid over `d` by its alpha, exactly as Surface::put does on an RGBA pixel.
inline uint32_t composite(uint32_t d, uint32_t w) {
  const uint32_t sa = color::alpha(w);
  if (sa == 255) return w;
  if (sa == 0) return d;
  const uint32_t da = color::alpha(d);
  const uint32_t f = (255 - sa) * da;
  const uint32_t oa = sa + f / 255;
  if (oa == 0) return 0;
  auto ch = [&](uint32_t sc, uint32_t dc) {
    return std::min<uint32_t>(255, (sc * sa + dc * f / 255) / oa);
  };
  return color::rgba(ch(color::red(w), color::red(d)), ch(color::green(w), color::green(d)),
                     ch(color::blue(w), color::blue(d)), oa);
}

// Remembers the nearest register of recent colours; a gradient has few distinct ones per row.
class NearestCache {
 public:
  explicit NearestCache(const Palette& p) : palette_(p), keys_(kSize, kEmpty), regs_(kSize) {}
  uint8_t get(uint32_t word) {
    const uint32_t key = word & 0xFFFFFFu;  // alpha takes no part in the match
    const uint32_t slot = (key * 2654435761u) >> (32 - kBits);
    if (keys_[slot] != key) {
      keys_[slot] = key;
      regs_[slot] = color::nearest_register(palette_, key);
    }
    return regs_[slot];
  }

 private:
  static constexpr uint32_t kBits = 12, kSize = 1u << kBits, kEmpty = 0xFFFFFFFFu;
  const Palette& palette_;
  std::vector<uint32_t> keys_;
  std::vector<uint8_t> regs_;
};

}  // namespace

void Surface::gradient_fill(const Palette& palette, int32_t x, int32_t y, int32_t w, int32_t h,
                            std::span<const uint32_t> colors, gradient::GradientKind kind,
                            bool dither, uint32_t levels) {
  if (w <= 0 || h <= 0 || colors.empty()) return;
  const int64_t row0 = std::max<int64_t>(y, 0), row1 = std::min<int64_t>(height_, int64_t(y) + h);
  const int64_t col0 = std::max<int64_t>(x, 0), col1 = std::min<int64_t>(width_, int64_t(x) + w);
  if (row0 >= row1 || col0 >= col1) return;

  const float fx = float(x), fy = float(y);
  const float hw = float(w) / 2.0f, hh = float(h) / 2.0f;
  const float div_w = float(std::max(w - 1, 1)), div_h = float(std::max(h - 1, 1));
  const float steps = float(std::max<uint32_t>(levels, 2) - 1);
  const size_t n = colors.size();
  const float last = float(n - 1);

  auto position = [&](uint32_t i, uint32_t j) -> float {
    switch (kind) {
      case gradient::GradientKind::Vertical:
        return (float(j) - fy) / div_h;
      case gradient::GradientKind::Horizontal:
        return (float(i) - fx) / div_w;
      case gradient::GradientKind::Radial:
        break;
    }
    const float dx = (float(i) - fx - hw) / hw;
    const float dy = (float(j) - fy - hh) / hh;
    return std::min(std::sqrt(dx * dx + dy * dy), 1.0f);
  };
  auto color_at = [&](uint32_t i, uint32_t j) -> uint32_t {
    if (n == 1) return colors[0];
    float t = position(i, j);
    if (dither) {
      const float v = t * steps;
      const float threshold = (float(kBayer[j & 3][i & 3]) + 0.5f) / 16.0f;
      t = (v - std::trunc(v) > threshold ? std::floor(v) + 1.0f : std::floor(v)) / steps;
    }
    const float u = std::clamp(t, 0.0f, 1.0f) * last;
    // u lies in 0..n-1, so the conversion cannot overflow.
    const size_t k = std::min(size_t(std::floor(u)), n - 2);
    const float f = std::clamp(u - float(k), 0.0f, 1.0f);
    const uint32_t a = colors[k], b = colors[k + 1];
    auto mix = [&](int sh) {
      const float ca = float((a >> sh) & 255), cb = float((b >> sh) & 255);
      return uint32_t(color::round_channel(ca + (cb - ca) * f));
    };
    return color::rgba(mix(0), mix(8), mix(16), mix(24));
  };

  // One row of colours at a time, so that a tile piece that nothing is written to stays shared.
  std::vector<uint32_t> line(size_t(col1 - col0));
  std::optional<NearestCache> nearest;
  if (is_indexed()) nearest.emplace(palette);
  for (int64_t j = row0; j < row1; ++j) {
    const uint32_t row = uint32_t(j);
    for (int64_t i = col0; i < col1; ++i) line[size_t(i - col0)] = color_at(uint32_t(i), row);
    for (uint32_t a = uint32_t(col0); a < uint32_t(col1);) {
      const uint32_t b = std::min<uint32_t>(uint32_t(col1), ((a >> kTileBits) + 1) << kTileBits);
      const uint32_t* src = &line[a - col0];
      const uint32_t cnt = b - a;
      if (is_rgba()) {
        if (std::any_of(src, src + cnt, [](uint32_t c) { return color::alpha(c) != 0; })) {
          for_row_rgba_mut(row, a, b - 1, [&](uint32_t* px, uint32_t, uint32_t m) {
            for (uint32_t k = 0; k < m; ++k) px[k] = composite(px[k], src[k]);
          });
        }
      } else if (std::any_of(src, src + cnt, [](uint32_t c) { return color::alpha(c) >= 128; })) {
        for_row_index_mut(row, a, b - 1, [&](uint8_t* px, uint32_t, uint32_t m) {
          for (uint32_t k = 0; k < m; ++k)
            if (color::alpha(src[k]) >= 128) px[k] = nearest->get(src[k]);
        });
      }
      a = b;
    }
  }
}

}  // namespace pixoria::surface
