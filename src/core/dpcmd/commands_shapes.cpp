// Draw modes, the fill style, shapes, flood fills, the pen and the mouse strokes.
#include <algorithm>
#include <array>
#include <utility>

#include "core/dpcmd/commands.hpp"
#include "core/ops/op.hpp"

namespace pixoria::dpcmd {

namespace {

// Turns drawing commands into document changes. Mode and fill words set document fields, and shape
// commands become operations drawn with the fg colour spec captured for the line. The pen position
// and an optional stroke in the script state imitate mouse drags: LEFTMOUSE DOWN starts a stroke
// at the pen, each MOVETO appends to it, and UP draws it as an open polyline, or as airbrush
// sprays while AIRBRUSH is on. A mouse command without DOWN or UP draws the single pen point.
Outcome set_mode(Command& c, DrawMode mode) {
  c.doc.draw_mode = mode;
  return done();
}

// Pairs a keyword with the fill kind it selects; several words map to the same kind.
struct FillWord {
  std::string_view word;
  FillKind kind;
};
// The first word present decides.
constexpr std::array<FillWord, 9> kFillWords{{
    {"VERT", FillKind::Vertical},
    {"HORIZ", FillKind::Horizontal},
    {"HLINE", FillKind::Horizontal},
    {"SHAPE", FillKind::Radial},
    {"CIR", FillKind::Radial},
    {"CONT", FillKind::Radial},
    {"HI", FillKind::Radial},
    {"PATTERN", FillKind::Pattern},
    {"BRUSH", FillKind::Pattern},
}};

// The spray radius, the dots per stroke point and the multiplier used to derive each point's seed.
constexpr uint32_t kAirbrushRadius = 6;
constexpr uint32_t kAirbrushDots = 24;
constexpr uint32_t kAirbrushSeedStep = 7919;

// Where the airbrush dots around a stroke point can reach the page through some symmetry copy.
// Copies come from at most a couple of page sides beyond the page, as the executor bounds them.
raster::Clip airbrush_clip(const Document& doc) {
  // side is the larger page dimension. The near box widens the page by twice that, plus 64, plus
  // the radius, and the result is its overlap with the symmetry clip. On a 320x200 page the box is
  // x -710..1029 and y -710..909.
  const int64_t side = std::max(doc.page.width(), doc.page.height());
  const raster::Clip sym = doc.symmetry_clip(kAirbrushRadius);
  const raster::Clip near =
      raster::Clip{0, 0, int64_t(doc.page.width()) - 1, int64_t(doc.page.height()) - 1}.widened(
          2 * side + 64 + kAirbrushRadius);
  return {std::max(sym.x0, near.x0), std::max(sym.y0, near.y0), std::min(sym.x1, near.x1),
          std::min(sym.y1, near.y1)};
}

// The points of an open polyline through the stroke, stamped with the brush or sprayed.
Outcome draw_stroke(Command& c, std::vector<raster::Point> points, Color color) {
  const ColorSpec spec = color_spec(color);
  if (!c.state.airbrush) {
    return apply_op(c.doc, op::Op(op::Polyline{std::move(points), spec, std::nullopt, false}));
  }
  Outcome result = done();
  // Each point visited inside that clip applies one Airbrush op seeded from its coordinates. After
  // a failure, later visits return at once, so the first failure is the one reported.
  raster::for_polyline_points(points, false, airbrush_clip(c.doc), [&](int32_t x, int32_t y) {
    if (!result) return;
    result = apply_op(c.doc, op::Op(op::Airbrush{x, y, kAirbrushRadius, kAirbrushDots, spec,
                                                 airbrush_seed(x, y)}));
  });
  return result;
}

Outcome mouse(Command& c, Color color) {
  DpcmdState& s = c.state;
  if (has_word(c.words, "DOWN")) {
    // DOWN starts a fresh stroke at the pen and discards any unfinished one.
    s.stroke = std::vector<raster::Point>{{s.pen_x, s.pen_y}};
    return done();
  }
  if (has_word(c.words, "UP")) {
    // UP takes the stroke and clears it even when it is empty, so UP without DOWN draws nothing.
    std::vector<raster::Point> points =
        s.stroke ? std::move(*s.stroke) : std::vector<raster::Point>{};
    s.stroke.reset();
    if (points.empty()) return done();
    return draw_stroke(c, std::move(points), color);
  }
  return draw_stroke(c, {{s.pen_x, s.pen_y}}, color);
}

}  // namespace

uint64_t airbrush_seed(int32_t x, int32_t y) {
  // The coordinates are mixed in unsigned 32-bit arithmetic so overflow wraps, and the result is
  // sign-extended through int32. The point (2,3) gives 2*7919+3 = 15841.
  const int32_t s = int32_t(uint32_t(x) * kAirbrushSeedStep + uint32_t(y));
  return uint64_t(int64_t(s));
}

Outcome cmd_color(Command& c) { return set_mode(c, DrawMode::Color); }
Outcome cmd_matte(Command& c) { return set_mode(c, DrawMode::Matte); }
Outcome cmd_replace(Command& c) { return set_mode(c, DrawMode::Replace); }
Outcome cmd_cycle(Command& c) { return set_mode(c, DrawMode::Cycle); }
Outcome cmd_shade(Command& c) { return set_mode(c, DrawMode::Shade); }
Outcome cmd_smooth(Command& c) { return set_mode(c, DrawMode::Smooth); }
Outcome cmd_blend(Command& c) { return set_mode(c, DrawMode::Blend); }

Outcome cmd_airbrush(Command& c) {
  c.state.airbrush = true;
  return done();
}

Outcome cmd_dotted(Command& c) {
  c.state.airbrush = false;
  return done();
}

Outcome cmd_setfill(Command& c) {
  const auto* found = std::ranges::find_if(
      kFillWords, [&](const FillWord& f) { return has_word(c.words, f.word); });
  // A line with no listed word gets a solid fill.
  c.doc.fill_kind = found == kFillWords.end() ? FillKind::Solid : found->kind;
  // RANGE n copies the bounds of the n-th cycle range, counted from 1, with 0 treated as 1. An
  // index past the list or a negative n leaves the range unchanged.
  if (const std::optional<int64_t> n = word_number(c.words, "RANGE"); n && *n >= 0) {
    const uint64_t index = *n >= 1 ? uint64_t(*n - 1) : 0;
    if (index < c.doc.cycles.size()) {
      c.doc.range_low = c.doc.cycles[index].low;
      c.doc.range_high = c.doc.cycles[index].high;
    }
  }
  if (const std::optional<int64_t> n = word_number(c.words, "DITHER"))
    c.doc.fill_dither = uint8_t(std::clamp<int64_t>(*n, 0, 8));
  return done();
}

Outcome cmd_rect(Command& c) {
  const auto n = numbers<4>(c.words);
  if (!n) return std::unexpected(n.error());
  const auto [x, y, dx, dy] = *n;
  // The op receives the offsets plus one, so RECT 0 0 9 9 passes 10 and 10.
  return apply_op(c.doc, op::Op(op::Rect{x, y, wrap_add(dx, 1), wrap_add(dy, 1), c.fg,
                                         has_word(c.words, "FILL"), std::nullopt}));
}

Outcome cmd_ellipse(Command& c) {
  const auto n = numbers<4>(c.words);
  if (!n) return std::unexpected(n.error());
  const auto [cx, cy, px, py] = *n;
  // The radii are the absolute distances from the centre to the given point, so centre (50,50) and
  // point (30,80) give 20 and 30.
  return apply_op(c.doc,
                  op::Op(op::Ellipse{cx, cy, wrap_abs(wrap_sub(px, cx)), wrap_abs(wrap_sub(py, cy)),
                                     c.fg, has_word(c.words, "FILL"), std::nullopt}));
}

Outcome cmd_circle(Command& c) {
  const auto n = numbers<3>(c.words);
  if (!n) return std::unexpected(n.error());
  const auto [cx, cy, r] = *n;
  return apply_op(c.doc,
                  op::Op(op::Circle{cx, cy, r, c.fg, has_word(c.words, "FILL"), std::nullopt}));
}

Outcome cmd_line(Command& c) {
  const auto n = numbers<4>(c.words);
  if (!n) return std::unexpected(n.error());
  const auto [x1, y1, x2, y2] = *n;
  return apply_op(c.doc, op::Op(op::Line{x1, y1, x2, y2, c.fg, std::nullopt}));
}

Outcome cmd_poly(Command& c) {
  const std::vector<int64_t> n = collect_numbers(c.words);
  // The line needs an even count of at least six numbers, that is three x y pairs; anything else
  // is a bad-argument failure.
  if (n.size() < 6 || n.size() % 2 != 0)
    return std::unexpected(Failure{kBadArgument, "POLY : au moins 3 sommets x y"});
  return apply_op(
      c.doc, op::Op(op::Polygon{collect_points(n), c.fg, has_word(c.words, "FILL"), std::nullopt}));
}

Outcome cmd_curve(Command& c) {
  const auto n = numbers<6>(c.words);
  if (!n) return std::unexpected(n.error());
  const auto [x1, y1, x2, y2, cx, cy] = *n;
  // The control point is the last pair on the line but the middle point passed to the curve.
  return apply_op(c.doc, op::Op(op::Curve{{{x1, y1}, {cx, cy}, {x2, y2}}, c.fg, std::nullopt}));
}

Outcome cmd_fill(Command& c) {
  // Each coordinate is optional and falls back to the pen on its own. TOBGCOLOR fills with the
  // background colour instead of the line's fg.
  const std::expected<int32_t, Failure> x = number_arg(c.words, 0);
  const std::expected<int32_t, Failure> y = number_arg(c.words, 1);
  const ColorSpec color = has_word(c.words, "TOBGCOLOR") ? color_spec(c.doc.bg) : c.fg;
  return apply_op(c.doc,
                  op::Op(op::Fill{x.value_or(c.state.pen_x), y.value_or(c.state.pen_y), color, 0}));
}

Outcome cmd_clear(Command& c) {
  c.doc.page.fill(c.doc.bg, c.doc.palette);
  return done();
}

Outcome cmd_moveto(Command& c) {
  const std::expected<int32_t, Failure> x = number_arg(c.words, 0);
  if (!x) return std::unexpected(x.error());
  c.state.pen_x = *x;
  const std::expected<int32_t, Failure> y = number_arg(c.words, 1);
  if (!y) return std::unexpected(y.error());
  c.state.pen_y = *y;
  // While a stroke is open, every move adds its point. x is stored before y is read, so a missing
  // y still moves pen_x.
  if (c.state.stroke) c.state.stroke->emplace_back(*x, *y);
  return done();
}

Outcome cmd_leftmouse(Command& c) { return mouse(c, c.doc.fg); }
Outcome cmd_rightmouse(Command& c) { return mouse(c, c.doc.bg); }

Outcome cmd_getcoord(Command& c) {
  // Replies with y when a Y word is present, otherwise with x.
  return reply(std::to_string(has_word(c.words, "Y") ? c.state.pen_y : c.state.pen_x));
}

}  // namespace pixoria::dpcmd
