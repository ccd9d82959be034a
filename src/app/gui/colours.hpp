#pragma once
// The lower half of the toolbox: "Couleurs" (foreground and background swatches), "Mode" (draw
// mode and fill) and "Effets" (symmetry, grid, stencil, translucency). Each control writes the
// document's drawing state directly, with no undo step and no change of revision.
#include <array>
#include <cstdint>
#include <string>

#include "core/engine/surface.hpp"

namespace pixoria::document {
class Document;
}

namespace pixoria::gui {

struct App;

struct ModeItem {
  const char* label;
  const char* key;
  DrawMode mode;
};
struct FillItem {
  const char* label;
  FillKind kind;
};

// The draw-mode combo's items, in the order shown.
const std::array<ModeItem, 7>& toolbox_mode_items();
// The fill combo's items, in the order shown.
const std::array<FillItem, 5>& toolbox_fill_items();
const char* draw_mode_label(DrawMode mode);
const char* fill_label(FillKind kind);
// "Couleur   F1": the label, three spaces and the key.
std::string mode_item_text(const ModeItem& item);

// Exchanges the foreground and background colours, each keeping its kind.
void swap_colours(document::Document& doc);

// The symmetry row as the controls show it: order 6 and no mirror when there is none.
struct SymmetryControls {
  bool on = false;
  int order = 6;
  bool mirror = false;
};
SymmetryControls symmetry_controls(const document::Document& doc);
// Writes changed controls: the centre is kept when a symmetry was set, else the page centre.
void apply_symmetry(document::Document& doc, const SymmetryControls& controls);

// The grid row: step 16 while the grid is off, so turning it on starts at 16 pixels.
struct GridControls {
  bool on = false;
  int step = 16;
};
GridControls grid_controls(const document::Document& doc);
void apply_grid(document::Document& doc, const GridControls& controls);

// A stencil that protects exactly the current foreground colour, replacing any before.
void stencil_from_foreground(document::Document& doc);

// The slider's whole percentage of a translucency (negative counts as 0).
int translucency_percent(float translucency);

// ImGui rows.
bool toolbox_symmetry(SymmetryControls& controls);
void toolbox_stencil(document::Document& doc);
// The three sections, run by the toolbox after the brush grid.
void toolbox_effects(App& app);

}  // namespace pixoria::gui
