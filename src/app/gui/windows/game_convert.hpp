#pragma once
// The floating window "Convertir pour un jeu Amiga": modern pictures prepared as the assets of one
// game for an Amiga or Atari target by the game-conversion job.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/retro/target.hpp"

namespace pixoria::gui {

// One picture of the list: its file and its wanted height in Amiga pixels (0: the common scale).
struct GameVisual {
  std::string path;
  uint32_t height = 0;
};

// Its values stay for the life of the window, across conversions and closings.
struct GameConvertWindowState {
  bool open = false;
  std::vector<GameVisual> visuals;            // the first one is the decor or level
  std::optional<std::string> forced_palette;  // IFF picture whose palette is imposed
  jeu::Cible target = jeu::Cible::Ecs;
  size_t colors = 32;
  float dither = 0.25f;  // 0 to 1
  bool auto_scale = true;
  float scale = 0.25f;  // 0.02 to 1, used while auto_scale is off
  bool transparent = true;
  bool width16 = false;
  bool crop = true;
  size_t copper = 0;  // 0 to 8, OCS/ECS only
  bool tiles16 = false;
  size_t max_tiles = 256;  // 16 to 1024
};

}  // namespace pixoria::gui
