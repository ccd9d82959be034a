/*
 * Turns one frame of pointer input on the canvas into document changes and preview shapes.
 * derive_pointer_events combines the toolkit's raw widget state with two flags kept between
 * frames, producing clicks, drags and double clicks. run_canvas_tool then either runs the
 * accept-with-brush mode or dispatches on the selected tool to a per-tool function, which reads a
 * ToolContext and the ToolState that persists between frames. Dots, freehand and airbrush lock the
 * document and paint it directly. Shapes, polygons, fills and curves build op::Op values and pass
 * each one through run_ops. Previews are returned in screen coordinates for the caller to draw.
 */
#include "app/gui/canvas_tools.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

#include "app/gui/view.hpp"
#include "core/document/document.hpp"
#include "core/engine/numeric.hpp"

namespace pixoria::gui {
namespace {

constexpr ImU32 kYellow = IM_COL32(255, 255, 0, 255);
constexpr ImU32 kAcceptGreen = IM_COL32(120, 255, 160, 255);

// Maps a page pixel to the screen centre of that pixel, using the frame's origin and scales, so
// that previews line up with the page as drawn.
ImVec2 centre_of(const ToolFrame& f, raster::Point p) {
  return pixel_centre(p, f.origin, f.scale_x, f.scale_y);
}

// Widening to 64 bits before subtracting keeps the difference exact: INT32_MAX minus INT32_MIN
// would overflow in 32 bits but gives 4294967295 here.
int64_t delta(int32_t to, int32_t from) { return int64_t{to} - int64_t{from}; }

// The inclusive span covered by both ends: from 3 to 7 gives |4| + 1 = 5. A span wider than int32
// is saturated instead of wrapping.
int32_t abs_plus_one(int64_t d) { return numeric::saturate<int32_t>(std::llabs(d) + 1); }

Preview circle(ImVec2 c, float r, float wide, ImU32 colour) {
  return {Preview::Kind::Ellipse, {c}, r, r, wide, colour};
}

// The yellow preview of a shape drag from s to p.
Preview shape_preview(Tool tool, const ToolFrame& f, raster::Point s, raster::Point p) {
  // Both ends are mapped to pixel centres, so a shape on a single pixel previews at that pixel's
  // middle rather than at its corner.
  const ImVec2 a = centre_of(f, s), b = centre_of(f, p);
  switch (tool) {
    case Tool::Rect:
    case Tool::BrushCut:
      return {Preview::Kind::Rect, {a, b}};
    case Tool::Circle: {
      // The radius is the page distance from s to p, scaled per axis, so a circle shows as an
      // ellipse when pixels are not square. For example, s=(10,10) and p=(13,14) give r=5; with
      // scale_x 4 and scale_y 2 the screen radii are 20 and 10.
      const float r = std::hypot(static_cast<float>(delta(p.first, s.first)),
                                 static_cast<float>(delta(p.second, s.second)));
      return {Preview::Kind::Ellipse, {a}, r * f.scale_x, r * f.scale_y};
    }
    case Tool::Ellipse:
      // The screen distances between the two centres, which are ellipse_op's page radii |dx| and
      // |dy| times each scale.
      return {Preview::Kind::Ellipse, {a}, std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
    default:
      // Line, the curve's chord and any other tool preview as a straight segment.
      return {Preview::Kind::Segment, {a, b}};
  }
}

// What one frame of a tool works with besides its state.
struct ToolContext {
  // The document is reached through this member; each step locks it only for as long as that step
  // needs.
  SharedState& shared;
  const ToolFrame& frame;
  const RunOps& run_ops;
  Color fg, bg;
  Color colour;  // the one of the button held or clicked
  // The tool functions append to the caller's vector, and run_canvas_tool returns it.
  std::vector<Preview>& out;
};

// RunOps takes a list, so each single operation is wrapped in a list of one and becomes its own
// undo step.
void run_one(const ToolContext& c, op::Op op) {
  std::vector<op::Op> ops;
  ops.push_back(std::move(op));
  c.run_ops(std::move(ops));
}

// Dots, freehand and airbrush paint the page directly, frame by frame, as one undo step.
void freehand_tool(ToolState& state, const ToolContext& c) {
  const PointerEvents& ev = c.frame.events;
  const raster::Point p = c.frame.pixel;
  // The checkpoint is taken once, on the press, so the whole stroke undoes as one step. On a drag
  // the stroke starts at press_pixel, because the drag is only detected after the pointer has
  // moved.
  if (ev.press()) {
    c.shared.document.lock()->checkpoint();
    state.stroke_last = ev.drag_started ? c.frame.press_pixel.value_or(p) : p;
  }
  // stroke_last is empty outside a stroke, so hovering paints nothing; painting runs from the
  // press frame until the release.
  if (state.stroke_last && (ev.press() || ev.dragging)) {
    const raster::Point last = *state.stroke_last;
    auto doc = c.shared.document.lock();
    const Brush stamp = doc->brush;
    if (state.tool == Tool::Dots) {
      // The first frame of a drag also stamps where the button went down.
      const raster::Point dots[] = {last, p};
      // Only on the first drag frame, and only when the pointer has already moved, are both points
      // stamped; every other frame stamps just p.
      const bool both = ev.drag_started && last != p;
      doc->stamp_points(c.colour, stamp, std::span(dots).subspan(both ? 0 : 1));
    } else if (state.tool == Tool::Freehand) {
      // A line from the last point to p keeps fast moves free of gaps. Its points are limited by
      // symmetry_clip with the brush's larger side.
      const int64_t reach = std::max(stamp.surface.width(), stamp.surface.height());
      const auto pts = raster::line_points(last.first, last.second, p.first, p.second,
                                           doc->symmetry_clip(reach));
      doc->stamp_points(c.colour, stamp, pts);
    } else {
      // The seed advances on every frame, so successive sprays scatter differently. The third
      // field is twice the brush width plus 8, for example 18 for width 5, computed in 64 bits and
      // saturated to uint32.
      ++state.airbrush_seed;
      const op::Op spray =
          op::Airbrush{p.first,
                       p.second,
                       numeric::saturate<uint32_t>(uint64_t{2} * stamp.surface.width() + 8),
                       18,
                       color_spec_of(c.colour),
                       state.airbrush_seed};
      (void)doc->apply(spray);  // a refused spray is dropped without a message
    }
    // These stamps do not pass through run_ops, so the revision is raised here, once per painting
    // frame.
    doc->revision += 1;
    state.stroke_last = p;
  }
  // A click counts as both press and release, so a single click stamps once and ends the stroke on
  // the same frame.
  if (ev.release()) state.stroke_last.reset();
}

// The operation a shape drag from s to p ends with; none for the curve, whose chord waits for
// its control point.
std::optional<op::Op> shape_op(const ToolState& state, raster::Point s, raster::Point p,
                               const ColorSpec& spec, bool background) {
  switch (state.tool) {
    case Tool::Line:
      return line_op(s, p, spec);
    case Tool::Rect:
      return rect_op(s, p, spec, state.filled);
    case Tool::Circle:
      return circle_op(s, p, spec, state.filled);
    case Tool::Ellipse:
      return ellipse_op(s, p, spec, state.filled);
    case Tool::BrushCut:
      // A brush cut takes the background flag as its erase flag.
      return cut_op(s, p, background);
    default:
      return std::nullopt;
  }
}

// The curve's control point: the chord's bow follows the pointer until a click draws it.
void curve_control(ToolState& state, const ToolContext& c) {
  const PointerEvents& ev = c.frame.events;
  const raster::Point p = c.frame.pixel;
  // Precondition: curve_chord is set. The pointer is the middle control point between the chord's
  // ends.
  const auto [a, b] = *state.curve_chord;
  const raster::Point control[] = {a, p, b};
  const auto pts = raster::bezier_points(control);
  c.out.push_back({Preview::Kind::Path,
                   page_points_to_screen(pts, c.frame.origin, c.frame.scale_x, c.frame.scale_y)});
  // A click of either button commits. c.colour is already the background colour when the click is
  // secondary.
  if (ev.primary_click || ev.secondary_click) {
    run_one(c, op::Curve{{a, p, b}, color_spec_of(c.colour), std::nullopt});
    state.curve_chord.reset();
  }
}

// Line, curve chord, rectangle, circle, ellipse and brush cut: a drag from the press.
void shape_tool(ToolState& state, const ToolContext& c) {
  const PointerEvents& ev = c.frame.events;
  const raster::Point p = c.frame.pixel;
  // Once a chord is stored, frames go to the control-point stage instead of starting a new drag.
  if (state.tool == Tool::Curve && state.curve_chord) {
    curve_control(state, c);
    return;
  }
  if (ev.drag_started) {
    // The background button counts only when secondary is held without primary.
    state.drag_start =
        DragStart{c.frame.press_pixel.value_or(p), ev.secondary_held && !ev.primary_held};
  }
  // No drag has begun, so there is nothing to preview or commit.
  if (!state.drag_start) return;
  const DragStart start = *state.drag_start;
  const raster::Point s = start.at;
  // The preview is pushed on every frame, the stop frame included.
  c.out.push_back(shape_preview(state.tool, c.frame, s, p));
  if (!ev.drag_stopped) return;
  // The colour comes from the button recorded at the start, because on the stop frame no button is
  // held any more.
  const ColorSpec spec = color_spec_of(start.background ? c.bg : c.fg);
  // Only the curve yields no operation, so its drag stores the chord and waits for the control
  // point.
  if (std::optional<op::Op> op = shape_op(state, s, p, spec, start.background)) {
    run_one(c, std::move(*op));
  } else {
    state.curve_chord = std::pair{s, p};
  }
  // After a brush cut the tool becomes Freehand in Matte mode, and cut_zone records the rectangle
  // that was cut.
  if (state.tool == Tool::BrushCut) {
    state.cut_zone = cut_rect(s, p);
    state.tool = Tool::Freehand;
    c.shared.document.lock()->draw_mode = DrawMode::Matte;
  }
  state.drag_start.reset();
}

// Clicks add vertices; a double or secondary click closes a polygon of three or more.
void polygon_tool(ToolState& state, const ToolContext& c) {
  const PointerEvents& ev = c.frame.events;
  const raster::Point p = c.frame.pixel;
  // Each primary click adds a vertex. The preview runs through the vertices to the pointer, like a
  // rubber band.
  if (ev.primary_click) state.polygon_points.push_back(p);
  if (!state.polygon_points.empty()) {
    std::vector<raster::Point> path = state.polygon_points;
    path.push_back(p);
    c.out.push_back({Preview::Kind::Path, page_points_to_screen(path, c.frame.origin,
                                                                c.frame.scale_x, c.frame.scale_y)});
  }
  // A double click also sets primary_click, so its position was added as a vertex just above,
  // before the polygon closes. With fewer than three vertices the points are kept.
  if ((ev.double_click || ev.secondary_click) && state.polygon_points.size() >= 3) {
    op::Polygon poly;
    poly.points = state.polygon_points;
    poly.color = color_spec_of(c.colour);
    poly.fill = state.filled;
    run_one(c, std::move(poly));
    state.polygon_points.clear();
  }
}

void fill_tool(const ToolContext& c) {
  const PointerEvents& ev = c.frame.events;
  const raster::Point p = c.frame.pixel;
  if (ev.primary_click || ev.secondary_click) {
    run_one(c, op::Fill{p.first, p.second, color_spec_of(c.colour), 0});
  }
}

// The pipette takes the page pixel's colour as the foreground, or the background on a
// secondary click.
void picker_tool(const ToolContext& c) {
  const PointerEvents& ev = c.frame.events;
  const raster::Point p = c.frame.pixel;
  if (!ev.primary_click && !ev.secondary_click) return;
  auto doc = c.shared.document.lock();
  const Surface& page = doc->page;
  // The sign check comes before the unsigned casts, so negative coordinates are rejected rather
  // than wrapped into range.
  if (p.first >= 0 && p.second >= 0 && static_cast<uint32_t>(p.first) < page.width() &&
      static_cast<uint32_t>(p.second) < page.height()) {
    const auto x = static_cast<uint32_t>(p.first), y = static_cast<uint32_t>(p.second);
    // An indexed page yields a register colour; an RGBA page yields the exact colour.
    const Color picked =
        page.is_rgba() ? Color::from_rgba(page.rgba_at(x, y)) : Color::index(page.index_at(x, y));
    (ev.secondary_click ? doc->bg : doc->fg) = picked;
  }
}

void text_tool(std::optional<raster::Point>& anchor, const ToolContext& c) {
  if (c.frame.events.primary_click) anchor = c.frame.pixel;
  // The anchor stays marked by a small yellow ring until another primary click moves it.
  if (anchor) c.out.push_back(circle(centre_of(c.frame, *anchor), 4.0f, 1.5f, kYellow));
}

}  // namespace

PointerEvents derive_pointer_events(PointerMemory& memory, const RawPointer& raw) {
  PointerEvents ev;
  // A drag needs a press held on the widget with a held button past its drag threshold.
  const bool drag_now = raw.active && ((raw.down[0] && raw.past_drag_threshold[0]) ||
                                       (raw.down[1] && raw.past_drag_threshold[1]));
  ev.dragging = drag_now;
  // The start and stop edges come from comparing this frame with the previous one.
  ev.drag_started = drag_now && !memory.dragging;
  ev.drag_stopped = memory.dragging && !drag_now;
  ev.primary_held = raw.down[0];
  ev.secondary_held = raw.down[1];
  // The second press of a double click is latched, so it is still known on the release frame where
  // the click is reported.
  if (raw.double_pressed) memory.double_pending = true;
  // A release that ends a drag is the drag's stop, not a click.
  if (raw.activated && !memory.dragging && !drag_now) {
    if (raw.released[1]) {
      ev.secondary_click = true;
    } else if (raw.released[0]) {
      ev.primary_click = true;
      ev.double_click = memory.double_pending;
    } else {
      ev.primary_click = true;
      ev.simulated_click = true;
    }
  }
  if (drag_now || (!raw.active && !raw.down[0])) memory.double_pending = false;
  memory.dragging = drag_now;
  return ev;
}

ColorSpec color_spec_of(Color c) {
  if (c.is_index()) return ColorSpec::index(c.reg());
  return ColorSpec::text(color::to_hex(c.word()));
}

op::Op line_op(raster::Point s, raster::Point p, ColorSpec color) {
  return op::Line{s.first, s.second, p.first, p.second, std::move(color), std::nullopt};
}

// Top-left corner plus inclusive size. For example, s=(5,2) and p=(1,6) give x=1, y=2, width 5,
// height 5.
op::Op rect_op(raster::Point s, raster::Point p, ColorSpec color, bool fill) {
  return op::Rect{std::min(s.first, p.first),
                  std::min(s.second, p.second),
                  abs_plus_one(delta(p.first, s.first)),
                  abs_plus_one(delta(p.second, s.second)),
                  std::move(color),
                  fill,
                  std::nullopt};
}

// The distance is rounded to the nearest whole radius: from (0,0) to (3,4) gives 5.
op::Op circle_op(raster::Point s, raster::Point p, ColorSpec color, bool fill) {
  const float r = std::hypot(static_cast<float>(delta(p.first, s.first)),
                             static_cast<float>(delta(p.second, s.second)));
  return op::Circle{s.first,          s.second, numeric::round_to<int32_t>(r),
                    std::move(color), fill,     std::nullopt};
}

// The radii are |dx| and |dy| with no +1, unlike the rectangle's size.
op::Op ellipse_op(raster::Point s, raster::Point p, ColorSpec color, bool fill) {
  return op::Ellipse{s.first,
                     s.second,
                     numeric::saturate<int32_t>(std::llabs(delta(p.first, s.first))),
                     numeric::saturate<int32_t>(std::llabs(delta(p.second, s.second))),
                     std::move(color),
                     fill,
                     std::nullopt};
}

op::Op cut_op(raster::Point s, raster::Point p, bool erase) {
  return op::CutBrush{s.first, s.second, p.first, p.second, erase};
}

// The same extent as rect_op, but saturated into unsigned sizes.
ZoneRect cut_rect(raster::Point s, raster::Point p) {
  return {std::min(s.first, p.first), std::min(s.second, p.second),
          numeric::saturate<uint32_t>(std::llabs(delta(p.first, s.first)) + 1),
          numeric::saturate<uint32_t>(std::llabs(delta(p.second, s.second)) + 1)};
}

std::vector<Preview> run_canvas_tool(ToolState& state, std::optional<raster::Point>& text_anchor,
                                     SharedState& shared, const ToolFrame& frame,
                                     const RunOps& run_ops) {
  std::vector<Preview> out;
  const PointerEvents& ev = frame.events;

  // This mode takes precedence over the selected tool. It uses raw_pixel, so the disc is never
  // snapped to the grid.
  if (state.accept_brush_mode && frame.ghost_shown) {
    const raster::Point at = frame.raw_pixel;
    // The disc's screen radius uses scale_x alone.
    out.push_back(circle(centre_of(frame, at),
                         static_cast<float>(state.accept_brush_size) * frame.scale_x, 1.5f,
                         kAcceptGreen));
    if (ev.drag_started || ev.primary_click) shared.document.lock()->checkpoint();
    // The click's own frame accepts too: its button is released by then, and a click that only
    // took an empty undo step would look like a dead brush.
    if ((ev.primary_held && (ev.drag_started || ev.dragging)) || ev.primary_click) {
      shared.document.lock()->accept_suggestion(
          document::AcceptDisc{at.first, at.second, state.accept_brush_size});
    }
    return out;
  }

  // The colours are copied under a short lock, so the lock is released before the tool functions
  // take it again themselves.
  Color fg, bg;
  {
    auto doc = shared.document.lock();
    fg = doc->fg;
    bg = doc->bg;
  }
  // The background colour applies while secondary is held alone, or on a secondary click.
  const bool background = (ev.secondary_held && !ev.primary_held) || ev.secondary_click;
  const ToolContext c{shared, frame, run_ops, fg, bg, background ? bg : fg, out};
  switch (state.tool) {
    case Tool::Dots:
    case Tool::Freehand:
    case Tool::Airbrush:
      freehand_tool(state, c);
      break;
    case Tool::Line:
    case Tool::Curve:
    case Tool::Rect:
    case Tool::Circle:
    case Tool::Ellipse:
    case Tool::BrushCut:
      shape_tool(state, c);
      break;
    case Tool::Polygon:
      polygon_tool(state, c);
      break;
    case Tool::Fill:
      fill_tool(c);
      break;
    case Tool::Picker:
      picker_tool(c);
      break;
    case Tool::Text:
      text_tool(text_anchor, c);
      break;
  }
  return out;
}

}  // namespace pixoria::gui
