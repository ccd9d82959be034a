/*
 * Exercises Surface::stamp, which presses a brush at each point of a list under a PaintContext
 * holding the palette, brush, draw mode, paint colour, background register, shade range,
 * translucency and stencil. Small hand-worked cases pin down Matte, Replace and Color on cut and
 * shape brushes, Shade touching a pixel once, immediate modes compounding, stencil protection and
 * clipping at extreme coordinates. A seeded random sweep then compares stamp against
 * reference_stamp, a plain pixel-by-pixel statement of the same rules, over both page kinds, every
 * mode, three brushes and plain, translucent and stencilled contexts.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/engine/brush.hpp"
#include "core/engine/surface.hpp"
#include "support/palettes.hpp"

namespace pixoria {
namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;

using test::grey_palette;

// Stores borrowed pointers to pal and b, so both must outlive every use of the returned context.
// The background is always register 0, and range, translucency and stencil keep their PaintContext
// defaults.
PaintContext context(const Palette& pal, const Brush& b, DrawMode mode, Color c) {
  PaintContext ctx;
  ctx.palette = &pal;
  ctx.brush = &b;
  ctx.draw_mode = mode;
  ctx.color = c;
  ctx.bg = Color::index(0);
  return ctx;
}

// A cut brush: 3 x 2, key register 0 (the background), handle at its middle (1, 1).
Brush cut_brush() {
  Brush b;
  // Row-major pixels: row 0 is 0 7 8 and row 1 is 9 0 6. The two zeros equal the key, so they are
  // the clear pixels.
  b.surface = Surface::from_indexed(3, 2, std::vector<uint8_t>{0, 7, 8, 9, 0, 6});
  b.handle_x = 1;
  b.handle_y = 1;
  b.transparent = true;
  b.key = 0;
  b.is_shape = false;
  return b;
}

// With the handle (1, 1) placed at (2, 2), the brush's top-left lands on page (1, 1), so brush row
// 0 covers page x 1..3 of row 1. Matte writes only the non-key pixels 7, 8, 9 and 6. Replace also
// writes the background register 0 where the brush is clear.
TEST(Stamp, MatteAndReplaceWithTheBackgroundRegister) {
  const Palette pal = grey_palette();
  const Brush b = cut_brush();
  struct Case {
    DrawMode mode;
    std::vector<uint8_t> want;
  } cases[] = {
      {DrawMode::Matte, {3, 3, 3, 3, /**/ 3, 3, 7, 8, /**/ 3, 9, 3, 6}},
      {DrawMode::Replace, {3, 3, 3, 3, /**/ 3, 0, 7, 8, /**/ 3, 9, 0, 6}},
      // Colour mode paints the brush's form in the paint colour.
      {DrawMode::Color, {3, 3, 3, 3, /**/ 3, 3, 5, 5, /**/ 3, 5, 3, 5}},
  };
  for (const auto& c : cases) {
    Surface page = Surface::new_indexed(4, 3, 3);
    const PaintContext ctx = context(pal, b, c.mode, Color::index(5));
    page.stamp(ctx, Points{{2, 2}});
    EXPECT_EQ(page.indices(), c.want) << int(c.mode);
  }
}

// A shape brush ignores its own pixel values. Matte and Replace both paint colour 5 over the
// non-clear pixels, and Replace leaves the clear ones untouched instead of writing the background.
TEST(Stamp, ShapeBrushPaintsItsFormInEveryMode) {
  const Palette pal = grey_palette();
  Brush b = cut_brush();
  b.is_shape = true;
  for (DrawMode mode : {DrawMode::Matte, DrawMode::Replace}) {
    Surface page = Surface::new_indexed(4, 3, 3);
    const PaintContext ctx = context(pal, b, mode, Color::index(5));
    page.stamp(ctx, Points{{2, 2}});
    EXPECT_EQ(page.indices(), (std::vector<uint8_t>{3, 3, 3, 3, 3, 3, 5, 5, 3, 5, 3, 5}));
  }
}

