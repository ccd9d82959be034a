/*
 * Builds the small vector pictures of the toolbox's tool buttons and paints them. Point helpers
 * turn a `CellRect` into screen points: some scale with the cell through fractions, others use
 * fixed offsets around an anchor. `tool_icon_shapes` picks one list of `IconShape` values per
 * tool. `paint_tool_icon` then maps each shape kind to one `ImDrawList` call in `kIconColour`.
 * Nothing is kept between calls; even the airbrush dots are recomputed from a fixed seed, so the
 * same cell always gives the same picture.
 */
#include "app/gui/icons.hpp"

#include <cmath>

namespace pixoria::gui {
namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

ImVec2 at(const CellRect& cell, float fx, float fy) {
  return ImVec2(cell.min.x + fx * cell.width(), cell.min.y + fy * cell.height());
}
// Offsets are in points and are not scaled, so pictures built with it keep their size whatever the
// cell's size.
ImVec2 plus(ImVec2 a, float dx, float dy) { return ImVec2(a.x + dx, a.y + dy); }

// The braces follow the field order of `IconShape`: kind, points, radius, radius_y, thickness,
// text.
IconShape disc(ImVec2 c, float r) { return {IconShape::Kind::Disc, {c}, r, 0.0f, 0.0f, {}}; }
IconShape segment(ImVec2 a, ImVec2 b, float wide) {
  return {IconShape::Kind::Segment, {a, b}, 0.0f, 0.0f, wide, {}};
}
template <size_t N>
IconShape path(const std::array<ImVec2, N>& pts, float wide) {
  // Copies the N array points into the shape's vector, so every path shape owns its points.
  return {IconShape::Kind::Path, std::vector<ImVec2>(pts.begin(), pts.end()), 0.0f, 0.0f, wide, {}};
}

// The polygon picture's corners around an anchor.
std::vector<ImVec2> quad_around(ImVec2 a) {
  // The four corners span 18 points across and 13 down, from (-9, -7) to (9, 6) around the anchor.
  return {plus(a, -9, 5), plus(a, -3, -7), plus(a, 8, -4), plus(a, 9, 6)};
}

}  // namespace

std::array<ImVec2, 21> freehand_points(const CellRect& cell) {
  std::array<ImVec2, 21> out{};
  const float w = cell.width(), h = cell.height();
  for (int i = 0; i < 21; ++i) {
    // t runs from 0 to 1 in 20 steps, so x goes from 0.15 to 0.85 of the width. The swing of 0.18
    // of the height is damped linearly to 0.6 of itself at the right end.
    const float t = static_cast<float>(i) / 20.0f;
    out[i] = ImVec2(cell.min.x + w * (0.15f + 0.7f * t),
                    cell.min.y + h * (0.5f + 0.18f * std::sin(9.0f * t) * (1.0f - 0.4f * t)));
  }
  return out;
}

std::array<ImVec2, 21> curve_points(const CellRect& cell) {
  // These are the control points of a quadratic Bézier as cell fractions. The weights a, b, c
  // always sum to 1; at t = 0.5 they are 0.25, 0.5, 0.25, giving the point (0.475, 0.3875) of the
  // cell.
  const ImVec2 p0(0.15f, 0.80f), p1(0.45f, 0.00f), p2(0.85f, 0.75f);
  std::array<ImVec2, 21> out{};
  for (int i = 0; i < 21; ++i) {
    const float t = static_cast<float>(i) / 20.0f;
    const float a = (1.0f - t) * (1.0f - t), b = 2.0f * t * (1.0f - t), c = t * t;
    out[i] = at(cell, a * p0.x + b * p1.x + c * p2.x, a * p0.y + b * p1.y + c * p2.y);
  }
  return out;
}

std::array<ImVec2, 28> airbrush_dots(ImVec2 centre) {
  std::array<ImVec2, 28> out{};
  // The seed is reset on every call, so each call replays the same sequence and the dots never
  // move between frames.
  uint32_t s = 7;
  for (auto& dot : out) {
    s = s * 1103515245u + 12345u;
    // s >> 8 keeps the top 24 bits; dividing by 2^24 gives a value in [0, 1), here scaled to an
    // angle.
    const float angle = static_cast<float>(s >> 8) / 16777216.0f * kTwoPi;
    s = s * 1103515245u + 12345u;
    // Taking the square root of the uniform value spreads the dots evenly over the disc of radius
    // 14, instead of bunching them at the centre.
    const float r = 14.0f * std::sqrt(static_cast<float>(s >> 8) / 16777216.0f);
    dot = ImVec2(centre.x + r * std::cos(angle), centre.y + r * std::sin(angle));
  }
  return out;
}

