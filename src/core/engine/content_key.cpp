/*
 * Flattens a picture's mode, palette, cycle ranges and the tile versions of each surface into one
 * vector of 64-bit words.
 */
#include "core/engine/content_key.hpp"

#include <bit>
#include <cstring>

namespace pixoria::content_key {

Key of(ScreenMode mode, const Palette& palette, std::span<const CycleRange> cycles,
       std::span<const Surface* const> surfaces) {
  Key key;
  key.push_back(uint64_t(mode));
  // The 768 palette bytes become 96 words of 8 bytes each.
  for (size_t i = 0; i < palette.size(); i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, palette.data() + i, 8);
    key.push_back(word);
  }
  // Putting each list's length before its items stops lists of different lengths from giving the
  // same sequence of words.
  key.push_back(cycles.size());
  for (const CycleRange& c : cycles) {
    key.push_back(uint64_t(c.low) | uint64_t(c.high) << 8 | uint64_t(c.reverse) << 16 |
                  uint64_t(c.active) << 17 | uint64_t(std::bit_cast<uint32_t>(c.rate)) << 32);
  }
  key.push_back(surfaces.size());
  for (const Surface* s : surfaces) {
    key.push_back(uint64_t(s->is_rgba()) << 63 | uint64_t(s->width()) << 32 | s->height());
    for (uint32_t ty = 0; ty < s->tiles_y(); ++ty) {
      for (uint32_t tx = 0; tx < s->tiles_x(); ++tx) key.push_back(s->tile_version(tx, ty));
    }
  }
  return key;
}

}  // namespace pixoria::content_key
