/*
 * Maps each screen mode to its studio label, its page size and its pixel shape, and maps an IFF
 * picture size back to a mode. The seven Amiga modes have fixed sizes. Only Pc takes its size from
 * the caller, clamped by Surface::clamp_side.
 */
#include "core/engine/screen.hpp"

#include "core/engine/surface.hpp"

namespace pixoria::screen {

std::string_view mode_label(ScreenMode mode) {
  switch (mode) {
    case ScreenMode::PalLores:
      return "PAL Lowres 320×256";
    case ScreenMode::PalLoresLaced:
      return "PAL Lowres entrelacé 320×512";
    case ScreenMode::PalHires:
      return "PAL Hires 640×256";
    case ScreenMode::PalHiresLaced:
      return "PAL Hires entrelacé 640×512";
    case ScreenMode::NtscLores:
      return "NTSC Lowres 320×200";
    case ScreenMode::NtscHiresLaced:
      return "NTSC Hires entrelacé 640×400";
    case ScreenMode::SuperHires:
      return "Super-Hires 1280×256";
    case ScreenMode::Pc:
      return "PC (couleurs libres)";
  }
  // Reached only for a value outside the enumerators, since every case above returns.
  return "";
}

std::pair<uint32_t, uint32_t> screen_mode_size(ScreenMode mode, uint32_t width, uint32_t height) {
  switch (mode) {
    case ScreenMode::PalLores:
      return {320, 256};
    case ScreenMode::PalLoresLaced:
      return {320, 512};
    case ScreenMode::PalHires:
      return {640, 256};
    case ScreenMode::PalHiresLaced:
      return {640, 512};
    case ScreenMode::NtscLores:
      return {320, 200};
    case ScreenMode::NtscHiresLaced:
      return {640, 400};
    case ScreenMode::SuperHires:
      return {1280, 256};
    case ScreenMode::Pc:
      break;
  }
  // Only Pc lands here, so a Pc page of width 0 becomes 1 wide and one of 20000 becomes 16384.
  return {Surface::clamp_side(width), Surface::clamp_side(height)};
}

ScreenMode mode_for_iff_size(uint32_t width, uint32_t height) {
  struct Entry {
    uint32_t w, h;
    ScreenMode mode;
  };
  // 320×256 is absent because the fallback already gives PalLores, so the page size of every Amiga
  // mode maps back to that same mode.
  static constexpr Entry kModes[] = {
      {320, 200, ScreenMode::NtscLores},     {320, 512, ScreenMode::PalLoresLaced},
      {640, 256, ScreenMode::PalHires},      {640, 400, ScreenMode::NtscHiresLaced},
      {640, 512, ScreenMode::PalHiresLaced}, {1280, 256, ScreenMode::SuperHires},
  };
  for (const Entry& e : kModes)
    if (e.w == width && e.h == height) return e.mode;
  // Every unlisted size falls back here, so Pc is never returned.
  return ScreenMode::PalLores;
}

std::pair<uint32_t, uint32_t> pixel_shape(ScreenMode mode) {
  switch (mode) {
    case ScreenMode::PalLoresLaced:
      return {2, 1};
    case ScreenMode::PalHires:
    case ScreenMode::SuperHires:
      return {1, 2};
    // Both interlaced hires modes, NtscLores, PalLores and Pc reach this default and get square
    // pixels.
    default:
      return {1, 1};
  }
}

}  // namespace pixoria::screen
