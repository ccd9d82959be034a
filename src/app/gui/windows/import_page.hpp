#pragma once
// The floating window "Importer en page Amiga": a picture file turned into the current page in
// an Amiga screen mode, with a number of registers and a dithering strength.
#include <cstdint>
#include <optional>
#include <string>

#include "core/document/document.hpp"

namespace pixoria::gui {

// Its values stay from one opening to the next.
struct ImportPageWindowState {
  bool open = false;
  std::optional<std::string> image;        // the picture file to import
  ScreenMode mode = ScreenMode::PalLores;  // never pc
  uint32_t colors = 256;
  float dither = 0.5f;  // 0 to 1
};

}  // namespace pixoria::gui
