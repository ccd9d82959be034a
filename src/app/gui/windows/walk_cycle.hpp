#pragma once
// The floating window "Cycle de marche": the character cut as a brush turned into a walk
// animation by the walk-cycle job.
#include <cstdint>
#include <optional>
#include <string>

#include "app/gui/job.hpp"
#include "app/jobs/walk_cycle.hpp"
#include "core/document/document.hpp"

namespace pixoria::gui {

struct App;

// Its values stay for the life of the window; `worker` is set from "Lancer" until the window's
// per-frame update has taken the finished thread's result.
struct WalkCycleWindowState {
  bool open = false;
  uint32_t poses = 8;  // 2 to 8
  bool to_left = false;
  std::string description;  // who the character is
  std::optional<JobHandle> worker;
};

// "Personnage : la dernière brosse découpée (…)" or the hint that the whole page is taken.
std::string walk_cycle_zone_label(const std::optional<ZoneRect>& zone);
// What "Lancer" hands the job: the cut zone or the whole page (sides at least 1), the poses,
// the direction, the description trimmed (blank: none), dither 0.25.
jobs::WalkRequest walk_request(const WalkCycleWindowState& state,
                               const std::optional<ZoneRect>& zone, uint32_t page_width,
                               uint32_t page_height);
// "Lancer": "cycle de marche : l'IA travaille…", the worker started, the window closed. When no
// thread can start, the status says why and nothing is kept.
void start_walk_cycle(App& app);

// The window's body.
void window_walk_cycle(App& app);

}  // namespace pixoria::gui
