#pragma once
// The document to and from files: loading by content and name (IFF, Atari ST PI1, the common
// formats), saving by extension, the smooth resized export and the PNG shown to clients. The
// operations are methods of Document (document/files.cpp); the rules they share are free
// functions here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/color.hpp"
#include "core/engine/screen.hpp"
#include "core/engine/surface.hpp"

namespace pixoria::load_save {

// `save_file` enlarges by at most this factor.
inline constexpr uint32_t kMaxSaveScale = 16;
// The screen view never enlarges more than this.
inline constexpr uint32_t kMaxViewScale = 8;

// The extension of the path's file name in ASCII lower case ("" when it has none).
std::string lower_extension(std::string_view path);
// The surface enlarged `factor` times in both directions (nearest neighbour, each side clamped to
// 16384); a factor below 2 gives a copy.
Surface enlarged(const Surface& s, uint64_t factor);
// A paint colour made fit for a page of the given kind: a register becomes its RGBA colour on an
// RGBA page, an RGBA colour its nearest register on an indexed one.
Color adapt_color(Color c, bool rgba_page, const Palette& palette);

// The page as PNG for the screen of `mode`: each pixel drawn in the mode's pixel shape, the whole
// enlarged without blur by the largest whole factor (1 to 8) that keeps the longer side within
// `max_side` (1 when it is already longer), each side at most 16384. Empty only when memory runs
// out.
std::vector<uint8_t> encode_page_png(const Surface& page, const Palette& palette, ScreenMode mode,
                                     uint32_t max_side);

}  // namespace pixoria::load_save
