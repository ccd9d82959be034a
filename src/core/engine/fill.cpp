// Draw modes, fill styles and the stencil: how each pixel of a filled shape gets its colour.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/engine/brush.hpp"
#include "core/engine/draw_rules.hpp"
#include "core/engine/raster.hpp"
#include "core/engine/surface.hpp"

namespace pixoria::surface {

namespace {

int channel_distance(uint32_t a, uint32_t b) {
  const int d = int(a) - int(b);
  return d < 0 ? -d : d;
}

// True when red, green and blue each differ by at most 2, so a stencil colour also protects pixels
// a few steps away from it. Alpha plays no part.
bool near_rgb(uint32_t a, uint32_t b) {
  return channel_distance(color::red(a), color::red(b)) <= 2 &&
         channel_distance(color::green(a), color::green(b)) <= 2 &&
         channel_distance(color::blue(a), color::blue(b)) <= 2;
}

// Top and bottom come from the first and last span, so the spans are taken as ordered by row. The
// list must hold at least one span; both callers return early when it is empty.
Extent extent_of(std::span<const raster::Span> merged) {
  Extent e;
  e.top = merged.front().y;
  e.bottom = merged.back().y;
  e.left = merged.front().x1;
  e.right = merged.front().x2;
  for (const raster::Span& s : merged) {
    e.left = std::min(e.left, s.x1);
    e.right = std::max(e.right, s.x2);
  }
  return e;
}

// The paint colour of each pixel of a filled shape under the fill style.
class FillRule {
 public:
  // The arithmetic goes through int64 so right minus left cannot overflow int32. The divisors are
  // at least 1, so a shape one column wide (left 10, right 10) gets hdiv 1 and t 0 everywhere. A
  // pattern fill with no brush falls back to solid.
  FillRule(const PaintContext& ctx, const Extent& e) : ctx_(ctx), kind_(ctx.fill_kind) {
    top_ = e.top;
    left_ = e.left;
    vdiv_ = float(std::max<int64_t>(int64_t(e.bottom) - e.top, 1));
    hdiv_ = float(std::max<int64_t>(int64_t(e.right) - e.left, 1));
    cx_ = float(int64_t(e.left) + e.right) / 2.0f;
    cy_ = float(int64_t(e.top) + e.bottom) / 2.0f;
    hw_ = std::max(float(int64_t(e.right) - e.left) / 2.0f, 1.0f);
    hh_ = std::max(float(int64_t(e.bottom) - e.top) / 2.0f, 1.0f);
    if (kind_ == FillKind::Pattern && !ctx.brush) kind_ = FillKind::Solid;
  }

  bool solid() const { return kind_ == FillKind::Solid; }

  Color at(int32_t x, int32_t y) const {
    switch (kind_) {
      case FillKind::Solid:
        break;
      // The vertical gradient takes t from the row alone. With top 0 and bottom 10, row 5 gives t
      // 0.5.
      case FillKind::Vertical: {
        // Constant along a row but for the dither's four columns: worked out once per row.
        if (y != row_y_) {
          row_y_ = y;
          row_known_ = 0;
        }
        // An RGBA colour is graded without dither, so one cached slot serves the whole row. A
        // register colour's dither repeats every four columns, so x & 3 picks one of four cached
        // results.
        const unsigned slot = ctx_.color.is_rgba() ? 0 : unsigned(x & 3);
        if (!(row_known_ >> slot & 1)) {
          row_colors_[slot] = fill_color(ctx_, float(int64_t(y) - top_) / vdiv_, x, y);
          row_known_ |= 1u << slot;
        }
        return row_colors_[slot];
      }
      case FillKind::Horizontal:
        return fill_color(ctx_, float(int64_t(x) - left_) / hdiv_, x, y);
      // The offset is scaled by the half sizes, so t is 1 at the middle of each edge and above 1
      // toward the corners; fill_color clamps it back to 1.
      case FillKind::Radial: {
        const float dx = (float(x) - cx_) / hw_;
        const float dy = (float(y) - cy_) / hh_;
        return fill_color(ctx_, std::sqrt(dx * dx + dy * dy), x, y);
      }
      case FillKind::Pattern: {
        const brush::Brush& b = *ctx_.brush;
        const int64_t bw = b.surface.width(), bh = b.surface.height();
        // Taking the remainder twice wraps negative coordinates into the tile. With x of -1 and a
        // tile width of 8, ((-1 % 8) + 8) % 8 gives 7.
        const uint32_t bx = uint32_t(((int64_t(x) % bw) + bw) % bw);
        const uint32_t by = uint32_t(((int64_t(y) % bh) + bh) % bh);
        // A shape brush paints the background where it is transparent and the paint colour
        // elsewhere. Any other brush gives its own pixels.
        if (b.is_shape) return b.is_transparent(bx, by) ? ctx_.bg : ctx_.color;
        return b.surface.get(bx, by);
      }
    }
    return ctx_.color;
  }