// The 3x3 builtin brush covers x 1..9 and y 1..3 for points x 2..8 on row 2. Neighbouring stamps
// overlap, and (5, 2) is repeated, yet every covered pixel moves only from 10 to 11 within range
// 10..20. Shade therefore counts each pixel once per stamp call.
TEST(Stamp, ShadeAlongADenseLineOncePerPixel) {
  const Palette pal = grey_palette();
  const Brush b = Brush::builtin(3, false);
  Surface page = Surface::new_indexed(12, 5, 10);
  PaintContext ctx = context(pal, b, DrawMode::Shade, Color::index(1));
  ctx.range_low = 10;
  ctx.range_high = 20;
  Points line;
  for (int32_t x = 2; x <= 8; ++x) line.push_back({x, 2});
  line.push_back({5, 2});  // the stroke comes back over itself
  page.stamp(ctx, line);
  for (uint32_t y = 0; y < 5; ++y) {
    for (uint32_t x = 0; x < 12; ++x) {
      const bool covered = x >= 1 && x <= 9 && y >= 1 && y <= 3;
      EXPECT_EQ(page.index_at(x, y), covered ? 11 : 10) << x << "," << y;
    }
  }
}

// Color mode is applied at once, so the second stamp at the same point blends over the first
// result. A second pass reading the untouched page would give 128 again. The one-pixel brush
// leaves (1, 0) black.
TEST(Stamp, ImmediateModesSeeEarlierStamps) {
  const Palette pal = grey_palette();
  const Brush b = Brush::builtin(1, false);
  Surface page = Surface::new_rgba(2, 1, color::rgba(0, 0, 0));
  PaintContext ctx = context(pal, b, DrawMode::Color, Color::from_rgba(color::rgba(255, 255, 255)));
  ctx.translucency = 0.5f;
  page.stamp(ctx, Points{{0, 0}, {0, 0}});
  // 0 -> 127.5 -> 128, then 128 + 127 * 0.5 = 191.5 -> 192.
  EXPECT_EQ(page.rgba_at(0, 0), color::rgba(192, 192, 192));
  EXPECT_EQ(page.rgba_at(1, 0), color::rgba(0, 0, 0));
}

// Runs every mode from 0 through Blend on both page kinds. The RGBA centre differs from the
// stencil colour by one in two channels and in alpha, yet it is expected to stay protected, so
// stencil matching on RGBA pages is not exact equality. Corner (0, 0) must change, which shows
// each stamp did paint; range 0..255 lets range-bound modes act on 200.
TEST(Stamp, StencilProtectsInEveryMode) {
  const Palette pal = grey_palette();
  const Brush b = Brush::builtin(3, false);
  const Stencil st{{40}, {color::rgba(40, 40, 40, 0)}};
  for (int indexed = 0; indexed < 2; ++indexed) {
    for (int mode = 0; mode <= int(DrawMode::Blend); ++mode) {
      Surface page = indexed ? Surface::new_indexed(3, 3, 200)
                             : Surface::new_rgba(3, 3, color::rgba(200, 100, 50));
      if (indexed) {
        page.set_index(1, 1, 40);
      } else {
        page.set_rgba(1, 1, color::rgba(41, 39, 40, 255));
      }
      const Surface before = page;
      PaintContext ctx = context(pal, b, DrawMode(mode), Color::index(90));
      ctx.stencil = &st;
      ctx.range_low = 0;
      ctx.range_high = 255;
      page.stamp(ctx, Points{{1, 1}});
      EXPECT_EQ(page.get(1, 1), before.get(1, 1)) << indexed << " mode " << mode;
      EXPECT_NE(page.get(0, 0), before.get(0, 0)) << indexed << " mode " << mode;
    }
  }
}

