#include "core/engine/raster.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "core/engine/numeric.hpp"

namespace pixoria::raster {
namespace {

using i128 = __int128;
constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();

int32_t ceil_sat(double v) { return numeric::saturate<int32_t>(std::ceil(v)); }

// The clip cut to the 32-bit plane, since no point lies outside it.
Clip normalized(const Clip& c) {
  return Clip{std::max(c.x0, kMin32), std::max(c.y0, kMin32), std::min(c.x1, kMax32),
              std::min(c.y1, kMax32)};
}

// Floor and ceiling of n / d for d > 0.
i128 floor_div(i128 n, i128 d) {
  i128 q = n / d;
  if ((n % d != 0) && (n < 0)) --q;
  return q;
}
i128 ceil_div(i128 n, i128 d) {
  i128 q = n / d;
  if ((n % d != 0) && (n > 0)) ++q;
  return q;
}

// Where the walks below send their points: to a visitor, or only into a count, which the line
// walk raises by a whole run at once (so a count costs the vertices, not the points).
class Sink {
 public:
  Sink() = default;
  explicit Sink(PointVisit visit) : visit_(visit) {}
  bool counting() const { return !visit_; }
  void point(int64_t x, int64_t y) {
    if (visit_) {
      (*visit_)(static_cast<int32_t>(x), static_cast<int32_t>(y));
    } else {
      ++count_;
    }
  }
  void add(uint64_t n) { count_ += n; }
  uint64_t count() const { return count_; }

