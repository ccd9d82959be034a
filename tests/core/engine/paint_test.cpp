/*
 * Checks the paint engine's coverage, blending, gradients and paint entry point. Plain per-pixel
 * references compute ellipse and polygon coverage from 4 x 4 sub-samples, and path coverage from
 * the distance to each segment. same_grid compares these with paint::coverage bit for bit and
 * names the first pixel that differs. Other cases fix exact values: rect areas, the blend_rgba
 * table, gradients mixed in linear light, nearest-register painting on indexed pages, the order of
 * paint's errors, tile sharing on a huge page and the bands of a wide page.
 */
#include "core/engine/paint.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "support/palettes.hpp"

namespace pixoria {
namespace {

using paint::Blend;
using paint::Ellipse;
using paint::FPoint;
using paint::GradKind;
using paint::GradSpec;
using paint::Path;
using paint::Polygon;
using paint::Rect;
using paint::Shape;

// Sub-sample offsets at the centres of four equal slices of a pixel. Crossed with themselves they
// give 16 samples, so coverage is a count over 16.
constexpr float kOff[4] = {0.125f, 0.375f, 0.625f, 0.875f};

using test::grey_palette;

// A linear gradient at 90 degrees through these key colours.
GradSpec keys(std::vector<std::string> colors) {
  // Only colors is set; every other gradient field keeps its default.
  GradSpec g;
  g.colors = std::move(colors);
  return g;
}

// Value of pixel (x, y) in a row-major grid of width w.
float at(const std::vector<float>& grid, uint32_t w, uint32_t x, uint32_t y) {
  return grid[size_t(y) * w + x];
}

// ---- plain per-pixel forms of the coverage rules, for comparison with the fast ones ----

std::vector<float> ellipse_reference(const Ellipse& e, int32_t x0, int32_t y0, uint32_t w,
                                     uint32_t h) {
  // Radii are taken as absolute values with a floor of 0.01, so a negative or zero radius still
  // gives a tiny ellipse instead of a division by zero.
  const float rx = std::max(std::fabs(e.rx), 0.01f), ry = std::max(std::fabs(e.ry), 0.01f);
  std::vector<float> out(size_t(w) * h);
  for (uint32_t j = 0; j < h; ++j)
    for (uint32_t i = 0; i < w; ++i) {
      int n = 0;
      for (float a : kOff)
        for (float b : kOff) {
          const float dx = (float(x0 + int32_t(i)) + a - e.cx) / rx;
          const float dy = (float(y0 + int32_t(j)) + b - e.cy) / ry;
          // A sample counts when it falls inside or on the unit circle after scaling by the radii.
          n += dx * dx + dy * dy <= 1.0f;
        }
      out[size_t(j) * w + i] = float(n) / 16.0f;
    }
  return out;
}

std::vector<float> polygon_reference(const Polygon& p, int32_t x0, int32_t y0, uint32_t w,
                                     uint32_t h) {
  std::vector<float> out(size_t(w) * h, 0.0f);
  const size_t n = p.points.size();
  // Fewer than three points enclose nothing, so the grid stays zero.
  if (n < 3) return out;
  for (uint32_t j = 0; j < h; ++j)
    for (float b : kOff) {
      // One scanline per sub-sample row, at y0 + j plus the offset.
      const float s = float(y0 + int32_t(j)) + b;
      std::vector<float> xs;
      for (size_t k = 0; k < n; ++k) {
        const FPoint& a = p.points[k];
        const FPoint& c = p.points[(k + 1) % n];
        // Half-open test: an edge counts only when the scanline lies at or past its lower y and
        // before its higher y. A shared vertex is therefore crossed once, and horizontal edges are
        // never crossed.
        if ((a[1] <= s && s < c[1]) || (c[1] <= s && s < a[1])) {
          const float x = a[0] + (s - a[1]) / (c[1] - a[1]) * (c[0] - a[0]);
          // Crossings that come out NaN, from edges with infinite coordinates, are dropped.
          if (!std::isnan(x)) xs.push_back(x);
        }
      }
      // The sorted crossings are taken in pairs, entering then leaving, which is the even-odd
      // rule. A lone last crossing is ignored.
      std::stable_sort(xs.begin(), xs.end());
      for (size_t c = 0; c + 1 < xs.size(); c += 2)
        for (uint32_t i = 0; i < w; ++i)
          for (float a : kOff) {
            const float sx = float(x0 + int32_t(i)) + a;
            // Each sample inside a span adds 1/16, so a fully covered pixel reaches exactly 1.
            if (sx >= xs[c] && sx < xs[c + 1]) out[size_t(j) * w + i] += 1.0f / 16.0f;
          }
    }
  return out;
}

std::vector<float> path_reference(const Path& p, int32_t x0, int32_t y0, uint32_t w, uint32_t h) {
  std::vector<float> out(size_t(w) * h, 0.0f);
  // The half width floors at 0.3, so width 0 still draws a hairline.
  const float hw = std::max(p.width * 0.5f, 0.3f);
  std::vector<std::pair<FPoint, FPoint>> segs;
  // A single point becomes a zero-length segment, which draws a round dot.
  if (p.points.size() == 1) segs.push_back({p.points[0], p.points[0]});
  for (size_t k = 0; k + 1 < p.points.size(); ++k) segs.push_back({p.points[k], p.points[k + 1]});
  for (const auto& [a, b] : segs) {
    // Each segment visits only the pixels within its bounding box grown by hw + 1 and clipped to
    // the grid.
    const int64_t lx = std::max<int64_t>(x0, int64_t(std::floor(std::min(a[0], b[0]) - hw - 1)));
    const int64_t hx =
        std::min<int64_t>(x0 + int64_t(w) - 1, int64_t(std::ceil(std::max(a[0], b[0]) + hw + 1)));
    const int64_t ly = std::max<int64_t>(y0, int64_t(std::floor(std::min(a[1], b[1]) - hw - 1)));
    const int64_t hy =
        std::min<int64_t>(y0 + int64_t(h) - 1, int64_t(std::ceil(std::max(a[1], b[1]) + hw + 1)));
    const float abx = b[0] - a[0], aby = b[1] - a[1];
    for (int64_t y = ly; y <= hy; ++y)
      for (int64_t x = lx; x <= hx; ++x) {
        const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
        // t projects the pixel centre onto the segment and is clamped to its ends. The max in the
        // denominator avoids a division by zero for a zero-length segment and gives t = 0 there.
        const float t = std::clamp(
            ((cx - a[0]) * abx + (cy - a[1]) * aby) / std::max(abx * abx + aby * aby, 0.000001f),
            0.0f, 1.0f);
        const float dx = cx - (a[0] + t * abx), dy = cy - (a[1] + t * aby);
        // Coverage falls linearly over one pixel: 1 at distance hw - 0.5 or less, 0 at hw + 0.5 or
        // more.
        const float v = std::clamp(hw - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
        float& o = out[size_t(y - y0) * w + size_t(x - x0)];
        // Overlapping segments keep the larger value, never their sum.
        o = std::max(o, v);
      }
  }
  return out;
}

// The first pixel where two grids differ, for a readable failure.
testing::AssertionResult same_grid(const std::vector<float>& got, const std::vector<float>& want,
                                   uint32_t w) {
  // The comparison is exact; the message gives the first differing pixel as (i mod w, i / w).
  if (got.size() != want.size()) return testing::AssertionFailure() << "sizes differ";
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return testing::AssertionFailure()
             << "pixel (" << i % w << ", " << i / w << "): " << got[i] << " instead of " << want[i];
  return testing::AssertionSuccess();
}

// ---- coverage ----

TEST(PaintCoverage, RectIsTheExactArea) {
  // The rect runs from 0.5 to 10.5 on both axes: corner pixels are a quarter covered, edge pixels
  // half, inner pixels fully, and column 11 lies outside.
  const Shape r{Rect{0.5f, 0.5f, 10, 10}};
  const auto c = paint::coverage(r, 0, 0, 12, 12);
  EXPECT_EQ(at(c, 12, 0, 0), 0.25f);
  EXPECT_EQ(at(c, 12, 1, 1), 1.0f);
  EXPECT_EQ(at(c, 12, 10, 1), 0.5f);
  EXPECT_EQ(at(c, 12, 1, 10), 0.5f);
  EXPECT_EQ(at(c, 12, 10, 10), 0.25f);
  EXPECT_EQ(at(c, 12, 11, 5), 0.0f);
  // A negative width covers nothing.
  for (float v : paint::coverage(Shape{Rect{2, 2, -5, 4}}, 0, 0, 8, 8)) EXPECT_EQ(v, 0.0f);
}

TEST(PaintCoverage, PathDotHairlineAndOverlaps) {
  // One point, width 10: full within 4.5 of the centre, nothing beyond 5.5.
  const auto dot = paint::coverage(Shape{Path{{{20, 20}}, 10}}, 0, 0, 40, 40);
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 40; ++x) {
      const float d = std::hypot(x + 0.5f - 20, y + 0.5f - 20);
      if (d <= 4.5f) {
        EXPECT_EQ(at(dot, 40, x, y), 1.0f) << x << "," << y;
      }
      if (d >= 5.5f) {
        EXPECT_EQ(at(dot, 40, x, y), 0.0f) << x << "," << y;
      }
    }
  // Width 0 is still a hairline of half width 0.3.
  const auto hair = paint::coverage(Shape{Path{{{0, 5.5f}, {20, 5.5f}}, 0}}, 0, 0, 20, 10);
  // Pixel (10, 5) has its centre on the line, at distance 0, so 0.3 + 0.5 = 0.8. Row 3 lies 2
  // away, which gives less than zero, so it clamps to 0.
  EXPECT_FLOAT_EQ(at(hair, 20, 10, 5), 0.8f);
  EXPECT_EQ(at(hair, 20, 10, 3), 0.0f);
  // Two overlapping segments: each pixel takes the nearer one's value, never the sum.
  const auto first = paint::coverage(Shape{Path{{{2, 3}, {17, 9}}, 3}}, 0, 0, 20, 12);
  // first and second share the point (17, 9); the joined path must equal their per-pixel maximum.
  const auto second = paint::coverage(Shape{Path{{{17, 9}, {4, 8}}, 3}}, 0, 0, 20, 12);
  const auto both = paint::coverage(Shape{Path{{{2, 3}, {17, 9}, {4, 8}}, 3}}, 0, 0, 20, 12);
  std::vector<float> nearer(both.size());
  for (size_t i = 0; i < both.size(); ++i) nearer[i] = std::max(first[i], second[i]);
  EXPECT_TRUE(same_grid(both, nearer, 20));
}

TEST(PaintCoverage, StarLeavesItsCentreUnpainted) {
  std::vector<FPoint> pts;
  for (int k = 0; k < 5; ++k) {  // every second corner of a pentagon: one stroke
    // Corner k sits at -90 degrees plus k times 144, so the outline skips a corner each step and
    // crosses itself.
    const double a = -M_PI / 2 + k * 4 * M_PI / 5;
    pts.push_back({float(50 + 45 * std::cos(a)), float(50 + 45 * std::sin(a))});
  }
  const auto c = paint::coverage(Shape{Polygon{pts}}, 0, 0, 100, 100);
  EXPECT_EQ(at(c, 100, 50, 50), 0.0f);  // centre pentagon: crossed twice
  EXPECT_EQ(at(c, 100, 50, 12), 1.0f);  // inside the top point
  EXPECT_TRUE(same_grid(c, polygon_reference(Polygon{pts}, 0, 0, 100, 100), 100));
}

// The fast coverage forms (sample runs, active edges, capsule rows, full-row skips) must give the
// plain formulas' values to the bit.
TEST(PaintCoverage, FastFormsMatchThePlainFormulas) {
  // Fixed seed 7, so the 40 random rounds are the same on every run.
  std::mt19937 rng(7);
  auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  for (int round = 0; round < 40; ++round) {
    const int32_t x0 = int32_t(uni(-5, 5)), y0 = int32_t(uni(-5, 5));
    const uint32_t w = 70, h = 60;
    // Centres may fall off the grid, and radii may be negative.
    const Ellipse e{uni(-10, 80), uni(-10, 70), uni(-40, 40), uni(-40, 40)};
    EXPECT_TRUE(
        same_grid(paint::coverage(Shape{e}, x0, y0, w, h), ellipse_reference(e, x0, y0, w, h), w))
        << "ellipse " << round;
    Polygon poly;
    for (int k = 0; k < 3 + round % 12; ++k) poly.points.push_back({uni(-10, 80), uni(-10, 70)});
    if (round % 5 == 0) poly.points.push_back(poly.points[0]);  // a repeated vertex
    EXPECT_TRUE(same_grid(paint::coverage(Shape{poly}, x0, y0, w, h),
                          polygon_reference(poly, x0, y0, w, h), w))
        << "polygon " << round;
    // Every fourth path has a width under 1, which exercises the hairline floor.
    Path path{{}, round % 4 == 0 ? uni(0, 1) : uni(0, 30)};
    FPoint p{uni(0, 70), uni(0, 60)};
    for (int k = 0; k < 1 + round % 9; ++k) {
      path.points.push_back(p);
      p = {p[0] + uni(-12, 12), p[1] + uni(-12, 12)};
      if (round % 7 == 0) path.points.push_back(path.points.back());  // a zero-length segment
    }
    EXPECT_TRUE(same_grid(paint::coverage(Shape{path}, x0, y0, w, h),
                          path_reference(path, x0, y0, w, h), w))
        << "path " << round;
  }
}

TEST(PaintCoverage, CrossingsThatAreNotNumbersAreDropped) {
  // An edge to a point far beyond float range crosses at infinities or NaN.
  const Polygon p{{{2, 2}, {3e38f, 30}, {-3e38f, 30}, {8, 2}}};
  // Crossings on these edges come out infinite or NaN. Every value must still lie within 0..1 and
  // match the reference, which drops NaN crossings.
  const auto c = paint::coverage(Shape{p}, 0, 0, 40, 40);
  for (float v : c) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  EXPECT_TRUE(same_grid(c, polygon_reference(p, 0, 0, 40, 40), 40));
}

TEST(PaintCoverage, ShapeMaskIsPageSizedAndZeroOutside) {
  // shape_mask returns a full page-sized grid. shape_box_mask returns values only for the shape's
  // bounding box, whose top left here is (3, 4).
  const auto m = paint::shape_mask(Shape{Ellipse{5, 5, 3, 3}}, 16, 12);
  ASSERT_EQ(m.size(), 16u * 12u);
  EXPECT_EQ(at(m, 16, 5, 5), 1.0f);
  EXPECT_EQ(at(m, 16, 12, 10), 0.0f);
  for (float v : paint::shape_mask(Shape{Rect{-50, -50, 10, 10}}, 16, 12)) EXPECT_EQ(v, 0.0f);
  const auto box = paint::shape_box_mask(Shape{Rect{3, 4, 2, 2}}, 16, 12);
  EXPECT_EQ(box.box.x0, 3);
  EXPECT_EQ(box.box.y0, 4);
  EXPECT_EQ(box.values.size(), size_t(box.box.width()) * box.box.height());
}

// ---- compositing ----

TEST(PaintBlend, Table) {
  using color::rgba;
  struct Case {
    uint32_t dst, src;
    float k;
    Blend blend;
    uint32_t want;
  };
  // Normal mixes the stored values directly, so half of blue and red is 128, 0, 128. Add adds the
  // source times k: 100 + 200 * 0.5 = 200. Multiply at 1 gives 200 * 128 / 255 = 100.4, rounded to
  // 100. Over a transparent destination, the result is the source colour with alpha k * 255
  // rounded: 128 for 0.5 and 77 for 0.3. A partly transparent destination keeps its alpha of 40.
  const Case cases[] = {
      {rgba(0, 0, 255), rgba(255, 0, 0), 0.5f, Blend::Normal, rgba(128, 0, 128, 255)},
      {0, rgba(255, 0, 0), 0.25f, Blend::Normal, rgba(255, 0, 0, 64)},
      {rgba(100, 100, 100), rgba(200, 0, 0), 0.5f, Blend::Add, rgba(200, 100, 100, 255)},
      {rgba(200, 200, 200), rgba(128, 128, 128), 1.0f, Blend::Multiply, rgba(100, 100, 100, 255)},
      {rgba(9, 9, 9, 0), rgba(10, 20, 30), 0.5f, Blend::Add, rgba(10, 20, 30, 128)},
      {rgba(9, 9, 9, 0), rgba(10, 20, 30), 0.3f, Blend::Multiply, rgba(10, 20, 30, 77)},
      {rgba(10, 10, 10, 40), rgba(250, 0, 0), 0.1f, Blend::Add, rgba(35, 10, 10, 40)},
      {rgba(0, 0, 0, 0), rgba(1, 2, 3), 0.0f, Blend::Normal, 0},
      // Past full strength (a layer merged at opacity 2) the channels clamp.
      {rgba(0, 200, 100), rgba(200, 0, 100), 2.0f, Blend::Normal, rgba(255, 0, 100, 255)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(paint::blend_rgba(c.dst, c.src, c.k, c.blend), c.want)
        << std::hex << c.dst << " " << c.src << " " << c.k;
}

TEST(PaintGradient, ColoursAreParsedInOrder) {
  const std::vector<std::string> ok{"#000000", "#ff000080"};
  // Colours come back in the given order; an 8-digit hex value sets alpha, and 0x80 is 128.
  EXPECT_EQ(*paint::gradient_colors(ok),
            (std::vector<uint32_t>{color::rgba(0, 0, 0), color::rgba(255, 0, 0, 128)}));
  const std::vector<std::string> bad{"#000000", "zz", "yy"};
  // Only the first bad colour, zz, is reported.
  EXPECT_EQ(paint::gradient_colors(bad).error(), "couleur invalide : zz");
}

// ---- the paint operation ----

TEST(Paint, LinearGradientMixesInLinearLight) {
  Surface page = Surface::new_rgba(101, 3, 0);
  // Black to white across 101 columns at angle 0. Column 50's centre lies halfway, where the
  // linear-light midpoint 0.5^(1/2.2) * 255 rounds to 186, not 128.
  const GradSpec g{{"#000000", "#ffffff"}, GradKind::Linear, 0.0f, {}, {}};
  ASSERT_TRUE(
      paint::paint(page, grey_palette(), Shape{Rect{0, 0, 101, 3}}, {}, g, 1.0f, Blend::Normal));
  EXPECT_EQ(page.rgba_at(50, 1), color::rgba(186, 186, 186, 255));
  EXPECT_LT(color::red(page.rgba_at(0, 1)), color::red(page.rgba_at(100, 1)));
}

TEST(Paint, RadialGradientAndOneKeyColour) {
  Surface page = Surface::new_rgba(41, 41, 0);
  const GradSpec g{{"#ffffff", "#000000"}, GradKind::Radial, 90.0f, {}, 0.5f};
  ASSERT_TRUE(
      paint::paint(page, grey_palette(), Shape{Rect{0, 0, 41, 41}}, {}, g, 1.0f, Blend::Normal));
  EXPECT_EQ(page.rgba_at(20, 20), color::rgba(255, 255, 255));  // the centre: t = 0
  EXPECT_EQ(page.rgba_at(0, 0), color::rgba(0, 0, 0));          // beyond the radius: t = 1
  Surface flat = Surface::new_rgba(8, 8, 0);
  // A gradient with a single key colour paints that colour flat.
  ASSERT_TRUE(paint::paint(flat, grey_palette(), Shape{Ellipse{4, 4, 3, 3}}, {}, keys({"#336699"}),
                           1.0f, Blend::Normal));
  EXPECT_EQ(flat.rgba_at(4, 4), color::rgba(0x33, 0x66, 0x99));
}

TEST(Paint, ColourAlphaAndOpacityMakeTheStrength) {
  Surface page = Surface::new_rgba(8, 8, color::rgba(0, 0, 255));
  // Alpha 0x80 in the colour gives weight 128 / 255 at full coverage and opacity 1.
  ASSERT_TRUE(paint::paint(page, grey_palette(), Shape{Rect{0, 0, 8, 8}}, "#ff000080", {}, 1.0f,
                           Blend::Normal));
  EXPECT_EQ(page.rgba_at(3, 3), paint::blend_rgba(color::rgba(0, 0, 255), color::rgba(255, 0, 0),
                                                  128.0f / 255.0f, Blend::Normal));
  Surface half = Surface::new_rgba(8, 8, color::rgba(0, 0, 255));
  // The rect starts at x = 0.5, so column 0 is half covered: 0.5 coverage times 0.5 opacity gives
  // 0.25. Column 1 is fully covered, gets 0.5 and so shows the blend table's 128, 0, 128.
  ASSERT_TRUE(paint::paint(half, grey_palette(), Shape{Rect{0.5f, 0, 8, 8}}, "#ff0000", {}, 0.5f,
                           Blend::Normal));
  EXPECT_EQ(half.rgba_at(0, 0), paint::blend_rgba(color::rgba(0, 0, 255), color::rgba(255, 0, 0),
                                                  0.25f, Blend::Normal));
  EXPECT_EQ(half.rgba_at(1, 0), color::rgba(128, 0, 128));
}

TEST(Paint, IndexedPagesTakeTheNearestRegister) {
  const Palette pal = grey_palette();
  // k = 0.49 and 0.5 from the coverage of a rect's edge column.
  for (Blend blend : {Blend::Normal, Blend::Add}) {
    // Rect 0.51..2.0 covers column 0 by 0.49 and column 1 fully; rect 2.5..3.5 covers column 2 by
    // half.
    Surface page = Surface::new_indexed(4, 1, 0);
    ASSERT_TRUE(
        paint::paint(page, pal, Shape{Rect{0.51f, 0, 1.49f, 1}}, "#ffffff", {}, 1.0f, blend));
    ASSERT_TRUE(paint::paint(page, pal, Shape{Rect{2.5f, 0, 1, 1}}, "#ffffff", {}, 1.0f, blend));
    // Halfway in linear light between black and white is 186.
    EXPECT_EQ(page.index_at(2, 0), 186) << int(blend);
    // With Normal, the 0.49 column stays on register 0. With Add, it takes the register of 0.49 in
    // linear light: 255 * 0.49^(1/2.2), rounded.
    if (blend == Blend::Normal) {
      EXPECT_EQ(page.index_at(0, 0), 0);
    } else {
      EXPECT_EQ(page.index_at(0, 0), uint8_t(std::lround(255 * std::pow(0.49f, 0.45454544f))));
    }
  }
}

TEST(Paint, FailuresInTheirOrderAndOffPageSuccess) {
  Surface page = Surface::new_rgba(16, 16, 0);
  const Surface before = page;
  const Palette pal = grey_palette();
  const Shape on{Rect{2, 2, 4, 4}}, off{Rect{100, 100, 4, 4}};
  // The shape off the page succeeds even with the unreadable colour; with the shape on the page
  // the same colour is refused.
  EXPECT_TRUE(paint::paint(page, pal, off, "xyz", {}, 1.0f, Blend::Normal));
  EXPECT_EQ(paint::paint(page, pal, on, "xyz", {}, 1.0f, Blend::Normal).error(),
            "couleur invalide : xyz");
  // Errors come in order: the colour first, then the need for a colour or gradient, then each
  // gradient key.
  EXPECT_EQ(paint::paint(page, pal, on, {}, {}, 1.0f, Blend::Normal).error(),
            "paint : `color` ou `gradient` requis");
  EXPECT_EQ(paint::paint(page, pal, on, {}, keys({"#000000", "nope"}), 1.0f, Blend::Normal).error(),
            "couleur invalide : nope");
  // A colour alone would do, but the gradient given with it is still checked.
  EXPECT_EQ(paint::paint(page, pal, on, "#ffffff", GradSpec{}, 1.0f, Blend::Normal).error(),
            "gradient : au moins une couleur");
  EXPECT_EQ(page, before);
  // Shapes that cover nothing succeed.
  EXPECT_TRUE(paint::paint(page, pal, Shape{Rect{2, 2, -5, 4}}, "#fff", {}, 1.0f, Blend::Normal));
  // A negative width, a two-point polygon and an empty path cover nothing; the empty path succeeds
  // even with the bad colour.
  EXPECT_TRUE(
      paint::paint(page, pal, Shape{Polygon{{{1, 1}, {9, 9}}}}, "#fff", {}, 1.0f, Blend::Normal));
  EXPECT_TRUE(paint::paint(page, pal, Shape{Path{{}, 4}}, "xyz", {}, 1.0f, Blend::Normal));
  EXPECT_EQ(page, before);
}

TEST(Paint, SmallShapeOnAHugePageTouchesOnlyItsTile) {
  // unshared_bytes counts the bytes of page no longer shared with before. A 10 x 10 rect at (5000,
  // 7000) must cost exactly one tile of kTileSize squared pixels at 4 bytes each.
  Surface page = Surface::new_rgba(16384, 16384, color::rgba(10, 20, 30));
  const Surface before = page;
  ASSERT_TRUE(paint::paint(page, grey_palette(), Shape{Rect{5000, 7000, 10, 10}}, "#ff0000", {},
                           1.0f, Blend::Normal));
  EXPECT_EQ(page.rgba_at(5004, 7004), color::rgba(255, 0, 0));
  EXPECT_EQ(page.unshared_bytes(before), size_t(Surface::kTileSize) * Surface::kTileSize * 4);
}

TEST(Paint, LargePathMatchesItsCoverage) {
  // A stroke wider than the page, drawn back and forth: the row skips must still give the
  // formula's values at the edges.
  Path p{{{-30, 20}, {90, 40}, {-20, 60}, {95, 10}}, 70};
  // The page starts transparent, so each pixel must be white blended at the reference coverage,
  // and exactly 0 where the coverage is 0.
  Surface page = Surface::new_rgba(64, 64, 0);
  ASSERT_TRUE(paint::paint(page, grey_palette(), Shape{p}, "#ffffff", {}, 1.0f, Blend::Normal));
  const auto ref = path_reference(p, 0, 0, 64, 64);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x)
      ASSERT_EQ(page.rgba_at(x, y),
                ref[y * 64 + x] > 0
                    ? paint::blend_rgba(0, 0xFFFFFFFFu, ref[y * 64 + x], Blend::Normal)
                    : 0u)
          << x << "," << y;
}

// A page this wide is painted a few rows at a time: every shape must come out as its coverage
// over the whole page, band edges included.
TEST(Paint, BandsOfAWidePageMatchTheCoverage) {
  // A 3000 x 90 page: a 40-point zigzag of width 9, a 41-point polygon and an ellipse 2800 wide
  // all reach across many bands.
  const uint32_t w = 3000, h = 90;
  Path zigzag{{}, 9.0f};
  Polygon poly;
  for (int k = 0; k < 40; ++k) {
    zigzag.points.push_back({float(40 + 70 * k), float(k % 2 ? 80 : 6)});
    poly.points.push_back({float(30 + 73 * k), float(k % 3 ? 85 - k : 3 + k)});
  }
  poly.points.push_back({2900, 88});
  const Ellipse ell{1500, 45, 1400, 40};
  const std::vector<std::pair<Shape, std::vector<float>>> cases = {
      {Shape{zigzag}, path_reference(zigzag, 0, 0, w, h)},
      {Shape{poly}, polygon_reference(poly, 0, 0, w, h)},
      {Shape{ell}, ellipse_reference(ell, 0, 0, w, h)},
  };
  const uint32_t black = color::rgba(0, 0, 0), white = color::rgba(255, 255, 255);
  for (const auto& [shape, ref] : cases) {
    Surface page = Surface::new_rgba(w, h, black);
    ASSERT_TRUE(paint::paint(page, grey_palette(), shape, "#ffffff", {}, 1.0f, Blend::Normal));
    // Pixels with zero coverage must stay exactly black; the others must equal white blended at
    // the reference value.
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const float c = ref[size_t(y) * w + x];
        ASSERT_EQ(page.rgba_at(x, y),
                  c > 0 ? paint::blend_rgba(black, white, c, Blend::Normal) : black)
            << shape.value.index() << " at " << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace pixoria
