// Anti-aliased shapes: coverage, gradients and the compositing rule of the high-definition
// painting. Every mix is done in 32-bit floats in the order of the formulas, so results are
// reproducible to the bit; the fast paths below give the same values as the plain formulas.
#include "core/engine/paint.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/engine/numeric.hpp"

namespace pixoria::paint {

namespace {

// Clamped to [0, 1], a NaN counting as 0.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// (v / 255) raised to 2.2 for every byte.
const std::array<float, 256>& linear_table() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int v = 0; v < 256; ++v) t[v] = std::pow(float(v) / 255.0f, 2.2f);
    return t;
  }();
  return table;
}

uint8_t from_linear(float m) {
  return round_byte(255.0f * std::pow(std::fmax(m, 0.0f), 0.45454544f));
}

constexpr float kSampleOffsets[4] = {0.125f, 0.375f, 0.625f, 0.875f};
constexpr uint32_t kMaxSide = Surface::kMaxSide;

// Beyond this distance from the origin, pixel coordinates plus a sample offset are no longer
// exact floats and the whole-column shortcuts are not taken.
constexpr int64_t kExactCoord = int64_t(1) << 20;

// ---------------------------------------------------------------------------------------------
// Sample counts of one pixel row: 0..16 per pixel, with whole-pixel runs added through a
// difference array so that a wide span costs two writes per sample row.
class RowCounts {
 public:
  void reset(uint32_t w) {
    counts_.assign(w, 0);
    diff_.assign(size_t(w) + 1, 0);
  }
  // Sample columns q_lo..q_hi (q = 4 * pixel + sample) of the row, relative to the box.
  void add_samples(int64_t q_lo, int64_t q_hi) {
    if (q_hi < q_lo) return;
    const int64_t pa = q_lo >> 2, pb = q_hi >> 2;
    if (pa == pb) {
      counts_[pa] += uint8_t(q_hi - q_lo + 1);
      return;
    }
    counts_[pa] += uint8_t(4 - (q_lo & 3));
    counts_[pb] += uint8_t((q_hi & 3) + 1);
    add_full(pa + 1, pb - 1);
  }
  void add_one(int64_t p, uint8_t n) { counts_[p] += n; }
  // Four samples in each pixel lo..hi.
  void add_full(int64_t lo, int64_t hi) {
    if (hi < lo) return;
    diff_[lo] += 4;
    diff_[hi + 1] -= 4;
  }
  void emit(float* out) {
    int32_t run = 0;
    for (size_t i = 0; i < counts_.size(); ++i) {
      run += diff_[i];
      out[i] = float(counts_[i] + run) / 16.0f;
    }
  }

 private:
  std::vector<uint8_t> counts_;
  std::vector<int32_t> diff_;
};

// ---------------------------------------------------------------------------------------------
void rect_rows(const Rect& r, int32_t x0, uint32_t w, int32_t y0, uint32_t h, float* out,
               std::vector<float>& cols) {
  cols.resize(w);
  for (uint32_t i = 0; i < w; ++i) {
    const float px = float(int64_t(x0) + i);
    cols[i] = clamp01(std::fmin(r.x + r.w, px + 1.0f) - std::fmax(r.x, px));
  }
  for (uint32_t j = 0; j < h; ++j) {
    const float py = float(int64_t(y0) + j);
    const float fy = clamp01(std::fmin(r.y + r.h, py + 1.0f) - std::fmax(r.y, py));
    float* row = out + size_t(j) * w;
    for (uint32_t i = 0; i < w; ++i) row[i] = cols[i] * fy;
  }
}