std::array<std::pair<ImVec2, ImVec2>, 12> dashed_rect_segments(const CellRect& cell) {
  // The rectangle is inset 12 points from the left and right and 11 from the top and bottom,
  // whatever the cell's size.
  const ImVec2 tl(cell.min.x + 12, cell.min.y + 11), tr(cell.max.x - 12, cell.min.y + 11);
  const ImVec2 br(cell.max.x - 12, cell.max.y - 11), bl(cell.min.x + 12, cell.max.y - 11);
  const std::array<std::pair<ImVec2, ImVec2>, 4> sides{{{tl, tr}, {tr, br}, {br, bl}, {bl, tl}}};
  // Each side is cut into sixths, and the dashes cover the first, third and fifth sixths. Four
  // sides times three dashes fill the 12 slots exactly, so k never runs past the end.
  constexpr std::array<std::pair<float, float>, 3> kDashes{
      {{0.0f, 1.0f / 6.0f}, {1.0f / 3.0f, 0.5f}, {2.0f / 3.0f, 5.0f / 6.0f}}};
  std::array<std::pair<ImVec2, ImVec2>, 12> out{};
  size_t k = 0;
  for (const auto& [p, q] : sides) {
    const float dx = q.x - p.x, dy = q.y - p.y;
    for (const auto& [f, g] : kDashes) {
      out[k++] = {ImVec2(p.x + f * dx, p.y + f * dy), ImVec2(p.x + g * dx, p.y + g * dy)};
    }
  }
  return out;
}

std::pair<ImVec2, ImVec2> icon_anchors(const CellRect& cell, bool split) {
  if (!split) return {cell.centre(), cell.centre()};
  // The split anchors are fixed offsets from the cell's corner and do not scale with the cell.
  return {plus(cell.min, 15, 14), plus(cell.min, 35, 32)};
}

std::vector<ImVec2> ellipse_path(ImVec2 centre, float rx, float ry, int n) {
  std::vector<ImVec2> out;
  // A count of zero or less gives an empty list rather than dividing by zero in the angle step.
  if (n <= 0) return out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // The angle step is 2π/n; with 32 points that is 11.25 degrees.
    const float a = static_cast<float>(i) * kTwoPi / static_cast<float>(n);
    out.emplace_back(centre.x + rx * std::cos(a), centre.y + ry * std::sin(a));
  }
  return out;
}

std::vector<IconShape> tool_icon_shapes(const CellRect& cell, Tool tool, bool split) {
  using K = IconShape::Kind;
  // Only the rectangle, circle, ellipse and polygon pictures use the anchors: an outline at `a`
  // and a filled copy at `b`. When not split, both sit on the centre.
  const auto [a, b] = icon_anchors(cell, split);
  std::vector<IconShape> out;
  switch (tool) {
    case Tool::Dots:
      for (const auto& [fx, fy] : std::array<std::pair<float, float>, 5>{
               {{0.2f, 0.7f}, {0.35f, 0.5f}, {0.5f, 0.62f}, {0.65f, 0.4f}, {0.8f, 0.3f}}}) {
        out.push_back(disc(at(cell, fx, fy), 2.2f));
      }
      break;
    case Tool::Freehand:
      out.push_back(path(freehand_points(cell), 2.0f));
      break;
    case Tool::Line:
      out.push_back(segment(at(cell, 0.2f, 0.8f), at(cell, 0.8f, 0.2f), 2.0f));
      break;
    case Tool::Curve:
      out.push_back(path(curve_points(cell), 2.0f));
      break;
    case Tool::Rect:
      // The outline and the fill use the same 18 by 12 box, so the two halves read as a pair.
      out.push_back({K::Rect, {plus(a, -9, -6), plus(a, 9, 6)}, 0.0f, 0.0f, 2.0f, {}});
      out.push_back({K::RectFill, {plus(b, -9, -6), plus(b, 9, 6)}, 0.0f, 0.0f, 0.0f, {}});
      break;
    case Tool::Circle:
      out.push_back({K::Circle, {a}, 7.5f, 7.5f, 2.0f, {}});
      out.push_back(disc(b, 7.5f));
      break;
    case Tool::Ellipse:
      out.push_back({K::Ellipse, {a}, 10.0f, 6.0f, 2.0f, {}});
      out.push_back({K::EllipseFill, {b}, 10.0f, 6.0f, 0.0f, {}});
      break;
    case Tool::Polygon:
      out.push_back({K::ClosedPath, quad_around(a), 0.0f, 0.0f, 2.0f, {}});
      out.push_back({K::PathFill, quad_around(b), 0.0f, 0.0f, 0.0f, {}});
      break;
    case Tool::Fill:
      out.push_back({K::ClosedPath,
                     {at(cell, 0.25f, 0.4f), at(cell, 0.55f, 0.22f), at(cell, 0.72f, 0.55f),
                      at(cell, 0.42f, 0.75f)},
                     0.0f,
                     0.0f,
                     2.0f,
                     {}});
      out.push_back(disc(at(cell, 0.78f, 0.78f), 4.0f));
      break;
    case Tool::Airbrush:
      // This yields 28 tiny discs, one per dot of `airbrush_dots`.
      for (const ImVec2& dot : airbrush_dots(cell.centre())) out.push_back(disc(dot, 1.1f));
      break;
    case Tool::BrushCut:
      for (const auto& [p, q] : dashed_rect_segments(cell)) out.push_back(segment(p, q, 1.5f));
      break;
    case Tool::Picker:
      out.push_back(segment(at(cell, 0.25f, 0.78f), at(cell, 0.62f, 0.38f), 3.0f));
      out.push_back(disc(at(cell, 0.7f, 0.3f), 6.0f));
      break;
    case Tool::Text:
      // For text the radius field carries the font size, 28 points.
      out.push_back({K::Text, {cell.centre()}, 28.0f, 0.0f, 0.0f, "T"});
      break;
  }
  // A tool that no case matches leaves the list empty, so nothing is painted.
  return out;
}