 private:
  std::optional<PointVisit> visit_;
  uint64_t count_ = 0;
};

// Range of step offsets m >= 0 along a signed direction whose coordinate start + s*m lies in
// [lo, hi].
void offset_range(int64_t start, int64_t s, int64_t lo, int64_t hi, int64_t& mlo, int64_t& mhi) {
  if (s > 0) {
    mlo = lo - start;
    mhi = hi - start;
  } else {
    mlo = start - hi;
    mhi = start - lo;
  }
}

// The Bresenham line, points k_first.. of the full list, those inside the (normalized) clip.
// Along the major axis every step moves; the minor offset at step k is
// floor((2*minor*k + major) / (2*major)), which lets the walk start at the first step inside the
// clip without stepping there.
void line_from(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t k_first, const Clip& c,
               Sink& sink) {
  const int64_t dx = x2 > x1 ? x2 - x1 : x1 - x2;
  const int64_t dy = y2 > y1 ? y2 - y1 : y1 - y2;
  const int64_t sx = x1 < x2 ? 1 : -1;
  const int64_t sy = y1 < y2 ? 1 : -1;
  const int64_t steps = std::max(dx, dy);
  if (k_first > steps) return;
  if (std::max(x1, x2) < c.x0 || std::min(x1, x2) > c.x1 || std::max(y1, y2) < c.y0 ||
      std::min(y1, y2) > c.y1)
    return;

  int64_t x = x1, y = y1, err = dx - dy, k = k_first, k_last = steps;
  if (c.contains(std::min(x1, x2), std::min(y1, y2)) &&
      c.contains(std::max(x1, x2), std::max(y1, y2))) {
    // Wholly inside: plain walk, skipping the dropped first point.
    if (k_first > 0) {
      const int64_t e2 = 2 * err;
      if (e2 >= -dy) err -= dy, x += sx;
      if (e2 <= dx) err += dx, y += sy;
    }
  } else {
    const bool x_major = dx >= dy;
    const int64_t major = x_major ? dx : dy, minor = x_major ? dy : dx;
    int64_t klo, khi, mlo, mhi;
    if (x_major) {
      offset_range(x1, sx, c.x0, c.x1, klo, khi);
      offset_range(y1, sy, c.y0, c.y1, mlo, mhi);
    } else {
      offset_range(y1, sy, c.y0, c.y1, klo, khi);
      offset_range(x1, sx, c.x0, c.x1, mlo, mhi);
    }
    klo = std::max(klo, k_first);
    khi = std::min(khi, steps);
    mlo = std::max<int64_t>(mlo, 0);
    mhi = std::min(mhi, minor);
    if (klo > khi || mlo > mhi) return;
    if (minor > 0) {
      // m(k) >= mlo  <=>  2*minor*k + major >= 2*major*mlo
      const i128 a = ceil_div(i128{2} * major * mlo - major, i128{2} * minor);
      // m(k) <= mhi  <=>  2*minor*k <= 2*major*(mhi + 1) - major - 1
      const i128 b = floor_div(i128{2} * major * (mhi + 1) - major - 1, i128{2} * minor);
      if (a > klo) klo = static_cast<int64_t>(std::min<i128>(a, i128{khi} + 1));
      if (b < khi) khi = static_cast<int64_t>(std::max<i128>(b, i128{klo} - 1));
      if (klo > khi) return;
    }
    const int64_t m = static_cast<int64_t>((i128{2} * minor * klo + major) / (i128{2} * major));
    const int64_t steps_x = x_major ? klo : m, steps_y = x_major ? m : klo;
    x = x1 + sx * steps_x;
    y = y1 + sy * steps_y;
    // err = dx - dy - steps_x*dy + steps_y*dx, small although its terms are not.
    err = static_cast<int64_t>(i128{dx} * (1 + steps_y) - i128{dy} * (1 + steps_x));
    k = klo;
    k_last = khi;
  }
  if (sink.counting()) {
    sink.add(uint64_t(k_last - k + 1));  // every step of the range lies inside the clip
    return;
  }
  for (;; ++k) {
    if (c.contains(x, y)) sink.point(x, y);
    if (k >= k_last) break;
    const int64_t e2 = 2 * err;
    if (e2 >= -dy) err -= dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

void polyline(std::span<const Point> pts, bool closed, const Clip& c, Sink& sink) {
  const size_t n = pts.size();
  if (n == 0 || c.empty()) return;
  if (n == 1) {
    if (c.contains(pts[0].first, pts[0].second)) sink.point(pts[0].first, pts[0].second);
    return;
  }
  const size_t segments = closed ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    const Point& a = pts[i];
    const Point& b = pts[(i + 1) % n];
    line_from(a.first, a.second, b.first, b.second, i == 0 ? 0 : 1, c, sink);
  }
}

// ---- Ellipse outline ----

struct Outline {
  int64_t cx, cy, a, b, n;  // n samples around, n + 1 taken
  Point at(int64_t i) const {
    const double theta = (2.0 * std::numbers::pi * static_cast<double>(i)) / static_cast<double>(n);
    return {numeric::round_to<int32_t>(static_cast<double>(cx) +
                                       static_cast<double>(a) * std::cos(theta)),
            numeric::round_to<int32_t>(static_cast<double>(cy) +
                                       static_cast<double>(b) * std::sin(theta))};
  }
};

// First i in [lo, hi] where pred holds, pred being false then true; hi + 1 when never.
template <class P>
int64_t first_true(int64_t lo, int64_t hi, P pred) {
  int64_t l = lo, h = hi + 1;
  while (l < h) {
    const int64_t mid = l + (h - l) / 2;
    if (pred(mid))
      h = mid;
    else
      l = mid + 1;
  }
  return l;
}

// Sample indices [lo, hi] of one quadrant whose points lie in w; both coordinates are monotone
// there (x falls in the first two quadrants, y rises in the first and last).
bool quadrant_range(const Outline& o, int q, const Clip& w, int64_t& lo, int64_t& hi) {
  const int64_t quarter = o.n / 4;
  const int64_t l = q * quarter, h = (q + 1) * quarter;
  const bool x_falls = q < 2, y_rises = q == 0 || q == 3;
  auto range = [&](bool rises, int64_t vlo, int64_t vhi, bool use_x, int64_t& rlo, int64_t& rhi) {
    auto v = [&](int64_t i) {
      const Point p = o.at(i);
      return static_cast<int64_t>(use_x ? p.first : p.second);
    };
    if (rises) {
      rlo = first_true(l, h, [&](int64_t i) { return v(i) >= vlo; });
      rhi = first_true(l, h, [&](int64_t i) { return v(i) > vhi; }) - 1;
    } else {
      rlo = first_true(l, h, [&](int64_t i) { return v(i) <= vhi; });
      rhi = first_true(l, h, [&](int64_t i) { return v(i) < vlo; }) - 1;
    }
  };
  int64_t xl, xh, yl, yh;
  range(!x_falls, w.x0, w.x1, true, xl, xh);
  range(y_rises, w.y0, w.y1, false, yl, yh);
  lo = std::max(xl, yl);
  hi = std::min(xh, yh);
  return lo <= hi;
}

// Segments [i0, i1] (segment i joins samples i and i + 1), first points dropped. Runs of equal
// samples give nothing and are skipped by galloping, since inside a quadrant equal samples are
// contiguous; near the ends of a flat ellipse millions of samples round to one pixel.
void outline_segments(const Outline& o, int64_t i0, int64_t i1, const Clip& c, Sink& sink) {
  const int64_t quarter = o.n / 4;
  int64_t i = i0;
  Point cur = o.at(i);
  while (i <= i1) {
    Point nxt = o.at(i + 1);
    if (nxt == cur) {
      const int64_t cap = std::min(i1 + 1, (i / quarter + 1) * quarter);
      int64_t same = i + 1, diff = -1, step = 1;
      while (same < cap) {
        const int64_t p = std::min(cap, same + step);
        if (o.at(p) == cur) {
          same = p;
          step *= 2;
        } else {
          diff = p;
          break;
        }
      }
      if (diff >= 0) {
        while (diff - same > 1) {
          const int64_t mid = same + (diff - same) / 2;
          if (o.at(mid) == cur)
            same = mid;
          else
            diff = mid;
        }
      }
      i = same;
      if (i > i1) break;
      nxt = o.at(i + 1);
      if (nxt == cur) continue;  // the run reached a quadrant end
    }
    line_from(cur.first, cur.second, nxt.first, nxt.second, 1, c, sink);
    ++i;
    cur = nxt;
  }
}

void ellipse_outline_impl(int64_t cx, int64_t cy, int64_t a, int64_t b, const Clip& c, Sink& sink) {
  const Outline o{cx, cy, a, b, 4 * (a + b) + 8};
  const Point first = o.at(0);
  if (c.contains(first.first, first.second)) sink.point(first.first, first.second);
  // Consecutive samples differ by at most 2 on each axis, so a segment reaching the clip starts
  // within 2 of it; 4 and a few indices more absorb rounding of the angle.
  constexpr int64_t kSmall = 4096, kIndexMargin = 4;
  std::vector<std::pair<int64_t, int64_t>> ranges;
  if (o.n <= kSmall) {
    ranges.push_back({0, o.n - 1});
  } else {
    const Clip w = c.widened(4);
    for (int q = 0; q < 4; ++q) {
      int64_t lo, hi;
      if (!quadrant_range(o, q, w, lo, hi)) continue;
      lo = std::max<int64_t>(0, lo - kIndexMargin);
      hi = std::min(o.n - 1, hi + kIndexMargin);
      if (!ranges.empty() && lo <= ranges.back().second + 1)
        ranges.back().second = std::max(ranges.back().second, hi);
      else
        ranges.push_back({lo, hi});
    }
  }
  for (const auto& [lo, hi] : ranges) outline_segments(o, lo, hi, c, sink);
  // The closing segment back to the first sample (the last sample sits at the first's angle).
  const Point last = o.at(o.n);
  line_from(last.first, last.second, first.first, first.second, 1, c, sink);
}

// ---- Bezier ----

void bezier_impl(std::span<const Point> ctrl, const Clip& c, Sink& sink) {
  if (ctrl.size() < 2) {
    for (const Point& p : ctrl)
      if (c.contains(p.first, p.second)) sink.point(p.first, p.second);
    return;
  }
  double len = 0.0;
  for (size_t i = 1; i < ctrl.size(); ++i) {
    const double dx = static_cast<double>(ctrl[i].first) - static_cast<double>(ctrl[i - 1].first);
    const double dy = static_cast<double>(ctrl[i].second) - static_cast<double>(ctrl[i - 1].second);
    len += std::sqrt(dx * dx + dy * dy);
  }
  const int64_t n = static_cast<int64_t>(std::clamp(std::ceil(len), 8.0, 8192.0));
  std::vector<double> xs(ctrl.size()), ys(ctrl.size());
  auto sample = [&](int64_t s) -> Point {
    const double t = static_cast<double>(s) / static_cast<double>(n);
    for (size_t i = 0; i < ctrl.size(); ++i) {
      xs[i] = ctrl[i].first;
      ys[i] = ctrl[i].second;
    }
    for (size_t m = ctrl.size() - 1; m > 0; --m)
      for (size_t i = 0; i < m; ++i) {
        xs[i] = xs[i] + (xs[i + 1] - xs[i]) * t;
        ys[i] = ys[i] + (ys[i + 1] - ys[i]) * t;
      }
    return {numeric::round_to<int32_t>(xs[0]), numeric::round_to<int32_t>(ys[0])};
  };
  // Equal neighbours join by an empty segment, so they need no removal before joining.
  Point prev = sample(0);
  if (c.contains(prev.first, prev.second)) sink.point(prev.first, prev.second);
  for (int64_t s = 1; s <= n; ++s) {
    const Point p = sample(s);
    line_from(prev.first, prev.second, p.first, p.second, 1, c, sink);
    prev = p;
  }
}

// ---- Filled ellipse ----

// Half width of the filled ellipse on row offset j.
int64_t ellipse_half_width(int64_t a, int64_t b, int64_t j) {
  if (a == 0) return 0;
  if (b == 0) return a;
  const double ra = static_cast<double>(a) + 0.5;
  const double u = static_cast<double>(j) / (static_cast<double>(b) + 0.5);
  const double uu = u * u;
  auto fits = [&](int64_t k) {
    const double t = static_cast<double>(k) / ra;
    return t * t + uu <= 1.0;
  };
  int64_t k = static_cast<int64_t>(std::floor(ra * std::sqrt(std::max(0.0, 1.0 - uu))));
  k = std::clamp<int64_t>(k, 0, a);
  while (k < a && fits(k + 1)) ++k;
  while (k > 0 && !fits(k)) --k;
  return k;
}

// ---- Polygon ----

struct Edge {
  int64_t ylo, yhi;       // rows ylo .. yhi - 1 are crossed
  double xa, ya, xb, yb;  // from point a to point b as given
};

void polygon_impl(std::span<const Point> pts, const Clip& c, SpanVisit visit) {
  const size_t n = pts.size();
  if (n < 3 || c.empty()) return;
  int64_t ymin = pts[0].second, ymax = pts[0].second;
  std::vector<Edge> edges;
  edges.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const Point& a = pts[i];
    const Point& b = pts[(i + 1) % n];
    ymin = std::min<int64_t>(ymin, a.second);
    ymax = std::max<int64_t>(ymax, a.second);
    if (a.second == b.second) continue;
    edges.push_back({std::min<int64_t>(a.second, b.second), std::max<int64_t>(a.second, b.second),
                     static_cast<double>(a.first), static_cast<double>(a.second),
                     static_cast<double>(b.first), static_cast<double>(b.second)});
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& p, const Edge& q) { return p.ylo < q.ylo; });
  const int64_t row0 = std::max(ymin, c.y0), row1 = std::min(ymax, c.y1);
  std::vector<const Edge*> active;
  std::vector<double> xs;
  size_t next = 0;
  for (int64_t y = row0; y <= row1; ++y) {
    while (next < edges.size() && edges[next].ylo <= y) {
      if (edges[next].yhi > y) active.push_back(&edges[next]);
      ++next;
    }
    std::erase_if(active, [y](const Edge* e) { return e->yhi <= y; });
    if (active.empty()) {
      // Jump over rows no edge crosses (only outline points can lie there).
      if (next >= edges.size()) break;
      if (edges[next].ylo > y + 1) y = edges[next].ylo - 1;
      continue;
    }
    const double d = static_cast<double>(y) + 0.5;
    xs.clear();
    for (const Edge* e : active)
      xs.push_back(e->xa + (e->xb - e->xa) * ((d - e->ya) / (e->yb - e->ya)));
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      const int64_t x1 = std::max<int64_t>(ceil_sat(xs[i] - 0.5), c.x0);
      const int64_t x2 = std::min<int64_t>(numeric::floor_to<int32_t>(xs[i + 1] - 0.5), c.x1);
      if (x2 >= x1)
        visit(Span{static_cast<int32_t>(y), static_cast<int32_t>(x1), static_cast<int32_t>(x2)});
    }
  }
  const auto dot = [&](int32_t x, int32_t y) { visit(Span{y, x, x}); };
  Sink outline(dot);
  polyline(pts, true, c, outline);
}

