#pragma once
// The picture work behind a walk cycle: the character found on the page by comparing it with
// the scenery without it, measured, cut out of the poses drawn on flat green, scaled and
// mirrored, and laid frame after frame along its foot line over the scenery. No state, no lock;
// Document::insert_walk_cycle puts the frames made here into the document.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/color.hpp"
#include "core/engine/surface.hpp"

namespace pixoria::walk {

// x, y, width, height in page pixels.
struct Region {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// A figure: float RGB per pixel and an alpha of 0 or 1 (opaque above 0.5).
struct WalkSprite {
  std::vector<std::array<float, 3>> color;
  std::vector<float> alpha;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Columns x0..x1, rows body_top..bottom, ends included.
struct MaskBounds {
  int32_t x0 = 0, body_top = 0, x1 = 0, bottom = 0;
};

struct WalkLayout {
  std::vector<float> bob;  // per pose: vertical offset in fractions of `height`, down positive
  size_t frame_count = 0;  // 0 counts as 1
  float start_x = 0;
  int32_t foot_y = 0;
  uint32_t height = 0;
  float advance = 0;  // pixels per frame, negative to the left
  float dither = 0;
};

// The mean colour of the border pixels, R | G << 8 | B << 16.
uint32_t border_key_color(std::span<const uint8_t> rgb, uint32_t width, uint32_t height);
bool is_foreground(const uint8_t* pixel, uint32_t key);
// The figures of a picture on a plain background, band by band, left to right.
std::vector<WalkSprite> cut_out_character(std::span<const uint8_t> rgb, uint32_t width,
                                          uint32_t height);
// One dilation (value 1) or erosion (value 0) over the four neighbours.
std::vector<uint8_t> morph_mask(std::span<const uint8_t> mask, uint32_t width, uint32_t height,
                                uint8_t value);
// Where two pictures differ inside the region, cleaned, hole-filled and grown.
std::vector<uint8_t> difference_mask(std::span<const uint8_t> a, std::span<const uint8_t> b,
                                     uint32_t width, uint32_t height, Region region);
// The largest 4-connected part only (the first met on a tie).
std::vector<uint8_t> largest_blob(std::span<const uint8_t> mask, uint32_t width, uint32_t height);
std::optional<MaskBounds> mask_bounds(std::span<const uint8_t> mask, uint32_t width);
void mirror_rgb(WalkSprite& sprite);
WalkSprite scale_sprite(const WalkSprite& sprite, float factor);

// The frames of the cycle over `background` (each sharing its untouched tiles), the poses
// scaled to the layout's height; indexed pages take only the allowed registers.
std::vector<Surface> walk_frames(const Surface& background, const Palette& palette,
                                 const std::array<bool, 256>& allowed,
                                 std::span<const WalkSprite> poses, const WalkLayout& layout);

}  // namespace pixoria::walk
