/*
 * Tests the symmetry engine. symmetry::transforms turns a Symmetry into a list of PointTransforms
 * with the identity first, then turns and, with mirror, mirrored turns. Document::fill_spans and
 * stamp_points paint one copy per transform, and symmetry_clip bounds the source pixels whose
 * copies can reach the page. Most checks compare the document's painting with naive_fill and
 * naive_stamp, which map every pixel one by one, over random documents drawn from fixed seeds so
 * each round can be replayed. Out-of-range results saturate and NaN becomes 0, which the far and
 * NaN centres below depend on.
 */
#include "core/engine/symmetry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "core/document/document.hpp"
#include "core/engine/raster.hpp"

namespace pixoria {
namespace {

// Centres that floats cannot place: NaN and infinity feed the saturating and NaN-to-0 paths.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Adds in 64 bits and clamps back into int32, so the neighbour of a pixel mapped to INT32_MAX
// stays INT32_MAX instead of overflowing.
int32_t add_sat(int32_t v, int32_t d) {
  return int32_t(std::clamp<int64_t>(int64_t(v) + d, INT32_MIN, INT32_MAX));
}

// The painted pixels of an indexed page: those that are not 0.
std::set<Point> painted(const Surface& s) {
  std::set<Point> out;
  for (uint32_t y = 0; y < s.height(); ++y)
    for (uint32_t x = 0; x < s.width(); ++x)
      if (s.index_at(x, y) != 0) out.insert({int32_t(x), int32_t(y)});
  return out;
}

// Every copy the plain way: each mapped pixel of a span becomes two single-pixel spans.
void naive_fill(Document& d, Color c, const std::vector<Span>& spans) {
  // One context serves every copy, so all copies share the same colour, brush and draw settings.
  const PaintContext ctx = d.paint_context(c, d.brush);
  for (const PointTransform& t : d.symmetry_transforms()) {
    // The identity copy paints the source spans unchanged; only turned or mirrored copies go pixel
    // by pixel.
    if (t.is_identity()) {
      d.page.fill_spans(ctx, spans);
      continue;
    }
    std::vector<Span> list;
    for (const Span& s : spans)
      for (int64_t x = s.x1; x <= s.x2; ++x) {
        const Point p = t.map_pixel(int32_t(x), s.y);
        // Spans are {y, x1, x2}. Each mapped pixel is painted with its right-hand neighbour, so a
        // mirrored run grows by one: 170..179 mirrored about 160.5 maps to 141..150 and, with
        // neighbours, covers 141..151.
        list.push_back({p.second, p.first, p.first});
        list.push_back({p.second, add_sat(p.first, 1), add_sat(p.first, 1)});
      }
    d.page.fill_spans(ctx, list);
  }
}

// Stamps every point through every transform, the identity included; unlike naive_fill, no
// neighbour pixel is added.
void naive_stamp(Document& d, Color c, const Brush& b, const std::vector<Point>& points) {
  const PaintContext ctx = d.paint_context(c, b);
  for (const PointTransform& t : d.symmetry_transforms()) {
    std::vector<Point> mapped;
    for (const Point& p : points) mapped.push_back(t.map_pixel(p.first, p.second));
    d.page.stamp(ctx, mapped);
  }
}

// A PalLores document whose page is 320 by 256 here, with the given symmetry or none.
Document lores_with(std::optional<Symmetry> sym) {
  Document d(ScreenMode::PalLores, 0, 0);
  d.symmetry = sym;
  return d;
}

// Order 0 counts as 1 and mirror doubles the count, but the list never exceeds 1024, even for
// order 1024 with mirror. Every non-identity transform stores the centre plus 0.5, the middle of
// the centre pixel.
TEST(SymmetryTransforms, CountOrderAndClamp) {
  EXPECT_EQ(symmetry::transforms(std::nullopt), std::vector{PointTransform::identity()});
  struct Case {
    uint32_t order;
    bool mirror;
    size_t count;
  } cases[] = {{0, false, 1},       {1, false, 1},      {1, true, 2},
               {3, false, 3},       {3, true, 6},       {1024, false, 1024},
               {5000, false, 1024}, {1024, true, 1024}, {UINT32_MAX, true, 1024}};
  for (const auto& c : cases) {
    const auto list = symmetry::transforms(Symmetry{c.order, 10.0f, 20.0f, c.mirror});
    ASSERT_EQ(list.size(), c.count) << c.order << " " << c.mirror;
    EXPECT_TRUE(list[0].is_identity());
    for (size_t i = 1; i < list.size(); ++i) {
      EXPECT_EQ(list[i].cx, 10.5f);
      EXPECT_EQ(list[i].cy, 20.5f);
    }
  }
  // Mirror: the pure mirror image second, then each turn followed by its mirrored form.
  const auto m = symmetry::transforms(Symmetry{3, 0.0f, 0.0f, true});
  EXPECT_EQ(m[1].kind, PointTransform::Kind::MirrorRotation);
  // c = 1 and s = 0 make m[1] a mirror with no turn.
  EXPECT_EQ(m[1].c, 1.0f);
  EXPECT_EQ(m[1].s, 0.0f);
  // The angle of turn 1 of 3 is computed with the same float operations, so exact equality can be
  // expected.
  const float theta = (1.0f * 6.2831855f) / 3.0f;
  EXPECT_EQ(m[2].kind, PointTransform::Kind::Rotation);
  EXPECT_EQ(m[2].c, std::cos(theta));
  EXPECT_EQ(m[2].s, std::sin(theta));
  EXPECT_EQ(m[3].kind, PointTransform::Kind::MirrorRotation);
  EXPECT_EQ(m[3].c, std::cos(theta));
}

TEST(SymmetryTransforms, PixelMapping) {
  const auto order4 = symmetry::transforms(Symmetry{4, 160.0f, 128.0f, false});
  // The centre becomes (160.5, 128.5). Pixel (170, 128) has its middle at (170.5, 128.5), 10 to
  // the right, and a quarter turn carries it to (160.5, 138.5), floored to (160, 138).
  const std::vector<Point> want = {{170, 128}, {160, 138}, {150, 128}, {160, 118}};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(order4[i].map_pixel(170, 128), want[i]) << i;
  const auto mirror = symmetry::transforms(Symmetry{1, 160.0f, 128.0f, true});
  EXPECT_EQ(mirror[1].map_pixel(170, 128), (Point{150, 128}));
  // The identity gives back points that floats could not hold.
  EXPECT_EQ(order4[0].map_pixel(INT32_MAX, INT32_MIN), (Point{INT32_MAX, INT32_MIN}));
  // Saturation, and NaN to 0.
  EXPECT_EQ(symmetry::floor_to_i32(3e9f), INT32_MAX);
  EXPECT_EQ(symmetry::floor_to_i32(-3e9f), INT32_MIN);
  EXPECT_EQ(symmetry::floor_to_i32(kNaN), 0);
  // Flooring, not truncation: -0.5 gives -1.
  EXPECT_EQ(symmetry::floor_to_i32(-0.5f), -1);
  // A half turn about x = 1e30 lands near 2e30, which saturates to INT32_MAX.
  const auto far = symmetry::transforms(Symmetry{2, 1e30f, 0.0f, false});
  EXPECT_EQ(far[1].map_pixel(0, 0).first, INT32_MAX);
  const auto nan = symmetry::transforms(Symmetry{2, kNaN, 0.0f, false});
  EXPECT_EQ(nan[1].map_pixel(5, 5), (Point{0, 0}));
}

// A one-pixel dot, so each copy adds exactly one painted pixel to the set.
TEST(SymmetryStamp, CopiesOfAPoint) {
  const Brush dot = Brush::builtin(1, true);
  struct Case {
    std::optional<Symmetry> sym;
    std::set<Point> want;
  } cases[] = {
      {std::nullopt, {{170, 128}}},
      {Symmetry{2, 160.0f, 128.0f, false}, {{170, 128}, {150, 128}}},
      {Symmetry{4, 160.0f, 128.0f, false}, {{170, 128}, {160, 138}, {150, 128}, {160, 118}}},
      {Symmetry{1, 160.0f, 128.0f, true}, {{170, 128}, {150, 128}}},
  };
  for (const auto& c : cases) {
    Document d = lores_with(c.sym);
    const std::vector<Point> pts = {{170, 128}};
    d.stamp_points(Color::index(5), dot, pts);
    EXPECT_EQ(painted(d.page), c.want);
  }
}

TEST(SymmetryStamp, MirroredStrokeAndFarPoints) {
  Document d = lores_with(Symmetry{1, 160.0f, 128.0f, true});
  std::vector<Point> pts;
  for (int32_t x = 170; x <= 179; ++x) pts.push_back({x, 128});
  pts.push_back({INT32_MAX, INT32_MIN});  // mapped far outside: nothing, no failure
  pts.push_back({-2000000000, 128});
  d.stamp_points(Color::index(5), Brush::builtin(1, true), pts);
  std::set<Point> want;
  for (int32_t x = 170; x <= 179; ++x) want.insert({x, 128});
  // Stamps get no extra neighbour: the mirrored run is 141..150, the same length as 170..179.
  for (int32_t x = 141; x <= 150; ++x) want.insert({x, 128});
  EXPECT_EQ(painted(d.page), want);
}

// With no symmetry, stamp_points must equal Surface::stamp with the document's paint context, here
// in Shade mode over a page filled with register 16.
TEST(SymmetryStamp, NoSymmetryEqualsStampingDirectly) {
  Document d = lores_with(std::nullopt);
  d.draw_mode = DrawMode::Shade;
  d.page.fill(Color::index(16), d.palette);
  Surface direct = d.page;
  const Brush b = Brush::builtin(5, true);
  const auto pts = raster::line_points(10, 10, 60, 30);
  direct.stamp(d.paint_context(Color::index(3), b), pts);
  d.stamp_points(Color::index(3), b, pts);
  EXPECT_EQ(d.page, direct);
}

// The same equality for fill_spans, with a radial fill.
TEST(SymmetryFill, NoSymmetryEqualsFillingDirectly) {
  Document d = lores_with(std::nullopt);
  d.fill_kind = FillKind::Radial;
  const auto spans = raster::ellipse_spans(50, 60, 30, 20);
  Surface direct = d.page;
  direct.fill_spans(d.paint_context(Color::index(3), d.brush), spans);
  d.fill_spans(Color::index(3), spans);
  EXPECT_EQ(d.page, direct);
}

TEST(SymmetryFill, MirroredSpanIsOnePixelWider) {
  Document d = lores_with(Symmetry{1, 160.0f, 128.0f, true});
  const std::vector<Span> spans = {{128, 170, 179}};
  d.fill_spans(Color::index(5), spans);
  std::set<Point> want;
  for (int32_t x = 170; x <= 179; ++x) want.insert({x, 128});
  // 141..151 is one pixel longer than the source because of the neighbour pixel naive_fill adds.
  for (int32_t x = 141; x <= 151; ++x) want.insert({x, 128});
  EXPECT_EQ(painted(d.page), want);
}

TEST(SymmetryFill, RectangleUnderOrderThree) {
  Document d = lores_with(Symmetry{3, 100.0f, 100.0f, false});
  const auto spans = raster::rect_spans(110, 95, 130, 105);
  d.fill_spans(Color::index(7), spans);
  Document naive = lores_with(Symmetry{3, 100.0f, 100.0f, false});
  naive_fill(naive, Color::index(7), spans);
  EXPECT_EQ(d.page, naive.page);
  // The identity copy is the whole rectangle; each turned copy paints a dot and its neighbour.
  const auto list = d.symmetry_transforms();
  for (int32_t y = 95; y <= 105; ++y)
    for (int32_t x = 110; x <= 130; ++x) {
      EXPECT_EQ(d.page.index_at(x, y), 7);
      // Transforms 1 and 2 are the two turns of order 3.
      for (size_t i = 1; i < 3; ++i) {
        const Point p = list[i].map_pixel(x, y);
        EXPECT_EQ(d.page.index_at(p.first, p.second), 7);
        EXPECT_EQ(d.page.index_at(p.first + 1, p.second), 7);
      }
    }
}

// The streamed copies against the plain computation, on small pages, over draw modes, fill
// styles, both page kinds, centres on and off the page and spans reaching far outside it.
TEST(SymmetryFill, MatchesThePlainComputation) {
  // Fixed seed, so a failing round can be replayed.
  std::mt19937 rng(1234);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const DrawMode modes[] = {DrawMode::Color, DrawMode::Cycle, DrawMode::Smooth, DrawMode::Blend};
  const FillKind kinds[] = {FillKind::Solid, FillKind::Vertical, FillKind::Horizontal,
                            FillKind::Radial, FillKind::Pattern};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // One round in four uses a PC page, which holds RGBA.
    const bool pc = pick(0, 3) == 0;
    Document d(pc ? ScreenMode::Pc : ScreenMode::PalLores, uint32_t(pick(1, 40)),
               uint32_t(pick(1, 40)));
    if (!pc) d.page = Surface::new_indexed(uint32_t(pick(1, 40)), uint32_t(pick(1, 40)), 17);
    // Usually a centre on or near the page with a quarter-pixel offset; one round in ten puts it
    // as far as ±100.
    const float cx =
        pick(0, 9) == 0 ? float(pick(-100, 100)) : float(pick(-5, 45)) + 0.25f * pick(0, 3);
    const float cy = float(pick(-5, 45));
    d.symmetry = Symmetry{uint32_t(pick(1, 9)), cx, cy, pick(0, 1) == 1};
    d.draw_mode = modes[pick(0, 3)];
    d.fill_kind = kinds[pick(0, 4)];
    d.fill_dither = uint8_t(pick(0, 8));
    d.range_low = uint8_t(pick(16, 20));
    d.range_high = uint8_t(pick(20, 40));
    std::vector<Span> spans;
    for (int i = pick(0, 6); i > 0; --i) {
      const int32_t y = pick(-20, 60), x1 = pick(-30, 60);
      // x2 may fall up to 2 below x1, so reversed spans are exercised too.
      spans.push_back({y, x1, x1 + pick(-2, 50)});
    }
    // The copy is taken before painting, so both paths start from the same page and settings.
    Document naive = d;
    const Color c =
        pc ? Color::from_rgba(color::rgba(uint32_t(pick(0, 255)), 40, 200, uint32_t(pick(1, 255))))
           : Color::index(uint8_t(pick(1, 255)));
    d.fill_spans(c, spans);
    naive_fill(naive, c, spans);
    ASSERT_EQ(d.page, naive.page);
  }
}

// The source pixel whose image under t is near page position (px, py), worked out in doubles.
Point preimage(const PointTransform& t, double px, double py) {
  const double ox = px - t.cx, oy = py - t.cy;
  const double m = ox * t.c + oy * t.s, v = -ox * t.s + oy * t.c + t.cy;
  const double u = t.kind == PointTransform::Kind::MirrorRotation ? t.cx - m : t.cx + m;
  auto to_i32 = [](double d) {
    return std::isnan(d) ? 0 : int32_t(std::clamp(std::floor(d), -2147483648.0, 2147483647.0));
  };
  return {to_i32(u), to_i32(v)};
}

// Centres so far off that floats map runs of neighbouring pixels onto one: the copies still
// equal the plain computation.
TEST(SymmetryFill, FarCentresMatchThePlainComputation) {
  // Near 1e9 consecutive floats are 64 apart, so neighbouring source pixels collapse onto the same
  // mapped pixel.
  const Symmetry cases[] = {
      {2, 1e9f, 1e9f, false}, {1, 1e9f, 0.0f, true},  {2, 1e9f, 10.0f, true},
      {4, 5e8f, 5e8f, false}, {3, -7e8f, 2e8f, true}, {2, kNaN, 3.0f, false},
  };
  for (const auto& sym : cases) {
    SCOPED_TRACE(sym.cx);
    for (bool pc : {false, true}) {
      Document d(pc ? ScreenMode::Pc : ScreenMode::PalLores, 300, 200);
      if (!pc) d.page = Surface::new_indexed(300, 200, 0);
      d.symmetry = sym;
      d.fill_kind = FillKind::Horizontal;
      // A source pixel whose image under the last copy lies near the page middle, so that copy
      // lands on the page.
      const Point src = preimage(d.symmetry_transforms().back(), 150.0, 100.0);
      std::vector<Span> spans;
      // Seven wide spans, 50 rows apart, whose left ends shift by 300 per row; lim keeps each
      // value inside int32.
      for (int64_t dy = -3; dy <= 3; ++dy) {
        const auto lim = [](int64_t v) {
          return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
        };
        spans.push_back(
            {lim(src.second - dy * 50), lim(src.first - 6000 - dy * 300), lim(src.first + 6000)});
      }
      Document naive = d;
      const Color col = pc ? Color::from_rgba(color::rgba(1, 2, 3)) : Color::index(40);
      d.fill_spans(col, spans);
      naive_fill(naive, col, spans);
      ASSERT_EQ(d.page, naive.page);
      const Surface blank =
          pc ? Surface::new_rgba(300, 200, 0xFF000000u) : Surface::new_indexed(300, 200, 0);
      // The page must not stay blank, so matching cannot hold just because nothing was painted.
      EXPECT_NE(d.page, blank) << pc;
    }
  }
}

TEST(SymmetryStamp, MatchesStampingEveryMappedPoint) {
  std::mt19937 rng(99);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    Document d(ScreenMode::PalLores, 0, 0);
    d.page = Surface::new_indexed(uint32_t(pick(1, 50)), uint32_t(pick(1, 50)), 20);
    d.symmetry =
        Symmetry{uint32_t(pick(1, 7)), float(pick(-10, 60)), float(pick(-10, 60)), pick(0, 1) == 1};
    d.draw_mode = pick(0, 1) ? DrawMode::Shade : DrawMode::Color;
    Brush b = Brush::builtin(uint32_t(pick(1, 9)), pick(0, 1) == 1);
    b.handle_x = pick(-3, 10);
    b.handle_y = pick(-3, 10);
    std::vector<Point> pts;
    for (int i = pick(0, 30); i > 0; --i) pts.push_back({pick(-80, 120), pick(-80, 120)});
    Document naive = d;
    d.stamp_points(Color::index(9), b, pts);
    naive_stamp(naive, Color::index(9), b, pts);
    ASSERT_EQ(d.page, naive.page);
  }
}

