#pragma once
// Painting after a model picture the way a painter does: passes of brush strokes of falling
// radius, each laid only in the cells where the page is still too far from the model, each a
// curved band that follows the model's edges, with two thin bristle lines; and the pencil
// sketch along the strong edges that opens a speedpaint. The caller owns the random state and
// the page, decides the passes and keeps the page from changing under layer_strokes and
// paint_brush_stroke (the document lock, or a copy of the page for the search).
//
//   uint64_t rng = painterly::seed_state(seed);
//   auto model = painterly::blur_reference(reference, std::max(r * 0.5f, 0.6f));
//   for (const auto& s : painterly::layer_strokes(page, palette, model, r, 16.0f, rng))
//     painterly::paint_brush_stroke(page, palette, s, rng);
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/color.hpp"
#include "core/engine/paint.hpp"
#include "core/engine/surface.hpp"

namespace pixoria::painterly {

// A true-colour model: R, G, B floats on the 0..255 scale, row by row.
struct PainterlyImage {
  std::vector<std::array<float, 3>> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
};

// One stroke in page pixels: its centre line, its width and its colour (RGBA word, alpha 255).
struct Stroke {
  std::vector<paint::FPoint> points;
  float width = 0;
  uint32_t color = 0;
};

// The xorshift draw (the state must not be 0) and the uniform number in [0, 1) of its top 24
// bits.
uint64_t draw(uint64_t& state);
float uniform(uint64_t& state);
// The state of a seed: (seed x 6364136223846793005, lowest bit set) + 9098160460397411210.
uint64_t seed_state(uint64_t seed);

// The picture at `path` as 8-bit RGB resized to exactly width x height (Lanczos3); the codec's
// text when it cannot be read.
std::expected<PainterlyImage, std::string> load_reference(const std::string& path, uint32_t width,
                                                          uint32_t height);

// A blurred copy, same size.
PainterlyImage blur_reference(const PainterlyImage& model, float radius);

// Sobel on the luminance at (x, y), neighbours held to the picture.
std::pair<float, float> gradient_at(const PainterlyImage& model, int64_t x, int64_t y);

// The strokes of one pass of radius r where the cell's mean error is above the threshold,
// shuffled. Reads the page only.
std::vector<Stroke> layer_strokes(const Surface& page, const Palette& palette,
                                  const PainterlyImage& model, float r, float threshold,
                                  uint64_t& state);

// Pencil lines along the strong edges sampled every `step` pixels, shuffled.
std::vector<Stroke> sketch_strokes(const PainterlyImage& model, float step, uint64_t& state);

// A sketch line at opacity 0.55.
void paint_plain_stroke(Surface& page, const Palette& palette, const Stroke& stroke);
// A brush stroke at opacity 0.92 with its two bristle lines.
void paint_brush_stroke(Surface& page, const Palette& palette, const Stroke& stroke,
                        uint64_t& state);

}  // namespace pixoria::painterly