 private:
  const PaintContext& ctx_;
  FillKind kind_;
  int64_t top_ = 0, left_ = 0;
  float vdiv_ = 1, hdiv_ = 1, cx_ = 0, cy_ = 0, hw_ = 1, hh_ = 1;
  // The row cache is mutable so at() can stay const. Starting row_y_ at INT64_MIN makes the first
  // call on any row reset the known slots.
  mutable int64_t row_y_ = INT64_MIN;
  mutable unsigned row_known_ = 0;
  mutable Color row_colors_[4];
};

// The part of a merged span on the page, with any overlap of the previous span of its row cut off
// so that no pixel is painted twice.
struct SpanClipper {
  int64_t last_y = INT64_MIN, last_x2 = 0;
  // When a span starts at or before the end of the previous span on its row, its start moves past
  // that end. After 0..10, a span 5..20 paints 11..20 and last_x2 becomes 20. This bookkeeping
  // happens before the page clip, so parts off the page still count.
  bool clip(const raster::Span& s, uint32_t width, uint32_t height, uint32_t& x1, uint32_t& x2) {
    int64_t a = s.x1, b = s.x2;
    if (s.y == last_y && a <= last_x2) a = last_x2 + 1;
    if (a > b) return false;
    // last_x2 only grows within a row, so a span lying wholly inside an earlier one leaves it
    // unchanged.
    if (s.y != last_y || b > last_x2) last_x2 = b;
    last_y = s.y;
    if (s.y < 0 || int64_t(s.y) >= height) return false;
    a = std::max<int64_t>(a, 0);
    b = std::min<int64_t>(b, int64_t(width) - 1);
    if (a > b) return false;
    x1 = uint32_t(a);
    x2 = uint32_t(b);
    return true;
  }
};

// An empty block sum, passed where a mode would take a 3 x 3 neighbourhood. fill_in_place never
// runs the smooth mode, so the sum is never needed there.
const auto kNoBlock = [] { return rules::BlockSum{}; };

// One colour over whole runs: the row-fill fast path.
template <class T>
void fill_solid(Surface& page, const rules::ModeRule& rule, Color c,
                std::span<const raster::Span> merged) {
  T value{};
  bool per_pixel = false;
  if constexpr (sizeof(T) == 1) {
    // An indexed page has no partial cover. An RGBA colour with alpha below 128 paints nothing;
    // any other is written as its nearest register.
    if (c.is_rgba() && color::alpha(c.word()) < 128) return;
    value = c.is_index() ? c.reg() : rule.nearest(c.word());
  } else {
    // On an RGBA page a register colour is written as its palette entry. A colour with alpha 0
    // paints nothing, and one with alpha 1 to 254 is composited over each pixel instead of filled.
    if (c.is_index()) {
      value = color::register_rgba(rule.pal, c.reg());
    } else {
      if (color::alpha(c.word()) == 0) return;
      value = c.word();
      per_pixel = color::alpha(c.word()) != 255;
    }
  }
  SpanClipper clipper;
  for (const raster::Span& s : merged) {
    uint32_t x1, x2;
    if (!clipper.clip(s, page.width(), page.height(), x1, x2)) continue;
    rules::for_row_mut<T>(page, uint32_t(s.y), x1, x2, [&](T* row, uint32_t, uint32_t n) {
      if (per_pixel) {
        if constexpr (sizeof(T) == 4) {
          for (uint32_t i = 0; i < n; ++i) row[i] = rules::over(row[i], value);
        }
      } else {
        std::fill(row, row + n, value);
      }
    });
  }
}

// Every mode but smooth reads only the pixel it writes, so the page is changed in place.
template <class T>
void fill_in_place(Surface& page, const rules::ModeRule& rule, const FillRule& fill,
                   std::span<const raster::Span> merged) {
  SpanClipper clipper;
  for (const raster::Span& s : merged) {
    uint32_t x1, x2;
    if (!clipper.clip(s, page.width(), page.height(), x1, x2)) continue;
    rules::for_row_mut<T>(page, uint32_t(s.y), x1, x2, [&](T* row, uint32_t x0, uint32_t n) {
      for (uint32_t i = 0; i < n; ++i) {
        // Every pixel asks the fill rule for its own colour. apply judges the current pixel
        // against that colour under the draw mode, and only then is the colour written.
        Color c = fill.at(int32_t(x0 + i), s.y);
        if (rule.apply(row[i], c, kNoBlock)) rule.write(row[i], c);
      }
    });
  }
}

// Smoothing reads the 3 x 3 block around each pixel: the three rows around the one being written
// are kept as they stood before the fill, read as RGBA, and roll down as the rows advance.
template <class T>
void fill_smooth(Surface& page, const rules::ModeRule& rule, const FillRule& fill,
                 std::span<const raster::Span> merged) {
  const uint32_t w = page.width(), h = page.height();
  // One row's original pixels over the columns va..vb. A written row's columns all lie inside
  // the range it held when it was written, so growing the range later reads unwritten pixels.
  struct RowBuf {
    std::vector<uint32_t> px;
    int64_t row = INT64_MIN;  // none
    uint32_t va = 1, vb = 0;
  };
  // The three buffers hold the rows y-1, y and y+1. Each buffer is a full page width wide, so a
  // column indexes it directly by x.
  RowBuf bufs[3];
  for (RowBuf& r : bufs) r.px.resize(w);
  auto load = [&](RowBuf& buf, uint32_t a, uint32_t b) {
    rules::for_row<T>(page, uint32_t(buf.row), a, b, [&](const T* row, uint32_t x0, uint32_t n) {
      if constexpr (sizeof(T) == 1) {
        // Register pixels are turned into palette RGBA so the block sums are taken in colour on
        // either kind of page.
        for (uint32_t i = 0; i < n; ++i) buf.px[x0 + i] = color::register_rgba(rule.pal, row[i]);
      } else {
        std::memcpy(buf.px.data() + x0, row, size_t(n) * 4);
      }
    });
  };
  // The buffer of row r valid over a..b, taking one that holds none of the rows y-1..y+1.
  auto row_buf = [&](int64_t r, int64_t y, uint32_t a, uint32_t b) -> const RowBuf& {
    RowBuf* buf = nullptr;
    for (RowBuf& c : bufs) {
      if (c.row == r) buf = &c;
    }
    // Row r is one of y-1..y+1 and is not yet held, so at most two buffers hold the other two rows
    // and one buffer is always free.
    if (!buf) {
      for (RowBuf& c : bufs) {
        if (c.row < y - 1 || c.row > y + 1) buf = &c;
      }
      buf->row = r;
      buf->va = a;
      buf->vb = b;
      load(*buf, a, b);
      return *buf;
    }
    // The range stays one piece: a gap between the old and the new columns is read too.
    if (a < buf->va) load(*buf, a, buf->va - 1);
    if (b > buf->vb) load(*buf, buf->vb + 1, b);
    buf->va = std::min(buf->va, a);
    buf->vb = std::max(buf->vb, b);
    return *buf;
  };
  SpanClipper clipper;
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  size_t i = 0;
  while (i < merged.size()) {
    const int32_t y = merged[i].y;
    runs.clear();
    // The spans of one row are gathered and clipped in order, so overlaps within the row are cut
    // before any pixel is written.
    for (; i < merged.size() && merged[i].y == y; ++i) {
      uint32_t x1, x2;
      if (clipper.clip(merged[i], w, h, x1, x2)) runs.emplace_back(x1, x2);
    }
    // When every span of a row falls off the page, i has already moved past them, so the loop
    // still advances.
    if (runs.empty()) continue;
    uint32_t first = runs.front().first, last = runs.front().second;
    for (const auto& [x1, x2] : runs) {
      first = std::min(first, x1);
      last = std::max(last, x2);
    }
    // The range is widened by one column on each side and clamped to the page, so the blocks of
    // the end pixels find their neighbours in the buffers.
    const uint32_t a = first > 0 ? first - 1 : 0;
    const uint32_t b = std::min(last + 1, w - 1);
    const uint32_t uy = uint32_t(y);
    // The top and bottom rows have no neighbour row. Their blocks sum fewer pixels, and n counts
    // how many.
    const bool top = uy == 0, bottom = uy + 1 >= h;
    const RowBuf& cur = row_buf(y, y, a, b);
    const RowBuf* prev = top ? nullptr : &row_buf(int64_t(y) - 1, y, a, b);
    const RowBuf* next = bottom ? nullptr : &row_buf(int64_t(y) + 1, y, a, b);
    for (const auto& [x1, x2] : runs) {
      rules::for_row_mut<T>(page, uy, x1, x2, [&](T* row, uint32_t x0, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) {
          const uint32_t x = x0 + k;
          // The sum reads only the saved rows, never the page. Pixels already smoothed on this row
          // therefore do not feed into their neighbours' blocks.
          auto block = [&] {
            rules::BlockSum s{0, 0, 0, 0};
            // Columns are clamped at the page edges. At x = 0 on the top row the block sums 2 by
            // 2, so n is 4.
            const uint32_t c0 = x > 0 ? x - 1 : 0, c1 = x + 1 < w ? x + 1 : x;
            auto add_row = [&](const RowBuf& buf) {
              for (uint32_t c = c0; c <= c1; ++c) {
                s.r += color::red(buf.px[c]);
                s.g += color::green(buf.px[c]);
                s.b += color::blue(buf.px[c]);
                ++s.n;
              }
            };
            if (prev) add_row(*prev);
            add_row(cur);
            if (next) add_row(*next);
            return s;
          };
          Color c = fill.at(int32_t(x), y);
          if (rule.apply(row[k], c, block)) rule.write(row[k], c);
        }
      });
    }
  }
}

}  // namespace