// ---- Streaming forms and counts ----

void line_to(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Clip& clip, Sink& sink) {
  const Clip c = normalized(clip);
  if (!c.empty()) line_from(x1, y1, x2, y2, 0, c, sink);
}

void ellipse_outline_to(int32_t cx, int32_t cy, int32_t rx, int32_t ry, const Clip& clip,
                        Sink& sink) {
  const Clip c = normalized(clip);
  if (c.empty()) return;
  const int64_t a = std::abs(int64_t{rx}), b = std::abs(int64_t{ry});
  if (a == 0 || b == 0) {
    // Axis-aligned, so saturating the ends only drops points beyond the 32-bit range.
    line_from(numeric::saturate<int32_t>(cx - a), numeric::saturate<int32_t>(cy - b),
              numeric::saturate<int32_t>(cx + a), numeric::saturate<int32_t>(cy + b), 0, c, sink);
    return;
  }
  ellipse_outline_impl(cx, cy, a, b, c, sink);
}

void bezier_to(std::span<const Point> control, const Clip& clip, Sink& sink) {
  const Clip c = normalized(clip);
  if (!c.empty()) bezier_impl(control, c, sink);
}

}  // namespace

void for_line_points(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Clip& clip,
                     PointVisit visit) {
  Sink sink(visit);
  line_to(x1, y1, x2, y2, clip, sink);
}

