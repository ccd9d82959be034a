#pragma once
// Internal to the fill and the stamping: the draw-mode rule and the pixel write of Surface::put in
// forms that work on row pointers, with the per-call set-up taken out of the pixel loops.
#include <array>
#include <cstdint>
#include <optional>

#include "core/engine/surface.hpp"

namespace pixoria::surface::rules {

inline const Palette& palette_of(const PaintContext& ctx) {
  static const Palette kBlack{};
  return ctx.palette ? *ctx.palette : kBlack;
}

// color::round_channel without the library call: halves away from zero, clamped to 0..255
// (the fraction v - trunc(v) is exact in floats below 2^23).
inline uint8_t round_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  const uint32_t i = uint32_t(v);
  return uint8_t(i + (v - float(i) >= 0.5f ? 1 : 0));
}

// surface::lerp_rgba, inline for the pixel loops.
inline uint32_t lerp(uint32_t a, uint32_t b, float t) {
  t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;  // NaN to 0
  auto mix = [t](uint32_t x, uint32_t y) {
    const float fx = float(x);
    return uint32_t(round_byte(fx + (float(y) - fx) * t));
  };
  return mix(a & 255, b & 255) | mix((a >> 8) & 255, (b >> 8) & 255) << 8 |
         mix((a >> 16) & 255, (b >> 16) & 255) << 16 | mix(a >> 24, b >> 24) << 24;
}

// Surface::put's RGBA-over-RGBA rule for a source alpha strictly between 0 and 255.
inline uint32_t over(uint32_t d, uint32_t w) {
  const uint32_t sa = color::alpha(w);
  const uint32_t da = color::alpha(d);
  const uint32_t f = (255 - sa) * da;
  const uint32_t oa = sa + f / 255;
  if (oa == 0) return 0;
  auto ch = [&](uint32_t sc, uint32_t dc) {
    const uint32_t v = (sc * sa + dc * f / 255) / oa;
    return v < 255 ? v : 255u;
  };
  return color::rgba(ch(color::red(w), color::red(d)), ch(color::green(w), color::green(d)),
                     ch(color::blue(w), color::blue(d)), oa);
}

// The sums of red, green and blue of a smoothing block and the number of its pixels.
struct BlockSum {
  uint32_t r = 0, g = 0, b = 0, n = 1;
};

// The smoothing block of (x, y) read from the page: the pixels of the 3 x 3 block that lie inside.
inline BlockSum block_of(const Surface& s, const Palette& pal, uint32_t x, uint32_t y) {
  BlockSum sum{0, 0, 0, 0};
  const uint32_t x0 = x > 0 ? x - 1 : 0, x1 = x + 1 < s.width() ? x + 1 : x;
  const uint32_t y0 = y > 0 ? y - 1 : 0, y1 = y + 1 < s.height() ? y + 1 : y;
  for (uint32_t j = y0; j <= y1; ++j) {
    for (uint32_t i = x0; i <= x1; ++i) {
      const uint32_t v = s.rgba_of(i, j, pal);
      sum.r += color::red(v);
      sum.g += color::green(v);
      sum.b += color::blue(v);
      ++sum.n;
    }
  }
  return sum;
}

// v / n rounding down for the block sizes 1 to 9, by constants the compiler turns into products.
inline uint32_t div_small(uint32_t v, uint32_t n) {
  switch (n) {
    case 4:
      return v / 4;
    case 6:
      return v / 6;
    case 9:
      return v / 9;
    case 2:
      return v / 2;
    case 3:
      return v / 3;
    default:
      return v / n;
  }
}

// The draw mode, stencil and translucency of one operation on one page.
class ModeRule {
 public:
  // `table`: build the register lookup of the stencil, worth it when many pixels follow.
  ModeRule(const PaintContext& ctx, bool indexed_page, bool table)
      : pal(palette_of(ctx)), indexed_(indexed_page), mode_(ctx.draw_mode) {
    lo_ = ctx.range_low < ctx.range_high ? ctx.range_low : ctx.range_high;
    hi_ = ctx.range_low < ctx.range_high ? ctx.range_high : ctx.range_low;
    if (ctx.stencil) {
      const bool any = indexed_ ? !ctx.stencil->registers.empty() : !ctx.stencil->colors.empty();
      if (any) stencil_ = ctx.stencil;
    }
    if (stencil_ && indexed_ && table) {
      table_.emplace();
      table_->fill(false);
      for (uint8_t r : stencil_->registers) (*table_)[r] = true;
    }
    if (ctx.translucency > 0.0f) {
      translucent_ = true;
      const float w = 1.0f - ctx.translucency;
      weight_ = w < 0.0f ? 0.0f : w > 1.0f ? 1.0f : w;
    }
  }