// ---------------------------------------------------------------------------------------------
// The inside test of one sample row is monotone on each side of the centre (every float step of
// it is), so the samples inside form one run found by two binary searches.
void ellipse_rows(const Ellipse& e, int32_t x0, uint32_t w, int32_t y0, uint32_t h, float* out,
                  RowCounts& counts) {
  const float rx = std::fmax(std::fabs(e.rx), 0.01f), ry = std::fmax(std::fabs(e.ry), 0.01f);
  const int64_t nq = int64_t(w) * 4;
  for (uint32_t j = 0; j < h; ++j) {
    counts.reset(w);
    const int64_t pj = int64_t(y0) + j;
    for (float b : kSampleOffsets) {
      const float sy = float(pj) + b;
      const float dy = (sy - e.cy) / ry;
      const float dy2 = dy * dy;
      if (!(dy2 <= 1.0f)) continue;
      auto inside = [&](int64_t q) {
        const float sx = float(int64_t(x0) + (q >> 2)) + kSampleOffsets[q & 3];
        const float dx = (sx - e.cx) / rx;
        return dx * dx + dy2 <= 1.0f;
      };
      const double t = (double(e.cx) - double(x0) - 0.125) * 4.0;
      if (!(t == t)) continue;
      const int64_t qc = int64_t(std::clamp(std::floor(t), 0.0, double(nq - 1)));
      int64_t start = -1;
      if (inside(qc)) {
        start = qc;
      } else if (qc + 1 < nq && inside(qc + 1)) {
        start = qc + 1;
      }
      if (start < 0) continue;
      int64_t lo = 0, hi = start;  // first inside in [lo, hi]
      while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (inside(mid)) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      const int64_t first = lo;
      lo = start, hi = nq - 1;  // last inside in [lo, hi]
      while (lo < hi) {
        const int64_t mid = lo + (hi - lo + 1) / 2;
        if (inside(mid)) {
          lo = mid;
        } else {
          hi = mid - 1;
        }
      }
      counts.add_samples(first, lo);
    }
    counts.emit(out + size_t(j) * w);
  }
}

// ---------------------------------------------------------------------------------------------
struct Edge {
  float x0, y0, x1, y1;
  float ymin, ymax;
};

// Scanline coverage with 4 sample rows per pixel row; the edges are sorted by their top once,
// and each sample row sees only the edges that span it.
class PolygonCoverer {
 public:
  explicit PolygonCoverer(const Polygon& p) {
    const size_t n = p.points.size();
    if (n < 3) return;
    for (size_t k = 0; k < n; ++k) {
      const FPoint& a = p.points[k];
      const FPoint& b = p.points[(k + 1) % n];
      // Horizontal edges and edges with a NaN end never meet the crossing test.
      if (!(a[1] < b[1] || b[1] < a[1])) continue;
      edges_.push_back({a[0], a[1], b[0], b[1], std::fmin(a[1], b[1]), std::fmax(a[1], b[1])});
    }
    std::sort(edges_.begin(), edges_.end(),
              [](const Edge& a, const Edge& b) { return a.ymin < b.ymin; });
  }

  // Rows must be asked in increasing order.
  void rows(int32_t x0, uint32_t w, int32_t y0, uint32_t h, float* out, RowCounts& counts) {
    const int64_t box_lo = x0, box_hi = int64_t(x0) + w - 1;
    const bool exact_all = box_lo <= -kExactCoord || box_hi >= kExactCoord;
    for (uint32_t j = 0; j < h; ++j) {
      counts.reset(w);
      const int64_t pj = int64_t(y0) + j;
      for (float b : kSampleOffsets) {
        const float s = float(pj) + b;
        crossings(s);
        for (size_t c = 0; c + 1 < xs_.size(); c += 2) {
          add_pair(xs_[c], xs_[c + 1], box_lo, box_hi, exact_all, counts);
        }
      }
      counts.emit(out + size_t(j) * w);
    }
  }

 private:
  void crossings(float s) {
    while (next_ < edges_.size() && edges_[next_].ymin <= s) active_.push_back(next_++);
    std::erase_if(active_, [&](size_t e) { return edges_[e].ymax < s; });
    xs_.clear();
    for (size_t idx : active_) {
      const Edge& e = edges_[idx];
      if ((e.y0 <= s && s < e.y1) || (e.y1 <= s && s < e.y0)) {
        const float x = e.x0 + (s - e.y0) / (e.y1 - e.y0) * (e.x1 - e.x0);
        if (x == x) xs_.push_back(x);  // crossings that are not numbers are dropped
      }
    }
    std::sort(xs_.begin(), xs_.end());
  }

