#pragma once
// The converted pictures of one game on one sheet sharing the common palette, and how far a
// converted picture, as the machine shows it, lies from the picture it came from.
#include <cstdint>
#include <span>

#include "core/engine/color.hpp"
#include "core/engine/error.hpp"
#include "core/engine/surface.hpp"
#include "core/retro/copper.hpp"
#include "core/retro/jeu.hpp"

namespace pixoria::jeu {

// Sheet rows end before column 640 unless a picture needs a row of its own.
inline constexpr uint32_t kSheetRowWidth = 640;

// The pictures in order, in rows, each with a margin of `gap` to its left and above, on register
// 0; refused when the sheet would be larger than a surface.
CoreResult<Surface> pack_sheet(std::span<const Surface> pictures, uint32_t gap);

// The mean RGB distance per pixel (0..255 scale) between the converted picture, rendered through
// the Copper lines when given, and the source stretched to the picture's size.
float mean_deviation(const Visual& source, const Surface& converted, const Palette& palette,
                     const CopperLines* copper = nullptr);

}  // namespace pixoria::jeu