void paint_tool_icon(ImDrawList* painter, const CellRect& cell, Tool tool, bool split) {
  using K = IconShape::Kind;
  constexpr int kEllipseSegments = 32;
  for (const IconShape& s : tool_icon_shapes(cell, tool, split)) {
    // This guards the centre lookup against an empty point list. Rect, Segment and RectFill still
    // read points[1] directly, relying on `tool_icon_shapes` giving them two points.
    const ImVec2 p0 = s.points.empty() ? ImVec2() : s.points[0];
    switch (s.kind) {
      case K::Disc:
        painter->AddCircleFilled(p0, s.radius, kIconColour);
        break;
      case K::Circle:
        painter->AddCircle(p0, s.radius, kIconColour, 0, s.thickness);
        break;
      case K::Ellipse: {
        const auto pts = ellipse_path(p0, s.radius, s.radius_y, kEllipseSegments);
        painter->AddPolyline(pts.data(), static_cast<int>(pts.size()), kIconColour,
                             ImDrawFlags_Closed, s.thickness);
        break;
      }
      case K::EllipseFill: {
        const auto pts = ellipse_path(p0, s.radius, s.radius_y, kEllipseSegments);
        painter->AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()), kIconColour);
        break;
      }
      case K::Rect:
        painter->AddRect(s.points[0], s.points[1], kIconColour, 0.0f, 0, s.thickness);
        break;
      case K::RectFill:
        painter->AddRectFilled(s.points[0], s.points[1], kIconColour);
        break;
      case K::Segment:
        painter->AddLine(s.points[0], s.points[1], kIconColour, s.thickness);
        break;
      case K::Path:
      case K::ClosedPath:
        painter->AddPolyline(s.points.data(), static_cast<int>(s.points.size()), kIconColour,
                             s.kind == K::ClosedPath ? ImDrawFlags_Closed : ImDrawFlags_None,
                             s.thickness);
        break;
      case K::PathFill:
        painter->AddConvexPolyFilled(s.points.data(), static_cast<int>(s.points.size()),
                                     kIconColour);
        break;
      case K::Text: {
        ImFont* font = ImGui::GetFont();
        // The huge wrap width keeps the text on one line. Half the measured size is subtracted so
        // the text centres on points[0].
        const ImVec2 size = font->CalcTextSizeA(s.radius, 1e9f, 0.0f, s.text.c_str());
        painter->AddText(font, s.radius, ImVec2(p0.x - size.x * 0.5f, p0.y - size.y * 0.5f),
                         kIconColour, s.text.c_str());
        break;
      }
    }
  }
}

}  // namespace pixoria::gui