  static void add_pair(float xa, float xb, int64_t box_lo, int64_t box_hi, bool exact_all,
                       RowCounts& counts) {
    const int64_t ca =
        std::clamp<int64_t>(numeric::saturate<int32_t>(std::floor(double(xa))), box_lo, box_hi);
    const int64_t cb =
        std::clamp<int64_t>(numeric::saturate<int32_t>(std::floor(double(xb))), box_lo, box_hi);
    if (cb < ca) return;
    auto test = [&](int64_t col) {
      uint8_t n = 0;
      for (float off : kSampleOffsets) {
        const float sx = float(col) + off;
        if (sx >= xa && sx < xb) ++n;
      }
      if (n) counts.add_one(col - box_lo, n);
    };
    if (exact_all) {
      for (int64_t col = ca; col <= cb; ++col) test(col);
      return;
    }
    test(ca);
    if (cb > ca) test(cb);
    counts.add_full(ca + 1 - box_lo, cb - 1 - box_lo);
  }

  std::vector<Edge> edges_;
  size_t next_ = 0;
  std::vector<size_t> active_;
  std::vector<float> xs_;
};

// ---------------------------------------------------------------------------------------------
struct Interval {
  int64_t lo = 0, hi = -1;
  bool empty() const { return hi < lo; }
};

// Calls f(lo, hi) for the parts of [lo, hi] outside `a` and `b`.
template <class F>
void visit_outside(int64_t lo, int64_t hi, Interval a, Interval b, F&& f) {
  if (a.empty() || (!b.empty() && b.lo < a.lo)) std::swap(a, b);
  int64_t cur = lo;
  for (const Interval& iv : {a, b}) {
    if (iv.empty()) continue;
    if (iv.lo > cur) f(cur, std::min(hi, iv.lo - 1));
    cur = std::max(cur, iv.hi + 1);
    if (cur > hi) return;
  }
  if (cur <= hi) f(cur, hi);
}

// The x range of points at height y within distance rho of the segment a-b (a capsule), in
// doubles; empty when the row misses it.
std::optional<std::pair<double, double>> capsule_row(double ax, double ay, double bx, double by,
                                                     double rho, double y) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  auto take = [&](double x) {
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  };
  for (const auto& [px, py] : {std::pair{ax, ay}, std::pair{bx, by}}) {
    const double dy = y - py;
    if (std::fabs(dy) <= rho) {
      const double half = std::sqrt(std::max(rho * rho - dy * dy, 0.0));
      take(px - half);
      take(px + half);
    }
  }
  const double dx = bx - ax, dy = by - ay, len = std::hypot(dx, dy);
  if (len > 0 && dy != 0) {
    const double nx = -dy / len, ny = dx / len;
    for (double side : {-1.0, 1.0}) {
      const double t = (y - (ay + side * rho * ny)) / dy;
      if (t >= 0 && t <= 1) take(ax + side * rho * nx + t * dx);
    }
  }
  if (hi < lo) return std::nullopt;
  return std::pair{lo, hi};
}

