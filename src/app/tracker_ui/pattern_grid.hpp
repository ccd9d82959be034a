#pragma once
// The rows of the pattern view: a band per row, the row number, the four cells in pattern text
// coloured by content, the played row, the selected cell and the cell under the pointer. A click
// on a cell selects it and loads its text into the cell editor.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/tracker/module.hpp"

namespace pixoria::tracker_ui {

// Colours in ImGui's packing (R in the low byte), straight alpha.
uint32_t band_colour(size_t row, bool playing);
uint32_t cell_colour(const tracker::Cell& cell);

struct GridRows {
  size_t first = 0, last = 0;  // rows [first, last) to draw
  float row_height = 17.0f;
  const tracker::Pattern* pattern = nullptr;
  std::optional<size_t> playing_row;
};

// Draws the rows at the window's cursor, one full-width item per row.
void pattern_grid(const GridRows& rows, std::optional<std::pair<size_t, size_t>>& selected,
                  std::string& cell_text);

}  // namespace pixoria::tracker_ui
