#pragma once
// The layer and noise operations of the document: `layer_begin` puts the page aside and paints on
// a blank RGBA layer, `layer_end` merges the innermost layer back (engine/layers.hpp does the
// pixels). They keep the painting vocabulary's names (paint::layer_begin) that the executor uses.
#include <cstdint>
#include <optional>
#include <string>

#include "core/document/document.hpp"
#include "core/engine/paint.hpp"

namespace pixoria::paint {

// At most this many layers open at once, and at most this many bytes of layer pages.
inline constexpr size_t kMaxOpenLayers = 16;
inline constexpr uint64_t kLayerBudgetBytes = uint64_t(4) << 30;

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
