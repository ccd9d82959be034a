#pragma once
// A cheap key of what a picture holds, to tell later whether it changed: the mode, the palette,
// the cycle ranges and, for each surface, its kind, size and the version of every tile. A tile's
// version moves on every write and is never given twice, so an unchanged key means unchanged
// pixels; pixels written back as they were (or a surface rebuilt alike) give a new key. Undoing
// to a step brings that step's tiles back, and with them its key.
#include <cstdint>
#include <span>
#include <vector>

#include "core/engine/color.hpp"
#include "core/engine/screen.hpp"
#include "core/engine/surface.hpp"

namespace pixoria::content_key {

using Key = std::vector<uint64_t>;

Key of(ScreenMode mode, const Palette& palette, std::span<const CycleRange> cycles,
       std::span<const Surface* const> surfaces);

}  // namespace pixoria::content_key
