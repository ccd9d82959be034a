#pragma once
// The document to and from files: loading by content and name (IFF, Atari ST PI1, the common
// formats), saving by extension, the smooth resized export and the PNG shown to clients. The
// operations are methods of Document (document/files.cpp); the rules they share are free
// functions here.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/engine/color.hpp"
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

}  // namespace pixoria::load_save