  DrawMode mode() const { return mode_; }
  // The written colour is always the paint colour.
  bool plain() const {
    return !stencil_ && !translucent_ &&
           (mode_ == DrawMode::Color || mode_ == DrawMode::Matte || mode_ == DrawMode::Replace);
  }

  // Nearest register, remembering the last colour asked for (runs of one colour are common).
  uint8_t nearest(uint32_t word) const {
    const uint32_t key = word & 0xFFFFFFu;
    if (key != last_key_) {
      last_key_ = key;
      last_reg_ = color::nearest_register(pal, key);
    }
    return last_reg_;
  }

  // Turns the paint colour c into the colour to write over the raw page pixel p (a register or a
  // word); false when nothing is written. `block` gives the smoothing block's sums and is called
  // only in smooth mode.
  template <class Block>
  bool apply(uint32_t p, Color& c, Block&& block) const {
    if (stencil_ && is_protected(p)) return false;
    switch (mode_) {
      case DrawMode::Color:
      case DrawMode::Matte:
      case DrawMode::Replace:
        break;
      case DrawMode::Cycle:
        if (indexed_) {
          c = Color::index(uint8_t(p >= lo_ && p <= hi_ ? (p == hi_ ? lo_ : p + 1) : p));
        } else {
          // Red, green and blue turn among themselves; alpha stays.
          c = Color::from_rgba(
              color::rgba(color::green(p), color::blue(p), color::red(p), color::alpha(p)));
        }
        break;
      case DrawMode::Shade:
        if (indexed_) {
          c = Color::index(uint8_t(p >= lo_ && p < hi_ ? p + 1 : p));
        } else {
          c = Color::from_rgba(lerp(p, color::rgba(255, 255, 255, color::alpha(p)), 0.12f));
        }
        break;
      case DrawMode::Smooth: {
        const BlockSum s = block();
        const uint32_t mean =
            color::rgba(div_small(s.r, s.n), div_small(s.g, s.n), div_small(s.b, s.n), 255);
        c = indexed_ ? Color::index(nearest(mean)) : Color::from_rgba(mean);
        break;
      }
      case DrawMode::Blend: {
        const uint32_t mixed = lerp(as_rgba(p), c.as_rgba(pal), 0.5f);
        c = indexed_ ? Color::index(nearest(mixed)) : Color::from_rgba(mixed);
        break;
      }
    }
    if (translucent_) {
      const uint32_t mixed = lerp(as_rgba(p), c.as_rgba(pal), weight_);
      c = indexed_ ? Color::index(nearest(mixed)) : Color::from_rgba(mixed);
    }
    return true;
  }

  // Surface::put of c into one pixel of an indexed page.
  void write(uint8_t& px, Color c) const {
    if (c.is_index()) {
      px = c.reg();
    } else if (color::alpha(c.word()) >= 128) {
      px = nearest(c.word());
    }
  }
  // Surface::put of c into one pixel of an RGBA page.
  void write(uint32_t& px, Color c) const {
    if (c.is_index()) {
      px = color::register_rgba(pal, c.reg());
      return;
    }
    const uint32_t sa = color::alpha(c.word());
    if (sa == 255) {
      px = c.word();
    } else if (sa != 0) {
      px = over(px, c.word());
    }
  }

  const Palette& pal;

 private:
  uint32_t as_rgba(uint32_t p) const {
    return indexed_ ? color::register_rgba(pal, uint8_t(p)) : p;
  }
  bool is_protected(uint32_t p) const {
    if (table_) return (*table_)[p & 255];
    return stencil_->protects(indexed_ ? Color::index(uint8_t(p)) : Color::from_rgba(p));
  }

  bool indexed_;
  DrawMode mode_;
  uint8_t lo_ = 0, hi_ = 0;
  const Stencil* stencil_ = nullptr;
  std::optional<std::array<bool, 256>> table_;
  bool translucent_ = false;
  float weight_ = 1.0f;
  mutable uint32_t last_key_ = 0xFFFFFFFFu;
  mutable uint8_t last_reg_ = 0;
};

// Row access by pixel type, so that loops can be written once for both kinds of page.
template <class T, class F>
void for_row_mut(Surface& s, uint32_t y, uint32_t x1, uint32_t x2, F&& f) {
  if constexpr (sizeof(T) == 1) {
    s.for_row_index_mut(y, x1, x2, f);
  } else {
    s.for_row_rgba_mut(y, x1, x2, f);
  }
}
template <class T, class F>
void for_row(const Surface& s, uint32_t y, uint32_t x1, uint32_t x2, F&& f) {
  if constexpr (sizeof(T) == 1) {
    s.for_row_index(y, x1, x2, f);
  } else {
    s.for_row_rgba(y, x1, x2, f);
  }
}

}  // namespace pixoria::surface::rules
