// The layer operations of the document: the stack of pages put aside by open layers.
#include "core/document/layer_ops.hpp"

#include "core/engine/layers.hpp"

namespace pixoria::paint {

namespace {

// This counts 4 bytes per pixel whatever the surface's kind.
uint64_t layer_bytes(const Surface& s) { return uint64_t(s.width()) * s.height() * 4; }

}  // namespace

CoreResult<void> layer_begin(Document& doc) {
  if (doc.layers.size() >= kMaxOpenLayers) {
    return fail(CoreError::message("layer_begin : 16 calques ouverts au plus"));
  }
  const uint32_t w = Surface::clamp_side(doc.page.width()),
                 h = Surface::clamp_side(doc.page.height());
  // The open layers are the page and every saved page but the first.
  uint64_t bytes = uint64_t(w) * h * 4;
  // With two layers open on 1000 x 1000 pages, the new layer, the page and layers[1] make 3 x
  // 4,000,000 bytes. layers[0], the page saved first, is left out.
  if (!doc.layers.empty()) {
    bytes += layer_bytes(doc.page);
    for (size_t i = 1; i < doc.layers.size(); ++i) bytes += layer_bytes(doc.layers[i]);
  }
  if (bytes > kLayerBudgetBytes) {
    return fail(CoreError::message("layer_begin : mémoire des calques épuisée (4 Gio au plus)"));
  }
  // The page moves onto the stack, and an RGBA page of the clamped size filled with word 0 takes
  // its place.
  doc.layers.push_back(std::move(doc.page));
  doc.page = Surface::new_rgba(w, h, 0);
  return {};
}

CoreResult<void> layer_end(Document& doc, std::optional<float> blur_radius,
                           std::optional<float> opacity, Blend blend,
                           const std::optional<Shape>& mask) {
  if (doc.layers.empty()) return fail(CoreError::message("layer_end sans layer_begin"));
  Surface layer = std::move(doc.page);
  // The saved page is restored first so that the merge writes onto it. The optional blur covers
  // the whole layer, and opacity defaults to 1.
  doc.page = std::move(doc.layers.back());
  doc.layers.pop_back();
  if (blur_radius) blur(layer, 0, 0, int32_t(layer.width()), int32_t(layer.height()), *blur_radius);
  merge_layer(doc.page, layer, doc.palette, opacity.value_or(1.0f), blend, mask);
  return {};
}

CoreResult<void> noise_op(Document& doc, int32_t x, int32_t y, int32_t w, int32_t h, float scale,
                          float strength, uint32_t seed, const std::optional<std::string>& color,
                          Blend blend) {
  // The colour text is parsed before anything is painted, so a bad colour leaves the page
  // untouched. With no colour, noise gets no word.
  std::optional<uint32_t> word;
  if (color) {
    word = color::parse_hex(*color);
    if (!word) return fail(CoreError::invalid_color(*color));
  }
  noise(doc.page, x, y, w, h, scale, strength, seed, word, blend);
  return {};
}

}  // namespace pixoria::paint
