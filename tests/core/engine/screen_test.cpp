/*
 * Checks two screen lookups: the mode picked for a picture of a given width and height, and the
 * pixel shape pair each mode reports.
 */
#include "core/engine/screen.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace {

using namespace pixoria;

// The unlisted sizes 800x600 and the swapped 200x320 expect PalLores, the same as 320x256, so a
// size that matches no other mode lands on PalLores. The streamed size names the failing case.
TEST(ScreenFacts, IffModeBySize) {
  struct ModeCase {
    uint32_t w, h;
    ScreenMode mode;
  } modes[] = {{320, 200, ScreenMode::NtscLores},     {320, 512, ScreenMode::PalLoresLaced},
               {640, 256, ScreenMode::PalHires},      {640, 400, ScreenMode::NtscHiresLaced},
               {640, 512, ScreenMode::PalHiresLaced}, {1280, 256, ScreenMode::SuperHires},
               {320, 256, ScreenMode::PalLores},      {800, 600, ScreenMode::PalLores},
               {200, 320, ScreenMode::PalLores}};
  for (const auto& c : modes)
    EXPECT_EQ(screen::mode_for_iff_size(c.w, c.h), c.mode) << c.w << "x" << c.h;
}

TEST(ScreenFacts, PixelShapeByScreenMode) {
  const std::pair<ScreenMode, std::pair<uint32_t, uint32_t>> cases[] = {
      {ScreenMode::PalLores, {1, 1}},   {ScreenMode::PalLoresLaced, {2, 1}},
      {ScreenMode::PalHires, {1, 2}},   {ScreenMode::PalHiresLaced, {1, 1}},
      {ScreenMode::NtscLores, {1, 1}},  {ScreenMode::NtscHiresLaced, {1, 1}},
      {ScreenMode::SuperHires, {1, 2}}, {ScreenMode::Pc, {1, 1}}};
  // The mode is streamed as its number so that a failure shows which case broke.
  for (const auto& [mode, shape] : cases) EXPECT_EQ(screen::pixel_shape(mode), shape) << int(mode);
}

}  // namespace
