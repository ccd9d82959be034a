/*
 * Builds and draws the toolbar's era group. The page's era comes from whether the page is indexed
 * and whether it uses the high registers. The reference era comes from the document's era cache
 * while that cache matches the current revision. The three buttons are derived from both eras. A
 * click on a button that ranks above the reference starts a remaster. Any other enabled,
 * unselected click reduces the page at once. The document lock is taken only around reading or
 * setting the era, and it is released before the buttons are drawn.
 */
#include "app/gui/era_slider.hpp"

#include <imgui.h>

#include <memory>

#include "app/gui/app.hpp"
#include "app/gui/menus.hpp"
#include "app/gui/side_panel.hpp"
#include "app/gui/workers.hpp"
#include "core/document/document.hpp"

namespace pixoria::gui {

const char* era_button_text(Era era) {
  switch (era) {
    case Era::Ocs1985:
      return "1985";
    case Era::Aga1993:
      return "1993";
    case Era::Today:
      return "2026";
  }
  // Reached only for a value outside the three enumerators: the button then shows no text.
  return "";
}

Era page_era(bool indexed, bool high_registers) {
  if (!indexed) return Era::Today;
  return high_registers ? Era::Aga1993 : Era::Ocs1985;
}

Era reference_era(const Document& doc, Era page) {
  if (doc.era_cache && doc.era_cache->analysis && doc.era_cache->revision == doc.revision) {
    return doc.era_cache->analysis->era;
  }
  return page;
}

std::array<EraButton, 3> era_buttons(Era page, Era reference, bool remaster_running) {
  std::array<EraButton, 3> out;
  for (size_t i = 0; i < out.size(); ++i) {
    EraButton& b = out[i];
    // The button index is turned straight into the enum, so the buttons follow its first three
    // values in order. The `>` test uses that same order: with reference Ocs1985, the 1993 and
    // 2026 buttons both get the ✨.
    b.era = Era(i);
    b.sparkle = b.era > reference;
    b.text = era_button_text(b.era);
    b.tooltip = std::string(era::label(b.era));
    if (b.sparkle) {
      b.text += " ✨";
      b.tooltip += " — l'IA remastérise (~40 s)";
    }
    b.selected = b.era == page;
    // While a remaster runs, all three buttons are disabled, so no second job or step down can
    // start over it.
    b.enabled = !remaster_running;
  }
  return out;
}

void step_down_era(App& app, Era target) {
  CoreResult<void> done;
  {
    // The lock lives only in this block, so it is dropped before the status string is built.
    auto doc = app.shared->document.lock();
    done = doc->set_era(target, 0.35f);
  }
  app.status = done ? std::string(era::label(target)) : done.error().text();
}

void toolbar_era(App& app) {
  const PageFacts scan = page_facts(app);
  Era page, reference;
  {
    auto doc = app.shared->document.lock();
    const bool indexed = doc->page.is_indexed();
    // Counts the page as aga1993 only when the document page is indexed and the scan also reports
    // an indexed page with high registers.
    page = page_era(indexed, indexed && scan.indexed && scan.high_registers);
    reference = reference_era(*doc, page);
  }
  ImGui::TextColored(ImVec4(0x88 / 255.0f, 0x90 / 255.0f, 0xa0 / 255.0f, 1.0f), "%s", "Époque");
  const std::array<EraButton, 3> buttons =
      era_buttons(page, reference, app.remaster_thread.has_value());
  for (const EraButton& b : buttons) {
    ImGui::SameLine();
    ImGui::PushID(int(b.era));
    if (!b.enabled) ImGui::BeginDisabled();
    const ImVec2 size = ImGui::CalcTextSize(b.text.c_str());
    const bool clicked = ImGui::Selectable(b.text.c_str(), b.selected, 0, size);
    if (!b.enabled) ImGui::EndDisabled();
    record_item(b.text, b.enabled);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      ImGui::SetTooltip("%s", b.tooltip.c_str());
    }
    ImGui::PopID();
    // Clicking the current era does nothing. The enabled check stands even though disabled items
    // cannot be clicked.
    if (!clicked || !b.enabled || b.selected) continue;
    if (b.sparkle) {
      start_remaster(app, b.era);
    } else {
      step_down_era(app, b.era);
    }
  }
}

}  // namespace pixoria::gui