// Round-capped strokes: each pixel keeps the largest value over the segments. Each segment
// visits, row by row, only the pixels near its capsule, and skips the pixels of the row that an
// earlier segment already covered fully.
class PathCoverer {
 public:
  explicit PathCoverer(const Path& p) : hw_(std::fmax(p.width * 0.5f, 0.3f)) {
    const auto& pts = p.points;
    auto add = [&](const FPoint& a, const FPoint& b) {
      // A segment with an end that is not finite gives no number anywhere.
      if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(b[0]) ||
          !std::isfinite(b[1])) {
        return;
      }
      segments_.push_back({a, b, floor_i(std::fmin(a[1], b[1]) - hw_ - 1.0f),
                           ceil_i(std::fmax(a[1], b[1]) + hw_ + 1.0f)});
    };
    if (pts.size() == 1) add(pts[0], pts[0]);
    for (size_t k = 0; k + 1 < pts.size(); ++k) add(pts[k], pts[k + 1]);
    // Each band of rows looks only at the segments whose rows reach it; the largest value does
    // not depend on the order in which the segments come.
    std::stable_sort(segments_.begin(), segments_.end(),
                     [](const Segment& a, const Segment& b) { return a.ylo < b.ylo; });
  }

  // Bands must be asked from the top down.
  void rows(int32_t x0, uint32_t w, int32_t y0, uint32_t h, float* out) {
    std::fill(out, out + size_t(w) * h, 0.0f);
    full_.assign(h, Interval{});
    const int64_t bx0 = x0, bx1 = int64_t(x0) + w - 1, by0 = y0, by1 = int64_t(y0) + h - 1;
    while (next_ < segments_.size() && segments_[next_].ylo <= by1) active_.push_back(next_++);
    std::erase_if(active_, [&](size_t k) { return segments_[k].yhi < by0; });
    for (size_t k : active_) {
      const Segment& seg = segments_[k];
      const FPoint &a = seg.a, &b = seg.b;
      const int64_t sx0 = std::max<int64_t>(bx0, floor_i(std::fmin(a[0], b[0]) - hw_ - 1.0f));
      const int64_t sx1 = std::min<int64_t>(bx1, ceil_i(std::fmax(a[0], b[0]) + hw_ + 1.0f));
      const int64_t sy0 = std::max<int64_t>(by0, seg.ylo);
      const int64_t sy1 = std::min<int64_t>(by1, seg.yhi);
      if (sx1 < sx0 || sy1 < sy0) continue;
      if (std::isinf(hw_)) {  // an infinite width covers its whole box
        for (int64_t y = sy0; y <= sy1; ++y) {
          float* row = out + size_t(y - by0) * w;
          std::fill(row + (sx0 - bx0), row + (sx1 - bx0) + 1, 1.0f);
        }
        continue;
      }
      segment_rows(a, b, sx0, sx1, sy0, sy1, bx0, by0, w, out);
    }
  }

 private:
  static int64_t floor_i(float v) { return numeric::saturate<int32_t>(std::floor(double(v))); }
  static int64_t ceil_i(float v) { return numeric::saturate<int32_t>(std::ceil(double(v))); }

  float value(const FPoint& a, float abx, float aby, float denom, float cx, float cy) const {
    const float t = std::clamp(((cx - a[0]) * abx + (cy - a[1]) * aby) / denom, 0.0f, 1.0f);
    const float dx = cx - (a[0] + t * abx), dy = cy - (a[1] + t * aby);
    const float d = std::sqrt(dx * dx + dy * dy);
    return clamp01(hw_ - d + 0.5f);
  }

  void segment_rows(const FPoint& a, const FPoint& b, int64_t sx0, int64_t sx1, int64_t sy0,
                    int64_t sy1, int64_t bx0, int64_t by0, uint32_t w, float* out) {
    const float abx = b[0] - a[0], aby = b[1] - a[1];
    const float denom = std::fmax(abx * abx + aby * aby, 0.000001f);
    // Generous bound on the float error of d and v, so that the exact formula decides every
    // pixel that it could make non-zero, and only pixels it surely makes 1 are filled directly.
    const double scale =
        std::max({std::fabs(double(a[0])), std::fabs(double(a[1])), std::fabs(double(b[0])),
                  std::fabs(double(b[1])), std::fabs(double(sx0)), std::fabs(double(sx1)),
                  std::fabs(double(sy0)), std::fabs(double(sy1))});
    const double margin = 2e-5 * (1.0 + scale) + 1e-5 * double(hw_);
    const double outer = double(hw_) + 0.5 + margin, inner = double(hw_) - 0.5 - margin;
    for (int64_t y = sy0; y <= sy1; ++y) {
      const float cy = float(y) + 0.5f;
      const auto reach = capsule_row(a[0], a[1], b[0], b[1], outer, double(cy));
      if (!reach) continue;
      const int64_t lo =
          std::max<int64_t>(sx0, numeric::saturate<int32_t>(std::floor(reach->first - 0.5)));
      const int64_t hi =
          std::min<int64_t>(sx1, numeric::saturate<int32_t>(std::ceil(reach->second - 0.5)));
      if (hi < lo) continue;
      Interval fill;
      if (inner > 0) {
        if (const auto core = capsule_row(a[0], a[1], b[0], b[1], inner, double(cy))) {
          fill = {
              std::max<int64_t>(lo, numeric::saturate<int32_t>(std::ceil(core->first - 0.5))),
              std::min<int64_t>(hi, numeric::saturate<int32_t>(std::floor(core->second - 0.5)))};
        }
      }
      float* row = out + size_t(y - by0) * w - bx0;
      Interval& known = full_[y - by0];
      visit_outside(lo, hi, known, fill, [&](int64_t x1, int64_t x2) {
        for (int64_t x = x1; x <= x2; ++x) {
          const float v = value(a, abx, aby, denom, float(x) + 0.5f, cy);
          if (v > row[x]) row[x] = v;
        }
      });
      if (!fill.empty()) {
        visit_outside(fill.lo, fill.hi, known, Interval{},
                      [&](int64_t x1, int64_t x2) { std::fill(row + x1, row + x2 + 1, 1.0f); });
        if (known.empty() || (fill.lo <= known.hi + 1 && known.lo <= fill.hi + 1)) {
          known = known.empty()
                      ? fill
                      : Interval{std::min(known.lo, fill.lo), std::max(known.hi, fill.hi)};
        } else if (fill.hi - fill.lo > known.hi - known.lo) {
          known = fill;
        }
      }
    }
  }

  struct Segment {
    FPoint a, b;
    int64_t ylo, yhi;  // the rows of its widened box
  };

  float hw_;
  std::vector<Segment> segments_;
  size_t next_ = 0;
  std::vector<size_t> active_;
  std::vector<Interval> full_;
};