TEST(SymmetryFill, HugeSpansAndDegenerateCentresStayCheap) {
  // Spans across the whole 32-bit range: only what reaches the page is visited.
  for (Symmetry sym : {Symmetry{8, 160.0f, 128.0f, true}, Symmetry{3, kNaN, 10.0f, false},
                       Symmetry{2, kInf, 10.0f, true}, Symmetry{5, 1e30f, -1e30f, false},
                       Symmetry{7, 3e9f, 100.0f, true}}) {
    Document d = lores_with(sym);
    const std::vector<Span> spans = {
        {128, INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN, INT32_MAX}, {5, -3000, 4000}};
    d.fill_spans(Color::index(5), spans);
    for (uint32_t x = 0; x < 320; ++x) {
      ASSERT_EQ(d.page.index_at(x, 128), 5);
      ASSERT_EQ(d.page.index_at(x, 5), 5);
    }
  }
  // A NaN centre sends every turned pixel to (0, 0), painted with its neighbour.
  Document d = lores_with(Symmetry{2, kNaN, kNaN, false});
  const std::vector<Span> spans = {{200, 100, 100}};
  d.fill_spans(Color::index(5), spans);
  // The identity paints (100, 200); the turned copy lands on (0, 0) plus its neighbour (1, 0).
  EXPECT_EQ(painted(d.page), (std::set<Point>{{100, 200}, {0, 0}, {1, 0}}));
}

