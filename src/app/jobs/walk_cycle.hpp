#pragma once
// The walk cycle: one character standing in a zone of the page becomes an animated side-view
// walk across it. The model clears the character from the scenery (unless the background is
// plain), draws a side-view model of it, then one picture per pose; each pose is cut out and
// laid along the character's foot line over the cleared scenery as the animation's frames.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/jobs/model_jobs.hpp"
#include "app/jobs/runner.hpp"
#include "app/state.hpp"

namespace pixoria::jobs {

struct WalkRequest {
  std::array<int32_t, 4> region{};  // x, y, width, height
  uint32_t poses = 8;               // at most 8 are used
  bool left = false;
  std::optional<float> advance;
  std::optional<std::string> description;
  float dither = 0.25f;
};

// The walk phase of each pose: pose i of n takes phase i x 8 / n.
std::vector<uint32_t> walk_pose_phases(uint32_t n);

JobResult walk_cycle(SharedState& state, const WalkRequest& request,
                     const Workshop& ws = default_workshop());

}  // namespace pixoria::jobs
