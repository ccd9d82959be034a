// Painterly strokes: the random draws, the strokes of a pass over a page and a model, the
// sketch along strong edges, and the painting of one stroke.
#include "core/anim/painterly.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>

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

// A model with every kind of region a pass meets: a flat field (no gradient: noise angles), soft
// ramps, a hard-edged disc, thin stripes and a single dark pixel.
PainterlyImage scenery(uint32_t w, uint32_t h) {
  PainterlyImage m = flat(w, h, {120, 110, 100});
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      auto& p = m.pixels[size_t(y) * w + x];
      if (x >= w / 3) p = {float(40 + (x * 180) / w), float(60 + (y * 120) / h), 90};
      const int64_t dx = int64_t(x) - int64_t(w) * 2 / 3, dy = int64_t(y) - int64_t(h) / 2;
      if (dx * dx + dy * dy < int64_t(h * h) / 9) p = {230, 200, 40};
      if (y > h * 3 / 4 && (x / 3) % 2 == 0) p = {20, 30, 200};
    }
  }
  m.pixels[size_t(h / 4) * w + w / 6] = {0, 0, 0};
  return m;
}

// The strokes' bits in list order (points, width, colour), then the random state after the pass.
uint64_t fingerprint(const std::vector<Stroke>& strokes, uint64_t state) {
  uint64_t f = 14695981039346656037ull;
  const auto mix = [&f](uint64_t v) {
    for (int i = 0; i < 8; ++i) f = (f ^ ((v >> (8 * i)) & 0xff)) * 1099511628211ull;
  };
  mix(strokes.size());
  for (const Stroke& k : strokes) {
    mix(k.points.size());
    for (const auto& p : k.points) mix(std::bit_cast<uint32_t>(p[0])), mix(std::bit_cast<uint32_t>(p[1]));
    mix(std::bit_cast<uint32_t>(k.width));
    mix(k.color);
  }
  mix(state);
  return f;
}

// The pages a pass meets: unpainted, partly painted (with holes), indexed, and painted by the
// pass before.
Surface blank_page(uint32_t w, uint32_t h) { return Surface::new_rgba(w, h, 0); }
Surface holed_page(uint32_t w, uint32_t h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      px[size_t(y) * w + x] = (x + 2 * y) % 7 == 0 ? 0u
                              : color::rgba(uint8_t(x * 2), uint8_t(y * 2), 100, uint8_t(1 + x % 250));
  return Surface::from_rgba(w, h, px);
}
Surface indexed_page(uint32_t w, uint32_t h) {
  std::vector<uint8_t> px(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) px[size_t(y) * w + x] = uint8_t((x / 5 + y / 3 * 7) % 256);
  return Surface::from_indexed(w, h, px);
}
Palette ramp_palette() {
  Palette p{};
  for (int i = 0; i < 256; ++i)
    p[3 * i] = uint8_t(i), p[3 * i + 1] = uint8_t(255 - i), p[3 * i + 2] = uint8_t((i * 37) % 256);
  return p;
}

// The exact strokes of a pass, pinned on several pages, models and radii: any faster search must
// give the same strokes, in the same order, with the same colours, and leave the same state.
TEST(Painterly, PassesGiveThePinnedStrokes) {
  const Palette palette = ramp_palette();
  // A page as the passes before leave it: patches equal to the model, patches near it (about
  // the threshold away) and patches far from it.
  const auto painted = [](uint32_t w, uint32_t h) {
    const PainterlyImage m = scenery(w, h);
    std::vector<uint32_t> px(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const auto& c = m.pixels[size_t(y) * w + x];
        const uint32_t patch = (x / 7 + y / 5) % 3;
        const auto near = [&](float v) { return uint8_t(std::min(v + 10.0f, 255.0f)); };
        px[size_t(y) * w + x] =
            patch == 0   ? color::rgba(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), 255)
            : patch == 1 ? color::rgba(near(c[0]), near(c[1]), near(c[2]), 255)
                         : color::rgba(uint8_t(x * 3), uint8_t(y * 5), uint8_t(x ^ y), 255);
      }
    }
    return Surface::from_rgba(w, h, px);
  };
  struct Case {
    const char* name;
    std::function<Surface()> page;
    uint32_t mw, mh;  // the model's size
    float r, threshold;
    uint64_t expected;
  };
  const Case cases[] = {
      {"blank, large radius", [] { return blank_page(131, 97); }, 131, 97, 21.33f, 16,
       4815153589139554210u},
      {"blank, radius 10.67", [] { return blank_page(131, 97); }, 131, 97, 10.67f, 16,
       9412071854258146736u},
      {"painted, radius 5.33", [&] { return painted(131, 97); }, 131, 97, 5.33f, 16,
       11695367467300959416u},
      {"painted, radius 2.67", [&] { return painted(131, 97); }, 131, 97, 2.67f, 16,
       2896708452406761058u},
      {"painted, radius 1.35", [&] { return painted(131, 97); }, 131, 97, 1.35f, 16,
       4437755882728508347u},
      {"painted, radius 1.2, threshold 4", [&] { return painted(131, 97); }, 131, 97, 1.2f, 4,
       12766443194032377297u},
      {"holed, radius 7.5", [] { return holed_page(131, 97); }, 131, 97, 7.5f, 16,
       11915306626309318360u},
      {"holed, radius 0.5", [] { return holed_page(61, 43); }, 61, 43, 0.5f, 30,
       6160623353648681386u},
      {"indexed, radius 3", [] { return indexed_page(131, 97); }, 131, 97, 3.0f, 16,
       10404674834689201421u},
      {"indexed, radius 9", [] { return indexed_page(131, 97); }, 131, 97, 9.0f, 60,
       17562483232728938139u},
      {"model smaller than the page", [] { return blank_page(131, 97); }, 90, 70, 6.0f, 16,
       17498837956351264028u},
      {"model larger than the page", [] { return holed_page(131, 97); }, 160, 120, 6.0f, 16,
       5595188224325937283u},
      {"one pixel", [] { return blank_page(1, 1); }, 1, 1, 4.0f, 16,
       14117773511563354522u},
      {"a thin column", [] { return indexed_page(3, 200); }, 3, 200, 2.0f, 16,
       14822774407986711869u},
      {"radius NaN", [] { return holed_page(23, 17); }, 23, 17, std::nanf(""), 16,
       12655363167908132402u},
      {"radius beyond the page", [] { return blank_page(131, 97); }, 131, 97, 1e30f, 16,
       7003770762252454232u},
      {"negative radius", [] { return holed_page(131, 97); }, 131, 97, -6.0f, 16,
       15929770717032985644u},
  };
  for (const Case& c : cases) {
    uint64_t s = seed_state(42);
    const auto strokes = layer_strokes(c.page(), palette, scenery(c.mw, c.mh), c.r, c.threshold, s);
    EXPECT_EQ(fingerprint(strokes, s), c.expected) << c.name << " (" << strokes.size() << " strokes)";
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