TEST(SymmetryFill, KaleidoscopeOfABigPage) {
  // Order 8 with mirror over a whole 1024 x 1024 page: sixteen copies without pixel lists.
  Document d(ScreenMode::Pc, 1024, 1024);
  d.symmetry = Symmetry{8, 512.0f, 512.0f, true};
  // Every copy paints the same colour, so the result must be a uniformly filled page.
  const auto spans = raster::rect_spans(0, 0, 1023, 1023);
  d.fill_spans(Color::from_rgba(color::rgba(10, 20, 30)), spans);
  EXPECT_EQ(d.page, Surface::new_rgba(1024, 1024, color::rgba(10, 20, 30)));
}

TEST(SymmetryClip, HoldsEverySourcePixelThatReachesThePage) {
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    Document d(ScreenMode::Pc, uint32_t(pick(1, 300)), uint32_t(pick(1, 300)));
    // One round in five spreads centres up to ±1e6.
    const float scale = pick(0, 4) == 0 ? 1e6f : 400.0f;
    d.symmetry = Symmetry{uint32_t(pick(1, 12)), scale * (float(pick(-100, 100)) / 100.0f),
                          scale * (float(pick(-100, 100)) / 100.0f), pick(0, 1) == 1};
    const int64_t reach = pick(0, 20);
    const raster::Clip clip = d.symmetry_clip(reach);
    const raster::Clip page{-reach, -reach, d.page.width() - 1 + reach,
                            d.page.height() - 1 + reach};
    // The clip must at least contain the page grown by reach on each side.
    EXPECT_TRUE(clip.contains(page.x0, page.y0) && clip.contains(page.x1, page.y1));
    const auto list = d.symmetry_transforms();
    // Source pixels around where each copy's preimage of the page lies, and far away: a pixel
    // that some copy lands on the page must lie inside the clip.
    int landed = 0;
    // Inverts copy t at a page point to get a source pixel near its preimage. Every 16th sample is
    // replaced by a random far pixel to probe what lies outside.
    for (int i = 0; i < 4000; ++i) {
      const PointTransform& t = list[size_t(i) % list.size()];
      const double px = pick(-40, int(page.x1) + 40) + 0.5, py = pick(-40, int(page.y1) + 40) + 0.5;
      const double ox = px - t.cx, oy = py - t.cy;
      double u = ox * t.c + oy * t.s, v = -ox * t.s + oy * t.c;
      u = t.kind == PointTransform::Kind::MirrorRotation ? t.cx - u : t.cx + u;
      v += t.cy;
      // The identity is its own inverse, so the page point is used directly.
      if (t.is_identity()) u = px, v = py;
      int32_t x = int32_t(std::floor(u)), y = int32_t(std::floor(v));
      if (i % 16 == 0) {
        x = pick(-2000000000, 2000000000);
        y = pick(-2000000000, 2000000000);
      }
      for (const PointTransform& tt : list) {
        const Point p = tt.map_pixel(x, y);
        if (!page.contains(p.first, p.second)) continue;
        ++landed;
        // Any source pixel that some copy lands on the grown page must lie inside the clip.
        ASSERT_TRUE(clip.contains(x, y)) << x << "," << y;
      }
    }
    // At least one landing, so the check above is not empty.
    EXPECT_GT(landed, 0);
  }
  // A centre that floats cannot place gives the whole plane.
  Document nan(ScreenMode::PalLores, 0, 0);
  nan.symmetry = Symmetry{2, kNaN, 0.0f, false};
  EXPECT_EQ(nan.symmetry_clip(4), raster::Clip::all());
  // Without symmetry the clip is the page grown by the reach.
  const Document plain(ScreenMode::PalLores, 0, 0);
  // The 320 by 256 page grown by 3: x from -3 to 319 + 3 = 322, y from -3 to 255 + 3 = 258.
  EXPECT_EQ(plain.symmetry_clip(3), (raster::Clip{-3, -3, 322, 258}));
}

}  // namespace
}  // namespace pixoria
