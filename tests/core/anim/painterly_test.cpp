// Painterly strokes: the random draws, the strokes of a pass over a page and a model, the
// sketch along strong edges, and the painting of one stroke.
#include "core/anim/painterly.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace pixoria::painterly {
namespace {

PainterlyImage flat(uint32_t w, uint32_t h, std::array<float, 3> c) {
  return {std::vector<std::array<float, 3>>(size_t(w) * h, c), w, h};
}

// Black on the left half, white on the right: one strong vertical edge.
PainterlyImage edge(uint32_t w, uint32_t h) {
  PainterlyImage m = flat(w, h, {0, 0, 0});
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = w / 2; x < w; ++x) m.pixels[size_t(y) * w + x] = {255, 255, 255};
  return m;
}

TEST(Painterly, DrawsAreTheXorshiftOfTheSeededState) {
  uint64_t s = seed_state(0);
  EXPECT_EQ(s, 1ull + 9098160460397411210ull);
  uint64_t x = s;
  x ^= x << 13, x ^= x >> 7, x ^= x << 17;
  EXPECT_EQ(draw(s), x);
  EXPECT_EQ(s, x);
  for (int i = 0; i < 1000; ++i) {
    const float u = uniform(s);
    ASSERT_TRUE(u >= 0.0f && u < 1.0f);
  }
}

TEST(Painterly, UnpaintedPageGetsOneStrokePerCellAndAMatchingPageNone) {
  const Palette palette{};
  const Surface blank = Surface::new_rgba(40, 30, 0);  // alpha 0: unpainted
  uint64_t s = seed_state(7);
  const auto strokes = layer_strokes(blank, palette, flat(40, 30, {0, 0, 0}), 10.0f, 1731.0f, s);
  EXPECT_EQ(strokes.size(), 4u * 3u);
  for (const Stroke& k : strokes) {
    EXPECT_EQ(k.width, 20.0f);
    ASSERT_FALSE(k.points.empty());
    EXPECT_LE(k.points.size(), 14u);
    // Every sample ties on a flat model: the worst is the cell's first, its top-left pixel.
    EXPECT_EQ(std::fmod(k.points[0][0] - 0.5f, 10.0f), 0.0f);
    EXPECT_EQ(color::alpha(k.color), 255);
  }
  EXPECT_TRUE(layer_strokes(blank, palette, flat(40, 30, {0, 0, 0}), 10.0f, 1733.0f, s).empty());

  // A page equal to the model gives nothing, and then draws nothing from the state either.
  const Surface grey = Surface::new_rgba(40, 30, color::rgba(90, 90, 90, 255));
  const uint64_t before = s;
  EXPECT_TRUE(layer_strokes(grey, palette, flat(40, 30, {90, 90, 90}), 3.0f, 0.0f, s).empty());
  EXPECT_EQ(s, before);
}

TEST(Painterly, StrokesGoStraightOnAFlatModelAndAlongAnEdge) {
  const Palette palette{};
  uint64_t s = seed_state(3);
  const Surface blank = Surface::new_rgba(200, 200, 0);
  for (const Stroke& k : layer_strokes(blank, palette, flat(200, 200, {50, 60, 70}), 8.0f, 16, s)) {
    for (size_t i = 3; i < k.points.size(); ++i) {  // the first point sits half a pixel off
      const float ax = k.points[i - 1][0] - k.points[i - 2][0];
      const float ay = k.points[i - 1][1] - k.points[i - 2][1];
      const float bx = k.points[i][0] - k.points[i - 1][0],
                  by = k.points[i][1] - k.points[i - 1][1];
      EXPECT_NEAR(ax * by - ay * bx, 0.0f, 1e-2f);  // one direction
      EXPECT_NEAR(std::hypot(bx, by), 8.0f, 1e-3f);
    }
  }
  // Across the edge the gradient is horizontal: strokes near it walk vertically.
  const auto model = edge(200, 200);
  for (const Stroke& k : layer_strokes(blank, palette, model, 8.0f, 16, s)) {
    if (k.points.size() < 3 || std::abs(k.points[0][0] - 100.0f) > 2.0f) continue;
    EXPECT_NEAR(k.points[2][0], k.points[1][0], 1e-3f);
  }
}

TEST(Painterly, SketchFollowsStrongEdgesOnly) {
  uint64_t s = seed_state(5);
  EXPECT_TRUE(sketch_strokes(flat(120, 80, {30, 30, 30}), 6.0f, s).empty());
  const auto lines = sketch_strokes(edge(120, 80), 6.0f, s);
  ASSERT_FALSE(lines.empty());
  for (const Stroke& k : lines) {
    EXPECT_NEAR(k.points[0][0], 60.0f, 6.0f);
    EXPECT_EQ(k.width, 1.0f);
    const uint8_t r = color::red(k.color);
    EXPECT_TRUE(r >= 40 && r < 70);
    EXPECT_EQ(color::green(k.color), r - 6);
    EXPECT_EQ(color::blue(k.color), r - 12);
    EXPECT_LE(k.points.size(), 11u);
  }
}

TEST(Painterly, BrushStrokePaintsItsColourAndTheSameStateTheSamePixels) {
  const Palette palette{};
  const Stroke k{{{10, 20}, {40, 20}, {70, 22}}, 12.0f, color::rgba(200, 100, 50, 255)};
  Surface a = Surface::new_rgba(80, 40, color::rgba(255, 255, 255, 255)), b = a;
  uint64_t sa = seed_state(9), sb = seed_state(9);
  paint_brush_stroke(a, palette, k, sa);
  paint_brush_stroke(b, palette, k, sb);
  EXPECT_EQ(a, b);
  EXPECT_EQ(sa, sb);
  EXPECT_NE(sa, seed_state(9));  // the two bristle lines drew
  const uint32_t centre = a.rgba_at(40, 20);
  EXPECT_NEAR(color::red(centre), 200, 12);
  EXPECT_NEAR(color::green(centre), 100, 12);
  EXPECT_EQ(a.rgba_at(40, 5), color::rgba(255, 255, 255, 255));
  // A thin stroke has no bristles: no draw.
  uint64_t sc = seed_state(9);
  paint_brush_stroke(a, palette, Stroke{{{5, 5}, {30, 5}}, 3.0f, k.color}, sc);
  EXPECT_EQ(sc, seed_state(9));
}

}  // namespace
}  // namespace pixoria::painterly
