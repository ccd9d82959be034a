#pragma once
// The canvas tools and their one table: the key that selects each, its name, whether its pixel
// snaps to the grid and whether its toolbox cell has a filled half.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pixoria::gui {

// The canvas tools, in the order of the toolbox grid.
enum class Tool : uint8_t {
  Dots,
  Freehand,
  Line,
  Curve,
  Rect,
  Circle,
  Ellipse,
  Polygon,
  Fill,
  Airbrush,
  BrushCut,
  Picker,
  Text,
};

// One row of the tool table.
struct ToolInfo {
  Tool tool;
  char letter;            // the key that selects it
  std::string_view name;  // its tooltip name
  bool snaps;             // its pixel is snapped to the grid
  bool filled_variant;    // its cell is split into an outline and a filled half
};
inline constexpr std::array<ToolInfo, 13> kTools{{
    {Tool::Dots, 'd', "Points", false, false},
    {Tool::Freehand, 's', "Main levée", false, false},
    {Tool::Line, 'v', "Ligne", true, false},
    {Tool::Curve, 'q', "Courbe", true, false},
    {Tool::Rect, 'r', "Rectangle", true, true},
    {Tool::Circle, 'c', "Cercle", true, true},
    {Tool::Ellipse, 'e', "Ellipse", true, true},
    {Tool::Polygon, 'w', "Polygone", true, true},
    {Tool::Fill, 'f', "Remplir", false, false},
    {Tool::Airbrush, 'a', "Aérographe", false, false},
    {Tool::BrushCut, 'b', "✂ Brosse", true, false},
    {Tool::Picker, ',', "Pipette", false, false},
    {Tool::Text, 't', "Texte", true, false},
}};

// The tool's row, or none for a value outside the table.
constexpr const ToolInfo* tool_info(Tool tool) {
  const auto i = static_cast<size_t>(tool);
  return i < kTools.size() ? &kTools[i] : nullptr;
}
constexpr bool has_filled_variant(Tool tool) {
  const ToolInfo* t = tool_info(tool);
  return t != nullptr && t->filled_variant;
}
constexpr bool tool_snaps(Tool tool) {
  const ToolInfo* t = tool_info(tool);
  return t != nullptr && t->snaps;
}

// Each row sits at its tool's own index.
static_assert([] {
  for (size_t i = 0; i < kTools.size(); ++i) {
    if (static_cast<size_t>(kTools[i].tool) != i) return false;
  }
  return true;
}());

}  // namespace pixoria::gui
