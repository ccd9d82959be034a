#pragma once
// The floating window "Format d'écran": a screen mode and, for the free-colour mode, a page size.
#include <cstdint>

#include "core/document/document.hpp"

namespace pixoria::gui {

// Its values stay from one opening to the next; they are not read back from the document.
struct ScreenFormatWindowState {
  bool open = false;
  ScreenMode mode = ScreenMode::PalLores;
  uint32_t width = 1920;  // page size for pc, 1 to 16384
  uint32_t height = 1080;
};

}  // namespace pixoria::gui
