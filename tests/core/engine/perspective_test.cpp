#include "core/engine/perspective.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "core/document/document.hpp"
#include "core/ops/op.hpp"
#include "support/palettes.hpp"

namespace pixoria::perspective {
namespace {

using test::grey_palette;

// A cut brush whose pixels all differ: register 1 + x + w * y.
Brush cut_brush(uint32_t w, uint32_t h, int32_t hx, int32_t hy) {
  std::vector<uint8_t> px(size_t(w) * h);
  for (size_t k = 0; k < px.size(); ++k) px[k] = uint8_t(1 + k % 250);
  Brush b;
  b.surface = Surface::from_indexed(w, h, px);
  b.handle_x = hx;
  b.handle_y = hy;
  b.transparent = true;
  b.key = 0;
  b.is_shape = false;
  return b;
}

// ---- brush perspective ----

TEST(BrushPerspective, ZeroAnglesLeaveTheBrushAsItWas) {
  std::vector<Brush> brushes = {cut_brush(1, 1, 0, 0), cut_brush(7, 3, 2, 1),
                                cut_brush(16, 9, 15, 8), cut_brush(5, 12, 4, 11)};
  std::vector<uint32_t> words(6 * 4);
  for (size_t k = 0; k < words.size(); ++k) words[k] = color::rgba(uint32_t(k), 2, 3, 4 * k);
  Brush rgba;
  rgba.surface = Surface::from_rgba(6, 4, words);
  rgba.handle_x = 3;
  rgba.handle_y = 2;
  brushes.push_back(rgba);
  for (const Brush& before : brushes) {
    Brush b = before;
    brush_perspective(b, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(b, before) << before.surface.width() << "x" << before.surface.height();
  }
}

TEST(BrushPerspective, HalfTurnAboutZTurnsPixelsAndHandle) {
  const Brush before = cut_brush(4, 2, 1, 0);
  Brush b = before;
  brush_perspective(b, 0.0f, 0.0f, 180.0f);
  // sin(pi) is not quite 0 in doubles, so the box may round up to one blank row more.
  ASSERT_EQ(b.surface.width(), 4u);
  ASSERT_GE(b.surface.height(), 2u);
  ASSERT_LE(b.surface.height(), 3u);
  for (uint32_t y = 0; y < b.surface.height(); ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      const uint8_t expected = y < 2 ? before.surface.index_at(3 - x, 1 - y) : before.key;
      EXPECT_EQ(b.surface.index_at(x, y), expected) << x << "," << y;
    }
  }
  EXPECT_EQ(b.handle_x, 2);
  EXPECT_EQ(b.handle_y, 1);
  EXPECT_EQ(b.is_shape, before.is_shape);
  EXPECT_EQ(b.transparent, before.transparent);
  EXPECT_EQ(b.key, before.key);
}

TEST(BrushPerspective, TiltGrowsTheNearEdgeAndBlanksTheCorners) {
  Brush b = cut_brush(40, 40, 20, 20);
  b.key = 0;
  brush_perspective(b, 45.0f, 0.0f, 0.0f);
  // The upper half comes towards the viewer: the top row is wider than the bottom one, and
  // the destination outside the projected quadrilateral is blank (the transparent key).
  const Surface& s = b.surface;
  auto row_ink = [&](uint32_t y) {
    uint32_t n = 0;
    for (uint32_t x = 0; x < s.width(); ++x) n += s.index_at(x, y) != 0;
    return n;
  };
  EXPECT_GT(s.width(), 40u);
  EXPECT_LT(s.height(), 40u);
  EXPECT_GT(row_ink(0), row_ink(s.height() - 1));
  EXPECT_EQ(s.index_at(0, s.height() - 1), 0);
  EXPECT_EQ(s.index_at(s.width() - 1, s.height() - 1), 0);
  // The top corners of the source stay at the top corners.
  EXPECT_EQ(s.index_at(0, 0), 1);
  EXPECT_EQ(s.index_at(s.width() - 2, 0), 40);
}

TEST(BrushPerspective, SidesAreCutTo4096) {
  Brush b = cut_brush(5000, 2, 4500, 1);
  const Brush before = b;
  brush_perspective(b, 0.0f, 0.0f, 0.0f);
  ASSERT_EQ(b.surface.width(), kMaxSide);
  ASSERT_EQ(b.surface.height(), 2u);
  for (uint32_t x : {0u, 1u, 2000u, 4095u}) {
    EXPECT_EQ(b.surface.index_at(x, 1), before.surface.index_at(x, 1)) << x;
  }
  EXPECT_EQ(b.handle_x, 4500);  // the handle is projected, not cut
}

TEST(BrushPerspective, UnsolvableProjectionKeepsTheBrush) {
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity()};
  for (float a : bad) {
    const Brush before = cut_brush(6, 5, 2, 2);
    Brush b = before;
    brush_perspective(b, a, 10.0f, 0.0f);
    EXPECT_EQ(b, before);
    brush_perspective(b, 0.0f, 0.0f, a);
    EXPECT_EQ(b, before);
  }
}

// ---- floor ----

TEST(Floor, DefaultsOfTheZone) {
  const Surface page = Surface::new_indexed(320, 256, 0);
  EXPECT_EQ(floor_zone(page, 100, {}, {}, {}, {}, {}), (FloorZone{0, 100, 320, 156, 40.0f}));
  EXPECT_EQ(floor_zone(page, -20, {}, {}, {}, {}, {}), (FloorZone{0, 0, 320, 256, 40.0f}));
  EXPECT_EQ(floor_zone(page, 100, 5, 10, 20, 30, 8.0f), (FloorZone{5, 10, 20, 30, 8.0f}));
  EXPECT_EQ(floor_zone(page, 0, {}, std::numeric_limits<int32_t>::min(), {}, {}, {}).h,
            std::numeric_limits<int32_t>::max());
}

TEST(Floor, TileIsTheCheckerForTinyBrushesOrWhenAsked) {
  const Brush checker = checker_brush();
  EXPECT_EQ(checker.surface.indices(), (std::vector<uint8_t>{1, 0, 0, 1}));
  EXPECT_TRUE(checker.is_shape);
  EXPECT_TRUE(checker.transparent);
  EXPECT_EQ(floor_tile(Brush::builtin(1, false), false), checker);
  EXPECT_EQ(floor_tile(cut_brush(1, 1, 0, 0), false), checker);
  EXPECT_EQ(floor_tile(cut_brush(3, 3, 0, 0), true), checker);
  EXPECT_EQ(floor_tile(cut_brush(1, 3, 0, 0), false), cut_brush(1, 3, 0, 0));
}

TEST(Floor, ReducedCoordinatesStayInsideTheBrush) {
  struct Case {
    float v, n;
    uint32_t expected;
  };
  const Case cases[] = {
      {0.0f, 2.0f, 0},  {1.5f, 2.0f, 1},     {2.0f, 2.0f, 0},    {-0.5f, 2.0f, 1},
      {-2.0f, 2.0f, 0}, {-1e-8f, 2.0f, 0},   {-1e-7f, 16.0f, 0}, {7.99f, 4.0f, 3},
      {NAN, 2.0f, 0},   {INFINITY, 2.0f, 0}, {-3.25f, 3.0f, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrap_coordinate(c.v, c.n), c.expected) << c.v << " % " << c.n;
  }
}

constexpr uint8_t kPage = 9;

Surface floor_page(int32_t horizon, const Brush& tile, float angle = 0.0f,
                   std::optional<float> tile_size = {}) {
  Surface page = Surface::new_indexed(320, 256, kPage);
  const FloorZone z = floor_zone(page, horizon, {}, {}, {}, {}, tile_size);
  perspective_floor(page, grey_palette(), tile, z.x, z.y, z.w, z.h, horizon, z.tile, angle,
                    Color::index(2), Color::index(5));
  return page;
}

TEST(Floor, CoversTheRowsBelowTheHorizonInTiles) {
  const Surface page = floor_page(100, checker_brush());
  for (uint32_t y = 0; y < 256; ++y) {
    for (uint32_t x = 0; x < 320; ++x) {
      const uint8_t v = page.index_at(x, y);
      if (y <= 100) {
        ASSERT_EQ(v, kPage) << x << "," << y;
      } else {
        ASSERT_TRUE(v == 2 || v == 5) << x << "," << y;
      }
    }
  }
  // On the bottom row a tile spans about 40 pixels: checker squares of about 20.
  std::vector<uint32_t> runs;
  uint32_t run = 1;
  for (uint32_t x = 1; x < 320; ++x) {
    if (page.index_at(x, 255) == page.index_at(x - 1, 255)) {
      ++run;
    } else {
      runs.push_back(run);
      run = 1;
    }
  }
  ASSERT_GE(runs.size(), 14u);
  for (size_t k = 1; k < runs.size(); ++k) {  // the first run may be cut by the page edge
    EXPECT_GE(runs[k], 19u);
    EXPECT_LE(runs[k], 21u);
  }
  // Towards the horizon the squares shrink.
  uint32_t changes = 0;
  for (uint32_t x = 1; x < 320; ++x) changes += page.index_at(x, 105) != page.index_at(x - 1, 105);
  EXPECT_GT(changes, 4 * runs.size());
}

TEST(Floor, ZonesAboveTheHorizonOrOffThePagePaintNothing) {
  const Surface blank = Surface::new_indexed(320, 256, kPage);
  const Palette pal = grey_palette();
  const Brush checker = checker_brush();
  struct Zone {
    int32_t x, y, w, h, horizon;
  };
  const Zone zones[] = {
      {0, 0, 320, 100, 100},   // bottom on the horizon
      {0, 0, 320, 60, 100},    // bottom above it
      {400, 150, 50, 50, 0},   // right of the page
      {0, 300, 320, 50, 0},    // below the page
      {-50, 120, 50, 50, 0},   // left of the page
      {0, 120, 320, 0, 0},     // no height
      {0, 0, 320, 256, 1000},  // horizon below the page
  };
  for (const Zone& z : zones) {
    Surface page = blank;
    perspective_floor(page, pal, checker, z.x, z.y, z.w, z.h, z.horizon, 40.0f, 0.0f,
                      Color::index(2), Color::index(5));
    EXPECT_EQ(page, blank) << z.x << " " << z.y << " " << z.w << " " << z.h;
  }
  // A zone cut by the page paints its part on the page only.
  Surface page = blank;
  perspective_floor(page, pal, checker, -1000, 200, 1100, 5000, 150, 40.0f, 0.0f, Color::index(2),
                    Color::index(5));
  for (uint32_t y = 0; y < 256; ++y) {
    for (uint32_t x = 0; x < 320; ++x) {
      ASSERT_EQ(page.index_at(x, y) != kPage, y >= 200 && x < 100) << x << "," << y;
    }
  }
}

TEST(Floor, QuarterTurnRunsTheBrushColumnsAcross) {
  // Rows {1, 2} and {3, 4}: at angle 0 a floor row shows one brush row; at 90 one brush column.
  // A depth of 128 below the horizon keeps every row's brush column clear of a cell edge.
  Brush b;
  b.surface = Surface::from_indexed(2, 2, std::vector<uint8_t>{1, 2, 3, 4});
  b.is_shape = false;
  for (const auto& [angle, groups] :
       {std::pair{0.0f, std::vector<std::set<uint8_t>>{{1, 2}, {3, 4}}},
        std::pair{90.0f, std::vector<std::set<uint8_t>>{{1, 3}, {2, 4}}}}) {
    const Surface page = floor_page(128, b, angle);
    for (uint32_t y = 129; y < 256; ++y) {
      std::set<uint8_t> seen;
      for (uint32_t x = 0; x < 320; ++x) seen.insert(page.index_at(x, y));
      bool fits = false;
      for (const auto& g : groups) {
        fits = fits || std::includes(g.begin(), g.end(), seen.begin(), seen.end());
      }
      EXPECT_TRUE(fits) << "angle " << angle << " row " << y;
    }
  }
}

TEST(Floor, CutBrushPaintsItsTransparentPixelsToo) {
  Brush b;
  b.surface = Surface::from_indexed(2, 1, std::vector<uint8_t>{0, 7});
  b.transparent = true;
  b.key = 0;
  b.is_shape = false;
  const Surface page = floor_page(100, b);
  std::set<uint8_t> seen;
  for (uint32_t x = 0; x < 320; ++x) seen.insert(page.index_at(x, 200));
  EXPECT_EQ(seen, (std::set<uint8_t>{0, 7}));

  // A shape brush paints its key in the background colour and the rest in the foreground.
  b.is_shape = true;
  const Surface shaped = floor_page(100, b);
  seen.clear();
  for (uint32_t x = 0; x < 320; ++x) seen.insert(shaped.index_at(x, 200));
  EXPECT_EQ(seen, (std::set<uint8_t>{2, 5}));
}

TEST(Floor, RgbaColoursAreLaidOverByTheirAlpha) {
  Surface page = Surface::new_rgba(16, 16, color::rgba(0, 0, 0, 255));
  perspective_floor(page, grey_palette(), checker_brush(), 0, 0, 16, 16, 0, 8.0f, 0.0f,
                    Color::from_rgba(color::rgba(255, 255, 255, 128)),
                    Color::from_rgba(color::rgba(255, 0, 0, 0)));
  std::set<uint32_t> seen;
  for (uint32_t y = 1; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x) seen.insert(page.rgba_at(x, y));
  }
  // The foreground is half laid over; the clear background leaves the page.
  EXPECT_EQ(seen, (std::set<uint32_t>{color::rgba(128, 128, 128, 255), color::rgba(0, 0, 0, 255)}));
  for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(page.rgba_at(x, 0), color::rgba(0, 0, 0, 255));
}