// The coverage of one shape, made a band of rows at a time.
class Coverer {
 public:
  explicit Coverer(const Shape& s) : shape_(s) {
    if (const auto* p = std::get_if<Polygon>(&s.value)) polygon_.emplace(*p);
    if (const auto* p = std::get_if<Path>(&s.value)) path_.emplace(*p);
  }
  // Rows must be asked from the top down.
  void rows(int32_t x0, uint32_t w, int32_t y0, uint32_t h, float* out) {
    if (w == 0 || h == 0) return;
    if (const auto* r = std::get_if<Rect>(&shape_.value)) {
      rect_rows(*r, x0, w, y0, h, out, cols_);
    } else if (const auto* e = std::get_if<Ellipse>(&shape_.value)) {
      ellipse_rows(*e, x0, w, y0, h, out, counts_);
    } else if (polygon_) {
      polygon_->rows(x0, w, y0, h, out, counts_);
    } else if (path_) {
      path_->rows(x0, w, y0, h, out);
    } else {
      std::fill(out, out + size_t(w) * h, 0.0f);
    }
  }

 private:
  const Shape& shape_;
  std::optional<PolygonCoverer> polygon_;
  std::optional<PathCoverer> path_;
  RowCounts counts_;
  std::vector<float> cols_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
std::optional<FBox> bounds(const Shape& shape) {
  return std::visit(
      [](const auto& s) -> std::optional<FBox> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Rect>) {
          return FBox{s.x, s.y, s.x + s.w, s.y + s.h};
        } else if constexpr (std::is_same_v<T, Ellipse>) {
          const float rx = std::fabs(s.rx), ry = std::fabs(s.ry);
          return FBox{s.cx - rx, s.cy - ry, s.cx + rx, s.cy + ry};
        } else {
          if (s.points.empty()) return std::nullopt;
          constexpr float kInf = std::numeric_limits<float>::infinity();
          FBox b{kInf, kInf, -kInf, -kInf};
          for (const FPoint& p : s.points) {
            b.x0 = std::fmin(b.x0, p[0]);
            b.y0 = std::fmin(b.y0, p[1]);
            b.x1 = std::fmax(b.x1, p[0]);
            b.y1 = std::fmax(b.y1, p[1]);
          }
          if constexpr (std::is_same_v<T, Path>) {
            const float grow = s.width * 0.5f + 1.0f;
            b = {b.x0 - grow, b.y0 - grow, b.x1 + grow, b.y1 + grow};
          }
          return b;
        }
      },
      shape.value);
}

