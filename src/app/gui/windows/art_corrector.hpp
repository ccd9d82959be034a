#pragma once
// The floating window "Correcteur d'art": the review of a proposal in the document's ghost
// layer, shown while there is one. Nothing reaches the page before "✔ Tout accepter", the
// accept brush or "✖ Refuser". It also chooses how the canvas shows the ghost.
#include <cstdint>
#include <optional>
#include <string>

#include "app/state.hpp"

namespace pixoria::gui {

struct ToolState;

// How the canvas shows the ghost layer, in the order of the window's row.
enum class GhostView : uint8_t { Avant, Fantome, Apres, Zones };

// What a ghost texture or a pixel count was made for. `proposals` is the document's count of
// proposals ever made: a refusal and a new proposal between two frames give the same serial.
struct GhostKey {
  uint64_t serial = 0;
  uint64_t palette = 0;
  uint64_t proposals = 0;
  bool operator==(const GhostKey&) const = default;
};

// The window's record; the accept brush itself (switch and radius) is the canvas's tool state.
struct ArtCorrectorState {
  GhostView ghost_view = GhostView::Fantome;
  // The proposed-pixel count and the key it was counted for: summing the mask every frame
  // under the lock would cost a full page of reads on a large page.
  std::optional<GhostKey> counted;
  uint64_t count = 0;
};

// The proposal as the window shows it: its note and its proposed pixels.
struct ProposalFacts {
  std::string note;
  uint64_t count = 0;
};

// The note and count of the document's current proposal, or nothing without one; counts the
// mask only when the proposal is not the one counted last.
std::optional<ProposalFacts> proposal_facts(ArtCorrectorState& state, SharedState& shared);
// "<n> pixels proposés — rien n'est appliqué sans ton accord".
std::string proposed_label(uint64_t count);

// "✔ Tout accepter": one undo step, every marked pixel taken; "<n> pixels acceptés".
void accept_all(SharedState& shared, std::string& status);
// "✖ Refuser": the ghost dropped, revision + 1, "suggestion refusée"; no undo step.
void refuse(SharedState& shared, std::string& status);

// The body of the window.
void window_art_corrector(ArtCorrectorState& state, ToolState& tools, SharedState& shared,
                          std::string& status, const ProposalFacts& facts);
// Shows the window while the document holds a proposal.
void art_corrector_window(ArtCorrectorState& state, ToolState& tools, SharedState& shared,
                          std::string& status);

}  // namespace pixoria::gui
