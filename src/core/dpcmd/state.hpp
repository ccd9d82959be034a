#pragma once
// What the Deluxe Paint V command interpreter keeps between lines and between scripts: the pen,
// the stroke in progress, the text font and the remembered settings of the painting aids, so
// that an ON after an OFF brings back the last ones. Its owner creates it once and never resets
// it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/raster.hpp"

namespace pixoria::dpcmd {

struct DpcmdState {
  // Between LEFTMOUSE DOWN (or RIGHTMOUSE DOWN) and the next UP of either button.
  std::optional<std::vector<raster::Point>> stroke;
  std::optional<std::string> font_name;  // none: the text operation's default font
  std::optional<float> symmetry_center_x;
  std::optional<float> symmetry_center_y;
  uint32_t grid_x = 16;
  uint32_t grid_y = 16;
  int32_t pen_x = 0;
  int32_t pen_y = 0;
  float font_size = 16.0f;
  uint32_t symmetry_order = 6;
  bool airbrush = false;
  bool symmetry_mirror = false;
  uint8_t translucency_percent = 50;
};

}  // namespace pixoria::dpcmd
