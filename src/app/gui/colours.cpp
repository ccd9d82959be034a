/*
 * Draws the toolbox's colour, mode and effects sections with ImGui, alongside the plain helpers
 * those sections use. Each item table is the single list behind both its combo and its label
 * lookup. On each frame the control structs are read from the document by symmetry_controls and
 * grid_controls, edited by ImGui, and written back by the apply functions only when a widget
 * reports a change. toolbox_effects holds the document lock around each section's reads and
 * writes.
 */
#include "app/gui/colours.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <utility>

#include "app/gui/app.hpp"
#include "app/gui/theme.hpp"
#include "core/document/document.hpp"
#include "core/engine/numeric.hpp"

namespace pixoria::gui {
namespace {

// The order here is the order shown in the combo; the key names are display text only.
constexpr std::array<ModeItem, 7> kModeItems{{{"Couleur", "F1", DrawMode::Color},
                                              {"Matte", "F2", DrawMode::Matte},
                                              {"Remplacer", "F3", DrawMode::Replace},
                                              {"Mélange", "F4", DrawMode::Blend},
                                              {"Ombre", "F5", DrawMode::Shade},
                                              {"Cycle", "F6", DrawMode::Cycle},
                                              {"Lissage", "F7", DrawMode::Smooth}}};

constexpr std::array<FillItem, 5> kFillItems{{{"Uni", FillKind::Solid},
                                              {"Dégradé vertical", FillKind::Vertical},
                                              {"Dégradé horizontal", FillKind::Horizontal},
                                              {"Dégradé radial", FillKind::Radial},
                                              {"Motif (brosse)", FillKind::Pattern}}};

// IM_COL32 order: R in the low byte.
constexpr ImU32 col(uint32_t r, uint32_t g, uint32_t b) { return IM_COL32(r, g, b, 255); }

// The colour is resolved through the palette to an RGBA word and its alpha is dropped, so the
// swatch is always opaque.
ImU32 display_colour(Color c, const Palette& p) {
  const uint32_t w = c.as_rgba(p);
  return col(color::red(w), color::green(w), color::blue(w));
}

// A single invisible button spans the whole area, so a click anywhere on it swaps the colours. The
// background is drawn first, and the foreground overlaps it at the top left.
void swatches(Document& doc) {
  const ImVec2 size(108.0f, 52.0f);
  const bool clicked = ImGui::InvisibleButton("couleurs", size);
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 o = ImGui::GetItemRectMin();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const auto at = [&](float x, float y) { return ImVec2(o.x + x, o.y + y); };
  // Outlines sit outside the rectangles' edges.
  dl->AddRectFilled(at(26, 16), at(72, 50), display_colour(doc.bg, doc.palette), 6.0f);
  dl->AddRect(at(25.5f, 15.5f), at(72.5f, 50.5f), col(46, 51, 63), 6.0f, 0, 1.0f);
  dl->AddRectFilled(at(2, 2), at(48, 36), display_colour(doc.fg, doc.palette), 6.0f);
  dl->AddRect(at(0, 0), at(50, 38), col(25, 28, 35), 6.0f, 0, 2.0f);
  dl->AddRect(at(1.5f, 1.5f), at(48.5f, 36.5f), col(200, 200, 200), 6.0f, 0, 1.0f);
  const ImU32 arrow = hovered ? col(240, 138, 60) : col(136, 144, 160);
  const ImVec2 c = at(88, 24);
  const auto seg = [&](float x0, float y0, float x1, float y1) {
    dl->AddLine(ImVec2(c.x + x0, c.y + y0), ImVec2(c.x + x1, c.y + y1), arrow, 1.6f);
  };
  // Two arrows: the upper one points right and the lower one points left, forming the swap sign.
  seg(-7, -4, 7, -4);
  seg(7, -4, 3, -7);
  seg(7, -4, 3, -1);
  seg(7, 4, -7, 4);
  seg(-7, 4, -3, 1);
  seg(-7, 4, -3, 7);
  if (hovered) ImGui::SetTooltip("%s", "1er plan / fond — clic : échanger");
  if (clicked) swap_colours(doc);
}

void mode_combos(Document& doc) {
  ImGui::SetNextItemWidth(112.0f);
  if (ImGui::BeginCombo("##mode_dessin", draw_mode_label(doc.draw_mode))) {
    for (const ModeItem& item : kModeItems) {
      const std::string text = mode_item_text(item);
      // Choosing the item that is already selected writes nothing.
      if (ImGui::Selectable(text.c_str(), item.mode == doc.draw_mode) &&
          item.mode != doc.draw_mode) {
        doc.draw_mode = item.mode;
      }
    }
    ImGui::EndCombo();
  }
  ImGui::SetNextItemWidth(112.0f);
  if (ImGui::BeginCombo("##remplissage", fill_label(doc.fill_kind))) {
    for (const FillItem& item : kFillItems) {
      if (ImGui::Selectable(item.label, item.kind == doc.fill_kind) && item.kind != doc.fill_kind) {
        doc.fill_kind = item.kind;
      }
    }
    ImGui::EndCombo();
  }
}

}  // namespace

const std::array<ModeItem, 7>& toolbox_mode_items() { return kModeItems; }
const std::array<FillItem, 5>& toolbox_fill_items() { return kFillItems; }

// A linear lookup in the table; a mode missing from it gives an empty label.
const char* draw_mode_label(DrawMode mode) {
  for (const ModeItem& item : kModeItems) {
    if (item.mode == mode) return item.label;
  }
  return "";
}

const char* fill_label(FillKind kind) {
  for (const FillItem& item : kFillItems) {
    if (item.kind == kind) return item.label;
  }
  return "";
}

std::string mode_item_text(const ModeItem& item) {
  return fmt::format("{}   {}", item.label, item.key);
}

void swap_colours(Document& doc) { std::swap(doc.fg, doc.bg); }

SymmetryControls symmetry_controls(const Document& doc) {
  SymmetryControls c;
  c.on = doc.symmetry.has_value();
  if (doc.symmetry) {
    // The stored unsigned order is saturated into the control's int.
    c.order = numeric::saturate<int>(doc.symmetry->order);
    c.mirror = doc.symmetry->mirror;
  }
  return c;
}

void apply_symmetry(Document& doc, const SymmetryControls& controls) {
  if (!controls.on) {
    doc.symmetry.reset();
    return;
  }
  Symmetry s;
  // An existing centre is kept. A new symmetry starts at the page middle: a 320×200 page gives
  // (160, 100).
  if (doc.symmetry) {
    s = *doc.symmetry;
  } else {
    s.cx = float(doc.page.width()) * 0.5f;
    s.cy = float(doc.page.height()) * 0.5f;
  }
  // An order below 1 is raised to 1.
  s.order = uint32_t(std::max(controls.order, 1));
  s.mirror = controls.mirror;
  doc.symmetry = s;
}

GridControls grid_controls(const Document& doc) {
  GridControls c;
  c.on = doc.grid.has_value();
  // Only the first component is read, since apply_grid always writes a square grid.
  if (doc.grid) c.step = numeric::saturate<int>(doc.grid->first);
  return c;
}

void apply_grid(Document& doc, const GridControls& controls) {
  if (!controls.on) {
    doc.grid.reset();
    return;
  }
  // The clamp matches the drag range of 2 to 512, and both axes get the same step.
  const uint32_t step = uint32_t(std::clamp(controls.step, 2, 512));
  doc.grid = std::pair{step, step};
}

void stencil_from_foreground(Document& doc) {
  Stencil s;
  // An indexed foreground protects its register; an RGBA foreground protects its colour word.
  if (doc.fg.is_index()) {
    s.registers = {doc.fg.reg()};
  } else {
    s.colors = {doc.fg.word()};
  }
  doc.stencil = std::move(s);
}

int translucency_percent(float translucency) {
  // Rounds to the nearest whole percent, so 0.374 gives 37; negative values give 0, and there is
  // no upper clamp.
  return std::max(numeric::round_to<int>(translucency * 100.0f), 0);
}

bool toolbox_symmetry(SymmetryControls& controls) {
  // The value moves 0.25 per pixel dragged, and AlwaysClamp keeps typed values within 1 to 40.
  bool changed = ImGui::DragInt("##symetrie_ordre", &controls.order, 0.25f, 1, 40, "×%d",
                                ImGuiSliderFlags_AlwaysClamp);
  ImGui::SameLine();
  changed |= ImGui::Checkbox("miroir", &controls.mirror);
  return changed;
}

void toolbox_stencil(Document& doc) {
  if (ImGui::SmallButton("Pochoir")) stencil_from_foreground(doc);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "protège la couleur de 1er plan");
  if (doc.stencil) {
    ImGui::SameLine();
    if (ImGui::SmallButton("✖")) doc.stencil.reset();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "retirer le pochoir");
  }
}

