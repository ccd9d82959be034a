#include "app/gui/canvas_tools.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

#include "app/gui/canvas.hpp"
#include "app/gui/icons.hpp"
#include "core/document/document.hpp"
#include "core/engine/numeric.hpp"

namespace pixoria::gui {
namespace {

constexpr ImU32 kYellow = IM_COL32(255, 255, 0, 255);
constexpr ImU32 kAcceptGreen = IM_COL32(120, 255, 160, 255);

ImVec2 centre_of(const ToolFrame& f, raster::Point p) {
  return pixel_centre(p, f.origin, f.scale_x, f.scale_y);
}

int64_t delta(int32_t to, int32_t from) { return int64_t{to} - int64_t{from}; }

int32_t abs_plus_one(int64_t d) { return numeric::saturate<int32_t>(std::llabs(d) + 1); }

op::Point op_point(raster::Point p) { return op::Point{p.first, p.second}; }

Preview circle(ImVec2 c, float r, float wide, ImU32 colour) {
  return {Preview::Kind::Ellipse, {c}, r, r, wide, colour};
}

// The yellow preview of a shape drag from s to p.
Preview shape_preview(uint8_t tool, const ToolFrame& f, raster::Point s, raster::Point p) {
  const ImVec2 a = centre_of(f, s), b = centre_of(f, p);
  switch (tool) {
    case 4:
    case 10:
      return {Preview::Kind::Rect, {a, b}};
    case 5: {
      const float r = std::hypot(static_cast<float>(delta(p.first, s.first)),
                                 static_cast<float>(delta(p.second, s.second)));
      return {Preview::Kind::Ellipse, {a}, r * f.scale_x, r * f.scale_y};
    }
    case 6:
      return {Preview::Kind::Ellipse, {a}, std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
    default:
      return {Preview::Kind::Segment, {a, b}};
  }
}

}  // namespace

PointerEvents derive_pointer_events(PointerMemory& memory, const RawPointer& raw) {
  PointerEvents ev;
  const bool drag_now = raw.active && ((raw.down[0] && raw.past_drag_threshold[0]) ||
                                       (raw.down[1] && raw.past_drag_threshold[1]));
  ev.dragging = drag_now;
  ev.drag_started = drag_now && !memory.dragging;
  ev.drag_stopped = memory.dragging && !drag_now;
  ev.primary_held = raw.down[0];
  ev.secondary_held = raw.down[1];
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

op::Op rect_op(raster::Point s, raster::Point p, ColorSpec color, bool fill) {
  return op::Rect{std::min(s.first, p.first),
                  std::min(s.second, p.second),
                  abs_plus_one(delta(p.first, s.first)),
                  abs_plus_one(delta(p.second, s.second)),
                  std::move(color),
                  fill,
                  std::nullopt};
}

op::Op circle_op(raster::Point s, raster::Point p, ColorSpec color, bool fill) {
  const float r = std::hypot(static_cast<float>(delta(p.first, s.first)),
                             static_cast<float>(delta(p.second, s.second)));
  return op::Circle{s.first,          s.second, numeric::round_to<int32_t>(r),
                    std::move(color), fill,     std::nullopt};
}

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

std::tuple<int32_t, int32_t, uint32_t, uint32_t> cut_rect(raster::Point s, raster::Point p) {
  return {std::min(s.first, p.first), std::min(s.second, p.second),
          numeric::saturate<uint32_t>(std::llabs(delta(p.first, s.first)) + 1),
          numeric::saturate<uint32_t>(std::llabs(delta(p.second, s.second)) + 1)};
}

std::vector<Preview> run_canvas_tool(ToolState& state, SharedState& shared, const ToolFrame& frame,
                                     const RunOps& run_ops) {
  std::vector<Preview> out;
  const PointerEvents& ev = frame.events;

  if (state.accept_brush_mode && frame.ghost_shown) {
    const raster::Point at = frame.raw_pixel;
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

  Color fg, bg;
  {
    auto doc = shared.document.lock();
    fg = doc->fg;
    bg = doc->bg;
  }
  const bool background = (ev.secondary_held && !ev.primary_held) || ev.secondary_click;
  const Color colour = background ? bg : fg;
  const raster::Point p = frame.pixel;
  const raster::Point pressed_at = frame.press_pixel.value_or(p);
  const uint8_t tool = state.tool;

  switch (tool) {
    case 0:
    case 1:
    case 9: {
      if (ev.press()) {
        shared.document.lock()->checkpoint();
        state.stroke_last = ev.drag_started ? pressed_at : p;
      }
      if (state.stroke_last && (ev.press() || ev.dragging)) {
        const raster::Point last = *state.stroke_last;
        auto doc = shared.document.lock();
        const Brush stamp = doc->brush;
        if (tool == 0) {
          // The first frame of a drag also stamps where the button went down.
          const raster::Point dots[] = {last, p};
          const bool both = ev.drag_started && last != p;
          doc->stamp_points(colour, stamp, std::span(dots).subspan(both ? 0 : 1));
        } else if (tool == 1) {
          const int64_t reach = std::max(stamp.surface.width(), stamp.surface.height());
          const auto pts = raster::line_points(last.first, last.second, p.first, p.second,
                                               doc->symmetry_clip(reach));
          doc->stamp_points(colour, stamp, pts);
        } else {
          ++state.airbrush_seed;
          const op::Op spray =
              op::Airbrush{p.first,
                           p.second,
                           numeric::saturate<uint32_t>(uint64_t{2} * stamp.surface.width() + 8),
                           18,
                           color_spec_of(colour),
                           state.airbrush_seed};
          (void)doc->apply(spray);  // a refused spray is dropped without a message
        }
        doc->revision += 1;
        state.stroke_last = p;
      }
      if (ev.release()) state.stroke_last.reset();
      break;
    }

    case 2:
    case 4:
    case 5:
    case 6:
    case 10:
    case 3: {
      if (tool == 3 && state.curve_chord) {
        const auto [a, b] = *state.curve_chord;
        const raster::Point control[] = {a, p, b};
        const auto pts = raster::bezier_points(control);
        out.push_back({Preview::Kind::Path,
                       page_points_to_screen(pts, frame.origin, frame.scale_x, frame.scale_y)});
        if (ev.primary_click || ev.secondary_click) {
          std::vector<op::Op> ops;
          ops.push_back(op::Curve{
              {op_point(a), op_point(p), op_point(b)}, color_spec_of(colour), std::nullopt});
          run_ops(std::move(ops));
          state.curve_chord.reset();
        }
        break;
      }
      if (ev.drag_started) {
        state.drag_start =
            std::tuple{pressed_at.first, pressed_at.second, ev.secondary_held && !ev.primary_held};
      }
      if (!state.drag_start) break;
      const auto [sx, sy, with_background] = *state.drag_start;
      const raster::Point s{sx, sy};
      out.push_back(shape_preview(tool, frame, s, p));
      if (ev.drag_stopped) {
        const ColorSpec spec = color_spec_of(with_background ? bg : fg);
        std::vector<op::Op> ops;
        switch (tool) {
          case 2:
            ops.push_back(line_op(s, p, spec));
            break;
          case 4:
            ops.push_back(rect_op(s, p, spec, state.filled));
            break;
          case 5:
            ops.push_back(circle_op(s, p, spec, state.filled));
            break;
          case 6:
            ops.push_back(ellipse_op(s, p, spec, state.filled));
            break;
          case 10:
            ops.push_back(cut_op(s, p, with_background));
            break;
          default:  // the curve's chord: its control point comes with the next click
            state.curve_chord = std::pair{s, p};
            break;
        }
        if (!ops.empty()) run_ops(std::move(ops));
        if (tool == 10) {
          state.cut_zone = cut_rect(s, p);
          state.tool = 1;
          shared.document.lock()->draw_mode = DrawMode::Matte;
        }
        state.drag_start.reset();
      }
      break;
    }

    case 7: {
      if (ev.primary_click) state.polygon_points.push_back(p);
      if (!state.polygon_points.empty()) {
        std::vector<raster::Point> path = state.polygon_points;
        path.push_back(p);
        out.push_back({Preview::Kind::Path,
                       page_points_to_screen(path, frame.origin, frame.scale_x, frame.scale_y)});
      }
      if ((ev.double_click || ev.secondary_click) && state.polygon_points.size() >= 3) {
        op::Polygon poly;
        poly.points.reserve(state.polygon_points.size());
        for (const raster::Point& v : state.polygon_points) poly.points.push_back(op_point(v));
        poly.color = color_spec_of(colour);
        poly.fill = state.filled;
        std::vector<op::Op> ops;
        ops.push_back(std::move(poly));
        run_ops(std::move(ops));
        state.polygon_points.clear();
      }
      break;
    }

    case 8:
      if (ev.primary_click || ev.secondary_click) {
        std::vector<op::Op> ops;
        ops.push_back(op::Fill{p.first, p.second, color_spec_of(colour), 0});
        run_ops(std::move(ops));
      }
      break;

    case 11:
      if (ev.primary_click || ev.secondary_click) {
        auto doc = shared.document.lock();
        const Surface& page = doc->page;
        if (p.first >= 0 && p.second >= 0 && static_cast<uint32_t>(p.first) < page.width() &&
            static_cast<uint32_t>(p.second) < page.height()) {
          const auto x = static_cast<uint32_t>(p.first), y = static_cast<uint32_t>(p.second);
          const Color picked = page.is_rgba() ? Color::from_rgba(page.rgba_at(x, y))
                                              : Color::index(page.index_at(x, y));
          (ev.secondary_click ? doc->bg : doc->fg) = picked;
        }
      }
      break;

    case 12:
      if (ev.primary_click) state.text_anchor = p;
      if (state.text_anchor) {
        out.push_back(circle(centre_of(frame, *state.text_anchor), 4.0f, 1.5f, kYellow));
      }
      break;

    default:
      break;
  }
  return out;
}

}  // namespace pixoria::gui
