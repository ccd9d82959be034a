#pragma once
// Picture helpers of little animated scenes and of game sprites drawn on a flat background:
// loading and saving, background keying, cropping, flipping, hard-edged resizing, composing one
// scene step from a background and placed sprites, and the colours a shared palette needs.
//
// A picture is a value of 32-bit words R | G << 8 | B << 16 | A << 24. Two alpha tests are used:
// "visible" is A >= 1, "opaque" is A >= 128. Every operation returns a new picture; sides are
// held to 1..16384 and sprite positions computed in 64 bits, so no input can overflow them.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/retro/quantize.hpp"

namespace pixoria::scene {

inline constexpr uint32_t kMaxSide = 16384;

struct ScenePicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;
  bool operator==(const ScenePicture&) const = default;
};

// One actor of a step: the sprite centred on column x, its lowest row just above row y.
struct ScenePlacement {
  const ScenePicture* sprite = nullptr;
  int32_t x = 0;
  uint32_t y = 0;
};

// Any format the codec reads; the error is "<path> : <the codec's message>".
std::expected<ScenePicture, std::string> load_rgba(const std::string& path);
// The format of the path's extension; the error as for loading.
std::expected<void, std::string> save_png(const ScenePicture& picture, const std::string& path);

// The smallest rectangle holding every visible pixel; none gives 1x1 transparent black.
ScenePicture opaque_bounds(const ScenePicture& picture);
ScenePicture flip_horizontal(const ScenePicture& picture);
// Area resampling of premultiplied colour, then a one-bit alpha (opaque from 128): no fringe. A
// side of 0, or the same size, gives a copy.
ScenePicture resize_premultiplied(const ScenePicture& picture, uint32_t width, uint32_t height);
// The height given, the width in proportion (at least 1).
ScenePicture scale_to_height(const ScenePicture& picture, uint32_t height);
// The flat or green-screen background (the border's median colour) keyed out, then cropped;
// `strong` also takes pale tints of a chroma key.
ScenePicture key_out_background(const ScenePicture& picture, bool strong);
// The background cropped to the output's shape (centred, bottom kept), scaled to width x height
// and made opaque, with the opaque pixels of the placements over it in list order.
ScenePicture compose_step(const ScenePicture& background, uint32_t width, uint32_t height,
                          std::span<const ScenePlacement> placements);
// At most n colours of the opaque pixels of all pictures (median cut).
std::vector<quantize::Rgb> quantize_colors(std::span<const ScenePicture* const> pictures, size_t n);
// Every pixel a random opaque pixel of the pictures (fixed seed): their colours in proportion.
ScenePicture noise_fill(std::span<const ScenePicture* const> pictures, uint32_t width,
                        uint32_t height);

}  // namespace pixoria::scene