void for_polyline_points(std::span<const Point> points, bool closed, const Clip& clip,
                         PointVisit visit) {
  Sink sink(visit);
  polyline(points, closed, normalized(clip), sink);
}

void for_ellipse_outline(int32_t cx, int32_t cy, int32_t rx, int32_t ry, const Clip& clip,
                         PointVisit visit) {
  Sink sink(visit);
  ellipse_outline_to(cx, cy, rx, ry, clip, sink);
}

void for_bezier_points(std::span<const Point> control, const Clip& clip, PointVisit visit) {
  Sink sink(visit);
  bezier_to(control, clip, sink);
}

uint64_t count_line_points(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Clip& clip) {
  Sink sink;
  line_to(x1, y1, x2, y2, clip, sink);
  return sink.count();
}

uint64_t count_polyline_points(std::span<const Point> points, bool closed, const Clip& clip) {
  Sink sink;
  polyline(points, closed, normalized(clip), sink);
  return sink.count();
}

uint64_t count_ellipse_outline(int32_t cx, int32_t cy, int32_t rx, int32_t ry, const Clip& clip) {
  Sink sink;
  ellipse_outline_to(cx, cy, rx, ry, clip, sink);
  return sink.count();
}

uint64_t count_bezier_points(std::span<const Point> control, const Clip& clip) {
  Sink sink;
  bezier_to(control, clip, sink);
  return sink.count();
}

