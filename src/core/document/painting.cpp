// The kaleidoscope on the document: every stamp and span painted once per symmetry copy.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/document/document.hpp"
#include "core/engine/symmetry.hpp"

namespace pixoria::document {

std::vector<PointTransform> Document::symmetry_transforms() const {
  return ::pixoria::symmetry::transforms(symmetry);
}

raster::Clip Document::symmetry_clip(int64_t reach) const {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  reach = std::clamp<int64_t>(reach, 0, kMax);
  const int64_t w = page.width(), h = page.height();
  raster::Clip clip{-reach, -reach, w - 1 + reach, h - 1 + reach};
  // The page widened by the reach, as the span of mapped pixel centres that floor into it.
  const double a0 = double(-reach), a1 = double(w + reach), b0 = double(-reach),
               b1 = double(h + reach);
  for (const PointTransform& t : symmetry_transforms()) {
    if (t.is_identity()) continue;
    const double X = t.cx, Y = t.cy, c = t.c, s = t.s;
    const double scale = std::fabs(X) + std::fabs(Y) + std::fabs(a1) + std::fabs(b1);
    if (!std::isfinite(scale) || scale > 1e12) return raster::Clip::all();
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
    const auto lim = [&](double v) {
      return int64_t(std::clamp<double>(v, double(kMin), double(kMax)));
    };
    clip.x0 = std::min(clip.x0, lim(std::floor(umin - 0.5 - margin)));
    clip.x1 = std::max(clip.x1, lim(std::ceil(umax - 0.5 + margin)));
    clip.y0 = std::min(clip.y0, lim(std::floor(vmin - 0.5 - margin)));
    clip.y1 = std::max(clip.y1, lim(std::ceil(vmax - 0.5 + margin)));
  }
  return clip;
}

void Document::stamp_points(Color color, const Brush& stamp_brush,
                            std::span<const raster::Point> points) {
  const PaintContext ctx = paint_context(color, stamp_brush);
  const std::vector<PointTransform> list = symmetry_transforms();
  // A point reaches the page only when some brush pixel lands on it.
  const int64_t w = page.width(), h = page.height();
  const int64_t bw = stamp_brush.surface.width(), bh = stamp_brush.surface.height();
  const int64_t hx = stamp_brush.handle_x, hy = stamp_brush.handle_y;
  std::vector<raster::Point> mapped;
  for (const PointTransform& t : list) {
    if (t.is_identity()) {
      page.stamp(ctx, points);
      continue;
    }
    mapped.clear();
    for (const raster::Point& p : points) {
      const raster::Point q = t.map_pixel(p.first, p.second);
      const int64_t left = int64_t(q.first) - hx, top = int64_t(q.second) - hy;
      if (left + bw <= 0 || left >= w || top + bh <= 0 || top >= h) continue;
      mapped.push_back(q);
    }
    if (!mapped.empty()) page.stamp(ctx, mapped);
  }
}

void Document::fill_spans(Color color, std::span<const raster::Span> spans) {
  symmetry::fill_copies(page, paint_context(color, brush), symmetry_transforms(), spans, nullptr);
}

void Document::fill_spans(Color color, std::span<const raster::Span> spans,
                          const surface::Extent& whole) {
  symmetry::fill_copies(page, paint_context(color, brush), symmetry_transforms(), spans, &whole);
}

}  // namespace pixoria::document
