#pragma once
// The screen modes a page is made for and the facts that follow from a mode: its page size, its
// name, its pixel shape, and the colour-cycling ranges that animate an Amiga palette.
#include <cstdint>
#include <string_view>
#include <utility>

namespace pixoria::screen {

// The eight screen modes, in index order.
enum class ScreenMode : uint8_t {
  PalLores,
  PalLoresLaced,
  PalHires,
  PalHiresLaced,
  NtscLores,
  NtscHiresLaced,
  SuperHires,
  Pc,
};

// One colour-cycling range; it acts only when active, high > low and rate > 0.
struct CycleRange {
  uint8_t low = 0;
  uint8_t high = 0;
  float rate = 0.0f;  // steps per second
  bool reverse = false;
  bool active = true;
  bool operator==(const CycleRange&) const = default;
};

// The first seven modes are the Amiga ones: one palette register per pixel.
constexpr bool is_amiga(ScreenMode mode) { return mode != ScreenMode::Pc; }
// The page size of a mode; width and height are read only for `pc` (each clamped to 1..16384).
std::pair<uint32_t, uint32_t> screen_mode_size(ScreenMode mode, uint32_t width = 1,
                                               uint32_t height = 1);

// The mode's name as the studio shows it ("PAL Lowres 320×256", "PC (couleurs libres)", …).
std::string_view mode_label(ScreenMode mode);

// The screen mode of an indexed IFF picture, by its size; any other size is pal_lores.
ScreenMode mode_for_iff_size(uint32_t width, uint32_t height);
// The pixel shape of a mode as (width factor, height factor).
std::pair<uint32_t, uint32_t> pixel_shape(ScreenMode mode);

}  // namespace pixoria::screen

namespace pixoria {
using screen::CycleRange;
using screen::ScreenMode;
}  // namespace pixoria
