#pragma once
// What each tool does with the pointer on the canvas. The state machine is plain code: the
// pointer events of a frame and the page pixel go in; document changes, operation lists and
// preview shapes come out. The canvas view feeds it from ImGui.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/gui/toolbox.hpp"
#include "app/state.hpp"
#include "core/engine/color.hpp"
#include "core/document/document.hpp"
#include "core/engine/raster.hpp"
#include "core/ops/op.hpp"

namespace pixoria::gui {

// The pointer events of the canvas widget for one frame.
struct PointerEvents {
  bool primary_click = false;    // a primary click, or one simulated by keyboard activation
  bool simulated_click = false;  // the keyboard activation alone
  bool secondary_click = false;
  bool double_click = false;  // always comes with primary_click
  bool drag_started = false;
  bool dragging = false;  // a drag in progress, this frame included
  bool drag_stopped = false;
  bool primary_held = false;
  bool secondary_held = false;

  bool press() const { return primary_click || drag_started || secondary_click; }
  bool release() const { return drag_stopped || primary_click || secondary_click; }
};

// What the toolkit says about the canvas widget on a frame, before it becomes events.
struct RawPointer {
  bool activated = false;  // the widget reports a click (mouse release over it, or keyboard)
  bool active = false;     // a press that began on the widget is held
  bool down[2] = {false, false};
  bool released[2] = {false, false};
  bool past_drag_threshold[2] = {false, false};
  bool double_pressed = false;  // a second primary press of a double click, on the widget
};
// Between frames: whether a drag runs, and whether the press being held began a double click.
struct PointerMemory {
  bool dragging = false;
  bool double_pending = false;
};
// A click is a release without a drag; the double click is reported on the release of its second
// click, together with that primary click.
PointerEvents derive_pointer_events(PointerMemory& memory, const RawPointer& raw);

// Where a shape drag began, and whether with the background button.
struct DragStart {
  raster::Point at;
  bool background = false;
};

// The tool fields of the window state: what the canvas tools read and change.
struct ToolState : ToolSelection {
  std::optional<raster::Point> stroke_last;
  uint64_t airbrush_seed = 1;
  std::optional<DragStart> drag_start;
  std::optional<ZoneRect> cut_zone;  // the last brush cut from the page
  bool accept_brush_mode = false;
  int32_t accept_brush_size = 12;
};

// One preview shape on screen, 1 point wide unless `thickness` says otherwise.
struct Preview {
  enum class Kind : uint8_t {
    Segment,  // points[0] to points[1]
    Rect,     // corners points[0], points[1] (any order)
    Ellipse,  // centre points[0], radii rx, ry
    Path,     // open path through points
  };
  Kind kind = Kind::Segment;
  std::vector<ImVec2> points;
  float rx = 0.0f, ry = 0.0f;
  float thickness = 1.0f;
  ImU32 colour = IM_COL32(255, 255, 0, 255);
};

// One frame of the pointer on the canvas.
struct ToolFrame {
  PointerEvents events;
  raster::Point pixel;      // the pointer's page pixel, snapped for the tools that snap
  raster::Point raw_pixel;  // the same, never snapped
  // Where the button of a drag went down (snapped like `pixel`): a drag is only known once the
  // pointer has moved, and the stroke or shape starts where the press was. None: `pixel`.
  std::optional<raster::Point> press_pixel;
  ImVec2 origin;  // the page's top-left corner on screen
  float scale_x = 1.0f, scale_y = 1.0f;
  bool ghost_shown = false;  // a ghost texture exists
};

// The colour an operation carries: the register, or the hexadecimal text of an RGBA colour.
ColorSpec color_spec_of(Color c);

// The operations of the shape drags, from the start pixel s to the pointer pixel p.
op::Op line_op(raster::Point s, raster::Point p, ColorSpec color);
op::Op rect_op(raster::Point s, raster::Point p, ColorSpec color, bool fill);
op::Op circle_op(raster::Point s, raster::Point p, ColorSpec color, bool fill);
op::Op ellipse_op(raster::Point s, raster::Point p, ColorSpec color, bool fill);
op::Op cut_op(raster::Point s, raster::Point p, bool erase);
// The rectangle that a cut between two corners takes.
ZoneRect cut_rect(raster::Point s, raster::Point p);

// Hands a one-operation list to the document as one undo step (gui::run_ops in the window).
using RunOps = std::function<void(std::vector<op::Op>)>;

// Runs the current tool (or the accept-with-brush mode) for one frame on which the pointer acts
// on the canvas; returns the previews to draw. The text tool sets `text_anchor`, where the Texte
// window puts its text. Locks the document only for short steps.
std::vector<Preview> run_canvas_tool(ToolState& state, std::optional<raster::Point>& text_anchor,
                                     SharedState& shared, const ToolFrame& frame,
                                     const RunOps& run_ops);

}  // namespace pixoria::gui
