#pragma once
// Palettes that tests paint with.
#include "core/engine/color.hpp"

namespace pixoria::test {

// The 256 greys: register i holds (i, i, i).
inline color::Palette grey_palette() {
  color::Palette p{};
  for (int i = 0; i < 256; ++i) p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = uint8_t(i);
  return p;
}

}  // namespace pixoria::test