PixelBox pixel_box(const Shape& shape, uint32_t page_width, uint32_t page_height) {
  const auto b = bounds(shape);
  if (!b || page_width == 0 || page_height == 0) return {};
  // fmax/fmin drop a NaN side in favour of the page edge.
  return {numeric::saturate<int32_t>(std::fmax(0.0f, std::floor(b->x0))),
          numeric::saturate<int32_t>(std::fmax(0.0f, std::floor(b->y0))),
          numeric::saturate<int32_t>(std::fmin(float(page_width) - 1.0f, std::ceil(b->x1))),
          numeric::saturate<int32_t>(std::fmin(float(page_height) - 1.0f, std::ceil(b->y1)))};
}

std::vector<float> coverage(const Shape& shape, int32_t x0, int32_t y0, uint32_t w, uint32_t h) {
  w = std::min(w, kMaxSide);
  h = std::min(h, kMaxSide);
  std::vector<float> out(size_t(w) * h, 0.0f);
  Coverer(shape).rows(x0, w, y0, h, out.data());
  return out;
}

BoxMask shape_box_mask(const Shape& shape, uint32_t page_width, uint32_t page_height) {
  BoxMask m;
  m.box = pixel_box(shape, std::min(page_width, kMaxSide), std::min(page_height, kMaxSide));
  if (m.box.empty()) return m;
  m.values = coverage(shape, m.box.x0, m.box.y0, m.box.width(), m.box.height());
  for (float& v : m.values) v = std::fmin(v, 1.0f);
  return m;
}

std::vector<float> shape_mask(const Shape& shape, uint32_t page_width, uint32_t page_height) {
  const uint32_t W = std::min(page_width, kMaxSide), H = std::min(page_height, kMaxSide);
  std::vector<float> grid(size_t(W) * H, 0.0f);
  const BoxMask m = shape_box_mask(shape, W, H);
  const uint32_t bw = m.box.width();
  for (uint32_t j = 0; j < m.box.height(); ++j) {
    std::memcpy(grid.data() + (size_t(m.box.y0) + j) * W + m.box.x0,
                m.values.data() + size_t(j) * bw, bw * sizeof(float));
  }
  return grid;
}

// ---------------------------------------------------------------------------------------------
uint32_t blend_rgba(uint32_t dst, uint32_t src, float k, Blend blend) {
  const float sr = color::red(src), sg = color::green(src), sb = color::blue(src);
  const uint8_t da = color::alpha(dst);
  const float dr = color::red(dst), dg = color::green(dst), db = color::blue(dst);
  if (blend == Blend::Normal) {
    // Full strength: ao is exactly 1 and every channel exactly the source's.
    if (k == 1.0f) return (src & 0xFFFFFFu) | 0xFF000000u;
    const float ad = float(da) / 255.0f;
    const float ao = k + (1.0f - k) * ad;
    if (ao <= 0.0f) return 0;
    auto ch = [&](float s, float d) { return round_byte((k * s + (1.0f - k) * ad * d) / ao); };
    return color::rgba(ch(sr, dr), ch(sg, dg), ch(sb, db), round_byte(ao * 255.0f));
  }
  if (da == 0) return (src & 0xFFFFFFu) | uint32_t(round_byte(k * 255.0f)) << 24;
  if (blend == Blend::Add) {
    auto ch = [&](float s, float d) { return round_byte(d + k * s); };
    const float ka = std::clamp(k * 255.0f, 0.0f, 255.0f);
    const uint32_t a = std::max<uint32_t>(da, ka == ka ? uint32_t(ka) : 0u);
    return color::rgba(ch(sr, dr), ch(sg, dg), ch(sb, db), a);
  }
  auto ch = [&](float s, float d) { return round_byte(d * (1.0f - k + k * s / 255.0f)); };
  return color::rgba(ch(sr, dr), ch(sg, dg), ch(sb, db), da);
}

