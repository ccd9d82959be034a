/*
 * Checks the raster routines for lines, polylines, Béziers, ellipses, rectangles, polygons and
 * span merging against slow reference versions written in this file. It then checks the clipped
 * streaming forms (the for_ callbacks, the count_ totals and the overloads that take a Clip)
 * against the full list filtered through keep. Random cases use seeded mt19937 generators, so a
 * failure repeats on every run. The huge-shape tests use coordinates across the whole int32 range,
 * and they confirm that rows and columns past the range are dropped rather than wrapped. They also
 * confirm that only pixels inside the clip are visited or counted.
 */
#include "core/engine/raster.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <set>

namespace pixoria::raster {
namespace {

// The int32 limits drive the overflow cases: shapes whose true extent runs past them must be cut
// off at the limit.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
using Points = std::vector<Point>;
using Spans = std::vector<Span>;

// ---- Straightforward references, written the slow way ----

Points ref_line(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  // This is Bresenham in int64, so differences such as kMax - kMin cannot overflow. For (0,0) to
  // (3,1), err starts at 2 and the loop yields (0,0), (1,0), (2,1) and (3,1), as SmallCases
  // expects.
  const int64_t dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  const int64_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int64_t err = dx - dy, x = x1, y = y1;
  Points out;
  for (;;) {
    out.emplace_back(static_cast<int32_t>(x), static_cast<int32_t>(y));
    // The endpoint is pushed before this test, so both ends are included and a zero-length line
    // gives one point.
    if (x == x2 && y == y2) break;
    const int64_t e2 = 2 * err;
    // Both branches can fire in the same step, which makes a diagonal move; e2 is taken before
    // either changes err.
    if (e2 >= -dy) err -= dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
  return out;
}

// A polyline is the chain of its segment lines. A closed polyline adds a segment from the last
// vertex back to the first. An empty list gives nothing.
Points ref_polyline(const Points& p, bool closed) {
  Points out;
  // A lone point returns itself; an open one-point list would otherwise have zero segments and
  // give nothing.
  if (p.size() == 1) return p;
  const size_t segs = p.empty() ? 0 : (closed ? p.size() : p.size() - 1);
  for (size_t i = 0; i < segs; ++i) {
    const Point a = p[i], b = p[(i + 1) % p.size()];
    Points l = ref_line(a.first, a.second, b.first, b.second);
    // Each segment after the first drops its first point, because that is the previous segment's
    // endpoint. The closed triangle in SmallCases ends on (0,0) again for the same reason.
    out.insert(out.end(), l.begin() + (i == 0 ? 0 : 1), l.end());
  }
  return out;
}

// Only neighbouring repeats are removed; a point that returns later in the list stays.
Points dedup(const Points& p) {
  Points out;
  for (const Point& q : p)
    if (out.empty() || out.back() != q) out.push_back(q);
  return out;
}

// std::round rounds halves away from zero. The clamp is done in double before the cast, so a
// far-off sample becomes an int32 limit rather than an out-of-range conversion.
int32_t rnd(double v) {
  return static_cast<int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

// Negative radii act like positive ones. Each row j in [-b, b] gets a half-width k: the largest t
// in 1..a with (t/(a+0.5))² + (j/(b+0.5))² <= 1, or 0 if none fits. For a = b = 2 and row j = 2, t
// = 1 gives 0.16 + 0.64 <= 1 but t = 2 gives 1.28, so k = 1. A zero ry gives one full-width row; a
// zero rx gives a one-pixel column.
Spans ref_ellipse_spans(int32_t cx, int32_t cy, int32_t rx, int32_t ry) {
  const int64_t a = std::abs(int64_t{rx}), b = std::abs(int64_t{ry});
  Spans out;
  for (int64_t j = -b; j <= b; ++j) {
    int64_t k = 0;
    if (a > 0 && b == 0) k = a;
    if (a > 0 && b > 0)
      for (int64_t t = 1; t <= a; ++t) {
        const double u = t / (a + 0.5), v = j / (b + 0.5);
        if (u * u + v * v <= 1.0) k = t;
      }
    out.push_back(
        {static_cast<int32_t>(cy + j), static_cast<int32_t>(cx - k), static_cast<int32_t>(cx + k)});
  }
  return out;
}

// A flat ellipse is the straight line across its box. Otherwise n = 4(a+b)+8 samples go round a
// full turn, with i = n repeating the start. The rounded samples are deduplicated and joined by
// lines, so the gaps between samples are filled.
Points ref_ellipse_outline(int32_t cx, int32_t cy, int32_t rx, int32_t ry) {
  const int64_t a = std::abs(int64_t{rx}), b = std::abs(int64_t{ry});
  if (a == 0 || b == 0) return ref_line(cx - a, cy - b, cx + a, cy + b);
  const int64_t n = 4 * (a + b) + 8;
  Points samples;
  for (int64_t i = 0; i <= n; ++i) {
    const double th = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    samples.emplace_back(rnd(cx + a * std::cos(th)), rnd(cy + b * std::sin(th)));
  }
  return ref_polyline(dedup(samples), true);
}

// Each row y is sampled at y + 0.5. An edge counts only when the row lies in its half-open range
// [ya, yb), so a shared vertex counts once and horizontal edges never count. Sorted crossings are
// paired, and pixel x is filled when x + 0.5 lies between the pair. For the triangle (0,0), (4,0),
// (0,4), row 0 crosses at 0 and 3.5, which gives the span {0, 0, 3}.
Spans ref_polygon(const Points& p) {
  Spans out;
  if (p.size() < 3) return out;
  int64_t ymin = p[0].second, ymax = p[0].second;
  for (const Point& q : p)
    ymin = std::min<int64_t>(ymin, q.second), ymax = std::max<int64_t>(ymax, q.second);
  for (int64_t y = ymin; y <= ymax; ++y) {
    const double d = y + 0.5;
    std::vector<double> xs;
    for (size_t i = 0; i < p.size(); ++i) {
      const double xa = p[i].first, ya = p[i].second;
      const double xb = p[(i + 1) % p.size()].first, yb = p[(i + 1) % p.size()].second;
      if ((ya <= d && d < yb) || (yb <= d && d < ya))
        xs.push_back(xa + (xb - xa) * ((d - ya) / (yb - ya)));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      const int32_t x1 = rnd(std::ceil(xs[i] - 0.5)), x2 = rnd(std::floor(xs[i + 1] - 0.5));
      if (x2 >= x1) out.push_back({static_cast<int32_t>(y), x1, x2});
    }
  }
  // Every outline pixel is appended as a one-pixel span, so edges are covered even where no pair
  // of crossings reaches them. The result is unmerged and may overlap.
  for (const Point& q : ref_polyline(p, true)) out.push_back({q.second, q.first, q.first});
  return out;
}

// Lists of fewer than two control points come back as they are. The sample count is the control
// polygon's length rounded up and held to [8, 8192]. For (0,0), (1,2), (2,0) the length is about
// 4.47, so 5 is raised to 8.
Points ref_bezier(const Points& c) {
  if (c.size() < 2) return c;
  double len = 0;
  for (size_t i = 1; i < c.size(); ++i)
    len += std::hypot(double(c[i].first) - c[i - 1].first, double(c[i].second) - c[i - 1].second);
  const int n = static_cast<int>(std::clamp(std::ceil(len), 8.0, 8192.0));
  Points samples;
  for (int s = 0; s <= n; ++s) {
    const double t = double(s) / n;
    std::vector<std::pair<double, double>> q(c.begin(), c.end());
    // The point at t is found by repeatedly blending neighbouring points and dropping the last
    // until one remains.
    while (q.size() > 1) {
      for (size_t i = 0; i + 1 < q.size(); ++i)
        q[i] = {q[i].first + (q[i + 1].first - q[i].first) * t,
                q[i].second + (q[i + 1].second - q[i].second) * t};
      q.pop_back();
    }
    samples.emplace_back(rnd(q[0].first), rnd(q[0].second));
  }
  return ref_polyline(dedup(samples), false);
}

// Spans are sorted by row, then by x1. A span joins the previous one on its row when it starts at
// most one column past that span's end. For example, {5,0,3} and {5,4,6} become {5,0,6}. The
// comparison is in int64, so x2 + 1 at kMax cannot wrap.
Spans ref_merge(Spans v) {
  std::sort(v.begin(), v.end(),
            [](const Span& a, const Span& b) { return a.y != b.y ? a.y < b.y : a.x1 < b.x1; });
  Spans out;
  for (const Span& s : v) {
    if (!out.empty() && out.back().y == s.y && int64_t{s.x1} <= int64_t{out.back().x2} + 1)
      out.back().x2 = std::max(out.back().x2, s.x2);
    else
      out.push_back(s);
  }
  return out;
}

Points keep(const Points& p, const Clip& c) {
  Points out;
  for (const Point& q : p)
    if (c.contains(q.first, q.second)) out.push_back(q);
  return out;
}

// Rows outside the clip are dropped and the others are trimmed to its columns; a span left with no
// columns disappears.
Spans keep(const Spans& v, const Clip& c) {
  Spans out;
  for (const Span& s : v) {
    if (s.y < c.y0 || s.y > c.y1) continue;
    const int64_t x1 = std::max<int64_t>(s.x1, c.x0), x2 = std::min<int64_t>(s.x2, c.x1);
    if (x1 <= x2) out.push_back({s.y, static_cast<int32_t>(x1), static_cast<int32_t>(x2)});
  }
  return out;
}

// Four draws are sorted pairwise, so x0 <= x1 and y0 <= y1 and the clip is never empty. Callers
// pass bounds a little wider than the shape, so a clip may also miss it entirely.
Clip random_clip(std::mt19937& g, int64_t lo, int64_t hi) {
  std::uniform_int_distribution<int64_t> d(lo, hi);
  int64_t a = d(g), b = d(g), c = d(g), e = d(g);
  return Clip{std::min(a, b), std::min(c, e), std::max(a, b), std::max(c, e)};
}

// This expects non-empty spans already merged, so sorted by row: the top and bottom come from the
// first and last spans, and the left and right from a scan of all of them.
surface::Extent extent_of(const Spans& merged) {
  surface::Extent e{merged.front().y, merged.back().y, merged.front().x1, merged.front().x2};
  for (const Span& s : merged) e.left = std::min(e.left, s.x1), e.right = std::max(e.right, s.x2);
  return e;
}

// The spans are merged first, so the unsorted, overlapping output of the reference shapes can be
// compared.
void expect_extent(const surface::Extent& got, const Spans& spans) {
  const surface::Extent want = extent_of(merge_spans(spans));
  EXPECT_EQ(got.top, want.top);
  EXPECT_EQ(got.bottom, want.bottom);
  EXPECT_EQ(got.left, want.left);
  EXPECT_EQ(got.right, want.right);
}

// This is an inclusive 320 x 256 page.
const Clip kPage{0, 0, 319, 255};

// ---- Fixed cases ----

TEST(RasterLists, SmallCases) {
  EXPECT_EQ(line_points(0, 0, 3, 1), (Points{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
  EXPECT_EQ(line_points(2, 2, 2, 2), (Points{{2, 2}}));
  EXPECT_EQ(line_points(0, 0, -2, -2), (Points{{0, 0}, {-1, -1}, {-2, -2}}));

  const Points tri{{0, 0}, {2, 0}, {2, 2}};
  EXPECT_EQ(polyline_points(tri, true),
            (Points{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 1}, {0, 0}}));
  EXPECT_EQ(polyline_points(tri, false), (Points{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}));
  EXPECT_EQ(polyline_points(Points{{7, -3}}, true), (Points{{7, -3}}));
  EXPECT_EQ(polyline_points(Points{{7, -3}}, false), (Points{{7, -3}}));
  EXPECT_TRUE(polyline_points(Points{}, true).empty());

  // The corners may come in any order; this gives one span per row from the lower to the higher
  // coordinate.
  EXPECT_EQ(rect_spans(3, 5, 1, 4), (Spans{{4, 1, 3}, {5, 1, 3}}));

  EXPECT_EQ(ellipse_spans(10, 20, 3, 0), (Spans{{20, 7, 13}}));
  EXPECT_EQ(ellipse_spans(10, 20, 0, 2),
            (Spans{{18, 10, 10}, {19, 10, 10}, {20, 10, 10}, {21, 10, 10}, {22, 10, 10}}));
  // The signs of the radii do not matter; only their sizes are used.
  EXPECT_EQ(ellipse_spans(10, 20, -5, -4), ellipse_spans(10, 20, 5, 4));
  EXPECT_EQ(ellipse_outline(10, 20, 0, -2), line_points(10, 18, 10, 22));
  EXPECT_EQ(ellipse_outline(10, 20, -3, -2), ellipse_outline(10, 20, 3, 2));

  // Merging both sorts the rows and joins spans that touch without overlapping.
  EXPECT_EQ(merge_spans(Spans{{5, 0, 3}, {5, 4, 6}, {4, 0, 0}}), (Spans{{4, 0, 0}, {5, 0, 6}}));
  EXPECT_TRUE(merge_spans(Spans{}).empty());
}

TEST(RasterLists, TriangleRowsAndOutline) {
  const Spans s = polygon_spans(Points{{0, 0}, {4, 0}, {0, 4}});
  EXPECT_EQ(s, ref_polygon(Points{{0, 0}, {4, 0}, {0, 4}}));
  // Crossing spans come first, rows 0 to 3; row 4 holds only the outline point (0, 4).
  EXPECT_EQ(s.front(), (Span{0, 0, 3}));
  const Spans m = merge_spans(s);
  EXPECT_EQ(m.front().y, 0);
  EXPECT_EQ(m.back(), (Span{4, 0, 0}));
  EXPECT_EQ(m.front(), (Span{0, 0, 4}));  // outline point (4, 0) joins the crossing span
  EXPECT_TRUE(polygon_spans(Points{{0, 0}, {4, 0}}).empty());
}

TEST(RasterLists, StarLeavesCentreOpen) {
  // Tips on a circle of radius 40 about (50, 50), each joined to the second next.
  Points star;
  for (int i = 0; i < 5; ++i) {
    // The term i*2%5 visits the tips in the order 0, 2, 4, 1, 3, so the edges cross into a
    // pentagram.
    const double th = -std::numbers::pi / 2 + (i * 2 % 5) * 2 * std::numbers::pi / 5;
    star.emplace_back(rnd(50 + 40 * std::cos(th)), rnd(50 + 40 * std::sin(th)));
  }
  const Spans m = merge_spans(polygon_spans(star));
  auto covered = [&](int32_t x, int32_t y) {
    return std::any_of(m.begin(), m.end(),
                       [&](const Span& s) { return s.y == y && s.x1 <= x && x <= s.x2; });
  };
  // The inner pentagon is crossed by an even number of edges on each side, so pairing the
  // crossings leaves it unfilled.
  EXPECT_FALSE(covered(50, 50));
  EXPECT_FALSE(covered(52, 48));
  EXPECT_TRUE(covered(50, 20));  // inside the top arm
  for (const Point& p : polyline_points(star, true)) EXPECT_TRUE(covered(p.first, p.second));
}

TEST(RasterLists, Bezier) {
  // Two control points: a straight run of one-pixel steps between them.
  EXPECT_EQ(bezier_points(Points{{0, 0}, {30, 0}}), line_points(0, 0, 30, 0));
  EXPECT_EQ(bezier_points(Points{{0, 0}, {-12, 12}}), line_points(0, 0, -12, 12));
  // A straight two-point curve advances one pixel at a time with no backward steps.
  const Points run = bezier_points(Points{{0, 0}, {30, 7}});
  EXPECT_EQ(run.front(), (Point{0, 0}));
  EXPECT_EQ(run.back(), (Point{30, 7}));
  for (size_t i = 1; i < run.size(); ++i) {
    const int dx = run[i].first - run[i - 1].first, dy = run[i].second - run[i - 1].second;
    EXPECT_TRUE((dx == 0 || dx == 1) && (dy == 0 || dy == 1) && dx + dy > 0) << i;
  }
  // A curve this short still takes 8 steps; 5 steps would pass through (0, 1).
  EXPECT_EQ(bezier_points(Points{{0, 0}, {1, 2}, {2, 0}}),
            (Points{{0, 0}, {1, 1}, {2, 1}, {2, 0}}));
  EXPECT_EQ(bezier_points(Points{{4, 5}}), (Points{{4, 5}}));
  EXPECT_TRUE(bezier_points(Points{}).empty());
}

TEST(RasterLists, NothingWrapsPastTheIntegerRange) {
  // A ry of 10 would give 21 rows, but only the 11 rows up to kMax fit; the rest are dropped, not
  // wrapped to negative rows.
  const Spans s = ellipse_spans(0, kMax, 5, 10);
  ASSERT_EQ(s.size(), 11u);
  EXPECT_EQ(s.front().y, kMax - 10);
  EXPECT_EQ(s.back().y, kMax);
  // The left half of this span would lie below kMin, so it starts at kMin.
  const Spans w = ellipse_spans(kMin, 0, 10, 0);
  EXPECT_EQ(w, (Spans{{0, kMin, kMin + 10}}));
  const surface::Extent e = ellipse_extent(kMin, kMax, 10, 10);
  EXPECT_EQ(e.left, kMin);
  EXPECT_EQ(e.bottom, kMax);
  expect_extent(e, ellipse_spans(kMin, kMax, 10, 10));
}

// ---- The list forms follow the slow references; streaming equals list then clip ----

TEST(RasterStreaming, LinesMatchReference) {
  std::mt19937 g(1);
  for (int iter = 0; iter < 3000; ++iter) {
    // Every third case uses a tiny range, so repeated endpoints and zero-length lines come up
    // often.
    const int64_t r = iter % 3 == 0 ? 5 : 60;
    std::uniform_int_distribution<int32_t> d(-r, r);
    const int32_t x1 = d(g), y1 = d(g), x2 = d(g), y2 = d(g);
    const Points want = ref_line(x1, y1, x2, y2);
    ASSERT_EQ(line_points(x1, y1, x2, y2), want);
    // The clip bounds reach 3 past the coordinate range, so clips can cut, hold or miss the line.
    const Clip c = random_clip(g, -r - 3, r + 3);
    Points got;
    for_line_points(x1, y1, x2, y2, c, [&](int32_t x, int32_t y) { got.emplace_back(x, y); });
    ASSERT_EQ(got, keep(want, c)) << x1 << "," << y1 << " " << x2 << "," << y2;
    ASSERT_EQ(count_line_points(x1, y1, x2, y2, c), got.size());
  }
}

// These lines run up to about a million pixels long. A small window tests that the streaming form
// joins the full line at exactly the step where the reference enters the clip.
TEST(RasterStreaming, LongLinesEnterTheClipAtTheRightStep) {
  std::mt19937 g(2);
  std::uniform_int_distribution<int32_t> d(-500'000, 500'000);
  for (int iter = 0; iter < 8; ++iter) {
    const int32_t x1 = d(g), y1 = d(g), x2 = d(g), y2 = d(g);
    const Points want = ref_line(x1, y1, x2, y2);
    for (int k = 0; k < 16; ++k) {
      // A small window about a point of the line, and one about nothing in particular.
      const Point p = want[std::uniform_int_distribution<size_t>(0, want.size() - 1)(g)];
      const Clip c = k % 2 ? Clip{p.first - 40, p.second - 7, p.first + 3, p.second + 50}
                           : random_clip(g, -500'000, 500'000);
      Points got;
      for_line_points(x1, y1, x2, y2, c, [&](int32_t x, int32_t y) { got.emplace_back(x, y); });
      ASSERT_EQ(got, keep(want, c));
      ASSERT_EQ(count_line_points(x1, y1, x2, y2, c), got.size());
    }
  }
}

TEST(RasterStreaming, PolylinesAndBeziersMatchReference) {
  std::mt19937 g(3);
  for (int iter = 0; iter < 400; ++iter) {
    const int64_t r = iter % 4 == 0 ? 3000 : 50;
    std::uniform_int_distribution<int32_t> d(-r, r);
    // Zero to six points includes the empty and one-point cases that return early.
    Points pts(std::uniform_int_distribution<int>(0, 6)(g));
    for (Point& p : pts) p = {d(g), d(g)};
    const bool closed = iter % 2;
    const Clip c = random_clip(g, -r - 3, r + 3);
    const Points line = ref_polyline(pts, closed);
    ASSERT_EQ(polyline_points(pts, closed), line);
    ASSERT_EQ(polyline_points(pts, closed, c), keep(line, c));
    ASSERT_EQ(count_polyline_points(pts, closed, c), keep(line, c).size());
    // At most five control points keep the reference's repeated blending cheap.
    Points ctrl(pts.begin(), pts.begin() + std::min<size_t>(pts.size(), 5));
    const Points curve = ref_bezier(ctrl);
    ASSERT_EQ(bezier_points(ctrl), curve);
    ASSERT_EQ(bezier_points(ctrl, c), keep(curve, c));
    ASSERT_EQ(count_bezier_points(ctrl, c), keep(curve, c).size());
  }
}

TEST(RasterStreaming, EllipseOutlinesMatchReference) {
  std::mt19937 g(4);
  // Large radii take the quadrant search; flat ones have long runs of equal samples.
  std::vector<std::pair<int32_t, int32_t>> radii = {
      {1, 1},    {2, 7},       {40, 25},    {600, 3},  {3000, 1},
      {1, 2500}, {2000, 2000}, {1500, 700}, {5000, 2}, {-900, 1100}};
  std::uniform_int_distribution<int32_t> dr(-3000, 3000);
  // Every other random pair has ry divided by 300, which gives very flat ellipses with long runs
  // of equal rounded samples.
  for (int i = 0; i < 6; ++i) radii.emplace_back(dr(g), dr(g) / (i % 2 ? 1 : 300));
  for (const auto& [rx, ry] : radii) {
    const int32_t cx = std::uniform_int_distribution<int32_t>(-100, 100)(g);
    const int32_t cy = std::uniform_int_distribution<int32_t>(-100, 100)(g);
    const Points want = ref_ellipse_outline(cx, cy, rx, ry);
    ASSERT_EQ(ellipse_outline(cx, cy, rx, ry), want) << rx << "x" << ry;
    // The clip range covers the whole outline plus a 100-pixel margin on every side.
    const int64_t ext = std::abs(int64_t{rx}) + std::abs(int64_t{ry}) + 100;
    for (int k = 0; k < 40; ++k) {
      Clip c = random_clip(g, -ext, ext);
      if (k % 3 == 0) {  // a small window on the curve
        const Point p = want[std::uniform_int_distribution<size_t>(0, want.size() - 1)(g)];
        c = Clip{p.first - 20, p.second - 15, p.first + 25, p.second + 9};
      }
      Points got;
      for_ellipse_outline(cx, cy, rx, ry, c, [&](int32_t x, int32_t y) { got.emplace_back(x, y); });
      ASSERT_EQ(got, keep(want, c))
          << rx << "x" << ry << " clip " << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
      ASSERT_EQ(count_ellipse_outline(cx, cy, rx, ry, c), got.size());
    }
  }
}

TEST(RasterStreaming, FilledShapesMatchReference) {
  std::mt19937 g(5);
  for (int iter = 0; iter < 600; ++iter) {
    std::uniform_int_distribution<int32_t> d(-60, 60);
    const Clip c = random_clip(g, -70, 70);

    const int32_t cx = d(g), cy = d(g), rx = d(g), ry = d(g);
    const Spans e = ref_ellipse_spans(cx, cy, rx, ry);
    ASSERT_EQ(ellipse_spans(cx, cy, rx, ry), e);
    ASSERT_EQ(ellipse_spans(cx, cy, rx, ry, c), keep(e, c));
    expect_extent(ellipse_extent(cx, cy, rx, ry), e);

    const int32_t x1 = d(g), y1 = d(g), x2 = d(g), y2 = d(g);
    const Spans r = rect_spans(x1, y1, x2, y2);
    // A rectangle always has one span per row between its two y values, inclusive.
    ASSERT_EQ(r.size(), static_cast<size_t>(std::abs(y2 - y1) + 1));
    ASSERT_EQ(rect_spans(x1, y1, x2, y2, c), keep(r, c));
    expect_extent(rect_extent(x1, y1, x2, y2), r);

    Points pts(std::uniform_int_distribution<int>(3, 9)(g));
    for (Point& p : pts) p = {d(g), d(g)};
    const Spans p = ref_polygon(pts);
    ASSERT_EQ(polygon_spans(pts), p);
    ASSERT_EQ(polygon_spans(pts, c), keep(p, c));
    ASSERT_TRUE(polygon_extent(pts).has_value());
    expect_extent(*polygon_extent(pts), p);
  }
  // Two vertices make no polygon, so there is no extent.
  EXPECT_FALSE(polygon_extent(Points{{1, 1}, {5, 5}}).has_value());
}

TEST(RasterMerge, MatchesSortAndWalk) {
  std::mt19937 g(6);
  for (int iter = 0; iter < 300; ++iter) {
    // Few rows (counting sort), rows far apart (comparison sort), and already sorted input.
    const int64_t rows = iter % 3 == 0 ? 2'000'000'000 : 30;
    std::uniform_int_distribution<int64_t> dy(-rows, rows);
    std::uniform_int_distribution<int32_t> dx(-40, 40);
    Spans v(std::uniform_int_distribution<int>(0, 400)(g));
    for (Span& s : v) {
      const int32_t a = dx(g), b = dx(g);
      s = {static_cast<int32_t>(dy(g)), std::min(a, b), std::max(a, b)};
    }
    // These spans at the ends of the int32 range check that joining and comparing x2 + 1 near kMax
    // or kMin do not wrap.
    if (iter % 5 == 0) v.push_back({kMax, kMax - 1, kMax});
    if (iter % 7 == 0) v.push_back({kMin, kMin, kMin + 3});
    const Spans want = ref_merge(v);
    ASSERT_EQ(merge_spans(v), want);
    // Merging an already merged list must give it back unchanged.
    ASSERT_EQ(merge_spans(want), want);
  }
}

// ---- Enormous shapes stay cheap: only what lands is visited ----

TEST(RasterHuge, LineAcrossThePlane) {
  // Across the whole plane this diagonal meets the page at (0,0) through (255,255), once each and
  // in order. The page rows stop it at 256 points even though the page is 320 wide.
  int count = 0;
  bool diagonal = true;
  for_line_points(kMin, kMin, kMax, kMax, kPage, [&](int32_t x, int32_t y) {
    diagonal = diagonal && x == y && x == count;
    ++count;
  });
  EXPECT_EQ(count, 256);
  EXPECT_TRUE(diagonal);
  // Counting adds whole runs: the whole plane's row, back and forth a thousand times, at once.
  EXPECT_EQ(count_line_points(kMin, 0, kMax, 0, Clip::all()), uint64_t{1} << 32);
  Points back_and_forth;
  for (int i = 0; i < 1000; ++i) back_and_forth.push_back({i % 2 ? kMax : kMin, 0});
  // The first of the 999 segments has 2^32 points, and each of the other 998 drops its shared
  // first vertex, so it adds 2^32 - 1.
  EXPECT_EQ(count_polyline_points(back_and_forth, false, Clip::all()),
            (uint64_t{1} << 32) + 998 * ((uint64_t{1} << 32) - 1));

  // dx is odd and dy 1: the step down happens exactly at x = 0.
  Points got;
  // A widening of 5 gives columns -5 to 324, so 330 points, on rows 0 and 1.
  for_line_points(kMin, 0, kMax, 1, kPage.widened(5),
                  [&](int32_t x, int32_t y) { got.emplace_back(x, y); });
  ASSERT_EQ(got.size(), 330u);
  for (const Point& p : got) EXPECT_EQ(p.second, p.first < 0 ? 0 : 1) << p.first;

  // Steep and shallow lines from far away, and the same lines through a larger window.
  std::mt19937 g(7);
  std::uniform_int_distribution<int32_t> d(kMin, kMax);
  for (int iter = 0; iter < 200; ++iter) {
    // Even cases start from row 100; when iter % 4 < 2, x2 = -x1, so the line runs between
    // opposite sides of x = 0.
    const int32_t x1 = d(g), y1 = iter % 2 ? d(g) : 100, y2 = d(g);
    const int32_t x2 = iter % 4 < 2 ? -x1 : d(g);
    const Clip big{-5000, -5000, 5000, 5000};
    Points inner, outer;
    for_line_points(x1, y1, x2, y2, kPage, [&](int32_t x, int32_t y) { inner.emplace_back(x, y); });
    for_line_points(x1, y1, x2, y2, big, [&](int32_t x, int32_t y) { outer.emplace_back(x, y); });
    ASSERT_EQ(inner, keep(outer, kPage));
    // The line takes one point for each step along its longer axis, so a window 10001 wide or high
    // holds at most 10001 of them.
    ASSERT_LE(outer.size(), 10001u);
    ASSERT_EQ(count_line_points(x1, y1, x2, y2, big), outer.size());
    for (size_t i = 1; i < outer.size(); ++i) {
      ASSERT_LE(std::abs(outer[i].first - outer[i - 1].first), 1);
      ASSERT_LE(std::abs(outer[i].second - outer[i - 1].second), 1);
    }
  }
}

TEST(RasterHuge, EllipseOutlineOfExtremeRadii) {
  // Flat and centred: two rows across the page, each pixel once.
  std::set<Point> seen;
  int count = 0;
  // The size of kMin as a radius is 2^31, so both flat rows run across the page: rows 128 - 3 and
  // 128 + 3, with 320 pixels each.
  for_ellipse_outline(160, 128, kMin, 3, kPage, [&](int32_t x, int32_t y) {
    seen.insert({x, y});
    ++count;
  });
  EXPECT_EQ(count, 640);
  for (int32_t x = 0; x < 320; ++x) {
    EXPECT_TRUE(seen.count({x, 125}) && seen.count({x, 131})) << x;
  }

  // The tip of a flat ellipse on the page: millions of samples round to each pixel there.
  Points tip;
  // The centre is kMax left of x = 300, so the right tip of the ellipse lands at (300, 100).
  for_ellipse_outline(300 - 2147483647, 100, kMax, 2, kPage,
                      [&](int32_t x, int32_t y) { tip.emplace_back(x, y); });
  // Both arcs run along row 100 there: x = 300 down to 0 and back, the tip closing the outline.
  ASSERT_EQ(tip.size(), 602u);
  EXPECT_EQ(std::count(tip.begin(), tip.end(), Point{300, 100}), 2);
  EXPECT_EQ(tip[301], (Point{0, 100}));
  EXPECT_TRUE(std::all_of(tip.begin(), tip.end(), [](const Point& p) { return p.second == 100; }));
  for (size_t i = 1; i < tip.size(); ++i) {
    EXPECT_LE(std::abs(tip[i].first - tip[i - 1].first), 1);
    EXPECT_LE(std::abs(tip[i].second - tip[i - 1].second), 1);
  }

  // A huge circle through the page, seen through two windows.
  Points inner, outer;
  const Clip big{-3000, -3000, 3000, 3000};
  // The centre is at -2^30 and the radius is kMax/2 + 100, so the rightmost point of the circle is
  // at x = 99 on row 0.
  for_ellipse_outline(kMin / 2, 0, kMax / 2 + 100, kMax / 2 + 100, kPage,
                      [&](int32_t x, int32_t y) { inner.emplace_back(x, y); });
  for_ellipse_outline(kMin / 2, 0, kMax / 2 + 100, kMax / 2 + 100, big,
                      [&](int32_t x, int32_t y) { outer.emplace_back(x, y); });
  EXPECT_FALSE(inner.empty());
  EXPECT_EQ(inner, keep(outer, kPage));
  EXPECT_EQ(count_ellipse_outline(kMin / 2, 0, kMax / 2 + 100, kMax / 2 + 100, big), outer.size());
}

TEST(RasterHuge, FilledShapesOfExtremeSize) {
  int count = 0;
  auto page_row = [&](Span s) {
    EXPECT_EQ(s.x1, 0);
    EXPECT_EQ(s.x2, 319);
    ++count;
  };
  // Each of these three shapes covers the page, so every page row must come back as one full span.
  for_ellipse_spans(160, 128, kMax, kMin, kPage, page_row);
  EXPECT_EQ(count, 256);
  count = 0;
  for_rect_spans(kMin, kMin, kMax, kMax, kPage, page_row);
  EXPECT_EQ(count, 256);
  count = 0;
  const Points quad{{kMin, kMin}, {kMax, kMin + 10}, {kMax - 7, kMax}, {kMin, kMax}};
  for_polygon_spans(quad, kPage, page_row);
  EXPECT_EQ(count, 256);

  const surface::Extent e = *polygon_extent(quad);
  EXPECT_EQ(e.top, kMin);
  EXPECT_EQ(e.right, kMax);

  // A thin sliver crossing the page diagonally: spans plus outline points, all clipped.
  count = 0;
  // The sliver's two long edges cross the page close together; crossing spans and outline points
  // add up to at most a few per row.
  const Points sliver{{kMin, kMin}, {kMax, kMax}, {kMax, kMax - 1000}};
  for_polygon_spans(sliver, kPage, [&](Span s) {
    EXPECT_TRUE(kPage.contains(s.x1, s.y) && kPage.contains(s.x2, s.y) && s.x1 <= s.x2);
    ++count;
  });
  EXPECT_GT(count, 0);
  EXPECT_LE(count, 2 * 256 + 1000);

  int beziers = 0;
  // The control points sit at the corners of the plane, yet only the points that land on the page
  // are handed to the callback.
  for_bezier_points(Points{{kMin, kMin}, {kMax, kMin}, {kMax, kMax}, {kMin, kMax}}, kPage,
                    [&](int32_t, int32_t) { ++beziers; });
  EXPECT_LE(beziers, 2 * 320);
}

TEST(RasterClip, EmptyAndWidened) {
  // Here x1 is less than x0, so the clip is empty and no routine may call back.
  const Clip empty{5, 5, 4, 9};
  int n = 0;
  for_line_points(0, 0, 10, 10, empty, [&](int32_t, int32_t) { ++n; });
  for_rect_spans(0, 0, 10, 10, empty, [&](Span) { ++n; });
  for_ellipse_spans(5, 5, 3, 3, empty, [&](Span) { ++n; });
  for_polygon_spans(Points{{0, 0}, {9, 0}, {0, 9}}, empty, [&](Span) { ++n; });
  EXPECT_EQ(n, 0);
  EXPECT_EQ(kPage.widened(3), (Clip{-3, -3, 322, 258}));
  EXPECT_TRUE(Clip::all().widened(std::numeric_limits<int64_t>::max()).contains(kMin, kMax));
}

}  // namespace
}  // namespace pixoria::raster
