#pragma once
// The toolbox on the left of the drawing workspace: the thirteen tools and the eight built-in
// brushes. The tables and the click rules are plain functions; the panels emit ImGui calls.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/gui/tools.hpp"
#include "app/state.hpp"
#include "core/engine/raster.hpp"

namespace pixoria::gui {

struct App;

// The tool whose letter is exactly this one-byte text (case-sensitive), or none.
std::optional<Tool> tool_from_letter(std::string_view typed);
// "Rectangle [r] — moitié basse : forme pleine", "Ligne [v]"; empty outside the table.
std::string tool_tooltip(Tool tool);

// A click at (u, v), the position within the cell as fractions of its width and height, picks
// the filled variant when it lies strictly below the diagonal.
constexpr bool filled_from_click(float u, float v) { return u + v > 1.0f; }

// The tool fields that a selection changes.
struct ToolSelection {
  Tool tool = Tool::Freehand;
  bool filled = false;
  std::vector<raster::Point> polygon_points;
  std::optional<std::pair<raster::Point, raster::Point>> curve_chord;
};
// A click on `tool`: selects it, drops a polygon or curve in progress and, for a tool with a
// filled variant clicked by the pointer at `click` (u, v), sets `filled` from the half clicked.
void select_tool(ToolSelection& sel, Tool tool, std::optional<std::pair<float, float>> click);

// The built-in brushes of the brush grid.
struct BuiltinCell {
  uint32_t size = 1;
  bool round = true;
};
inline constexpr std::array<BuiltinCell, 8> kBrushCells{
    {{1, true}, {2, true}, {3, true}, {5, true}, {8, true}, {3, false}, {5, false}, {8, false}}};
// "ronde 3 px", "carrée 8 px"; empty for an unknown cell.
std::string brush_tooltip(size_t cell);
// Half the side of a cell's preview disc or square, in points.
float brush_preview_half(uint32_t size);
// A click on brush cell `cell` (below 8): highlights it and replaces the document's brush, with no
// undo step and no change of revision.
void select_brush_cell(SharedState& shared, size_t& brush_cell, size_t cell);

// Cell colours of the grids (IM_COL32 order).
inline constexpr uint32_t kCellSelected = 0xff1e4e96u;  // 150, 78, 30
inline constexpr uint32_t kCellHovered = 0xff4a3c36u;   // 54, 60, 74
inline constexpr uint32_t kCellPlain = 0xff3a2f2au;     // 42, 47, 58
inline constexpr uint32_t kCellOutline = 0xff3c8af0u;   // 240, 138, 60
// The outline colour at three quarters: premultiplied 180, 104, 45, 191 is straight 240, 138, 60
// at alpha 191, which is what ImGui's straight-alpha blending wants.
inline constexpr uint32_t kActiveHalf = 0xbf3c8af0u;
inline constexpr uint32_t kDiagonal = 0xff15100eu;      // 14, 16, 21
inline constexpr uint32_t kBrushPreview = 0xffeae2deu;  // 222, 226, 234

// ImGui panels.
void toolbox_tool_grid(ToolSelection& sel);
void toolbox_brush_shapes(SharedState& shared, size_t& brush_cell);
// The whole toolbox for one frame: tools, brushes, then colours, mode and effects.
void toolbox(App& app);
// The left panel's body: a vertical scroll area holding the toolbox. Called by the frame inside
// the panel it creates.
void toolbox_panel(App& app);

}  // namespace pixoria::gui
