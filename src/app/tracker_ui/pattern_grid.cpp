/*
 * Draws a range of pattern rows with ImGui. Each row gets a background band, its number and four
 * invisible buttons laid out after a fixed number column, each one showing its cell's text. A
 * click updates the caller's selection and cell text in place. Every row ends with a full-width
 * dummy item, so the window's layout moves down one row height per row.
 */
#include "app/tracker_ui/pattern_grid.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "core/tracker/pattern_text.hpp"

namespace pixoria::tracker_ui {
namespace {

constexpr uint32_t kRowNumber = IM_COL32(136, 144, 160, 255);
constexpr uint32_t kSelected = IM_COL32(240, 138, 60, 255);
constexpr uint32_t kHover = IM_COL32(54, 60, 74, 255);
constexpr float kNumberColumn = 40.0f;

}  // namespace

uint32_t band_colour(size_t row, bool playing) {
  if (playing) return IM_COL32(150, 78, 30, 255);
  // Every 16th row gets the strongest band and every 4th a lighter one; the played row overrides
  // both.
  if (row % 16 == 0) return IM_COL32(54, 60, 74, 255);
  if (row % 4 == 0) return IM_COL32(42, 47, 58, 255);
  return IM_COL32(14, 16, 21, 255);
}

uint32_t cell_colour(const tracker::Cell& cell) {
  if (cell.period != 0) return IM_COL32(222, 226, 234, 255);
  if (cell.effect != 0 || cell.param != 0) return IM_COL32(92, 162, 255, 255);
  return IM_COL32(136, 144, 160, 128);
}

void pattern_grid(const GridRows& rows, std::optional<std::pair<size_t, size_t>>& selected,
                  std::string& cell_text) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float text_h = ImGui::GetTextLineHeight();
  // Stops at the pattern's row count even when `last` is larger.
  for (size_t r = rows.first; r < rows.last && r < tracker::kRows; ++r) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 bottom(top.x + width, top.y + rows.row_height);
    dl->AddRectFilled(top, bottom, band_colour(r, rows.playing_row == r));
    const float text_y = top.y + (rows.row_height - text_h) / 2;
    dl->AddText(ImVec2(top.x + 6, text_y), kRowNumber, fmt::format("{:02}", r).c_str());
    // The width after the number column is split evenly into four cells, and each is drawn 4 px
    // narrower to leave a gap.
    const float w = (width - kNumberColumn) / 4;
    for (size_t c = 0; c < tracker::kChannels; ++c) {
      const ImVec2 a(top.x + kNumberColumn + float(c) * w, top.y);
      const ImVec2 b(a.x + w - 4, bottom.y);
      ImGui::SetCursorScreenPos(a);
      // An ID built from row and channel keeps every button distinct, because they all share the
      // label "##case".
      ImGui::PushID(int(r * tracker::kChannels + c));
      const bool clicked =
          ImGui::InvisibleButton("##case", ImVec2(w - 4 > 1 ? w - 4 : 1, rows.row_height));
      const bool hovered = ImGui::IsItemHovered();
      ImGui::PopID();
      const tracker::Cell& cell = rows.pattern->rows[r][c];
      if (clicked) {
        selected = std::pair{r, c};
        cell_text = tracker::format_cell(cell);
      }
      if (selected == std::pair{r, c}) {
        dl->AddRect(a, b, kSelected, 2.0f, 0, 1.0f);
      } else if (hovered) {
        dl->AddRectFilled(a, b, kHover, 2.0f);
      }
      dl->AddText(ImVec2(a.x + 6, text_y), cell_colour(cell), tracker::format_cell(cell).c_str());
    }
    // Returns to the row's start so that the dummy item claims the whole row height for the
    // layout.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(width, rows.row_height));
  }
}

}  // namespace pixoria::tracker_ui