// The INT32 extremes must clip without overflow. The footprint of (-2, 1) spans x -3..-1, which is
// fully off the page. Only (0, 0) lands, and its 3x3 footprint is clipped to the 2x2 top-left
// corner. Color writes 1 there; Shade raises 10 to 11.
TEST(Stamp, PointsOffThePageAndAtItsEdges) {
  const Palette pal = grey_palette();
  const Brush b = Brush::builtin(3, false);
  for (DrawMode mode : {DrawMode::Color, DrawMode::Shade}) {
    Surface page = Surface::new_indexed(4, 4, 10);
    PaintContext ctx = context(pal, b, mode, Color::index(1));
    ctx.range_low = 10;
    ctx.range_high = 20;
    page.stamp(ctx,
               Points{{INT32_MIN, INT32_MIN}, {INT32_MAX, 0}, {0, INT32_MAX}, {-2, 1}, {0, 0}});
    const uint8_t v = mode == DrawMode::Color ? 1 : 11;
    EXPECT_EQ(page.indices(),
              (std::vector<uint8_t>{v, v, 10, 10, v, v, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}))
        << int(mode);
  }
}

// Stamping as the rules state it: brush pixels in order, the first three modes written at once,
// the others once per position against the starting page and written at the end.
void reference_stamp(Surface& page, const PaintContext& ctx, const Points& pts) {
  const Brush& b = *ctx.brush;
  // These three modes write straight into page, so a later position sees what an earlier one
  // wrote. Every other mode reads the starting snapshot.
  const bool at_once = ctx.draw_mode == DrawMode::Color || ctx.draw_mode == DrawMode::Matte ||
                       ctx.draw_mode == DrawMode::Replace;
  // The snapshot is taken before any write. Deferred modes compute against it, so overlapping
  // positions cannot compound.
  const Surface start = page;
  // Holds the pixels a deferred mode has already computed. Only the first brush pixel reaching a
  // page pixel counts, which gives Shade its once-per-pixel result.
  std::set<std::pair<int64_t, int64_t>> seen;
  std::vector<std::pair<std::pair<int32_t, int32_t>, Color>> out;
  for (const auto& [px, py] : pts) {
    for (uint32_t by = 0; by < b.surface.height(); ++by) {
      for (uint32_t bx = 0; bx < b.surface.width(); ++bx) {
        const bool clear = b.is_transparent(bx, by);
        Color c = ctx.color;
        // Matte on a cut brush paints the brush's own pixel; on a shape brush it keeps the paint
        // colour.
        if (!b.is_shape && ctx.draw_mode == DrawMode::Matte) c = b.surface.get(bx, by);
        // Replace on a cut brush writes the background colour where the brush is clear. In every
        // other case a clear brush pixel is skipped.
        if (!b.is_shape && ctx.draw_mode == DrawMode::Replace) {
          c = clear ? ctx.bg : b.surface.get(bx, by);
        } else if (clear) {
          continue;
        }
        // Computed in 64 bits because a point at INT32_MIN minus the handle would overflow
        // int32_t. The page test comes before narrowing.
        const int64_t x = int64_t(px) - b.handle_x + bx, y = int64_t(py) - b.handle_y + by;
        if (!page.contains(x, y)) continue;
        if (at_once) {
          // An empty result from mode_color, for example on a stencilled pixel, leaves the page
          // pixel as it is.
          if (auto r = surface::mode_color(ctx, page, int32_t(x), int32_t(y), c))
            page.put(int32_t(x), int32_t(y), *r, *ctx.palette);
        } else if (seen.insert({x, y}).second) {
          if (auto r = surface::mode_color(ctx, start, int32_t(x), int32_t(y), c))
            out.push_back({{int32_t(x), int32_t(y)}, *r});
        }
      }
    }
  }
  // Deferred results are written only after every position is computed, in the order they were
  // found.
  for (const auto& [p, c] : out) page.put(p.first, p.second, c, *ctx.palette);
}