void for_rect_spans(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Clip& clip,
                    SpanVisit visit) {
  const Clip c = normalized(clip);
  const int64_t left = std::max<int64_t>(std::min(x1, x2), c.x0);
  const int64_t right = std::min<int64_t>(std::max(x1, x2), c.x1);
  if (left > right) return;
  const int64_t top = std::max<int64_t>(std::min(y1, y2), c.y0);
  const int64_t bottom = std::min<int64_t>(std::max(y1, y2), c.y1);
  for (int64_t y = top; y <= bottom; ++y)
    visit(Span{static_cast<int32_t>(y), static_cast<int32_t>(left), static_cast<int32_t>(right)});
}

void for_ellipse_spans(int32_t cx, int32_t cy, int32_t rx, int32_t ry, const Clip& clip,
                       SpanVisit visit) {
  const Clip c = normalized(clip);
  if (c.empty()) return;
  const int64_t a = std::abs(int64_t{rx}), b = std::abs(int64_t{ry});
  if (cx + a < c.x0 || cx - a > c.x1) return;
  const int64_t j0 = std::max(-b, c.y0 - cy), j1 = std::min(b, c.y1 - cy);
  for (int64_t j = j0; j <= j1; ++j) {
    const int64_t k = ellipse_half_width(a, b, j);
    const int64_t x1 = std::max(cx - k, c.x0), x2 = std::min(cx + k, c.x1);
    if (x1 <= x2)
      visit(Span{static_cast<int32_t>(cy + j), static_cast<int32_t>(x1), static_cast<int32_t>(x2)});
  }
}

