#pragma once
// Geometric shapes to points and spans, at any signed 32-bit coordinate, touching no surface.
//
// Two forms of each shape:
// - the list forms (line_points, ellipse_spans, ...) give the whole shape; they hold every point
//   or span, so they are for callers whose coordinates are bounded (or who pass a clip);
// - the streaming forms (for_line_points, for_ellipse_spans, ...) hand the points or spans that
//   fall inside a Clip to a visitor, in the order of the list form, doing work in proportion to
//   what lands in the clip (a line across the whole 32-bit plane onto a small page visits only
//   the page's few hundred points). The painting code uses these with the page widened by the
//   brush's reach.
// Points whose mathematical coordinates leave the 32-bit range are dropped, never wrapped.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/engine/surface.hpp"

namespace pixoria::raster {

using Point = std::pair<int32_t, int32_t>;

// A horizontal run of pixels, both ends included.
struct Span {
  int32_t y = 0;
  int32_t x1 = 0;
  int32_t x2 = 0;
  constexpr bool operator==(const Span&) const = default;
};

// An inclusive rectangle of pixels that a streaming form keeps; wider than the 32-bit range
// means everything.
struct Clip {
  int64_t x0 = std::numeric_limits<int32_t>::min();
  int64_t y0 = std::numeric_limits<int32_t>::min();
  int64_t x1 = std::numeric_limits<int32_t>::max();
  int64_t y1 = std::numeric_limits<int32_t>::max();

  // The whole 32-bit plane.
  static constexpr Clip all() { return Clip{}; }
  constexpr bool empty() const { return x0 > x1 || y0 > y1; }
  constexpr bool contains(int64_t x, int64_t y) const {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
  }
  // Grown by m on every side (a brush's reach), saturated.
  constexpr Clip widened(int64_t m) const {
    constexpr int64_t kBig = int64_t{1} << 40;
    auto lim = [](int64_t v) { return v < -kBig ? -kBig : (v > kBig ? kBig : v); };
    m = lim(m);
    return Clip{lim(x0) - m, lim(y0) - m, lim(x1) + m, lim(y1) + m};
  }
  constexpr bool operator==(const Clip&) const = default;
};

// A non-owning reference to a callable, cheap to pass and to call (no allocation, one indirect
// call). The callable must outlive the call it is passed to.
template <class Sig>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
           std::is_invocable_r_v<R, F&, A...>) FunctionRef(F&& f)
  noexcept  // NOLINT: implicit on purpose, lambdas pass straight in
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

using PointVisit = FunctionRef<void(int32_t x, int32_t y)>;
using SpanVisit = FunctionRef<void(Span)>;

// ---- Streaming forms: only what lies inside `clip`, in list order ----

// Bresenham from (x1, y1) to (x2, y2), both ends included.
void for_line_points(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Clip& clip,
                     PointVisit visit);
// Joined segments; every segment after the first drops its first point.
void for_polyline_points(std::span<const Point> points, bool closed, const Clip& clip,
                         PointVisit visit);
// Sampled outline joined as a closed polyline.
void for_ellipse_outline(int32_t cx, int32_t cy, int32_t rx, int32_t ry, const Clip& clip,
                         PointVisit visit);
// De Casteljau samples joined as an open polyline.
void for_bezier_points(std::span<const Point> control, const Clip& clip, PointVisit visit);

// Spans cut to the clip; rows outside it are never visited, empty pieces are not given.
void for_rect_spans(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Clip& clip,
                    SpanVisit visit);
void for_ellipse_spans(int32_t cx, int32_t cy, int32_t rx, int32_t ry, const Clip& clip,
                       SpanVisit visit);
// Even-odd rows, then one single-pixel span per outline point.
void for_polygon_spans(std::span<const Point> points, const Clip& clip, SpanVisit visit);

// ---- Counts: how many points the streaming form visits, found without visiting them ----
// A line adds its run inside the clip at once, so a count costs the vertices, not the points.

uint64_t count_line_points(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Clip& clip);
uint64_t count_polyline_points(std::span<const Point> points, bool closed, const Clip& clip);
uint64_t count_ellipse_outline(int32_t cx, int32_t cy, int32_t rx, int32_t ry, const Clip& clip);
uint64_t count_bezier_points(std::span<const Point> control, const Clip& clip);

// ---- Extents of the whole shape, as its merged span list would give them ----

surface::Extent rect_extent(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
surface::Extent ellipse_extent(int32_t cx, int32_t cy, int32_t rx, int32_t ry);
// The bounding box of the vertices (the outline points are part of the fill); none below 3 points.
std::optional<surface::Extent> polygon_extent(std::span<const Point> points);

// ---- List forms: the streaming forms collected (whole shape by default) ----

std::vector<Point> line_points(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               const Clip& clip = Clip::all());
std::vector<Point> polyline_points(std::span<const Point> points, bool closed,
                                   const Clip& clip = Clip::all());
std::vector<Span> rect_spans(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             const Clip& clip = Clip::all());
std::vector<Span> ellipse_spans(int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                                const Clip& clip = Clip::all());
std::vector<Point> ellipse_outline(int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                                   const Clip& clip = Clip::all());
std::vector<Span> polygon_spans(std::span<const Point> points, const Clip& clip = Clip::all());
// Fewer than 2 control points come back as they are (those inside the clip).
std::vector<Point> bezier_points(std::span<const Point> control, const Clip& clip = Clip::all());

// Sorted by row then first column, overlapping and touching spans of a row joined.
std::vector<Span> merge_spans(std::span<const Span> spans);

}  // namespace pixoria::raster

namespace pixoria {
using raster::Point;
using raster::Span;
}  // namespace pixoria
