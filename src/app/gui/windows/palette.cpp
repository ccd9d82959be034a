/*
 * Edits the document's palette registers, its register range and its colour-cycle list.
 * palette_window holds the document lock for the whole frame and passes the locked document to
 * each helper, so every edit of the frame happens under that one lock. Each register takes three
 * bytes of doc.palette in red, green, blue order, so register n starts at index 3n. Colour edits
 * bump doc.revision, while the range and cycle fields are written straight by their widgets.
 */
#include "app/gui/windows/palette.hpp"

#include <imgui.h>

#include <algorithm>

#include "app/gui/menus.hpp"
#include "core/engine/color.hpp"

namespace pixoria::gui {
namespace {

// A drag field on a register number, 0 to 255, a quarter of a register per point.
bool drag_register(const char* id, uint8_t& reg) {
  int v = reg;
  ImGui::SetNextItemWidth(56.0f);
  // The int copy lets DragInt edit an 8-bit field. The value is clamped again before narrowing, so
  // it always fits in a byte.
  if (!ImGui::DragInt(id, &v, 0.25f, 0, 255, "%d", ImGuiSliderFlags_AlwaysClamp)) return false;
  reg = uint8_t(std::clamp(v, 0, 255));
  return true;
}

}  // namespace

void set_register_rgb(Document& doc, uint8_t reg, uint8_t r, uint8_t g, uint8_t b) {
  doc.palette[3 * reg] = r;
  doc.palette[3 * reg + 1] = g;
  doc.palette[3 * reg + 2] = b;
  ++doc.revision;
}

void range_gradient(Document& doc) {
  const uint32_t lo = std::min(doc.range_low, doc.range_high);
  const uint32_t hi = std::max(doc.range_low, doc.range_high);
  // n is the number of steps. When lo equals hi, n is 1, which avoids a division by zero, and the
  // one register keeps its own colour.
  const uint32_t n = hi == lo ? 1 : hi - lo;
  Palette& p = doc.palette;
  // Both end colours are copied first, because the loop overwrites the whole range including its
  // ends.
  const uint8_t c0[3] = {p[3 * lo], p[3 * lo + 1], p[3 * lo + 2]};
  const uint8_t c1[3] = {p[3 * hi], p[3 * hi + 1], p[3 * hi + 2]};
  for (uint32_t i = lo; i <= hi; ++i) {
    // t runs from 0 to 1. For example, lo 10 and hi 14 with red 0 and 200 give reds 0, 50, 100,
    // 150, 200.
    const float t = float(i - lo) / float(n);
    for (int ch = 0; ch < 3; ++ch) {
      p[3 * i + ch] = color::round_channel(float(c0[ch]) + (float(c1[ch]) - float(c0[ch])) * t);
    }
  }
  ++doc.revision;
}

CycleRange cycle_from_range(const Document& doc) {
  CycleRange r;
  // The ends are put in order, so low ≤ high even when the range fields are crossed. A new cycle
  // starts active at 10 per second, going forwards.
  r.low = std::min(doc.range_low, doc.range_high);
  r.high = std::max(doc.range_low, doc.range_high);
  r.rate = 10.0f;
  r.reverse = false;
  r.active = true;
  return r;
}

void remove_cycle_range(Document& doc, size_t index) {
  // An index past the end is ignored.
  if (index < doc.cycles.size()) doc.cycles.erase(doc.cycles.begin() + std::ptrdiff_t(index));
}

void palette_register_row(uint8_t& palette_register, Document& doc) {
  ImGui::TextUnformatted("Registre");
  ImGui::SameLine();
  drag_register("##registre", palette_register);
  ImGui::SameLine();
  ImGui::Dummy(ImVec2(48.0f, 20.0f));
  const uint32_t w = color::register_rgba(doc.palette, palette_register);
  // The Dummy only reserves space; the swatch is filled over that item's rectangle with the
  // register's colour.
  ImGui::GetWindowDrawList()->AddRectFilled(
      ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
      IM_COL32(color::red(w), color::green(w), color::blue(w), 255), 2.0f);
}

void palette_range_header(Document& doc) {
  ImGui::TextUnformatted("Gamme (dégradés, Cycle, Ombre)");
  drag_register("##gamme_bas", doc.range_low);
  ImGui::SameLine();
  ImGui::TextUnformatted("→");
  ImGui::SameLine();
  drag_register("##gamme_haut", doc.range_high);
}

void palette_range_rows(CycleRange& range, size_t index, std::optional<size_t>& remove) {
  ImGui::PushID(int(index));
  ImGui::Checkbox("##active", &range.active);
  ImGui::SameLine();
  drag_register("##bas", range.low);
  ImGui::SameLine();
  ImGui::TextUnformatted("→");
  ImGui::SameLine();
  drag_register("##haut", range.high);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(64.0f);
  ImGui::DragFloat("##vitesse", &range.rate, 1.0f, 0.0f, 60.0f, "%.1f /s",
                   ImGuiSliderFlags_AlwaysClamp);
  ImGui::SameLine();
  ImGui::Checkbox("inverse", &range.reverse);
  ImGui::SameLine();
  if (ImGui::SmallButton("✖")) remove = index;
  ImGui::PopID();
}

void palette_window(SharedState& shared, uint8_t& palette_register) {
  auto doc = shared.document.lock();
  palette_register_row(palette_register, *doc);

  const uint8_t reg = palette_register;
  // The sliders edit int copies, and set_register_rgb runs only when one moved, so quiet frames
  // leave revision unchanged.
  int rgb[3] = {doc->palette[3 * reg], doc->palette[3 * reg + 1], doc->palette[3 * reg + 2]};
  bool changed = false;
  changed |= ImGui::SliderInt("R", &rgb[0], 0, 255);
  changed |= ImGui::SliderInt("V", &rgb[1], 0, 255);
  changed |= ImGui::SliderInt("B", &rgb[2], 0, 255);
  if (changed) {
    set_register_rgb(*doc, reg, uint8_t(std::clamp(rgb[0], 0, 255)),
                     uint8_t(std::clamp(rgb[1], 0, 255)), uint8_t(std::clamp(rgb[2], 0, 255)));
  }

  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  palette_range_header(*doc);
  if (ImGui::Button("Dégradé de couleurs sur la gamme")) range_gradient(*doc);

  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  ImGui::TextUnformatted("Cycles de couleurs");
  std::optional<size_t> remove;
  for (size_t i = 0; i < doc->cycles.size(); ++i) palette_range_rows(doc->cycles[i], i, remove);
  // Removal waits until every row is drawn, so the vector is not changed while it is walked. Each
  // clicked row overwrites remove, so the last click of the frame wins.
  if (remove) remove_cycle_range(*doc, *remove);
  // The new cycle takes the current range in order, with the defaults set in cycle_from_range.
  if (ImGui::Button("+ plage depuis la gamme")) doc->cycles.push_back(cycle_from_range(*doc));
  record_item("+ plage depuis la gamme");
}

}  // namespace pixoria::gui
