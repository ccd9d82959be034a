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

// Reach is held to [0, INT32_MAX]. The clip starts as the page grown by reach on each side, e.g.
// {-3, -3, 102, 82} for a 100 x 80 page and reach 3, and each non-identity transform's source box
// widens it. If any transform gives no box, the whole plane is returned.
raster::Clip Document::symmetry_clip(int64_t reach) const {
  reach = std::clamp<int64_t>(reach, 0, std::numeric_limits<int32_t>::max());
  const int64_t w = page.width(), h = page.height();
  raster::Clip clip{-reach, -reach, w - 1 + reach, h - 1 + reach};
  for (const PointTransform& t : symmetry_transforms()) {
    if (t.is_identity()) continue;
    const auto box = symmetry::source_clip(t, w, h, reach);
    if (!box) return raster::Clip::all();
    clip.x0 = std::min(clip.x0, box->x0);
    clip.x1 = std::max(clip.x1, box->x1);
    clip.y0 = std::min(clip.y0, box->y0);
    clip.y1 = std::max(clip.y1, box->y1);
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
  // The identity copy stamps the points as given. Every other copy maps them and drops those whose
  // brush rectangle, placed at the mapped point less the handle, misses the page. For example,
  // width 5, handle 2 and mapped x -3 give left -5 and right edge 0, so that point is dropped.
  for (const PointTransform& t : list) {
    if (t.is_identity()) {
      page.stamp(ctx, points);
      continue;
    }
    mapped.clear();
    for (const raster::Point& p : points) {
      const raster::Point q = t.map_pixel(p.first, p.second);
      // This is taken in 64 bits so that mapped points near the 32-bit limits cannot overflow.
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

// This works like the overload above, except that the extent is handed to fill_copies instead of
// null.
void Document::fill_spans(Color color, std::span<const raster::Span> spans,
                          const surface::Extent& whole) {
  symmetry::fill_copies(page, paint_context(color, brush), symmetry_transforms(), spans, &whole);
}

}  // namespace pixoria::document
