#pragma once
// Per-line colours for the Amiga's Copper: the last registers of the common palette get new
// colours between two lines of one picture, so that it shows more colours than 32 registers
// allow while the other pictures keep the fixed registers.
//
// `copper_line_palettes` chooses the colours line by line (median cut of what the fixed
// registers render badly, matched to the line above so that few registers change) and
// `dither_with_copper` dithers the picture with each line's palette; the result is given to a
// game as bytes (`copper_bytes`), as a Copper list in 68000 source (`copper_list_source`), and
// shown as the machine would (`render_with_copper`).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/color.hpp"
#include "core/engine/surface.hpp"
#include "core/retro/quantize.hpp"

namespace pixoria::jeu {

// A picture made ready for dithering: its colours (0..255 scale, not clamped) and its mask
// (1 opaque, 0 transparent), width x height each.
struct Prepared {
  std::vector<quantize::Pixel> color;
  std::vector<float> mask;
  uint32_t width = 0, height = 0;
};

// Which registers dithering may choose.
using Usable = std::array<bool, 256>;

// The colours of the Copper registers on every line of one picture, all lines of one length.
struct CopperLines {
  std::vector<std::vector<quantize::Rgb>> lines;
  size_t visual = 0;           // the converted picture they belong to
  uint8_t first_register = 0;  // the first Copper register
};

// For every line of the picture, `count` 12-bit colours for the Copper registers.
std::vector<std::vector<quantize::Rgb>> copper_line_palettes(const Prepared& picture,
                                                             const Palette& palette,
                                                             const Usable& usable, size_t count);

// Dithers the picture into `out` (whose rows may be longer than the picture's) with the usable
// registers and, on each line, the Copper registers from `first` holding that line's colours.
void dither_with_copper(const Prepared& picture, Surface& out, const Palette& palette,
                        const Usable& usable, uint8_t first,
                        std::span<const std::vector<quantize::Rgb>> lines, float strength);

// First register, registers per line, big-endian line count, then R, G, B of every register of
// every line.
std::vector<uint8_t> copper_bytes(const CopperLines& copper);

// The Copper list as 68000 source: a WAIT before every line that changes a register, a MOVE per
// changed register, the wait past line 255 once, and the end of the list. `first_line` is the
// screen line of the picture's first line.
std::string copper_list_source(const CopperLines& copper, std::string_view label,
                               uint32_t first_line);

// The picture as the machine shows it, as R, G, B, A bytes: the Copper registers line by line,
// the others from the palette.
std::vector<uint8_t> render_with_copper(const CopperLines& copper, const Surface& picture,
                                        const Palette& palette);

}  // namespace pixoria::jeu
