#include "core/engine/symmetry.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace pixoria::symmetry {

int32_t floor_to_i32(float v) {
  if (v >= -2147483648.0f && v < 2147483648.0f) {
    const int32_t t = static_cast<int32_t>(v);  // toward zero, then down for negatives
    return t - (v < static_cast<float>(t) ? 1 : 0);
  }
  if (std::isnan(v)) return 0;
  return v > 0.0f ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
}

PointTransform PointTransform::rotation(float centre_x, float centre_y, float theta, bool mirror) {
  PointTransform t;
  t.kind = mirror ? Kind::MirrorRotation : Kind::Rotation;
  t.cx = centre_x;
  t.cy = centre_y;
  t.c = std::cos(theta);
  t.s = std::sin(theta);
  return t;
}

std::pair<float, float> PointTransform::apply(float x, float y) const {
  switch (kind) {
    case Kind::Identity:
      break;
    case Kind::Rotation:
      return {((x - cx) * c + cx) - (y - cy) * s, ((x - cx) * s + cy) + c * (y - cy)};
    case Kind::MirrorRotation: {
      const float m = (2.0f * cx - x) - cx;
      return {(c * m + cx) - (y - cy) * s, (m * s + cy) + c * (y - cy)};
    }
  }
  return {x, y};
}

raster::Point PointTransform::map_pixel(int32_t x, int32_t y) const {
  if (is_identity()) return {x, y};
  const auto [tx, ty] = apply(float(x) + 0.5f, float(y) + 0.5f);
  return {floor_to_i32(tx), floor_to_i32(ty)};
}

std::vector<PointTransform> transforms(const std::optional<Symmetry>& sym) {
  std::vector<PointTransform> out{PointTransform::identity()};
  if (!sym) return out;
  // The order comes from outside: it is reduced so that at most kMaxCopies copies are painted,
  // the copies then spread evenly over the full turn.
  const uint32_t limit = sym->mirror ? kMaxCopies / 2 : kMaxCopies;
  const uint32_t n = std::clamp<uint32_t>(sym->order, 1, limit);
  const float x = sym->cx + 0.5f, y = sym->cy + 0.5f;
  out.reserve(sym->mirror ? 2 * n : n);
  if (sym->mirror) out.push_back(PointTransform::rotation(x, y, 0.0f, true));
  for (uint32_t i = 1; i < n; ++i) {
    const float theta = (float(i) * 6.2831855f) / float(n);
    out.push_back(PointTransform::rotation(x, y, theta, false));
    if (sym->mirror) out.push_back(PointTransform::rotation(x, y, theta, true));
  }
  return out;
}

std::optional<raster::Clip> source_clip(const PointTransform& t, int64_t w, int64_t h,
                                        int64_t reach) {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  reach = std::clamp<int64_t>(reach, 0, kMax);
  if (t.is_identity()) return raster::Clip{-reach, -reach, w - 1 + reach, h - 1 + reach};
  // The page widened by the reach, as the span of mapped pixel centres that floor into it.
  const double a0 = double(-reach), a1 = double(w + reach), b0 = double(-reach),
               b1 = double(h + reach);
  const double X = t.cx, Y = t.cy, c = t.c, s = t.s;
  const double scale = std::fabs(X) + std::fabs(Y) + std::fabs(a1) + std::fabs(b1);
  if (!std::isfinite(scale) || scale > 1e12) return std::nullopt;
  double umin = INFINITY, umax = -INFINITY, vmin = INFINITY, vmax = -INFINITY;
  for (double px : {a0, a1}) {
    for (double py : {b0, b1}) {
      // Inverse of the turn; the mirror flips the horizontal offset back.
      const double m = (px - X) * c + (py - Y) * s;
      const double v = -(px - X) * s + (py - Y) * c + Y;
      const double u = t.kind == PointTransform::Kind::MirrorRotation ? X - m : X + m;
      umin = std::min(umin, u);
      umax = std::max(umax, u);
      vmin = std::min(vmin, v);
      vmax = std::max(vmax, v);
    }
  }
  // Float rounding of the forward map grows with the magnitudes involved.
  const double margin = 2.0 + 1e-5 * (scale + std::max(std::fabs(umin), std::fabs(umax)) +
                                      std::max(std::fabs(vmin), std::fabs(vmax)));
  const auto lim = [](double v) {
    return int64_t(std::clamp<double>(v, double(kMin), double(kMax)));
  };
  return raster::Clip{lim(std::floor(umin - 0.5 - margin)), lim(std::floor(vmin - 0.5 - margin)),
                      lim(std::ceil(umax - 0.5 + margin)), lim(std::ceil(vmax - 0.5 + margin))};
}

