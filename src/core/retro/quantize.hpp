#pragma once
// True-colour pictures made into palette pictures: area resampling, median-cut palettes and
// Floyd-Steinberg remapping onto a register palette. Pure functions, no state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/engine/color.hpp"
#include "core/engine/surface.hpp"

namespace pixoria::quantize {

// Red, green, blue, nominally 0..255 but never clamped while error diffusion carries them.
using Pixel = std::array<float, 3>;
// A palette colour: red, green, blue bytes.
using Rgb = std::array<uint8_t, 3>;
// The pixels of one median-cut box.
using Box = std::vector<Pixel>;

// dst_w x dst_h cells, each the coverage-weighted mean of the source pixels under it; a cell
// that covers no source pixel is NaN in all three channels.
std::vector<Pixel> resample_area(std::span<const Pixel> pixels, uint32_t src_w, uint32_t src_h,
                                 uint32_t dst_w, uint32_t dst_h);

// The same over a rectangle of 8-bit pixels (`channels` bytes each, R, G, B first, `stride`
// pixels a row) without making float pixels of the whole picture; a rectangle that does not
// fit the bytes resamples as an empty source.
std::vector<Pixel> resample_area_bytes(std::span<const uint8_t> bytes, uint32_t channels,
                                       uint32_t stride, uint32_t x, uint32_t y, uint32_t src_w,
                                       uint32_t src_h, uint32_t dst_w, uint32_t dst_h);

// At most n colours (one for n <= 1, none for no pixels), ascending by 3r + 6g + b.
std::vector<Rgb> median_cut(std::span<const Pixel> pixels, size_t n);

// The rounded mean colour of each non-empty box, in box order.
std::vector<Rgb> box_averages(std::span<const Box> boxes);

// An indexed width x height surface of registers 0..count-1 (count clamped to 1..256), chosen
// in serpentine order with the error scaled by `strength` (none at 0 or below).
Surface remap_dithered(std::span<const Pixel> pixels, uint32_t width, uint32_t height,
                       const Palette& palette, size_t count, float strength);

// The nearest of a set of registers by 3dr² + 4dg² + 2db² in floats, the lowest register on
// ties, starting from the largest finite float: with no register, or every distance infinite,
// the answer is register 0 at that distance.
class NearestUsable {
 public:
  NearestUsable(const Palette& palette, const std::array<bool, 256>& usable);
  struct Found {
    uint8_t reg;
    float distance;
  };
  Found find(float r, float g, float b) const;

 private:
  static constexpr size_t kBlock = 8;
  size_t count_ = 0;
  // Colours padded to whole blocks with colours too far to be chosen.
  alignas(32) std::array<float, 256> r_{}, g_{}, b_{};
  std::array<uint8_t, 256> reg_{};
};

// Paints the w x h region at (x, y) of an indexed page: pixels whose mask is above 0.5 and
// that lie on the page take their nearest usable register, with error diffusion inside the
// masked region. An RGBA page is left as it is.
void dither_into_surface(Surface& surface, const Palette& palette, std::span<const Pixel> pixels,
                         int32_t x, int32_t y, int32_t w, int32_t h, std::span<const float> mask,
                         float strength, const std::array<bool, 256>& usable);

// One picture of a batch: a region of a page and its pixels and mask, as dither_into_surface
// takes them.
struct DitherRegion {
  Surface* surface;
  std::span<const Pixel> pixels;
  std::span<const float> mask;
  int32_t x, y, w, h;
};

// dither_into_surface on each region, with the same result: the pictures' error diffusions
// depend on nothing outside their own, so a few are stepped side by side, pixel by pixel, which
// keeps the processor busy while each waits on its own previous pixel.
void dither_regions(std::span<const DitherRegion> regions, const Palette& palette, float strength,
                    const std::array<bool, 256>& usable);

}  // namespace pixoria::quantize
