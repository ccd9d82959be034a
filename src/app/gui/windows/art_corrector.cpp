/*
 * Shows a floating review window for the document's ghost-layer proposal and applies the user's
 * verdict. Each frame, art_corrector_window asks proposal_facts for the note and the marked-pixel
 * count under the document lock, and skips the window when there is no proposal or it is stale.
 * Otherwise window_art_corrector draws the view row, the accept-brush controls and the two verdict
 * buttons. The pixel count is cached in ArtCorrectorState, keyed by the proposal's serial and the
 * document's proposal count. accept_all and refuse take the lock on their own, after
 * proposal_facts has released its lock.
 */
#include "app/gui/windows/art_corrector.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "app/gui/canvas_tools.hpp"
#include "app/gui/floating.hpp"
#include "app/gui/icon_label.hpp"
#include "app/gui/menus.hpp"
#include "core/document/suggestion.hpp"

namespace pixoria::gui {
namespace {

// The loop turns index i into GhostView(i), so these labels must stay in the order of GhostView's
// enumerators.
constexpr std::array<const char*, 4> kViewLabels{"Avant", "Fantôme", "Après", "Zones"};

}  // namespace

std::optional<ProposalFacts> proposal_facts(ArtCorrectorState& state, SharedState& shared) {
  auto doc = shared.document.lock();
  if (!doc->suggestion || suggestion::is_stale(*doc)) return std::nullopt;
  // The palette slot stays 0 because a count does not depend on colours. A refusal followed by a
  // new proposal can reuse a serial, and the proposals count still tells the two apart and forces
  // a recount.
  const GhostKey key{doc->suggestion->serial, 0, doc->proposals};
  if (state.counted != key) {
    state.count = suggestion::marked_count(*doc);
    state.counted = key;
  }
  return ProposalFacts{doc->suggestion->note, state.count};
}

std::string proposed_label(uint64_t count) {
  return std::to_string(count) + " pixels proposés — rien n'est appliqué sans ton accord";
}

void accept_all(SharedState& shared, std::string& status) {
  auto doc = shared.document.lock();
  // The snapshot is pushed before the pixels are taken, so one undo restores the page.
  // accept_suggestion's return value is the number shown in the status.
  doc->push_undo(doc->snapshot(false));
  status = std::to_string(doc->accept_suggestion()) + " pixels acceptés";
}

void refuse(SharedState& shared, std::string& status) {
  auto doc = shared.document.lock();
  doc->suggestion.reset();
  // Without the revision bump, anything comparing revisions would not see that the ghost was
  // dropped.
  ++doc->revision;
  status = "suggestion refusée";
}

void window_art_corrector(ArtCorrectorState& state, ToolState& tools, SharedState& shared,
                          std::string& status, const ProposalFacts& facts) {
  ImGui::TextUnformatted(facts.note.c_str());
  const std::string count = proposed_label(facts.count);
  ImGui::TextUnformatted(count.c_str());
  record_item(count);
  for (size_t i = 0; i < kViewLabels.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    const GhostView view = GhostView(i);
    const ImVec2 size = ImGui::CalcTextSize(kViewLabels[i]);
    // Each Selectable is exactly as wide as its text, so the four labels sit tight on one row.
    if (ImGui::Selectable(kViewLabels[i], state.ghost_view == view, 0, size)) {
      state.ghost_view = view;
    }
    record_item(kViewLabels[i]);
  }
  glyph_checkbox("##pinceau", Glyph::Brush, "Accepter au pinceau", &tools.accept_brush_mode);
  record_item("🖌 Accepter au pinceau");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(140.0f);
  ImGui::SliderInt("##rayon", &tools.accept_brush_size, 1, 200, "%d px",
                   ImGuiSliderFlags_AlwaysClamp);
  if (ImGui::Button("✔ Tout accepter")) accept_all(shared, status);
  record_item("✔ Tout accepter");
  ImGui::SameLine();
  if (ImGui::Button("✖ Refuser")) refuse(shared, status);
  record_item("✖ Refuser");
}

void art_corrector_window(ArtCorrectorState& state, ToolState& tools, SharedState& shared,
                          std::string& status) {
  const std::optional<ProposalFacts> facts = proposal_facts(state, shared);
  // Without a current proposal, Begin is never called, so the window disappears instead of showing
  // empty.
  if (!facts) return;
  const float height = ImGui::GetIO().DisplaySize.y;
  // The window is first placed 150 pixels from the left and 260 above the display's bottom edge.
  // FirstUseEver keeps the user's later position.
  ImGui::SetNextWindowPos(ImVec2(150.0f, height - 260.0f), ImGuiCond_FirstUseEver);
  keep_on_screen("Correcteur d'art");
  if (ImGui::Begin("Correcteur d'art", nullptr, kFloatingFlags)) {
    window_art_corrector(state, tools, shared, status, *facts);
  }
  // End runs whatever Begin returned, as Dear ImGui requires.
  ImGui::End();
}

}  // namespace pixoria::gui