namespace {

// One transform along one row: the terms in y are the same for every pixel of the row, so they
// are worked out once (each is one rounded product, so the result is that of map_pixel).
class RowMap {
 public:
  RowMap(const PointTransform& t, int32_t y) : t_(t), two_x_(2.0f * t.cx) {
    const float dy = (float(y) + 0.5f) - t.cy;
    ys_ = dy * t.s;
    yc_ = t.c * dy;
  }
  raster::Point at(int32_t x) const {
    const float xf = float(x) + 0.5f;
    float tx, ty;
    if (t_.kind == PointTransform::Kind::MirrorRotation) {
      const float m = (two_x_ - xf) - t_.cx;
      tx = (t_.c * m + t_.cx) - ys_;
      ty = (m * t_.s + t_.cy) + yc_;
    } else {
      const float d = xf - t_.cx;
      tx = (d * t_.c + t_.cx) - ys_;
      ty = (d * t_.s + t_.cy) + yc_;
    }
    return {floor_to_i32(tx), floor_to_i32(ty)};
  }

  // at() for the n pixels from x0 on, whose images are known to floor inside the page (so no
  // saturation is needed): a branch-free loop the compiler can vectorise.
  void block(int32_t x0, int n, int32_t* out_x, int32_t* out_y) const {
    const float cx = t_.cx, cy = t_.cy, c = t_.c, s = t_.s, ys = ys_, yc = yc_, two_x = two_x_;
    const auto floor_in_range = [](float f) {
      const float v = f == f ? f : 0.0f;  // NaN to 0, as floor_to_i32
      const int32_t t = static_cast<int32_t>(v);
      return t - (v < static_cast<float>(t) ? 1 : 0);
    };
    if (t_.kind == PointTransform::Kind::MirrorRotation) {
      for (int i = 0; i < n; ++i) {
        const float m = (two_x - (float(x0 + i) + 0.5f)) - cx;
        out_x[i] = floor_in_range((c * m + cx) - ys);
        out_y[i] = floor_in_range((m * s + cy) + yc);
      }
    } else {
      for (int i = 0; i < n; ++i) {
        const float d = (float(x0 + i) + 0.5f) - cx;
        out_x[i] = floor_in_range((d * c + cx) - ys);
        out_y[i] = floor_in_range((d * s + cy) + yc);
      }
    }
  }

