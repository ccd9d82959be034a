// Brush stamping: the brush laid on the page at every point of a stroke.
#include <algorithm>
#include <bit>
#include <vector>

#include "core/engine/brush.hpp"
#include "core/engine/draw_rules.hpp"
#include "core/engine/raster.hpp"
#include "core/engine/surface.hpp"

namespace pixoria::surface {

namespace {

// Where a brush pixel's paint colour comes from.
enum class Pick : uint8_t {
  Paint,    // transparent pixels skipped, the others in the context's colour
  Own,      // transparent pixels skipped, the others in their own colour
  OwnOrBg,  // transparent pixels in the background colour, the others in their own
};

// The paint colour of each brush pixel, with the settings copied out of the context so that the
// pixel loops keep them in registers.
struct Picker {
  Pick pick;
  Color paint, bg;
  bool transparent;
  uint8_t key;

  bool is_clear(uint8_t v) const { return transparent && v == key; }
  bool is_clear(uint32_t v) const { return color::alpha(v) == 0; }
  static Color own(uint8_t v) { return Color::index(v); }
  static Color own(uint32_t v) { return Color::from_rgba(v); }

  // False when the pixel is skipped.
  template <class B>
  bool color_of(B v, Color& out) const {
    const bool clear = is_clear(v);
    switch (pick) {
      case Pick::Paint:
        out = paint;
        return !clear;
      case Pick::Own:
        out = own(v);
        return !clear;
      case Pick::OwnOrBg:
        out = clear ? bg : own(v);
        return true;
    }
    return false;
  }
};

// The part of the brush that lands on the page for one point: brush columns bx0..bx1 and rows
// by0..by1, brush pixel (bx, by) going to page (ox + bx, oy + by).
struct Placement {
  int64_t ox = 0, oy = 0;
  uint32_t bx0 = 0, bx1 = 0, by0 = 0, by1 = 0;
};

bool place(const brush::Brush& b, const Surface& page, std::pair<int32_t, int32_t> pt,
           Placement& pl) {
  pl.ox = int64_t(pt.first) - b.handle_x;
  pl.oy = int64_t(pt.second) - b.handle_y;
  const int64_t x0 = std::max<int64_t>(0, -pl.ox);
  const int64_t x1 = std::min<int64_t>(int64_t(b.surface.width()) - 1, page.width() - 1 - pl.ox);
  const int64_t y0 = std::max<int64_t>(0, -pl.oy);
  const int64_t y1 = std::min<int64_t>(int64_t(b.surface.height()) - 1, page.height() - 1 - pl.oy);
  if (x0 > x1 || y0 > y1) return false;
  pl.bx0 = uint32_t(x0);
  pl.bx1 = uint32_t(x1);
  pl.by0 = uint32_t(y0);
  pl.by1 = uint32_t(y1);
  return true;
}

const auto kNoBlock = [] { return rules::BlockSum{}; };

// Colour, matte and replace write at once, so later brush pixels and points see earlier ones.
template <class T, class B>
void stamp_at_once(Surface& page, const PaintContext& ctx, const rules::ModeRule& rule,
                   const Picker& picker, std::span<const std::pair<int32_t, int32_t>> points) {
  const brush::Brush& b = *ctx.brush;
  const bool plain = rule.plain();
  const Picker pick = picker;
  Placement pl;
  for (const auto& pt : points) {
    if (!place(b, page, pt, pl)) continue;
    for (uint32_t by = pl.by0; by <= pl.by1; ++by) {
      const uint32_t y = uint32_t(pl.oy + by);
      rules::for_row<B>(b.surface, by, pl.bx0, pl.bx1, [&](const B* brow, uint32_t bx, uint32_t m) {
        const uint32_t px = uint32_t(pl.ox + bx);
        rules::for_row_mut<T>(page, y, px, px + m - 1, [&](T* row, uint32_t x0, uint32_t n) {
          const B* src = brow + (x0 - px);
          for (uint32_t i = 0; i < n; ++i) {
            Color c;
            if (!pick.color_of(src[i], c)) continue;
            if (plain) {
              rule.write(row[i], c);
            } else if (rule.apply(row[i], c, kNoBlock)) {
              rule.write(row[i], c);
            }
          }
        });
      });
    }
  }
}

// Cycle, shade, smooth and blend treat each page position once per call, against the page as it
// stood when the call began. Their paint colour is the context's for every brush pixel, so the
// result at a position depends only on the starting page: the covered positions are marked in a
// bitset over the stamped area, then painted once each as the runs of a solid fill, which works
// every colour out from the unchanged page.
template <class B>
void stamp_once_each(Surface& page, const PaintContext& ctx, const Picker& picker,
                     std::span<const std::pair<int32_t, int32_t>> points) {
  const brush::Brush& b = *ctx.brush;
  const Picker pick = picker;
  Placement pl;
  int64_t left = INT64_MAX, right = INT64_MIN, top = INT64_MAX, bottom = INT64_MIN;
  for (const auto& pt : points) {
    if (!place(b, page, pt, pl)) continue;
    left = std::min(left, pl.ox + pl.bx0);
    right = std::max(right, pl.ox + pl.bx1);
    top = std::min(top, pl.oy + pl.by0);
    bottom = std::max(bottom, pl.oy + pl.by1);
  }
  if (left > right) return;
  const uint64_t box_w = uint64_t(right - left + 1), box_h = uint64_t(bottom - top + 1);
  std::vector<uint64_t> seen((box_w * box_h + 63) / 64);
  for (const auto& pt : points) {
    if (!place(b, page, pt, pl)) continue;
    for (uint32_t by = pl.by0; by <= pl.by1; ++by) {
      const uint64_t box_row = uint64_t(pl.oy + by - top) * box_w;
      rules::for_row<B>(b.surface, by, pl.bx0, pl.bx1, [&](const B* brow, uint32_t bx, uint32_t m) {
        const uint64_t base = box_row + uint64_t(pl.ox + bx - left);
        for (uint32_t i = 0; i < m; ++i) {
          Color c;
          if (!pick.color_of(brow[i], c)) continue;
          const uint64_t bit = base + i;
          seen[bit >> 6] |= uint64_t(1) << (bit & 63);
        }
      });
    }
  }
  // The first bit from `from` on (before `end`) that is set, or clear when `want` is false.
  auto next_bit = [&](uint64_t from, uint64_t end, bool want) {
    while (from < end) {
      uint64_t w = seen[from >> 6];
      if (!want) w = ~w;
      w &= ~uint64_t(0) << (from & 63);
      if (w) return std::min(end, (from & ~uint64_t(63)) + uint64_t(std::countr_zero(w)));
      from = (from & ~uint64_t(63)) + 64;
    }
    return end;
  };
  std::vector<raster::Span> runs;
  for (uint64_t j = 0; j < box_h; ++j) {
    const int32_t y = int32_t(top + int64_t(j));
    const uint64_t row = j * box_w, end = row + box_w;
    for (uint64_t i = next_bit(row, end, true); i < end;) {
      const uint64_t stop = next_bit(i, end, false);
      runs.push_back(
          {y, int32_t(left + int64_t(i - row)), int32_t(left + int64_t(stop - row) - 1)});
      i = next_bit(stop, end, true);
    }
  }
  PaintContext solid = ctx;
  solid.fill_kind = FillKind::Solid;
  page.fill_spans_with_extent(solid, runs, Extent{});
}

template <class T, class B>
void stamp_kind(Surface& page, const PaintContext& ctx, const rules::ModeRule& rule,
                const Picker& picker, std::span<const std::pair<int32_t, int32_t>> points) {
  switch (ctx.draw_mode) {
    case DrawMode::Color:
    case DrawMode::Matte:
    case DrawMode::Replace:
      stamp_at_once<T, B>(page, ctx, rule, picker, points);
      break;
    default:
      stamp_once_each<B>(page, ctx, picker, points);
      break;
  }
}

}  // namespace

void Surface::stamp(const PaintContext& ctx, std::span<const std::pair<int32_t, int32_t>> points) {
  if (!ctx.brush || points.empty()) return;
  const brush::Brush& b = *ctx.brush;
  Pick pick = Pick::Paint;
  if (!b.is_shape && ctx.draw_mode == DrawMode::Matte) pick = Pick::Own;
  if (!b.is_shape && ctx.draw_mode == DrawMode::Replace) pick = Pick::OwnOrBg;
  const Picker picker{pick, ctx.color, ctx.bg, b.transparent, b.key};
  const rules::ModeRule rule(ctx, is_indexed(), true);
  if (is_indexed()) {
    if (b.surface.is_indexed()) {
      stamp_kind<uint8_t, uint8_t>(*this, ctx, rule, picker, points);
    } else {
      stamp_kind<uint8_t, uint32_t>(*this, ctx, rule, picker, points);
    }
  } else if (b.surface.is_indexed()) {
    stamp_kind<uint32_t, uint8_t>(*this, ctx, rule, picker, points);
  } else {
    stamp_kind<uint32_t, uint32_t>(*this, ctx, rule, picker, points);
  }
}

}  // namespace pixoria::surface