// The fixed seed 777 makes every failure reproducible. A random palette, random shade ranges and
// random colours, both indexed and RGBA, cover combinations the hand-worked cases miss.
TEST(Stamp, MatchesTheRuleAsStated) {
  std::mt19937 rng(777);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  Palette pal{};
  for (auto& v : pal) v = uint8_t(pick(256));
  Brush rgba_cut;
  rgba_cut.surface = Surface::from_rgba(
      3, 3,
      std::vector<uint32_t>{0, color::rgba(1, 2, 3, 200), color::rgba(9, 9, 9), 5,
                            color::rgba(250, 0, 0, 255), 0, color::rgba(0, 0, 90, 130), 7, 0});
  // The handle sits on the right column, so the brush reaches two pixels left of each point.
  rgba_cut.handle_x = 2;
  rgba_cut.is_shape = false;
  Brush idx_cut = cut_brush();
  // Register 8 becomes the clear key, so the brush's 0 pixels are painted instead.
  idx_cut.key = 8;
  const Brush round = Brush::builtin(6, true);
  const Brush* brushes[] = {&rgba_cut, &idx_cut, &round};
  const Stencil stencil{{3, 4}, {color::rgba(11, 9, 12, 0)}};
  const Color paints[] = {Color::index(3), Color::index(77),
                          Color::from_rgba(color::rgba(250, 5, 5, 255)),
                          Color::from_rgba(color::rgba(20, 200, 5, 100))};
  for (int indexed = 0; indexed < 2; ++indexed) {
    // The 270 width crosses a tile edge.
    const uint32_t w = 270, h = 9;  // across a tile edge
    std::vector<uint8_t> idx(w * h);
    std::vector<uint32_t> words(w * h);
    // About a quarter of the pixels are set to stencil register 3 or near the stencil colour, so
    // the stencilled variants protect a good share of the page.
    for (auto& v : idx) v = uint8_t(pick(4) == 0 ? 3 : pick(256));
    for (auto& v : words) v = pick(4) == 0 ? color::rgba(12, 10, 12, 9) : uint32_t(rng());
    const Surface start =
        indexed ? Surface::from_indexed(w, h, idx) : Surface::from_rgba(w, h, words);
    for (int mode = 0; mode <= int(DrawMode::Blend); ++mode) {
      for (int variant = 0; variant < 9; ++variant) {
        PaintContext ctx;
        ctx.palette = &pal;
        // variant % 3 picks the brush, and variant / 3 picks plain, translucent 0.4 or stencilled.
        ctx.brush = brushes[variant % 3];
        ctx.draw_mode = DrawMode(mode);
        ctx.color = paints[pick(4)];
        ctx.bg = paints[pick(4)];
        ctx.range_low = uint8_t(pick(256));
        ctx.range_high = uint8_t(pick(256));
        ctx.translucency = variant / 3 == 1 ? 0.4f : 0.0f;
        ctx.stencil = variant / 3 == 2 ? &stencil : nullptr;
        Points pts;
        const uint32_t n = 1 + pick(30);
        int32_t x = int32_t(pick(w)), y = int32_t(pick(h));
        // A random walk with steps of -2..2 keeps the stamps overlapping, and it may wander off
        // the page.
        for (uint32_t i = 0; i < n; ++i) {
          x += int32_t(pick(5)) - 2;
          y += int32_t(pick(5)) - 2;
          pts.push_back({x, y});
        }
        Surface ours = start, want = start;
        ours.stamp(ctx, pts);
        reference_stamp(want, ctx, pts);
        // ASSERT stops at the first mismatch, so one failure does not flood the log for every
        // later variant.
        ASSERT_TRUE(ours == want) << "indexed " << indexed << " mode " << mode << " variant "
                                  << variant;
      }
    }
  }
}

}  // namespace
}  // namespace pixoria
