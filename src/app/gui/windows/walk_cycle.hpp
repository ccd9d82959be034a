#pragma once
// The floating window "Cycle de marche": the character cut as a brush turned into a walk
// animation by the walk-cycle job.
#include <cstdint>
#include <optional>
#include <string>

#include "app/gui/job.hpp"

namespace pixoria::gui {

// Its values stay for the life of the window; `worker` is set from "Lancer" until the window's
// per-frame update has joined the finished thread.
struct WalkCycleWindowState {
  bool open = false;
  uint32_t poses = 8;  // 2 to 8
  bool to_left = false;
  std::string description;  // who the character is
  std::optional<JobHandle> worker;
};

}  // namespace pixoria::gui