void for_polygon_spans(std::span<const Point> points, const Clip& clip, SpanVisit visit) {
  polygon_impl(points, normalized(clip), visit);
}

// ---- Extents ----

surface::Extent rect_extent(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return {std::min(y1, y2), std::max(y1, y2), std::min(x1, x2), std::max(x1, x2)};
}

surface::Extent ellipse_extent(int32_t cx, int32_t cy, int32_t rx, int32_t ry) {
  const int64_t a = std::abs(int64_t{rx}), b = std::abs(int64_t{ry});
  return {numeric::saturate<int32_t>(cy - b), numeric::saturate<int32_t>(cy + b),
          numeric::saturate<int32_t>(cx - a), numeric::saturate<int32_t>(cx + a)};
}

std::optional<surface::Extent> polygon_extent(std::span<const Point> points) {
  if (points.size() < 3) return std::nullopt;
  surface::Extent e{points[0].second, points[0].second, points[0].first, points[0].first};
  for (const Point& p : points) {
    e.top = std::min(e.top, p.second);
    e.bottom = std::max(e.bottom, p.second);
    e.left = std::min(e.left, p.first);
    e.right = std::max(e.right, p.first);
  }
  return e;
}

// ---- List forms ----
// They hold the whole shape: a line across the 32-bit plane is 2^32 points. Callers with
// coordinates from outside pass a clip or use the streaming forms.

std::vector<Point> line_points(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Clip& clip) {
  std::vector<Point> out;
  for_line_points(x1, y1, x2, y2, clip, [&](int32_t x, int32_t y) { out.emplace_back(x, y); });
  return out;
}

std::vector<Point> polyline_points(std::span<const Point> points, bool closed, const Clip& clip) {
  std::vector<Point> out;
  for_polyline_points(points, closed, clip, [&](int32_t x, int32_t y) { out.emplace_back(x, y); });
  return out;
}

