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

#include "core/engine/document.hpp"
#include "core/engine/paint.hpp"

namespace pixoria::paint {

// At most this many layers open at once, and at most this many bytes of layer pages.
inline constexpr size_t kMaxOpenLayers = 16;
inline constexpr uint64_t kLayerBudgetBytes = uint64_t(4) << 30;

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

// The layer operations on a document: the page is pushed onto `layers` and replaced by a blank
// RGBA layer; the innermost layer is merged back onto the page saved last.
CoreResult<void> layer_begin(Document& doc);
CoreResult<void> layer_end(Document& doc, std::optional<float> blur_radius,
                           std::optional<float> opacity, Blend blend,
                           const std::optional<Shape>& mask);
// The noise operation: the colour text is checked first.
CoreResult<void> noise_op(Document& doc, int32_t x, int32_t y, int32_t w, int32_t h, float scale,
                          float strength, uint32_t seed, const std::optional<std::string>& color,
                          Blend blend);

}  // namespace pixoria::paint