 private:
  const PointTransform& t_;
  float two_x_, ys_, yc_;
};

// Smallest x in [a, b] where pred holds, pred being false then true along x; b + 1 when none.
template <class Pred>
int64_t first_true(int64_t a, int64_t b, Pred pred) {
  int64_t lo = a, hi = b + 1;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (pred(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// The x in [a, b] where lo <= f(x) <= hi, for f monotone in x (either way): an interval.
template <class F>
std::optional<std::pair<int64_t, int64_t>> monotone_window(int64_t a, int64_t b, F f, int64_t lo,
                                                           int64_t hi) {
  int64_t first, last;
  if (f(a) <= f(b)) {
    first = first_true(a, b, [&](int64_t x) { return f(x) >= lo; });
    last = first_true(a, b, [&](int64_t x) { return f(x) > hi; }) - 1;
  } else {
    first = first_true(a, b, [&](int64_t x) { return f(x) <= hi; });
    last = first_true(a, b, [&](int64_t x) { return f(x) < lo; }) - 1;
  }
  if (first > last) return std::nullopt;
  return std::pair{first, last};
}

int32_t add_sat(int32_t v, int32_t d) {
  return static_cast<int32_t>(std::clamp<int64_t>(
      int64_t(v) + d, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The pixels of one symmetry copy of a fill, as a bitmask of the page turned into row runs.
// Only rows that received a pixel are scanned and cleared, so the mask is reused across copies.
class CopyMask {
 public:
  CopyMask(uint32_t width, uint32_t height)
      : width_(width),
        words_(size_t((width + 63) / 64)),
        bits_(words_ * height, 0),
        row_lo_(height, std::numeric_limits<uint32_t>::max()),
        row_hi_(height, 0) {}

  // Marks pixels tx and tx + 1 of row y (y inside, tx from -1 to width - 1).
  void set_pair(int32_t tx, uint32_t y) {
    const uint32_t lo = tx < 0 ? 0u : uint32_t(tx);
    const uint32_t hi = std::min<uint32_t>(uint32_t(tx + 1), width_ - 1);
    const uint32_t wlo = lo >> 6, whi = hi >> 6;
    if (row_lo_[y] == std::numeric_limits<uint32_t>::max()) rows_.push_back(y);
    row_lo_[y] = std::min(row_lo_[y], wlo);
    row_hi_[y] = std::max(row_hi_[y], whi);
    uint64_t* row = bits_.data() + y * words_;
    row[wlo] |= uint64_t(1) << (lo & 63);
    row[whi] |= uint64_t(1) << (hi & 63);
  }

  // The runs, sorted by row then column, none touching another; the mask is left empty.
  void take_runs(std::vector<raster::Span>& out) {
    out.clear();
    std::sort(rows_.begin(), rows_.end());
    for (uint32_t y : rows_) {
      uint64_t* row = bits_.data() + y * words_;
      int64_t start = -1;
      for (uint32_t w = row_lo_[y]; w <= row_hi_[y]; ++w) {
        uint64_t v = row[w];
        row[w] = 0;
        int64_t bit = 0;
        // Walk the word run by run: alternate between the next set and the next clear bit.
        while (bit < 64) {
          if (start < 0) {
            const uint64_t rest = v >> bit;
            if (rest == 0) break;
            bit += std::countr_zero(rest);
            start = int64_t(w) * 64 + bit;
          } else {
            const uint64_t rest = ~v >> bit;
            if (rest == 0) break;
            bit += std::countr_zero(rest);
            out.push_back({int32_t(y), int32_t(start), int32_t(int64_t(w) * 64 + bit - 1)});
            start = -1;
          }
        }
        // A run open at the end of the word goes on unless the next word starts with a gap.
        if (start >= 0 && (w == row_hi_[y] || (row[w + 1] & 1) == 0)) {
          out.push_back({int32_t(y), int32_t(start), int32_t(int64_t(w) * 64 + 63)});
          start = -1;
        }
      }
      row_lo_[y] = std::numeric_limits<uint32_t>::max();
      row_hi_[y] = 0;
    }
    rows_.clear();
    for (auto& s : out) s.x2 = std::min<int32_t>(s.x2, int32_t(width_) - 1);
  }

 private:
  uint32_t width_;
  size_t words_;
  std::vector<uint64_t> bits_;
  std::vector<uint32_t> row_lo_, row_hi_;
  std::vector<uint32_t> rows_;
};

// The extent of a span list as given (not merged), or none when every span is empty.
std::optional<surface::Extent> spans_extent(std::span<const raster::Span> spans) {
  std::optional<surface::Extent> e;
  for (const raster::Span& sp : spans) {
    if (sp.x1 > sp.x2) continue;
    if (!e) {
      e = surface::Extent{sp.y, sp.y, sp.x1, sp.x2};
      continue;
    }
    e->top = std::min(e->top, sp.y);
    e->bottom = std::max(e->bottom, sp.y);
    e->left = std::min(e->left, sp.x1);
    e->right = std::max(e->right, sp.x2);
  }
  return e;
}

bool same_extent(const surface::Extent& a, const surface::Extent& b) {
  return a.top == b.top && a.bottom == b.bottom && a.left == b.left && a.right == b.right;
}

}  // namespace

// With `whole`, the identity copy takes its fill positions from it, and so do the other copies
// through its mapped corners (the mapped ends of the spans that were cut away are not known).
void fill_copies(Surface& page, const PaintContext& ctx, std::span<const PointTransform> list,
                 std::span<const raster::Span> spans, const surface::Extent* whole) {
  if (whole) {
    // Nothing was cut away when the spans reach the whole extent: the plain form is exact.
    const std::optional<surface::Extent> own = spans_extent(spans);
    if (!own) return;
    if (same_extent(*own, *whole)) whole = nullptr;
  }
  const int64_t w = page.width(), h = page.height();
  std::optional<CopyMask> mask;
  std::vector<raster::Span> runs;
  for (const PointTransform& t : list) {
    if (t.is_identity()) {
      if (whole) {
        const std::vector<raster::Span> merged = raster::merge_spans(spans);
        page.fill_spans_with_extent(ctx, merged, *whole);
      } else {
        page.fill_spans(ctx, spans);
      }
      continue;
    }
    if (!mask) mask.emplace(page.width(), page.height());
    // Every mapped pixel is painted with its right-hand neighbour. The maps are monotone in x
    // along a row, so the extent follows from the span ends and the pixels that reach the page
    // form one interval of each span.
    bool any = false;
    surface::Extent extent{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max(),
                           std::numeric_limits<int32_t>::min()};
    const auto grow = [&](raster::Point p) {
      extent.left = std::min(extent.left, p.first);
      extent.right = std::max(extent.right, add_sat(p.first, 1));
      extent.top = std::min(extent.top, p.second);
      extent.bottom = std::max(extent.bottom, p.second);
    };
    if (whole) {
      for (int32_t y : {whole->top, whole->bottom})
        for (int32_t x : {whole->left, whole->right}) grow(t.map_pixel(x, y));
    }
    for (const raster::Span& sp : spans) {
      if (sp.x1 > sp.x2) continue;
      any = true;
      if (!whole) {
        for (int32_t x : {sp.x1, sp.x2}) grow(t.map_pixel(x, sp.y));
      }
      const RowMap row(t, sp.y);
      const auto tx = [&](int64_t x) { return int64_t(row.at(int32_t(x)).first); };
      const auto ty = [&](int64_t x) { return int64_t(row.at(int32_t(x)).second); };
      const auto in_x = monotone_window(sp.x1, sp.x2, tx, -1, w - 1);
      if (!in_x) continue;
      const auto in_y = monotone_window(in_x->first, in_x->second, ty, 0, h - 1);
      if (!in_y) continue;
      const int64_t last = in_y->second;
      int64_t x = in_y->first;
      if (last - x < 2 * std::max(w, h) + 8) {
        // A turn moves at least one coordinate by about 0.7 per pixel, so an interval of this
        // length is the common case: map it in blocks.
        constexpr int kBlock = 64;
        int32_t bx[kBlock], by[kBlock];
        for (; x <= last; x += kBlock) {
          const int n = int(std::min<int64_t>(kBlock, last - x + 1));
          row.block(int32_t(x), n, bx, by);
          for (int i = 0; i < n; ++i) mask->set_pair(bx[i], uint32_t(by[i]));
        }
        continue;
      }
      // Centres so far off that floats lose the pixel steps: long runs of equal images.
      raster::Point p = row.at(int32_t(x));
      for (;;) {
        mask->set_pair(p.first, uint32_t(p.second));
        if (x == last) break;
        raster::Point q = row.at(int32_t(x + 1));
        if (q == p) {
          // Equal images are contiguous: jump past the whole run of them.
          x = first_true(x + 1, last, [&](int64_t v) { return row.at(int32_t(v)) != p; });
          if (x > last) break;
          q = row.at(int32_t(x));
        } else {
          ++x;
        }
        p = q;
      }
    }
    if (!any) continue;
    mask->take_runs(runs);
    if (!runs.empty()) page.fill_spans_with_extent(ctx, runs, extent);
  }
}

}  // namespace pixoria::symmetry