std::vector<Span> rect_spans(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Clip& clip) {
  std::vector<Span> out;
  for_rect_spans(x1, y1, x2, y2, clip, [&](Span s) { out.push_back(s); });
  return out;
}

std::vector<Span> ellipse_spans(int32_t cx, int32_t cy, int32_t rx, int32_t ry, const Clip& clip) {
  std::vector<Span> out;
  for_ellipse_spans(cx, cy, rx, ry, clip, [&](Span s) { out.push_back(s); });
  return out;
}

std::vector<Point> ellipse_outline(int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                                   const Clip& clip) {
  std::vector<Point> out;
  for_ellipse_outline(cx, cy, rx, ry, clip, [&](int32_t x, int32_t y) { out.emplace_back(x, y); });
  return out;
}

std::vector<Span> polygon_spans(std::span<const Point> points, const Clip& clip) {
  std::vector<Span> out;
  for_polygon_spans(points, clip, [&](Span s) { out.push_back(s); });
  return out;
}

std::vector<Point> bezier_points(std::span<const Point> control, const Clip& clip) {
  std::vector<Point> out;
  for_bezier_points(control, clip, [&](int32_t x, int32_t y) { out.emplace_back(x, y); });
  return out;
}

// ---- Merge ----

namespace {
// Counting sort of `in` into `out` by key(span) in [lo, hi]; gives the bucket starts.
template <class Key>
std::vector<uint32_t> counting_sort(std::span<const Span> in, std::vector<Span>& out, int64_t lo,
                                    int64_t hi, Key key) {
  std::vector<uint32_t> start(static_cast<size_t>(hi - lo) + 2, 0);
  for (const Span& s : in) ++start[static_cast<size_t>(key(s) - lo) + 1];
  for (size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  for (const Span& s : in) out[next[static_cast<size_t>(key(s) - lo)]++] = s;
  return start;
}
}  // namespace

std::vector<Span> merge_spans(std::span<const Span> spans) {
  std::vector<Span> out;
  if (spans.empty()) return out;
  auto before = [](const Span& p, const Span& q) { return p.y != q.y ? p.y < q.y : p.x1 < q.x1; };
  auto walk = [&out](std::span<const Span> sorted) {
    for (const Span& s : sorted) {
      if (!out.empty() && out.back().y == s.y && int64_t{s.x1} <= int64_t{out.back().x2} + 1)
        out.back().x2 = std::max(out.back().x2, s.x2);
      else
        out.push_back(s);
    }
  };
  out.reserve(spans.size());
  if (std::is_sorted(spans.begin(), spans.end(), before)) {
    walk(spans);
    return out;
  }
  int64_t ymin = spans[0].y, ymax = spans[0].y;
  for (const Span& s : spans) {
    ymin = std::min<int64_t>(ymin, s.y);
    ymax = std::max<int64_t>(ymax, s.y);
  }
  std::vector<Span> sorted(spans.size());
  if (ymax - ymin < 2 * static_cast<int64_t>(spans.size()) + 65536 && spans.size() < UINT32_MAX) {
    // Bucketed by row, then each row by first column: flood fills hand over millions of spans
    // on a page's few thousand rows.
    const std::vector<uint32_t> rows =
        counting_sort(spans, sorted, ymin, ymax, [](const Span& q) { return q.y; });
    auto by_x1 = [](const Span& p, const Span& q) { return p.x1 < q.x1; };
    for (size_t r = 0; r + 1 < rows.size(); ++r) {
      const auto b = sorted.begin() + rows[r], e = sorted.begin() + rows[r + 1];
      if (e - b > 1 && !std::is_sorted(b, e, by_x1)) std::sort(b, e, by_x1);
    }
  } else {
    std::copy(spans.begin(), spans.end(), sorted.begin());
    std::sort(sorted.begin(), sorted.end(), before);
  }
  walk(sorted);
  return out;
}

}  // namespace pixoria::raster
