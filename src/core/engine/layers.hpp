#pragma once
// Transparent layers merged onto the page below, the three-pass box blur of a zone and the
// fractal noise texture. They work on RGBA pixels only; on an indexed page the blur and the
// noise do nothing, and a layer comes back to registers when merged onto one.
//
// The routines keep the names of the painting vocabulary (paint::blur, paint::merge_layer) that
// their callers use.
#include <cstdint>
#include <optional>
#include <string>

#include "core/engine/paint.hpp"

namespace pixoria::paint {

// Gaussian-like blur of the zone (clipped to the surface) by three box passes.
void blur(Surface& surface, int32_t x, int32_t y, int32_t w, int32_t h, float radius);

// Fractal value noise over the zone: brightness modulation without a colour, else the colour
// laid down along the noise with `blend`.
void noise(Surface& surface, int32_t x, int32_t y, int32_t w, int32_t h, float scale,
           float strength, uint32_t seed, std::optional<uint32_t> color, Blend blend);

// Merges a layer onto the page below, pixel by pixel index; with a mask shape only inside it.
void merge_layer(Surface& below, const Surface& layer, const Palette& palette, float opacity,
                 Blend blend, const std::optional<Shape>& mask);
void merge_surface(Surface& below, const Surface& layer, const Palette& palette, float opacity,
                   Blend blend);

}  // namespace pixoria::paint