std::expected<std::vector<uint32_t>, std::string> gradient_colors(
    std::span<const std::string> texts) {
  std::vector<uint32_t> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) {
    const auto w = color::parse_hex(t);
    if (!w) return std::unexpected("couleur invalide : " + t);
    out.push_back(*w);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
namespace {

// The colour of the gradient at a pixel centre.
class GradientPainter {
 public:
  GradientPainter(const GradSpec& g, std::vector<uint32_t> keys, const FBox& box)
      : kind_(g.kind), keys_(std::move(keys)) {
    const auto& lin = linear_table();
    for (uint32_t k : keys_) {
      lin_.push_back({lin[color::red(k)], lin[color::green(k)], lin[color::blue(k)]});
    }
    wb_ = std::fmax(box.x1 - box.x0, 1.0f);
    hb_ = std::fmax(box.y1 - box.y0, 1.0f);
    if (kind_ == GradKind::Linear) {
      const float a = g.angle * 0.017453292f;
      c_ = std::cos(a);
      s_ = std::sin(a);
      const float e = (wb_ * std::fabs(c_) + hb_ * std::fabs(s_)) * 0.5f;
      span_ = 2.0f * std::fmax(e, 0.5f);
      mx_ = (box.x0 + box.x1) * 0.5f;
      my_ = (box.y0 + box.y1) * 0.5f;
    } else {
      const FPoint f = g.center.value_or(FPoint{0.5f, 0.5f});
      mx_ = box.x0 + f[0] * wb_;
      my_ = box.y0 + f[1] * hb_;
      const float r = std::hypot(wb_, hb_) * 0.5f * g.radius.value_or(1.0f);
      span_ = std::fmax(r, 0.5f);
    }
  }

  uint32_t at(float px, float py) const {
    float t;
    if (kind_ == GradKind::Linear) {
      t = ((px - mx_) * c_ + (py - my_) * s_) / span_ + 0.5f;
    } else {
      t = std::fmin(std::hypot(px - mx_, py - my_) / span_, 1.0f);
    }
    // Along the rows of a vertical (or columns of a horizontal) gradient t barely moves.
    if (!(t == last_t_)) {
      last_t_ = t;
      last_ = color_at(t);
    }
    return last_;
  }

  uint32_t color_at(float t) const {
    const size_t n = keys_.size();
    if (n == 1) return keys_[0];
    const float u = clamp01(t) * float(n - 1);
    const size_t i = std::min(size_t(std::floor(u)), n - 2);
    const float f = u - float(i);
    const auto& l0 = lin_[i];
    const auto& l1 = lin_[i + 1];
    auto ch = [&](int c) { return from_linear(l0[c] + (l1[c] - l0[c]) * f); };
    const float a0 = color::alpha(keys_[i]), a1 = color::alpha(keys_[i + 1]);
    return color::rgba(ch(0), ch(1), ch(2), round_byte(a0 + (a1 - a0) * f));
  }

 private:
  GradKind kind_;
  std::vector<uint32_t> keys_;
  std::vector<std::array<float, 3>> lin_;
  float wb_ = 1, hb_ = 1, c_ = 1, s_ = 0, span_ = 1, mx_ = 0, my_ = 0;
  mutable float last_t_ = std::numeric_limits<float>::quiet_NaN();
  mutable uint32_t last_ = 0;
};

// The register an indexed pixel takes under the paint colour at strength k.
class IndexedMixer {
 public:
  explicit IndexedMixer(const Palette& p) : palette_(p) {}
  uint8_t mix(uint8_t reg, uint32_t c, float k) {
    if (reg == last_reg_ && c == last_color_ && k == last_k_ && valid_) return last_;
    const auto& lin = linear_table();
    auto ch = [&](uint8_t pv, uint8_t cv) {
      return from_linear(lin[pv] + (lin[cv] - lin[pv]) * k);
    };
    const uint32_t mixed = color::rgba(ch(palette_[3 * reg], color::red(c)),
                                       ch(palette_[3 * reg + 1], color::green(c)),
                                       ch(palette_[3 * reg + 2], color::blue(c)));
    last_ = color::nearest_register(palette_, mixed);
    last_reg_ = reg, last_color_ = c, last_k_ = k, valid_ = true;
    return last_;
  }

 private:
  const Palette& palette_;
  bool valid_ = false;
  uint8_t last_reg_ = 0, last_ = 0;
  uint32_t last_color_ = 0;
  float last_k_ = 0;
};

}  // namespace

std::expected<void, std::string> paint(Surface& page, const Palette& palette, const Shape& shape,
                                       const std::optional<std::string>& color,
                                       const std::optional<GradSpec>& gradient, float opacity,
                                       Blend blend) {
  const PixelBox box = pixel_box(shape, page.width(), page.height());
  if (box.empty()) return {};

  std::optional<uint32_t> solid;
  if (color) {
    solid = color::parse_hex(*color);
    if (!solid) return std::unexpected("couleur invalide : " + *color);
  } else if (!gradient) {
    return std::unexpected("paint : `color` ou `gradient` requis");
  }
  std::optional<GradientPainter> grad;
  if (gradient) {
    auto keys = gradient_colors(gradient->colors);
    if (!keys) return std::unexpected(keys.error());
    if (keys->empty()) return std::unexpected("gradient : au moins une couleur");
    if (!solid) grad.emplace(*gradient, std::move(*keys), *bounds(shape));
  }

  const float op = clamp01(opacity);
  const float solid_alpha = solid ? float(color::alpha(*solid)) / 255.0f : 0.0f;
  const uint32_t w = box.width(), h = box.height();
  // The coverage is made a band of rows at a time, so a large shape never needs a grid of its
  // whole box; each pixel's value does not depend on the band.
  const uint32_t band = std::max<uint32_t>(1, std::min<uint32_t>(h, 65536 / w));
  std::vector<float> cov(size_t(w) * band);
  Coverer coverer(shape);
  IndexedMixer mixer(palette);
  const bool indexed = page.is_indexed();

  for (uint32_t by = 0; by < h; by += band) {
    const uint32_t bh = std::min(band, h - by);
    coverer.rows(box.x0, w, box.y0 + int32_t(by), bh, cov.data());
    for (uint32_t j = 0; j < bh; ++j) {
      const float* c = cov.data() + size_t(j) * w;
      uint32_t first = 0, last = w;
      while (first < w && !(c[first] > 0.0f)) ++first;
      if (first == w) continue;
      while (!(c[last - 1] > 0.0f)) --last;
      const uint32_t y = uint32_t(box.y0) + by + j;
      const float py = float(y) + 0.5f;
      auto strength = [&](uint32_t i, uint32_t& col) {
        if (!grad) {
          col = *solid;
          return c[i] * solid_alpha * op;
        }
        col = grad->at(float(uint32_t(box.x0) + i) + 0.5f, py);
        return c[i] * (float(color::alpha(col)) / 255.0f) * op;
      };
      const uint32_t px1 = uint32_t(box.x0) + first, px2 = uint32_t(box.x0) + last - 1;
      if (indexed) {
        page.for_row_index_mut(y, px1, px2, [&](uint8_t* row, uint32_t x, uint32_t n) {
          for (uint32_t q = 0; q < n; ++q) {
            const uint32_t i = x + q - uint32_t(box.x0);
            if (!(c[i] > 0.0f)) continue;
            uint32_t col;
            const float k = strength(i, col);
            if (!(k > 0.0f) || (blend == Blend::Normal && k < 0.5f)) continue;
            row[q] = mixer.mix(row[q], col, k);
          }
        });
      } else {
        page.for_row_rgba_mut(y, px1, px2, [&](uint32_t* row, uint32_t x, uint32_t n) {
          for (uint32_t q = 0; q < n; ++q) {
            const uint32_t i = x + q - uint32_t(box.x0);
            if (!(c[i] > 0.0f)) continue;
            uint32_t col;
            const float k = strength(i, col);
            if (!(k > 0.0f)) continue;
            row[q] = blend_rgba(row[q], col, k, blend);
          }
        });
      }
    }
  }
  return {};
}

}  // namespace pixoria::paint
