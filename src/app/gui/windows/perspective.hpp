#pragma once
// The floating window "Perspective": the brush turned in three dimensions, and a floor paved to a
// horizon.
#include <cstdint>
#include <vector>

namespace pixoria::op {
struct Op;
}

namespace pixoria::gui {

// Its values stay from one opening to the next.
struct PerspectiveWindowState {
  bool open = false;
  float ax = 55.0f;       // degrees about X, -85 to 85 ("axe X (bascule)")
  float ay = 0.0f;        // degrees about Y, -85 to 85 ("axe Y (pivot)")
  float az = 0.0f;        // degrees about Z, -180 to 180 ("axe Z (rotation)")
  int32_t horizon = 100;  // page row, 0 to the page height
  float tile = 40.0f;     // 4 to 400 ("carreau")
  float angle = 0.0f;     // degrees, -90 to 90
};

struct App;

// "Appliquer à la brosse" and "Paver le sol" (the whole page, no checker): one operation each.
std::vector<op::Op> brush_perspective_ops(const PerspectiveWindowState& state);
std::vector<op::Op> perspective_floor_ops(const PerspectiveWindowState& state);
void window_perspective(App& app);

}  // namespace pixoria::gui