// A register colour is protected only by an exact register match. An RGBA colour is protected when
// it is near any listed colour.
bool Stencil::protects(Color c) const {
  if (c.is_index()) {
    return std::find(registers.begin(), registers.end(), c.reg()) != registers.end();
  }
  return std::any_of(colors.begin(), colors.end(),
                     [&](uint32_t s) { return near_rgb(s, c.word()); });
}

uint32_t lerp_rgba(uint32_t a, uint32_t b, float t) { return rules::lerp(a, b, t); }

// This is the single-pixel form of the mode check. The raw page pixel, register or RGBA, is
// judged, and its block is built from the current page rather than a saved copy. A point off the
// page gives nothing.
std::optional<Color> mode_color(const PaintContext& ctx, const Surface& s, int32_t x, int32_t y,
                                Color c) {
  if (!s.contains(x, y)) return std::nullopt;
  const rules::ModeRule rule(ctx, s.is_indexed(), false);
  const uint32_t p = s.is_indexed() ? s.index_at(x, y) : s.rgba_at(x, y);
  auto block = [&] { return rules::block_of(s, rule.pal, uint32_t(x), uint32_t(y)); };
  if (!rule.apply(p, c, block)) return std::nullopt;
  return c;
}

Color fill_color(const PaintContext& ctx, float t, int32_t x, int32_t y) {
  // The comparisons fail for NaN, so NaN takes the last branch and becomes 0.
  t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;  // NaN to 0
  // The two ends are put in order, so a range set from high to low grades the same way.
  const uint8_t lo = std::min(ctx.range_low, ctx.range_high);
  const uint8_t hi = std::max(ctx.range_low, ctx.range_high);
  if (ctx.color.is_rgba()) {
    const Palette& pal = rules::palette_of(ctx);
    return Color::from_rgba(
        rules::lerp(color::register_rgba(pal, lo), color::register_rgba(pal, hi), t));
  }
  // With registers 10..14 and t 0.6, v is 2.4 and k is 2. With dither 0 the threshold is 0.5, so
  // 0.4 gives register 12 and t 0.65 (v 2.6) gives 13.
  const int e = hi - lo;
  const float v = t * float(e);
  int k = int(std::floor(v));
  const float b = (float(kBayer[y & 3][x & 3]) + 0.5f) / 16.0f - 0.5f;
  // The dither strength is capped at 8, which lets the Bayer offset move the threshold by its full
  // amount.
  const float threshold = 0.5f + (float(std::min<uint8_t>(ctx.fill_dither, 8)) * 0.125f) * b;
  if (v - std::trunc(v) > threshold) ++k;
  // The clamp keeps the chosen register inside lo..hi.
  k = std::clamp(k, 0, e);
  return Color::index(uint8_t(lo + k));
}

