// The operation executor: one operation of the operation language carried out on the document.
// Every road that paints (the draw tool, suggestions, the window's tools, the command
// interpreter) ends here, and this is the one place where the kinds of operation are told apart.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string_view>
#include <vector>

#include "core/document/document.hpp"
#include "core/document/layer_ops.hpp"
#include "core/engine/brush.hpp"
#include "core/engine/layers.hpp"
#include "core/engine/numeric.hpp"
#include "core/engine/paint.hpp"
#include "core/engine/perspective.hpp"
#include "core/engine/raster.hpp"
#include "core/engine/symmetry.hpp"
#include "core/engine/text.hpp"
#include "core/ops/op.hpp"

namespace pixoria::document {

namespace {

constexpr uint32_t kMaxAirbrushRadius = 4096;
constexpr uint32_t kMaxAirbrushDots = 1000000;
constexpr uint32_t kMaxDoubledSide = 2048;
// Symmetry copies are looked for among the source pixels at most twice the page's size (plus
// this and the brush's reach) beyond the page: that holds every source of a centre on the page
// or near it, and keeps the work of a centre far away (or not finite) to a few pages' worth.
constexpr int64_t kCopySlack = 64;
// A stroke that must be stamped as one list keeps at most this many points (64 MiB), a filled
// shape at most this many spans: beyond that the operation is refused.
constexpr size_t kMaxStrokePoints = size_t{1} << 23;
constexpr size_t kMaxAreaSpans = size_t{1} << 22;
// The work one operation may do, in pixels written or mapped through the symmetry (a few seconds
// at most): an operation estimated above it is refused before a pixel changes.
constexpr uint64_t kMaxWork = uint64_t{1} << 31;
// What finding where one span's copy crosses the page costs, in pixels mapped.
constexpr uint64_t kSpanSearch = 64;
// What one pixel of a filled shape's turned copy costs, in pixels written directly (measured): it
// is mapped in floats, marked in the copy's mask and gathered into its runs before it is painted.
// Counted so, a huge symmetry order over a large fill is refused at once instead of being
// painted for tens of seconds, while the copies of an order 64 fit.
constexpr uint64_t kMappedCost = 32;
// A stroke that can be stamped piece by piece goes out in pieces of this many points.
constexpr size_t kStrokePiece = size_t{1} << 16;

raster::Clip page_box(const Surface& page) {
  return {0, 0, int64_t(page.width()) - 1, int64_t(page.height()) - 1};
}

raster::Clip intersect(const raster::Clip& a, const raster::Clip& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The box around both.
raster::Clip unite(const raster::Clip& a, const raster::Clip& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The sources of the symmetry copies that can come within `reach` of the page, bounded.
raster::Clip copies_clip(const Document& d, int64_t reach) {
  const int64_t side = std::max(d.page.width(), d.page.height());
  const int64_t margin = 2 * side + std::min<int64_t>(reach, 2 * Surface::kMaxSide) + kCopySlack;
  return intersect(d.symmetry_clip(reach), page_box(d.page).widened(margin));
}

// The points at which some copy of a stamp of `b` can touch the page.
raster::Clip stroke_clip(const Document& d, const Brush& b) {
  const int64_t w = d.page.width(), h = d.page.height();
  const int64_t bw = b.surface.width(), bh = b.surface.height();
  const int64_t hx = b.handle_x, hy = b.handle_y;
  // Brush pixel (bx, by) of a stamp at p lands on p - handle + (bx, by).
  const raster::Clip own{hx - (bw - 1), hy - (bh - 1), w - 1 + hx, h - 1 + hy};
  if (!d.symmetry) return own;
  const int64_t reach =
      std::max({std::abs(hx), std::abs(bw - 1 - hx), std::abs(hy), std::abs(bh - 1 - hy)});
  return unite(own, copies_clip(d, reach));
}

// The pixels of a filled shape that some copy paints on the page (a copy also paints the
// right-hand neighbour of each mapped pixel).
raster::Clip area_clip(const Document& d) {
  const raster::Clip own = page_box(d.page);
  if (!d.symmetry) return own;
  return unite(own, copies_clip(d, 1));
}

// The one-pixel brush of pixels and airbrush dots, built once: a brush allocates its tile. Never
// destroyed, as it may be in use when the statics go.
const Brush& dot_brush() {
  static const Brush* dot = new Brush(Brush::builtin(1, true));
  return *dot;
}

bool writes_at_once(DrawMode mode) {
  return mode == DrawMode::Color || mode == DrawMode::Matte || mode == DrawMode::Replace;
}

CoreError too_much(std::string_view op) {
  return CoreError::message(fmt::format("{} : trop de points à dessiner", op));
}

uint64_t copies(const Document& d) { return d.symmetry_transforms().size(); }

// Whether `points` stamps of `b`, each through every copy, stay within the work budget: a
// stamp writes at most the brush pixels that fit on the page.
bool stamps_fit(const Document& d, uint64_t points, const Brush& b) {
  const uint64_t area = uint64_t(std::min(b.surface.width(), d.page.width())) *
                        std::min(b.surface.height(), d.page.height());
  return points <= kMaxWork / std::max<uint64_t>(1, area * copies(d));
}

// Whether filling the spans through every copy stays within the work budget. The identity copy
// writes their pixels on the page; every other copy searches each span for the pixels whose
// images land on the page and maps those: they lie where the shape meets the copy's source box,
// a turned run crosses the page along at most its diagonal, and no more than two pixels of the
// source floor into one of the page. A copy whose map has no box (not finite, or too large for
// the floats to keep pixel steps) has constant images over long runs, which the search jumps.
bool spans_fit(const Document& d, std::span<const raster::Span> spans) {
  const int64_t w = d.page.width(), h = d.page.height();
  uint64_t own = 0, mapped = 0;
  raster::Clip shape{std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(),
                     std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()};
  for (const raster::Span& s : spans) {
    if (s.x1 > s.x2) continue;
    if (s.y >= 0 && s.y < h)
      own += uint64_t(
          std::max<int64_t>(0, std::min<int64_t>(s.x2, w - 1) - std::max<int64_t>(s.x1, 0) + 1));
    mapped += uint64_t(std::min<int64_t>(int64_t(s.x2) - s.x1 + 1, w + h + 2));
    shape = {std::min<int64_t>(shape.x0, s.x1), std::min<int64_t>(shape.y0, s.y),
             std::max<int64_t>(shape.x1, s.x2), std::max<int64_t>(shape.y1, s.y)};
  }
  if (own > kMaxWork) return false;
  const uint64_t budget = kMaxWork - own;
  const uint64_t most = std::min<uint64_t>(mapped, 2 * uint64_t(w + 1) * uint64_t(h));
  const uint64_t search = spans.size() * kSpanSearch;
  uint64_t work = 0;
  for (const PointTransform& t : d.symmetry_transforms()) {
    if (t.is_identity()) continue;
    uint64_t reached = 0;
    if (const auto box = symmetry::source_clip(t, w, h, 1)) {
      const raster::Clip meet = intersect(*box, shape);
      if (!meet.empty()) {
        const uint64_t across = uint64_t(std::min<int64_t>(meet.x1 - meet.x0 + 1, INT32_MAX));
        const uint64_t down = uint64_t(std::min<int64_t>(meet.y1 - meet.y0 + 1, INT32_MAX));
        reached = std::min(most, across * down);
      }
    }
    work += search + reached * kMappedCost;
    if (work > budget) return false;
  }
  return true;
}

// The points of one stroke, stamped through the symmetry as one list. Without symmetry and in a
// mode that writes each stamp at once, stamping the list piece by piece gives the same page, so
// long strokes go out in pieces; otherwise the list is held whole, up to a bound. The points are
// counted first, so that a stroke too long or too much work is refused before it starts.
class Stroke {
 public:
  Stroke(Document& d, Color color, const Brush& b)
      : d_(d),
        color_(color),
        brush_(b),
        clip_(stroke_clip(d, b)),
        pieces_(!d.symmetry && writes_at_once(d.draw_mode)) {}

  const raster::Clip& clip() const { return clip_; }

  // `points`: the stroke's points in the clip, as the raster counts give them.
  CoreResult<void> check(uint64_t points, std::string_view op) {
    if ((!pieces_ && points > kMaxStrokePoints) || !stamps_fit(d_, points, brush_))
      return fail(too_much(op));
    points_.reserve(size_t(pieces_ ? std::min<uint64_t>(points, kStrokePiece) : points));
    return {};
  }

  void add(int32_t x, int32_t y) {
    points_.emplace_back(x, y);
    if (pieces_ && points_.size() >= kStrokePiece) flush();
  }
  auto visitor() {
    return [this](int32_t x, int32_t y) { add(x, y); };
  }

  CoreResult<void> finish() {
    flush();
    return {};
  }

 private:
  void flush() {
    if (!points_.empty()) d_.stamp_points(color_, brush_, points_);
    points_.clear();
  }

  Document& d_;
  Color color_;
  const Brush& brush_;
  raster::Clip clip_;
  bool pieces_;
  std::vector<raster::Point> points_;
};

// The spans of one filled shape inside the area clip, filled through the symmetry with the
// extent of the whole shape.
class Area {
 public:
  explicit Area(const Document& d) : clip_(area_clip(d)) {}

  const raster::Clip& clip() const { return clip_; }

  auto visitor() {
    return [this](raster::Span s) {
      if (too_big_) return;
      spans_.push_back(s);
      if (spans_.size() > kMaxAreaSpans) {
        too_big_ = true;
        spans_ = {};
      }
    };
  }

  CoreResult<void> finish(Document& d, Color color, const surface::Extent& whole,
                          std::string_view op) {
    if (too_big_ || !spans_fit(d, spans_)) return fail(too_much(op));
    if (!spans_.empty()) d.fill_spans(color, spans_, whole);
    return {};
  }

 private:
  raster::Clip clip_;
  bool too_big_ = false;
  std::vector<raster::Span> spans_;
};

class Executor {
 public:
  explicit Executor(Document& d) : d_(d) {}

  // ---- drawing ----

  CoreResult<void> operator()(const op::Clear& o) {
    auto c = d_.resolve_color(o.color);
    if (!c) return fail(c.error());
    Surface& page = d_.page;
    if (!d_.stencil) {
      page.fill(*c, d_.palette);
      return {};
    }
    // Written directly like Surface::fill, but over the unprotected pixels only. An RGBA colour
    // on an indexed page becomes its nearest register here too, as without a stencil.
    const Stencil& st = *d_.stencil;
    const uint32_t w = page.width();
    if (page.is_indexed()) {
      const uint8_t v = c->is_index() ? c->reg() : color::nearest_register(d_.palette, c->word());
      bool kept[256];
      for (int r = 0; r < 256; ++r) kept[r] = st.protects(Color::index(uint8_t(r)));
      for (uint32_t y = 0; y < page.height(); ++y) {
        page.for_row_index_mut(y, 0, w - 1, [&](uint8_t* row, uint32_t, uint32_t n) {
          for (uint32_t i = 0; i < n; ++i)
            if (!kept[row[i]]) row[i] = v;
        });
      }
    } else {
      const uint32_t v = c->as_rgba(d_.palette);
      for (uint32_t y = 0; y < page.height(); ++y) {
        page.for_row_rgba_mut(y, 0, w - 1, [&](uint32_t* row, uint32_t, uint32_t n) {
          for (uint32_t i = 0; i < n; ++i)
            if (!st.protects(Color::from_rgba(row[i]))) row[i] = v;
        });
      }
    }
    return {};
  }

  CoreResult<void> operator()(const op::Pixel& o) {
    auto c = d_.resolve_color(o.color);
    if (!c) return fail(c.error());
    const Brush& dot = dot_brush();
    const raster::Point p{o.x, o.y};
    d_.stamp_points(*c, dot, std::span(&p, 1));
    return {};
  }

  CoreResult<void> operator()(const op::Line& o) {
    auto c = d_.resolve_color(o.color);
    if (!c) return fail(c.error());
    const LineBrush b(d_, o.size);
    Stroke stroke(d_, *c, b.get());
    if (auto ok =
            stroke.check(raster::count_line_points(o.x1, o.y1, o.x2, o.y2, stroke.clip()), "line");
        !ok)
      return ok;
    raster::for_line_points(o.x1, o.y1, o.x2, o.y2, stroke.clip(), stroke.visitor());
    return stroke.finish();
  }

  CoreResult<void> operator()(const op::Polyline& o) {
    auto c = d_.resolve_color(o.color);
    if (!c) return fail(c.error());
    const LineBrush b(d_, o.size);
    Stroke stroke(d_, *c, b.get());
    const std::vector<raster::Point>& points = o.points;
    if (auto ok = stroke.check(raster::count_polyline_points(points, o.closed, stroke.clip()),
                               "polyline");
        !ok)
      return ok;
    raster::for_polyline_points(points, o.closed, stroke.clip(), stroke.visitor());
    return stroke.finish();
  }

  CoreResult<void> operator()(const op::Rect& o) {
    auto c = d_.resolve_color(o.color);
    if (!c) return fail(c.error());
    if (o.w < 1 || o.h < 1) return {};
    const int32_t x2 = numeric::saturate<int32_t>(int64_t(o.x) + o.w - 1),
                  y2 = numeric::saturate<int32_t>(int64_t(o.y) + o.h - 1);
    if (o.fill) {
      Area area(d_);
      raster::for_rect_spans(o.x, o.y, x2, y2, area.clip(), area.visitor());
      return area.finish(d_, *c, raster::rect_extent(o.x, o.y, x2, y2), "rect");
    }
    const LineBrush b(d_, o.size);
    Stroke stroke(d_, *c, b.get());
    const raster::Point corners[4] = {{o.x, o.y}, {x2, o.y}, {x2, y2}, {o.x, y2}};
    if (auto ok = stroke.check(raster::count_polyline_points(corners, true, stroke.clip()), "rect");
        !ok)
      return ok;
    raster::for_polyline_points(corners, true, stroke.clip(), stroke.visitor());
    return stroke.finish();
  }

  CoreResult<void> operator()(const op::Ellipse& o) {
    auto c = d_.resolve_color(o.color);
    if (!c) return fail(c.error());
    if (o.fill) {
      Area area(d_);
      raster::for_ellipse_spans(o.cx, o.cy, o.rx, o.ry, area.clip(), area.visitor());
      return area.finish(d_, *c, raster::ellipse_extent(o.cx, o.cy, o.rx, o.ry), "ellipse");
    }
    const LineBrush b(d_, o.size);
    Stroke stroke(d_, *c, b.get());
    if (auto ok = stroke.check(raster::count_ellipse_outline(o.cx, o.cy, o.rx, o.ry, stroke.clip()),
                               "ellipse");
        !ok)
      return ok;
    raster::for_ellipse_outline(o.cx, o.cy, o.rx, o.ry, stroke.clip(), stroke.visitor());
    return stroke.finish();
  }

  CoreResult<void> operator()(const op::Circle& o) {
    return (*this)(op::Ellipse{o.cx, o.cy, o.r, o.r, o.color, o.fill, o.size});
  }

  CoreResult<void> operator()(const op::Polygon& o) {
    auto c = d_.resolve_color(o.color);
    if (!c) return fail(c.error());
    const std::vector<raster::Point>& points = o.points;
    if (o.fill) {
      const std::optional<surface::Extent> whole = raster::polygon_extent(points);
      if (!whole) return {};  // fewer than three points fill nothing
      Area area(d_);
      raster::for_polygon_spans(points, area.clip(), area.visitor());
      return area.finish(d_, *c, *whole, "polygon");
    }
    const LineBrush b(d_, o.size);
    Stroke stroke(d_, *c, b.get());
    if (auto ok =
            stroke.check(raster::count_polyline_points(points, true, stroke.clip()), "polygon");
        !ok)
      return ok;
    raster::for_polyline_points(points, true, stroke.clip(), stroke.visitor());
    return stroke.finish();
  }

  CoreResult<void> operator()(const op::Curve& o) {
    if (o.points.size() < 2 || o.points.size() > 4)
      return fail(CoreError::message("curve : 2 à 4 points"));
    auto c = d_.resolve_color(o.color);
    if (!c) return fail(c.error());
    const LineBrush b(d_, o.size);
    Stroke stroke(d_, *c, b.get());
    const std::vector<raster::Point>& control = o.points;
    if (auto ok = stroke.check(raster::count_bezier_points(control, stroke.clip()), "curve"); !ok)
      return ok;
    raster::for_bezier_points(control, stroke.clip(), stroke.visitor());
    return stroke.finish();
  }

  // ---- fills ----

  CoreResult<void> operator()(const op::Fill& o) {
    auto c = d_.resolve_color(o.color);
    if (!c) return fail(c.error());
    // The region is found on the page as it is, before any copy is painted.
    const std::vector<raster::Span> region = d_.page.flood_spans(o.x, o.y, o.tolerance);
    if (!spans_fit(d_, region)) return fail(too_much("fill"));
    if (!region.empty()) d_.fill_spans(*c, region);
    return {};
  }

  CoreResult<void> operator()(const op::Gradient& o) {
    std::vector<uint32_t> words;
    words.reserve(o.colors.size());
    for (const ColorSpec& spec : o.colors) {
      auto c = d_.resolve_color(spec);
      if (!c) return fail(c.error());
      words.push_back(c->as_rgba(d_.palette));
    }
    if (words.empty()) return {};
    d_.page.gradient_fill(d_.palette, o.x, o.y, o.w, o.h, words, o.kind, o.dither,
                          o.levels.value_or(16));
    return {};
  }

  CoreResult<void> operator()(const op::Airbrush& o) {
    auto c = d_.resolve_color(o.color);
    if (!c) return fail(c.error());
    const double radius = double(std::min(o.radius, kMaxAirbrushRadius));
    const uint32_t dots = std::min(o.dots, kMaxAirbrushDots);
    const Brush& dot = dot_brush();
    // Dots whose copies all miss the page are left out: they would paint nothing.
    const raster::Clip clip = stroke_clip(d_, dot);
    uint64_t s = o.seed * 6364136223846793005ull + 1442695040888963407ull;
    s |= 1;
    const auto step = [&s] {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      return s;
    };
    constexpr double kTurn = 2.0 * std::numbers::pi;
    std::vector<raster::Point> points;
    for (uint32_t k = 0; k < dots; ++k) {
      const uint64_t u1 = step();
      const uint64_t u2 = step();
      const double angle = double(u1 >> 11) * 0x1p-53 * kTurn;
      const double dist = std::sqrt(double(u2 >> 11) * 0x1p-53) * radius;
      const int32_t x = numeric::saturate<int32_t>(
          int64_t(o.x) + numeric::round_to<int64_t>(std::cos(angle) * dist));
      const int32_t y = numeric::saturate<int32_t>(
          int64_t(o.y) + numeric::round_to<int64_t>(std::sin(angle) * dist));
      if (clip.contains(x, y)) points.emplace_back(x, y);
    }
    if (!points.empty()) d_.stamp_points(*c, dot, points);
    return {};
  }

  CoreResult<void> operator()(const op::Stamp& o) {
    if (!stamps_fit(d_, 1, d_.brush)) return fail(too_much("stamp"));
    const raster::Point p{o.x, o.y};
    d_.stamp_points(d_.fg, d_.brush, std::span(&p, 1));
    return {};
  }

  // ---- palette, brush and drawing state ----

  CoreResult<void> operator()(const op::SetPalette& o) {
    const std::optional<uint32_t> word = color::parse_hex(o.color);
    if (!word) return fail(CoreError::invalid_color(o.color));
    d_.palette[3 * size_t(o.index)] = color::red(*word);
    d_.palette[3 * size_t(o.index) + 1] = color::green(*word);
    d_.palette[3 * size_t(o.index) + 2] = color::blue(*word);
    return {};
  }

  CoreResult<void> operator()(const op::CutBrush& o) {
    const int64_t left = std::min(o.x1, o.x2), top = std::min(o.y1, o.y2);
    const int64_t width = std::abs(int64_t(o.x1) - o.x2) + 1;
    const int64_t height = std::abs(int64_t(o.y1) - o.y2) + 1;
    Brush cut;
    // A surface has at most kMaxSide pixels a side; the handle is the middle of the size asked.
    cut.surface = d_.page.crop(int32_t(left), int32_t(top),
                               uint32_t(std::min<int64_t>(width, Surface::kMaxSide)),
                               uint32_t(std::min<int64_t>(height, Surface::kMaxSide)));
    cut.handle_x = numeric::saturate<int32_t>(width / 2);
    cut.handle_y = numeric::saturate<int32_t>(height / 2);
    cut.transparent = d_.bg.is_index();
    cut.key = d_.bg.is_index() ? d_.bg.reg() : 0;
    cut.is_shape = false;
    d_.brush = std::move(cut);
    if (o.erase) {
      // Plain background whatever the drawing state, and not through the symmetry.
      PaintContext ctx = d_.paint_context(d_.bg, d_.brush);
      ctx.stencil = nullptr;
      ctx.translucency = 0.0f;
      ctx.fill_kind = FillKind::Solid;
      ctx.draw_mode = DrawMode::Color;
      const std::vector<raster::Span> spans =
          raster::rect_spans(o.x1, o.y1, o.x2, o.y2, page_box(d_.page));
      d_.page.fill_spans(ctx, spans);
    }
    return {};
  }

  CoreResult<void> operator()(const op::BuiltinBrush& o) {
    d_.brush = Brush::builtin(o.size, !o.square);
    return {};
  }

  CoreResult<void> operator()(const op::BrushTransform& o) {
    Brush& b = d_.brush;
    const uint32_t w = b.surface.width(), h = b.surface.height();
    switch (o.transform) {
      case BrushTransform::FlipX:
        b.flip_x();
        break;
      case BrushTransform::FlipY:
        b.flip_y();
        break;
      case BrushTransform::Rot90:
        b.rot90();
        break;
      case BrushTransform::Half:
        b.scale(int32_t(w / 2), int32_t(h / 2));  // a side of 0 becomes 1 there
        break;
      case BrushTransform::Double:
        b.scale(int32_t(std::min(2 * w, kMaxDoubledSide)),
                int32_t(std::min(2 * h, kMaxDoubledSide)));
        break;
    }
    return {};
  }

  CoreResult<void> operator()(const op::SetDrawMode& o) {
    d_.draw_mode = o.mode;
    return {};
  }

  CoreResult<void> operator()(const op::SetFill& o) {
    d_.fill_kind = o.kind;
    if (o.dither) d_.fill_dither = std::min<uint8_t>(*o.dither, 8);
    return {};
  }

  CoreResult<void> operator()(const op::SetRange& o) {
    d_.range_low = o.low;
    d_.range_high = o.high;
    return {};
  }

  CoreResult<void> operator()(const op::SetColors& o) {
    // fg is stored before bg is looked at: a batch puts both back when bg is refused.
    if (o.fg) {
      auto c = d_.resolve_color(*o.fg);
      if (!c) return fail(c.error());
      d_.fg = *c;
    }
    if (o.bg) {
      auto c = d_.resolve_color(*o.bg);
      if (!c) return fail(c.error());
      d_.bg = *c;
    }
    return {};
  }

  CoreResult<void> operator()(const op::SetCycles& o) {
    d_.cycles = o.ranges;
    return {};
  }

  CoreResult<void> operator()(const op::SetSymmetry& o) {
    if (o.order < 2 && !o.mirror) {
      d_.symmetry.reset();
      return {};
    }
    // The painting never makes more than kMaxCopies copies, mirror images included; the order
    // is stored within that bound too, so the stored order is the one that is painted.
    const uint32_t cap = o.mirror ? symmetry::kMaxCopies / 2 : symmetry::kMaxCopies;
    d_.symmetry = Symmetry{std::clamp<uint32_t>(o.order, 1, cap),
                           o.cx.value_or(float(d_.page.width()) * 0.5f),
                           o.cy.value_or(float(d_.page.height()) * 0.5f), o.mirror};
    return {};
  }

  CoreResult<void> operator()(const op::SetStencil& o) {
    if (o.colors.empty()) {
      d_.stencil.reset();
      return {};
    }
    Stencil st;
    for (const ColorSpec& spec : o.colors) {
      auto c = d_.resolve_color(spec);
      if (!c) return fail(c.error());
      if (c->is_index()) {
        st.registers.push_back(c->reg());
      } else {
        st.colors.push_back(c->word());
      }
    }
    d_.stencil = std::move(st);
    return {};
  }

  CoreResult<void> operator()(const op::SetTranslucency& o) {
    d_.translucency = float(std::min<uint8_t>(o.percent, 100)) / 100.0f;
    return {};
  }

  CoreResult<void> operator()(const op::SetGrid& o) {
    if (o.x != 0 && o.y != 0) {
      d_.grid = std::pair{o.x, o.y};
    } else {
      d_.grid.reset();
    }
    return {};
  }

  CoreResult<void> operator()(const op::BrushRotate& o) {
    d_.brush.rotate(o.angle);
    return {};
  }

  CoreResult<void> operator()(const op::BrushShear& o) {
    d_.brush.shear(o.amount);
    return {};
  }

  // ---- animation frames ----

  CoreResult<void> operator()(const op::AddFrames& o) { return d_.add_frames(o.count, o.copy); }

  CoreResult<void> operator()(const op::GotoFrame& o) {
    d_.goto_frame(o.index);
    return {};
  }

  CoreResult<void> operator()(const op::DeleteFrame&) {
    d_.delete_frame();
    return {};
  }

  CoreResult<void> operator()(const op::SetFps& o) {
    d_.fps = o.fps >= 0.5f ? std::min(o.fps, 60.0f) : 0.5f;  // NaN to the slowest rate
    return {};
  }

  // ---- the high-definition paint, layers, blur and noise ----

  CoreResult<void> operator()(const op::Paint& o) {
    auto done = paint::paint(d_.page, d_.palette, o.shape, o.color, o.gradient,
                             o.opacity.value_or(1.0f), o.blend);
    if (!done) return fail(CoreError::message(std::move(done.error())));
    return {};
  }

  CoreResult<void> operator()(const op::LayerBegin&) { return paint::layer_begin(d_); }

  CoreResult<void> operator()(const op::LayerEnd& o) {
    return paint::layer_end(d_, o.blur, o.opacity, o.blend, o.mask);
  }

  CoreResult<void> operator()(const op::Blur& o) {
    paint::blur(d_.page, o.x, o.y, o.w, o.h, o.radius);
    return {};
  }

  CoreResult<void> operator()(const op::Noise& o) {
    return paint::noise_op(d_, o.x, o.y, o.w, o.h, o.scale, o.strength, o.seed, o.color, o.blend);
  }

  // ---- TrueType text and the perspective tools ----

  CoreResult<void> operator()(const op::Text& o) {
    auto c = d_.resolve_color(o.color);
    if (!c) return fail(c.error());
    return text::paint_text(d_.page, d_.palette, d_.stencil ? &*d_.stencil : nullptr,
                            d_.translucency, *c, o.x, o.y, o.text, o.size, o.font);
  }

  CoreResult<void> operator()(const op::BrushPerspective& o) {
    perspective::brush_perspective(d_.brush, o.ax, o.ay, o.az);
    return {};
  }

  CoreResult<void> operator()(const op::PerspectiveFloor& o) {
    const auto z = perspective::floor_zone(d_.page, o.horizon, o.x, o.y, o.w, o.h, o.tile);
    const Brush tile = perspective::floor_tile(d_.brush, o.checker);
    perspective::perspective_floor(d_.page, d_.palette, tile, z.x, z.y, z.w, z.h, o.horizon, z.tile,
                                   o.angle, d_.fg, d_.bg);
    return {};
  }

 private:
  // The brush of line-like operations: a temporary round brush of `size`, else the current one
  // (which these operations never change).
  class LineBrush {
   public:
    LineBrush(const Document& d, std::optional<uint32_t> size)
        : current_(d.brush),
          own_(size ? std::optional(Brush::builtin(*size, true)) : std::nullopt) {}
    const Brush& get() const { return own_ ? *own_ : current_; }

   private:
    const Brush& current_;
    std::optional<Brush> own_;
  };

  Document& d_;
};

}  // namespace

CoreResult<void> Document::apply(const op::Op& o) { return std::visit(Executor(*this), o.value); }

}  // namespace pixoria::document
