#pragma once
// The small vector pictures of the toolbox's tool buttons. The geometry is pure (lists of shapes
// and points); only paint_tool_icon touches a painter.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/gui/tools.hpp"
#include "core/engine/raster.hpp"

namespace pixoria::gui {

// A cell of the tool grid in screen points.
struct CellRect {
  ImVec2 min;  // left, top
  ImVec2 max;  // right, bottom
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

// One stroke or fill of a picture, in the icon colour.
struct IconShape {
  enum class Kind : uint8_t {
    Disc,         // points[0] centre, radius
    Circle,       // outline: points[0] centre, radius, thickness
    Ellipse,      // outline: points[0] centre, radius (x), radius_y, thickness
    EllipseFill,  // points[0] centre, radius (x), radius_y
    Rect,         // outline: points[0] min, points[1] max, thickness
    RectFill,     // points[0] min, points[1] max
    Segment,      // points[0] to points[1], thickness
    Path,         // open path through points, thickness
    ClosedPath,   // closed outline through points, thickness
    PathFill,     // filled convex polygon through points
    Text,         // text centred on points[0] both ways, at font size `radius`
  };
  Kind kind = Kind::Disc;
  std::vector<ImVec2> points;
  float radius = 0.0f;
  float radius_y = 0.0f;
  float thickness = 0.0f;
  std::string text;
};

inline constexpr ImU32 kIconColour = IM_COL32(235, 235, 235, 255);

// 21 points of the freehand picture: a wave whose swing shrinks to the right.
std::array<ImVec2, 21> freehand_points(const CellRect& cell);
// 21 points of the quadratic curve picture.
std::array<ImVec2, 21> curve_points(const CellRect& cell);
// The 28 dots of the airbrush picture around the cell's centre; the same on every call.
std::array<ImVec2, 28> airbrush_dots(ImVec2 centre);
// The twelve dashes of the brush-cut picture, as segment ends.
std::array<std::pair<ImVec2, ImVec2>, 12> dashed_rect_segments(const CellRect& cell);
// The outline and filled anchors: the two halves of the cell when split, else both the centre.
std::pair<ImVec2, ImVec2> icon_anchors(const CellRect& cell, bool split);
// The picture of a tool (a value outside the tool table gives nothing).
std::vector<IconShape> tool_icon_shapes(const CellRect& cell, Tool tool, bool split);

// n points on the outline of an axis-aligned ellipse, starting at angle 0 (right of the centre).
std::vector<ImVec2> ellipse_path(ImVec2 centre, float rx, float ry, int n);

// Paints the picture of a tool into a cell.
void paint_tool_icon(ImDrawList* painter, const CellRect& cell, Tool tool, bool split);

}  // namespace pixoria::gui