// A fresh FillRule is built for the one pixel, so it gives the same colour fill_spans would before
// the mode check against the current page.
std::optional<Color> span_pixel(const PaintContext& ctx, const Extent& extent, const Surface& s,
                                int32_t x, int32_t y) {
  if (!s.contains(x, y)) return std::nullopt;
  return mode_color(ctx, s, x, y, FillRule(ctx, extent).at(x, y));
}

void Surface::fill_spans(const PaintContext& ctx, std::span<const raster::Span> spans) {
  if (spans.empty()) return;
  const std::vector<raster::Span> merged = raster::merge_spans(spans);
  fill_spans_with_extent(ctx, merged, extent_of(merged));
}

// The extent only scales the gradients and centres the radial fill; the spans alone decide which
// pixels are painted. A plain mode with a solid fill takes the row-fill path, smooth takes the
// buffered path, and every other case goes pixel by pixel.
void Surface::fill_spans_with_extent(const PaintContext& ctx, std::span<const raster::Span> merged,
                                     const Extent& extent) {
  if (merged.empty()) return;
  const rules::ModeRule rule(ctx, is_indexed(), true);
  const FillRule fill(ctx, extent);
  if (rule.plain() && fill.solid()) {
    if (is_indexed()) {
      fill_solid<uint8_t>(*this, rule, ctx.color, merged);
    } else {
      fill_solid<uint32_t>(*this, rule, ctx.color, merged);
    }
  } else if (rule.mode() == DrawMode::Smooth) {
    if (is_indexed()) {
      fill_smooth<uint8_t>(*this, rule, fill, merged);
    } else {
      fill_smooth<uint32_t>(*this, rule, fill, merged);
    }
  } else if (is_indexed()) {
    fill_in_place<uint8_t>(*this, rule, fill, merged);
  } else {
    fill_in_place<uint32_t>(*this, rule, fill, merged);
  }
}

}  // namespace pixoria::surface
