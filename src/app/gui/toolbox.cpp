/*
 * Draws the left toolbox's tool grid and brush grid and turns clicks on them into state changes.
 * Each cell is an invisible ImGui button whose look is painted by hand on the window draw list.
 * Tool clicks go through select_tool into the app's ToolSelection. Brush clicks go through
 * select_brush_cell, which also replaces the brush in the shared document. toolbox pushes item
 * width and two style variables around the sections and must pop exactly what it pushed;
 * toolbox_panel wraps it in a child window and records whether that child scrolls.
 */
#include "app/gui/toolbox.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "app/gui/app.hpp"
#include "app/gui/colours.hpp"
#include "app/gui/icons.hpp"
#include "app/gui/theme.hpp"
#include "core/engine/brush.hpp"

namespace pixoria::gui {
namespace {

constexpr float kCompactFramePadding = 3.0f;

}  // namespace

// Only a one-byte text can match, so a multi-byte UTF-8 key gives none; 'R' does not find the 'r'
// row.
std::optional<Tool> tool_from_letter(std::string_view typed) {
  if (typed.size() != 1) return std::nullopt;
  for (const ToolInfo& t : kTools) {
    if (t.letter == typed[0]) return t.tool;
  }
  return std::nullopt;
}

std::string tool_tooltip(Tool tool) {
  const ToolInfo* t = tool_info(tool);
  if (t == nullptr) return {};
  std::string out = fmt::format("{} [{}]", t->name, t->letter);
  // Only the four shapes whose table row has filled_variant set get the half-cell hint.
  if (t->filled_variant) out += " — moitié basse : forme pleine";
  return out;
}

void select_tool(ToolSelection& sel, Tool tool, std::optional<std::pair<float, float>> click) {
  if (tool_info(tool) == nullptr) return;
  sel.tool = tool;
  // Any click, even on the tool already selected, drops a polygon or curve that was being built.
  sel.polygon_points.clear();
  sel.curve_chord.reset();
  // Without a pointer position (keyboard activation), `filled` keeps its previous value.
  if (has_filled_variant(tool) && click)
    sel.filled = filled_from_click(click->first, click->second);
}

std::string brush_tooltip(size_t cell) {
  if (cell >= kBrushCells.size()) return {};
  const BuiltinCell& c = kBrushCells[cell];
  return fmt::format("{} {} px", c.round ? "ronde" : "carrée", c.size);
}

float brush_preview_half(uint32_t size) {
  // The preview grows with the size but never falls below 2 points across: size 1 gives max(1.6,
  // 2) * 0.5 = 1, and size 8 gives 12.8 * 0.5 = 6.4.
  return std::max(static_cast<float>(size) * 1.6f, 2.0f) * 0.5f;
}

void select_brush_cell(SharedState& shared, size_t& brush_cell, size_t cell) {
  if (cell >= kBrushCells.size()) return;
  brush_cell = cell;
  // The brush is built before the lock is taken, so only the move into the document happens under
  // it.
  Brush fresh = Brush::builtin(kBrushCells[cell].size, kBrushCells[cell].round);
  auto doc = shared.document.lock();
  doc->brush = std::move(fresh);
}

void toolbox_tool_grid(ToolSelection& sel) {
  const ImVec2 kCell(52.0f, 44.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < kTools.size(); ++i) {
    const Tool tool = kTools[i].tool;
    ImGui::PushID(static_cast<int>(i));
    const bool clicked = ImGui::InvisibleButton("outil", kCell);
    const bool hovered = ImGui::IsItemHovered();
    const CellRect cell{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    const float left = cell.min.x, top = cell.min.y, right = cell.max.x, bottom = cell.max.y;
    const bool selected = sel.tool == tool;
    dl->AddRectFilled(cell.min, cell.max,
                      selected ? kCellSelected : (hovered ? kCellHovered : kCellPlain), 7.0f);
    // The filled triangle is the lower-right half below the diagonal from top-right to
    // bottom-left, the same half that filled_from_click picks with u + v > 1.
    const bool split = has_filled_variant(tool);
    if (split) {
      if (selected) {
        if (sel.filled) {
          dl->AddTriangleFilled(ImVec2(right - 1, top + 1), ImVec2(right - 1, bottom - 1),
                                ImVec2(left + 1, bottom - 1), kActiveHalf);
        } else {
          dl->AddTriangleFilled(ImVec2(left + 1, top + 1), ImVec2(right - 1, top + 1),
                                ImVec2(left + 1, bottom - 1), kActiveHalf);
        }
      }
      dl->AddLine(ImVec2(right - 3, top + 3), ImVec2(left + 3, bottom - 3), kDiagonal, 1.0f);
    }
    if (selected) {
      dl->AddRect(ImVec2(left + 0.5f, top + 0.5f), ImVec2(right - 0.5f, bottom - 0.5f),
                  kCellOutline, 7.0f, 0, 1.0f);
    }
    paint_tool_icon(dl, cell, tool, split);
    if (clicked) {
      // A mouse click releases the button on this frame; a keyboard activation does not.
      std::optional<std::pair<float, float>> at;
      if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
        const ImVec2 p = ImGui::GetIO().MousePos;
        // The press position as fractions of the cell: in a 52 x 44 cell, a click 39 right and 33
        // down gives (0.75, 0.75), so u + v = 1.5 and the filled variant is chosen.
        at = std::pair{(p.x - left) / (right - left), (p.y - top) / (bottom - top)};
      }
      select_tool(sel, tool, at);
    }
    if (hovered) ImGui::SetTooltip("%s", tool_tooltip(tool).c_str());
    ImGui::PopID();
    // Two columns: each even index stays on the line unless it is the last, so the 13 tools make
    // six full rows and a lone seventh.
    if (i % 2 == 0 && i + 1 < kTools.size()) ImGui::SameLine();
  }
}

void toolbox_brush_shapes(SharedState& shared, size_t& brush_cell) {
  const ImVec2 kCell(25.0f, 25.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < kBrushCells.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    const bool clicked = ImGui::InvisibleButton("brosse", kCell);
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    // A selected cell ignores hover and always shows the fill and the outline.
    if (brush_cell == i) {
      dl->AddRectFilled(lo, hi, kCellSelected, 5.0f);
      dl->AddRect(ImVec2(lo.x + 0.5f, lo.y + 0.5f), ImVec2(hi.x - 0.5f, hi.y - 0.5f), kCellOutline,
                  5.0f, 0, 1.0f);
    } else {
      dl->AddRectFilled(lo, hi, hovered ? kCellHovered : kCellPlain, 5.0f);
    }
    const BuiltinCell& c = kBrushCells[i];
    const float half = brush_preview_half(c.size);
    const ImVec2 mid((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f);
    if (c.round) {
      dl->AddCircleFilled(mid, half, kBrushPreview);
    } else {
      dl->AddRectFilled(ImVec2(mid.x - half, mid.y - half), ImVec2(mid.x + half, mid.y + half),
                        kBrushPreview);
    }
    if (hovered) ImGui::SetTooltip("%s", brush_tooltip(i).c_str());
    if (clicked) select_brush_cell(shared, brush_cell, i);
    ImGui::PopID();
    // Four per row: SameLine follows indices 0, 1 and 2 of each group, so the eight brushes make
    // two rows with no trailing SameLine.
    if (i % 4 != 3) ImGui::SameLine();
  }
}

void toolbox(App& app) {
  ImGui::PushItemWidth(64.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
  section_heading("Outils");
  toolbox_tool_grid(app.tools);
  section_heading("Brosse");
  toolbox_brush_shapes(*app.shared, app.brush.cell);
  // Lower frames keep the five sections within the panel's height at 1280 x 900.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, kCompactFramePadding));
  toolbox_effects(app);
  // Pops the frame padding and the item spacing together; the count must match the two pushes
  // above.
  ImGui::PopStyleVar(2);
  ImGui::PopItemWidth();
}

void toolbox_panel(App& app) {
  if (ImGui::BeginChild("boite_a_outils", ImVec2(0.0f, 0.0f), false)) {
    // Read right after BeginChild, so it reflects the content size ImGui kept from the previous
    // frame.
    app.toolbox_scrolls = ImGui::GetScrollMaxY() > 0.0f;
    toolbox(app);
  }
  // EndChild runs whether or not BeginChild returned true, as ImGui requires for child windows.
  ImGui::EndChild();
}

}  // namespace pixoria::gui