// ---- through the executor ----

TEST(PerspectiveOperations, FloorWithOnlyAHorizonAndBrushTurn) {
  Document d(ScreenMode::PalLores, 0, 0);  // 320 x 256, a 1 x 1 brush
  d.fg = Color::index(2);
  d.bg = Color::index(5);
  const Brush brush = d.brush;
  op::PerspectiveFloor floor;
  floor.horizon = 100;
  ASSERT_TRUE(d.apply(op::Op(floor)));
  Surface expected = Surface::new_indexed(320, 256, 0);
  perspective_floor(expected, d.palette, checker_brush(), 0, 100, 320, 156, 100, 40.0f, 0.0f,
                    Color::index(2), Color::index(5));
  EXPECT_EQ(d.page, expected);
  for (uint32_t x = 0; x < 320; ++x) {
    EXPECT_EQ(d.page.index_at(x, 100), 0);
    EXPECT_NE(d.page.index_at(x, 101), 0);
  }
  EXPECT_EQ(d.brush, brush);

  d.brush = cut_brush(4, 2, 1, 0);
  ASSERT_TRUE(d.apply(op::Op(op::BrushPerspective{0.0f, 0.0f, 180.0f})));
  EXPECT_EQ(d.brush.handle_x, 2);
  EXPECT_EQ(d.brush.handle_y, 1);
}

}  // namespace
}  // namespace pixoria::perspective