void toolbox_effects(App& app) {
  section_heading("Couleurs");
  {
    // The first lock ends with this block; the second is held until the end of the function.
    auto doc = app.shared->document.lock();
    swatches(*doc);
    section_heading("Mode");
    mode_combos(*doc);
  }
  section_heading("Effets");
  auto doc = app.shared->document.lock();
  SymmetryControls sym = symmetry_controls(*doc);
  bool sym_changed = ImGui::Checkbox("Symétrie", &sym.on);
  // The order row shows only while symmetry is on. Turning it off drops the whole symmetry, centre
  // included.
  if (sym.on) sym_changed |= toolbox_symmetry(sym);
  if (sym_changed) apply_symmetry(*doc, sym);

  GridControls grid = grid_controls(*doc);
  bool grid_changed = ImGui::Checkbox("Grille", &grid.on);
  if (grid.on) {
    grid_changed |= ImGui::DragInt("##grille_pas", &grid.step, 0.25f, 2, 512, "%d px",
                                   ImGuiSliderFlags_AlwaysClamp);
  }
  if (grid_changed) apply_grid(*doc, grid);

  toolbox_stencil(*doc);

  ImGui::PushFont(theme::font(theme::TextStyle::Small));
  ImGui::TextColored(ImVec4(136 / 255.0f, 144 / 255.0f, 160 / 255.0f, 1.0f), "%s", "Translucidité");
  ImGui::PopFont();
  int p = translucency_percent(doc->translucency);
  ImGui::SetNextItemWidth(64.0f);
  // The translucency is written back only when the slider changes, as p / 100.
  if (ImGui::SliderInt("##translucidite", &p, 0, 100, "%d %%")) {
    doc->translucency = float(p) / 100.0f;
  }
}

}  // namespace pixoria::gui
