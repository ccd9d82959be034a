#pragma once
// The right side panel of the drawing workspace: the cards "Palette", "Document" and "Amiga".
// What the cards show is copied from the document once per frame; the rules behind them are
// plain functions.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/document/document.hpp"
#include "core/engine/color.hpp"

namespace pixoria::gui {

struct App;

// 32 cells for an indexed Amiga page that uses only registers 0-31, else 256.
uint32_t grid_register_count(ScreenMode mode, bool indexed, bool high_registers);
// 0 "OCS · 32", 1 "AGA · 256", 2 "2026 · libre".
uint8_t depth_class(ScreenMode mode, bool indexed, bool high_registers);
const char* depth_name(uint8_t depth);

// "n° 20  #rrggbb" for a register (its colour in `palette`), the hex text for an RGBA colour.
std::string color_label(const Palette& palette, Color c);
// "registre 12 · 3A4B5C".
std::string register_tooltip(const Palette& palette, uint8_t reg);

// Cell side of the register grid for an available width: max(floor((W − 15) / 16), 8).
float palette_cell_size(float available_width);
// Width and height of the grid of `count` registers with cells of side `cell`.
std::pair<float, float> palette_grid_size(float cell, uint32_t count);

// A register chosen in the grid: on an RGBA page its colour in the document's own palette, on
// an indexed page the register itself, as the foreground or the background.
void apply_register_choice(document::Document& doc, uint8_t reg, bool background);

// Values of the document card.
std::string size_text(uint32_t width, uint32_t height);
std::string zoom_text(float zoom);
std::string frame_text(uint64_t index, uint64_t count);
std::string cycles_text(size_t active);
std::string pointer_text(const std::optional<std::pair<int32_t, int32_t>>& pixel);

// What the panel copies from the document for one frame.
struct SideFacts {
  Palette shown{};  // cycled while cycling runs
  bool indexed = true;
  uint32_t width = 0, height = 0;
  Color fg, bg;
  uint32_t registers = 32;
  uint8_t depth = 0;
  size_t active_cycles = 0;
  uint64_t frames = 1;
  uint64_t frame_index = 0;
  ScreenMode mode = ScreenMode::PalLores;
};
SideFacts side_facts(App& app);

// ImGui parts.
void info_label(const char* name, const std::string& value);
void fg_bg_labels(const SideFacts& facts);
// Draws the grid in `width` points; returns the register clicked and whether for the background.
std::optional<std::pair<uint8_t, bool>> palette_grid(App& app, const SideFacts& facts, float width);
void cycle_buttons(App& app);
void document_info(App& app, const SideFacts& facts);
void document_section(App& app, const SideFacts& facts);
bool amiga_link_state(App& app);
void amiga_buttons(App& app);
void amiga_section(App& app);
// The body: copies the facts, then the three cards.
void side_panel(App& app);
// The panel's contents as the frame calls it: the body in a vertical scroll area.
void right_panel(App& app);

}  // namespace pixoria::gui
