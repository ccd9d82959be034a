/*
 * Checks the layer, blur and noise painting against formulas worked out by hand. blur_reference
 * recomputes the three-pass box blur over float planes, and pattern builds a varied page with
 * holes of zero alpha. Each blur case compares paint::blur's words with the reference bit for bit.
 * The noise cases rebuild one pixel from the hash and its octave sums. The layer cases open a
 * layer with layer_begin, paint into the transparent page it hands back, and close it with
 * layer_end, which merges the layer back with an opacity, blend mode, optional blur and mask. The
 * last cases run the same steps as JSON op lists through Document::apply_ops, including refusals
 * and roll back.
 */
#include "core/engine/layers.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/document/document.hpp"
#include "core/document/layer_ops.hpp"
#include "core/ops/op.hpp"
#include "support/palettes.hpp"

namespace pixoria {
namespace {

using color::rgba;
using paint::Blend;
using paint::Rect;
using paint::Shape;

using test::grey_palette;

// ---- the three-pass box blur written plainly: four float planes, one line at a time ----
std::vector<uint32_t> blur_reference(const Surface& s, int32_t x, int32_t y, int32_t w, int32_t h,
                                     float radius) {
  // Starts from a copy of every word, so pixels outside the zone come back unchanged. The zone is
  // clipped to the page with 64-bit bounds, so x + w cannot overflow.
  std::vector<uint32_t> px = s.words();
  const int64_t W = s.width(), H = s.height();
  const int64_t c0 = std::max<int64_t>(x, 0), c1 = std::min<int64_t>(W, int64_t(x) + w);
  const int64_t r0 = std::max<int64_t>(y, 0), r1 = std::min<int64_t>(H, int64_t(y) + h);
  // A radius under 0.5, or a zone left with no columns or rows after clipping, returns the copy as
  // it is.
  if (radius < 0.5f || c1 <= c0 || r1 <= r0) return px;
  const int64_t zw = c1 - c0, zh = r1 - r0;
  // Box half-width from the radius. Radius 1 gives sqrt(0.25 + 1) = 1.118, floored to 1. Radius 20
  // gives sqrt(100 + 1) = 10.05, so r = 10. The max keeps r at least 1.
  const int64_t r =
      std::max<int64_t>(1, int64_t(std::floor(std::sqrt(0.75f * (radius * radius) / 3.0f + 1.0f))));
  // One four-float entry per zone pixel, row-major with zone width zw: red, green and blue
  // premultiplied by alpha / 255, then alpha kept on its 0 to 255 scale.
  std::vector<std::array<float, 4>> z(size_t(zw * zh));
  for (int64_t j = 0; j < zh; ++j)
    for (int64_t i = 0; i < zw; ++i) {
      // Zone pixel (i, j) sits at page index (r0 + j) * W + c0 + i.
      const uint32_t p = px[size_t((r0 + j) * W + c0 + i)];
      const float a = float(color::alpha(p)) / 255.0f;
      z[size_t(j * zw + i)] = {float(color::red(p)) * a, float(color::green(p)) * a,
                               float(color::blue(p)) * a, float(color::alpha(p))};
    }
  // Filters one line of n entries in place, reading entry k at start + k * step. Rows use step 1
  // and columns use step zw. The four channels are done one after another.
  auto line = [&](int64_t start, int64_t step, int64_t n) {
    for (int c = 0; c < 4; ++c) {
      // Positions before 0 or past n - 1 read the first or last entry, which is how the line's
      // edges are extended.
      auto get = [&](int64_t pos) {
        return z[size_t(start + std::clamp<int64_t>(pos, 0, n - 1) * step)][c];
      };
      float sum = 0;
      // Repeats of an edge value; beyond a few line lengths they are added at once.
      auto repeats = [&](float v, int64_t count) {
        // For a line of 10 entries, the single product is used only when more than 84 copies are
        // due.
        if (count > 2 * n + 64) {
          sum += v * float(count);
        } else {
          for (int64_t k = 0; k < count; ++k) sum += v;
        }
      };
      // Primes the sum for output 0 over the window -r..r: r copies of the first entry, then the
      // real entries 0..min(r, n - 1), then copies of the last entry when r reaches past the line.
      // For r = 3 and n = 2 that is 3 + 2 + 2 = 7 entries, which is 2r + 1. When r < n - 1 the
      // last count is negative and nothing is added.
      repeats(get(0), r);
      for (int64_t p = 0; p <= std::min(r, n - 1); ++p) sum += get(p);
      repeats(get(n - 1), r - (n - 1));
      std::vector<float> out(static_cast<size_t>(n));
      // Sliding window: each step writes the mean of 2r + 1 entries, then adds the entry entering
      // on the right and drops the one leaving on the left, both clamped to the line.
      for (int64_t i = 0; i < n; ++i) {
        out[size_t(i)] = sum / float(2 * r + 1);
        sum += get(i + r + 1);
        sum -= get(i - r);
      }
      // Results go back only after the whole line is read, because the sliding sum still needs the
      // unfiltered entries.
      for (int64_t i = 0; i < n; ++i) z[size_t(start + i * step)][c] = out[size_t(i)];
    }
  };
  // Each of the three passes filters every row and then every column of the zone.
  for (int pass = 0; pass < 3; ++pass) {
    for (int64_t j = 0; j < zh; ++j) line(j * zw, 1, zw);
    for (int64_t i = 0; i < zw; ++i) line(i, zw, zh);
  }
  for (int64_t j = 0; j < zh; ++j)
    for (int64_t i = 0; i < zw; ++i) {
      const auto& v = z[size_t(j * zw + i)];
      // Back to straight colour: each channel is divided by alpha / 255 and rounded. A fully
      // transparent result gets zero colour channels instead of a division by zero.
      const float a = v[3] / 255.0f;
      auto ch = [&](float c) { return a > 0 ? color::round_channel(c / a) : uint8_t(0); };
      px[size_t((r0 + j) * W + c0 + i)] =
          rgba(ch(v[0]), ch(v[1]), ch(v[2]), color::round_channel(v[3]));
    }
  return px;
}

// Builds a w x h surface whose channels change with x, y and x ^ y, so neighbouring pixels differ
// and any blur error shows in the words.
Surface pattern(uint32_t w, uint32_t h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Alpha is 0 wherever 37x + 11y is a multiple of 7, as at (0, 0). Elsewhere it is 255 - (x y
      // mod 200), so between 56 and 255.
      const uint32_t a = (x * 37 + y * 11) % 7 == 0 ? 0 : 255 - (x * y) % 200;
      px[size_t(y) * w + x] = rgba((x * 29) & 255, (y * 53) & 255, (x ^ y) * 7 & 255, a);
    }
  return Surface::from_rgba(w, h, px);
}

// ---- blur ----

TEST(Blur, MatchesThePlainThreePassBoxFilter) {
  // One blur zone in page coordinates, possibly partly or wholly off the page, with its radius.
  struct Case {
    int32_t x, y, w, h;
    float radius;
  };
  // Zones inside, across the edges and wider than the surface; radii from the smallest box
  // (1 gives r = 1) to boxes longer than the zone.
  const Case cases[] = {{0, 0, 300, 270, 1.0f},    {3, 5, 40, 30, 4.0f},  {-10, -4, 60, 500, 10.0f},
                        {250, 200, 90, 90, 20.0f}, {7, 9, 3, 200, 33.0f}, {0, 0, 300, 270, 300.0f}};
  for (const Case& c : cases) {
    // Each case starts from a fresh surface, so one case's blur never feeds the next.
    Surface s = pattern(300, 270);  // more than one tile across and down
    const auto want = blur_reference(s, c.x, c.y, c.w, c.h, c.radius);
    paint::blur(s, c.x, c.y, c.w, c.h, c.radius);
    // The words must match exactly, to the bit, not just closely.
    EXPECT_EQ(s.words(), want) << c.x << " " << c.y << " " << c.w << " " << c.h << " " << c.radius;
    // The same zone of an opaque picture (whose alpha plane is not filtered).
    std::vector<uint32_t> words = pattern(300, 270).words();
    // Setting the top byte of each word makes every pixel opaque and keeps its colour.
    for (uint32_t& v : words) v |= 0xFF000000u;
    Surface o = Surface::from_rgba(300, 270, words);
    const auto want_opaque = blur_reference(o, c.x, c.y, c.w, c.h, c.radius);
    paint::blur(o, c.x, c.y, c.w, c.h, c.radius);
    EXPECT_EQ(o.words(), want_opaque) << "opaque, radius " << c.radius;
  }
}

TEST(Blur, TallZonesGoInBandsToTheSamePixels) {
  struct Case {
    uint32_t page_w, page_h;
    int32_t x, y, w, h;
    float radius;
  };
  // Zones much taller than the box, so the rows stream through bands: heights that are and are
  // not a multiple of the row block, one column, a box wider than the zone (its edge repeats
  // added at once) and zones cut by the page's edges.
  const Case cases[] = {{64, 1000, 0, 0, 64, 1000, 1.0f},   {70, 1201, 3, 7, 61, 1189, 6.0f},
                        {1, 900, 0, 0, 1, 900, 9.0f},       {3, 2000, 0, 0, 3, 2000, 200.0f},
                        {300, 800, -5, -9, 290, 900, 3.0f}, {40, 1600, 10, 1, 17, 1599, 30.0f}};
  for (const Case& c : cases) {
    // Each case runs on the patterned page and on its opaque copy, and both are compared with the
    // reference.
    for (bool opaque : {false, true}) {
      std::vector<uint32_t> words = pattern(c.page_w, c.page_h).words();
      if (opaque)
        for (uint32_t& v : words) v |= 0xFF000000u;
      Surface s = Surface::from_rgba(c.page_w, c.page_h, words);
      const auto want = blur_reference(s, c.x, c.y, c.w, c.h, c.radius);
      paint::blur(s, c.x, c.y, c.w, c.h, c.radius);
      EXPECT_EQ(s.words(), want) << c.page_w << "x" << c.page_h << " radius " << c.radius
                                 << (opaque ? " opaque" : "");
    }
  }
}

// Radius 0.4 is below the 0.5 floor, the second zone lies wholly off the 40 x 40 page, and the
// third has zero width, so none of these three calls may change a pixel.
TEST(Blur, NoOpsAndTheZoneBoundary) {
  Surface s = pattern(40, 40);
  const Surface before = s;
  paint::blur(s, 0, 0, 40, 40, 0.4f);
  paint::blur(s, 50, 50, 10, 10, 5.0f);
  paint::blur(s, 5, 5, 0, 10, 5.0f);
  EXPECT_EQ(s, before);
  // The blur leaves an indexed surface alone, whatever its registers hold.
  Surface idx = Surface::new_indexed(8, 8, 3);
  idx.set_index(4, 4, 200);
  const Surface idx_before = idx;
  paint::blur(idx, 0, 0, 8, 8, 5.0f);
  EXPECT_EQ(idx, idx_before);

  // A dark zone inside a bright page stays dark: outside pixels never enter the sums.
  Surface page = Surface::new_rgba(30, 30, rgba(255, 255, 255));
  for (uint32_t y = 10; y < 20; ++y)
    for (uint32_t x = 10; x < 20; ++x) page.set_rgba(x, y, rgba(10, 10, 10));
  // (10, 10) is the zone's corner: with clamped edges every sum there holds dark pixels only,
  // while (9, 10) just outside keeps its white.
  paint::blur(page, 10, 10, 10, 10, 8.0f);
  EXPECT_EQ(page.rgba_at(10, 10), rgba(10, 10, 10));
  EXPECT_EQ(page.rgba_at(9, 10), rgba(255, 255, 255));
}

// A single half-transparent red pixel on a transparent line of 9. The transparent neighbours add
// zero premultiplied colour, so once divided back by alpha, each visible pixel is pure red.
TEST(Blur, PremultipliedAlphaLeavesNoDarkFringe) {
  Surface s = Surface::new_rgba(9, 1, 0);
  s.set_rgba(4, 0, rgba(255, 0, 0, 128));
  paint::blur(s, 0, 0, 9, 1, 4.0f);
  for (uint32_t x = 0; x < 9; ++x) {
    const uint32_t p = s.rgba_at(x, 0);
    if (color::alpha(p) == 0) continue;
    EXPECT_EQ(color::red(p), 255) << x;  // the colour keeps its value as it fades out
    EXPECT_EQ(color::green(p), 0);
  }
  // The blur spreads alpha: the centre loses some of its 128, and pixels two steps away gain some.
  EXPECT_LT(color::alpha(s.rgba_at(4, 0)), 128);
  EXPECT_GT(color::alpha(s.rgba_at(2, 0)), 0);
}

// The three boxes approximate a Gaussian of deviation sqrt(r (r + 1)): ImageMagick's Gaussian
// of that deviation must be close on a smooth opaque picture.
TEST(Blur, CloseToImageMagickGaussian) {
  // Skipped when the ImageMagick 6 convert command cannot be found by the shell.
  if (std::system("command -v convert-im6.q16 >/dev/null 2>&1") != 0) GTEST_SKIP();
  const uint32_t w = 160, h = 120;
  std::vector<uint32_t> px(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // An opaque yellow square on blue, so both filters see only colour edges.
      const bool square = x > 40 && x < 110 && y > 30 && y < 90;
      px[size_t(y) * w + x] = square ? rgba(240, 200, 30) : rgba(20, 60, 220);
    }
  Surface s = Surface::from_rgba(w, h, px);
  // The files go to a temporary directory named after the process id, which is removed after the
  // comparison.
  const auto dir =
      std::filesystem::temp_directory_path() / ("pixoria_blur_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream out(dir / "in.ppm", std::ios::binary);
    // Binary PPM: the header P6, width, height and maximum 255, then three bytes per pixel in red,
    // green, blue order.
    out << "P6\n" << w << " " << h << "\n255\n";
    for (uint32_t p : px)
      out.put(char(color::red(p))).put(char(color::green(p))).put(char(color::blue(p)));
  }
  // Sigma 10.488 is sqrt(10 * 11), the deviation for r = 10. Edge virtual pixels repeat the
  // border, as the box blur's clamping does.
  const std::string cmd = "convert-im6.q16 '" + (dir / "in.ppm").string() +
                          "' -virtual-pixel edge -blur 0x10.488 '" + (dir / "out.ppm").string() +
                          "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Radius 20 gives r = floor(sqrt(0.75 * 400 / 3 + 1)) = floor(10.05) = 10.
  paint::blur(s, 0, 0, w, h, 20.0f);  // r = 10
  std::ifstream in(dir / "out.ppm", std::ios::binary);
  std::string magic;
  uint32_t iw, ih, maxv;
  in >> magic >> iw >> ih >> maxv;
  // Consumes the single whitespace byte between the header and the pixel bytes.
  in.get();
  ASSERT_EQ(magic, "P6");
  ASSERT_EQ(iw, w);
  double total = 0;
  int worst = 0;
  for (uint32_t i = 0; i < w * h; ++i) {
    const uint32_t p = s.rgba_at(i % w, i / w);
    for (int c = 0; c < 3; ++c) {
      const int theirs = uint8_t(in.get());
      // Channel c is read from bits 8c of the word and paired with the PPM's red, green, blue byte
      // order.
      const int ours = int((p >> (8 * c)) & 255);
      total += std::abs(theirs - ours);
      worst = std::max(worst, std::abs(theirs - ours));
    }
  }
  std::filesystem::remove_all(dir);
  // The mean difference per channel must stay under 1.5, and no channel may be off by 12 or more.
  EXPECT_LT(total / (w * h * 3), 1.5);
  EXPECT_LT(worst, 12);
}

// ---- noise ----

TEST(Noise, BrightnessWithinStrengthAndRepeatable) {
  // A flat translucent page: any change comes from the noise, and alpha 77 shows whether alpha is
  // touched.
  Surface a = Surface::new_rgba(64, 64, rgba(100, 150, 200, 77));
  const Surface flat = a;
  paint::noise(a, 0, 0, 64, 64, 8.0f, 0.0f, 5, {}, Blend::Normal);
  EXPECT_EQ(a, flat);  // strength 0: m = 1
  // Strength 0.2 scales each pixel's colour by a factor between 0.8 and 1.2, so red 100 stays
  // within 80..120.
  paint::noise(a, 0, 0, 64, 64, 8.0f, 0.2f, 5, {}, Blend::Normal);
  bool varied = false;
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const uint32_t p = a.rgba_at(x, y);
      EXPECT_GE(color::red(p), 80);
      EXPECT_LE(color::red(p), 120);
      EXPECT_EQ(color::alpha(p), 77);
      varied = varied || color::red(p) != 100;
    }
  EXPECT_TRUE(varied);
  Surface b = flat, c = flat;
  // Seed 5 again must repeat the first run's words, while seed 6 must give other words.
  paint::noise(b, 0, 0, 64, 64, 8.0f, 0.2f, 5, {}, Blend::Normal);
  paint::noise(c, 0, 0, 64, 64, 8.0f, 0.2f, 6, {}, Blend::Normal);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

// One pixel of the texture worked out by hand from the hash, the octaves and the smoothstep.
TEST(Noise, OnePixelFromTheFormula) {
  // Value noise at (X, Y): the four lattice corners around the point are hashed into 0..1, then
  // blended with smoothstep weights (3 - 2f) f^2, first across x and then across y.
  auto value = [](uint32_t v, float X, float Y) {
    const int32_t ix = int32_t(std::floor(X)), iy = int32_t(std::floor(Y));
    const float fx = X - float(ix), fy = Y - float(iy);
    // Each lattice value is the low 16 bits of a mixed hash of the seed word and the corner,
    // divided by 65535.
    auto lat = [&](int32_t qx, int32_t qy) {
      uint32_t h = v ^ (uint32_t(qx) * 374761393u) ^ (uint32_t(qy) * 668265263u);
      h = h ^ (h >> 13);
      h = h * 1274126177u;
      return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
    };
    const float sx = (3 - 2 * fx) * (fx * fx), sy = (3 - 2 * fy) * (fy * fy);
    const float top = lat(ix, iy) + (lat(ix + 1, iy) - lat(ix, iy)) * sx;
    const float bottom = lat(ix, iy + 1) + (lat(ix + 1, iy + 1) - lat(ix, iy + 1)) * sx;
    return top + (bottom - top) * sy;
  };
  const uint32_t seed = 1234;
  const uint32_t px = 37, py = 21;
  const float s = 6.5f;
  float total = 0, f = 1, amp = 0.5f;
  uint32_t v = seed * 2246822519u;
  // Five octaves: the frequency grows by 2.03 and the amplitude halves each time, and the seed
  // word changes for each octave.
  for (int o = 0; o < 5; ++o) {
    total += value(v, float(px) / s * f, float(py) / s * f) * amp;
    f *= 2.03f;
    amp *= 0.5f;
    v -= 704192269u;
  }
  // 0.96875 is the amplitude sum 0.5 + 0.25 + 0.125 + 0.0625 + 0.03125, so n stays within 0..1.
  const float n = total / 0.96875f;
  // The brightness factor: n = 0.5 leaves the colour unchanged, n = 0 gives 1 - 0.7 = 0.3, and n =
  // 1 gives 1.7.
  const float m = (n - 0.5f) * 2.0f * 0.7f + 1.0f;

  Surface page = Surface::new_rgba(64, 64, rgba(100, 150, 200));
  // Only the 10 x 5 zone from (30, 20) changes, and (37, 21) lies inside it. The lattice uses page
  // coordinates divided by the scale 6.5.
  paint::noise(page, 30, 20, 10, 5, s, 0.7f, seed, {}, Blend::Normal);
  EXPECT_EQ(page.rgba_at(px, py), rgba(color::round_channel(100 * m), color::round_channel(150 * m),
                                       color::round_channel(200 * m)));
  EXPECT_EQ(page.rgba_at(29, 21), rgba(100, 150, 200));  // outside the zone

  Surface coloured = Surface::new_rgba(64, 64, rgba(100, 150, 200));
  // With a colour, the page is blended toward that colour with weight n times strength, clamped to
  // 0..1. The colour's alpha of 10 plays no part in the expected value.
  paint::noise(coloured, 0, 0, 64, 64, s, 0.9f, seed, rgba(255, 0, 0, 10), Blend::Add);
  EXPECT_EQ(coloured.rgba_at(px, py),
            paint::blend_rgba(rgba(100, 150, 200), rgba(255, 0, 0),
                              std::clamp(n * 0.9f, 0.0f, 1.0f), Blend::Add));
}

TEST(Noise, IndexedPageAndBadColour) {
  Document d(ScreenMode::PalLores, 0, 0);
  d.page.set_index(3, 3, 17);
  const Surface before = d.page;
  // On an indexed page, noise succeeds and leaves the page unchanged with or without a colour. An
  // unreadable colour is still refused.
  EXPECT_TRUE(paint::noise_op(d, 0, 0, 64, 64, 8, 0.5f, 1, "#ff0000", Blend::Normal));
  EXPECT_TRUE(paint::noise_op(d, 0, 0, 64, 64, 8, 0.5f, 1, {}, Blend::Normal));
  EXPECT_EQ(d.page, before);
  const auto bad = paint::noise_op(d, 0, 0, 64, 64, 8, 0.5f, 1, "rouge", Blend::Normal);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), CoreError::invalid_color("rouge"));
}

// ---- layers ----

TEST(Layers, AddLayerMergedAtHalfOpacity) {
  // layer_begin must hand back a fresh transparent RGBA page and keep exactly one entry in
  // d.layers.
  Document d(ScreenMode::Pc, 20, 10);
  d.page.fill(Color::from_rgba(rgba(40, 40, 40)), d.palette);
  const Surface below = d.page;
  ASSERT_TRUE(paint::layer_begin(d));
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_TRUE(d.page.is_rgba());
  EXPECT_EQ(d.page.rgba_at(0, 0), 0u);
  ASSERT_TRUE(
      paint::paint(d.page, d.palette, Shape{Rect{0, 0, 5, 5}}, "#c86400", {}, 1.0f, Blend::Add));
  // Closing at opacity 0.5 with Normal blend merges the layer over the saved grey page.
  ASSERT_TRUE(paint::layer_end(d, {}, 0.5f, Blend::Normal, {}));
  EXPECT_TRUE(d.layers.empty());
  EXPECT_EQ(d.page.rgba_at(2, 2),
            paint::blend_rgba(rgba(40, 40, 40), rgba(200, 100, 0), 0.5f, Blend::Normal));
  EXPECT_EQ(d.page.rgba_at(12, 7), below.rgba_at(12, 7));  // untouched layer pixels: alpha 0
}

TEST(Layers, EndWithoutBeginAndTheLimits) {
  Document d(ScreenMode::Pc, 32, 32);
  // Closing with no open layer is an error and leaves the document as it was.
  const auto r = paint::layer_end(d, {}, {}, Blend::Normal, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::message("layer_end sans layer_begin"));
  // Sixteen open layers is the limit; the seventeenth begin is refused without adding an entry.
  for (int k = 0; k < 16; ++k) ASSERT_TRUE(paint::layer_begin(d));
  EXPECT_EQ(paint::layer_begin(d).error().text(), "layer_begin : 16 calques ouverts au plus");
  EXPECT_EQ(d.layers.size(), 16u);

  // Four layers of 16384 x 16384 RGBA fill the 4 GiB budget (blank layers share one tile, so
  // this costs nothing).
  Document big(ScreenMode::Pc, 16384, 16384);
  // Each 16384 x 16384 RGBA layer counts 16384 * 16384 * 4 bytes, which is 1 GiB, so a fifth layer
  // is refused.
  for (int k = 0; k < 4; ++k) ASSERT_TRUE(paint::layer_begin(big));
  const auto over = paint::layer_begin(big);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "layer_begin : mémoire des calques épuisée (4 Gio au plus)");
  EXPECT_EQ(big.layers.size(), 4u);
}

TEST(Layers, MaskOpacityAndClamping) {
  const Palette pal = grey_palette();
  // An opaque layer over a different opaque page, so every merged pixel shows which colour won.
  Surface layer = Surface::new_rgba(10, 4, rgba(200, 0, 100, 255));
  // Mask: the left half only; the layer beyond it is lost.
  Surface page = Surface::new_rgba(10, 4, rgba(0, 200, 100));
  paint::merge_layer(page, layer, pal, 1.0f, Blend::Normal, Shape{Rect{0, 0, 5, 4}});
  EXPECT_EQ(page.rgba_at(4, 2), rgba(200, 0, 100));
  EXPECT_EQ(page.rgba_at(5, 2), rgba(0, 200, 100));
  // A mask edge through a pixel scales its alpha before the merge.
  Surface edge = Surface::new_rgba(10, 4, rgba(0, 200, 100));
  // The mask ending at 4.5 covers half of column 4, so that column's alpha becomes 255 * 0.5,
  // rounded to 128, before the Normal merge.
  paint::merge_layer(edge, layer, pal, 1.0f, Blend::Normal, Shape{Rect{0, 0, 4.5f, 4}});
  EXPECT_EQ(edge.rgba_at(4, 0), paint::blend_rgba(rgba(0, 200, 100), rgba(200, 0, 100),
                                                  128.0f / 255.0f, Blend::Normal));
  // A mask off the page merges nothing.
  Surface off = Surface::new_rgba(10, 4, rgba(0, 200, 100));
  const Surface off_before = off;
  paint::merge_layer(off, layer, pal, 1.0f, Blend::Normal, Shape{Rect{50, 50, 5, 5}});
  EXPECT_EQ(off, off_before);
  // Opacity 0 merges nothing; 2 goes past the layer colour, clamped.
  Surface zero = Surface::new_rgba(10, 4, rgba(0, 200, 100));
  paint::merge_surface(zero, layer, pal, 0.0f, Blend::Normal);
  EXPECT_EQ(zero, off_before);
  Surface twice = Surface::new_rgba(10, 4, rgba(0, 200, 100));
  // Opacity 2 doubles the mix: red 0 + 2 * 200 = 400 clamps to 255, green 200 - 2 * 200 = -200
  // clamps to 0, and blue stays 100.
  paint::merge_surface(twice, layer, pal, 2.0f, Blend::Normal);
  EXPECT_EQ(twice.rgba_at(0, 0), rgba(255, 0, 100, 255));
  // An indexed layer merges nothing.
  paint::merge_surface(zero, Surface::new_indexed(10, 4, 9), pal, 1.0f, Blend::Normal);
  EXPECT_EQ(zero, off_before);
}

TEST(Layers, MergeOntoAnIndexedPageAndByIndex) {
  const Palette pal = grey_palette();
  // The expected values treat register 100 of grey_palette as grey 100 and register 200 as grey
  // 200.
  Surface page = Surface::new_indexed(6, 2, 100);
  Surface layer = Surface::new_rgba(6, 2, 0);
  layer.set_rgba(1, 0, rgba(200, 200, 200, 255));
  layer.set_rgba(2, 0, rgba(200, 200, 200, 26));
  paint::merge_surface(page, layer, pal, 1.0f, Blend::Normal);
  // A fully opaque layer pixel takes the register nearest its own colour.
  EXPECT_EQ(page.index_at(1, 0), 200);
  // k = 26 / 255 (about 0.1): the register nearest a 10 % mix, no 0.5 threshold.
  EXPECT_EQ(page.index_at(2, 0),
            color::nearest_register(pal, paint::blend_rgba(rgba(100, 100, 100), rgba(200, 200, 200),
                                                           26.0f / 255.0f, Blend::Normal)));
  // A transparent layer pixel leaves the register as it was.
  EXPECT_EQ(page.index_at(0, 0), 100);

  // Pixels pair by their index in the buffers when the sizes differ.
  Surface wide = Surface::new_rgba(4, 3, rgba(1, 2, 3));
  Surface narrow = Surface::new_rgba(3, 2, 0);
  narrow.set_rgba(1, 1, rgba(90, 90, 90, 255));  // index 4: (0, 1) on the wide page
  paint::merge_surface(wide, narrow, pal, 1.0f, Blend::Normal);
  EXPECT_EQ(wide.rgba_at(0, 1), rgba(90, 90, 90));
  // Wide pixel (1, 1) is index 5, which pairs with narrow pixel (2, 1). That pixel is transparent,
  // so the wide pixel keeps (1, 2, 3).
  EXPECT_EQ(wide.rgba_at(1, 1), rgba(1, 2, 3));
}

TEST(Layers, BlurredLayerAndNesting) {
  Document d(ScreenMode::Pc, 40, 40);
  d.page.fill(Color::from_rgba(rgba(0, 0, 0)), d.palette);
  ASSERT_TRUE(paint::layer_begin(d));
  ASSERT_TRUE(paint::paint(d.page, d.palette, Shape{Rect{15, 15, 10, 10}}, "#ffffff", {}, 1.0f,
                           Blend::Normal));
  const Surface outer = d.page;
  // The expected layer is the painted layer blurred by hand with radius 6 over the whole page,
  // copied before the nested layer is opened.
  Surface expected_layer = d.page;
  paint::blur(expected_layer, 0, 0, 40, 40, 6.0f);
  ASSERT_TRUE(paint::layer_begin(d));  // nested and left empty
  ASSERT_TRUE(paint::layer_end(d, {}, {}, Blend::Normal, {}));
  // Closing the empty nested layer merges only transparent pixels, so the outer layer's page comes
  // back unchanged.
  EXPECT_EQ(d.page, outer);
  // Radius 6 blurs the layer before the merge, so the page must equal the black page with the
  // hand-blurred layer merged at full opacity.
  ASSERT_TRUE(paint::layer_end(d, 6.0f, {}, Blend::Normal, {}));
  Surface want = Surface::new_rgba(40, 40, rgba(0, 0, 0));
  paint::merge_surface(want, expected_layer, d.palette, 1.0f, Blend::Normal);
  EXPECT_EQ(d.page, want);
  // Column 13 lies two pixels left of the square, which starts at 15, and is lit only by the blur.
  EXPECT_GT(color::red(d.page.rgba_at(13, 20)), 0);  // the halo reaches past the square
}

// ---- the operations through the executor ----

std::vector<Op> ops(const char* text) { return *op::deserialize_list(json::Value::parse(text)); }

TEST(LayerOps, ALayerListThroughTheExecutor) {
  Document d(ScreenMode::Pc, 32, 32);
  d.page.fill(Color::from_rgba(rgba(0, 0, 80)), d.palette);
  // One list of five ops: open a layer, paint a glow, blur it, add noise, then close the layer
  // through a mask over the left half.
  const BatchOutcome out = d.apply_ops(ops(R"([
    {"op": "layer_begin"},
    {"op": "paint", "shape": {"type": "ellipse", "cx": 16, "cy": 16, "rx": 6, "ry": 6},
     "color": "#ffc040", "blend": "add"},
    {"op": "blur", "x": 0, "y": 0, "w": 32, "h": 32, "radius": 3},
    {"op": "noise", "x": 0, "y": 0, "w": 32, "h": 32, "scale": 4, "strength": 0.2, "seed": 3},
    {"op": "layer_end", "opacity": 0.75, "mask": {"type": "rect", "x": 0, "y": 0, "w": 16, "h": 32}}
  ])"));
  // On failure the message shows the error text; on success all five ops count as applied.
  ASSERT_FALSE(out.error) << out.error->text();
  EXPECT_EQ(out.count, 5u);
  EXPECT_TRUE(d.layers.empty());
  EXPECT_TRUE(d.page.is_rgba());
  // (14, 16) lies inside both the glow and the mask. (18, 16) lies right of x = 16, where the mask
  // keeps the page's blue.
  EXPECT_NE(d.page.rgba_at(14, 16), rgba(0, 0, 80));  // the glow, inside the mask
  EXPECT_EQ(d.page.rgba_at(18, 16), rgba(0, 0, 80));  // beyond the mask

  // The same steps by hand.
  Document e(ScreenMode::Pc, 32, 32);
  e.page.fill(Color::from_rgba(rgba(0, 0, 80)), e.palette);
  // By hand, the layer is a transparent 32 x 32 surface that is painted, blurred and noised in the
  // list's order, then merged at 0.75 through the rect mask. Both pages must match word for word.
  Surface layer = Surface::new_rgba(32, 32, 0);
  ASSERT_TRUE(paint::paint(layer, e.palette, Shape{paint::Ellipse{16, 16, 6, 6}}, "#ffc040", {},
                           1.0f, Blend::Add));
  paint::blur(layer, 0, 0, 32, 32, 3);
  paint::noise(layer, 0, 0, 32, 32, 4, 0.2f, 3, {}, Blend::Normal);
  paint::merge_layer(e.page, layer, e.palette, 0.75f, Blend::Normal, Shape{Rect{0, 0, 16, 32}});
  EXPECT_EQ(d.page, e.page);
}

TEST(LayerOps, RefusalsAndRollBack) {
  Document d(ScreenMode::PalLores, 0, 0);
  const Surface page = d.page;
  // Runs one list and returns its error text, or "accepted" when the list went through.
  auto refused = [&](const char* text) {
    const BatchOutcome out = d.apply_ops(ops(text));
    return out.error ? out.error->text() : std::string("accepted");
  };
  EXPECT_EQ(refused(R"([{"op": "layer_end"}])"), "layer_end sans layer_begin");
  // Each refusal is reported with its own text: an unreadable colour, a paint with neither colour
  // nor gradient, and an array-form noise with a bad colour.
  EXPECT_EQ(refused(R"([{"op": "paint", "shape": ["rect", 0, 0, 9, 9], "color": "xyz"}])"),
            "couleur invalide : xyz");
  EXPECT_EQ(refused(R"([{"op": "paint", "shape": ["rect", 0, 0, 9, 9]}])"),
            "paint : `color` ou `gradient` requis");
  EXPECT_EQ(refused(R"([["noise", 0, 0, 9, 9, 4.0, 0.5, 1, "bof"]])"),
            CoreError::invalid_color("bof").text());
  // A layer opened by a refused list is closed again by the roll back.
  EXPECT_EQ(refused(R"([{"op": "layer_begin"}, {"op": "paint", "shape": ["rect", 0, 0, 9, 9]}])"),
            "paint : `color` ou `gradient` requis");
  // After the refused list, no layer stays open and the indexed page is as it was.
  EXPECT_TRUE(d.layers.empty());
  EXPECT_EQ(d.page, page);
  // A layer stays open from one list to the next; an indexed page gets registers back.
  EXPECT_EQ(refused(R"([{"op": "layer_begin"}])"), "accepted");
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(refused(R"([{"op": "paint", "shape": ["rect", 0, 0, 4, 4], "color": "#ffffff"},
                        {"op": "layer_end"}])"),
            "accepted");
  EXPECT_TRUE(d.layers.empty());
  // The layer was painted in RGBA and is merged back into the indexed page by nearest register.
  EXPECT_TRUE(d.page.is_indexed());
  EXPECT_EQ(d.page.index_at(1, 1), color::nearest_register(d.palette, rgba(255, 255, 255)));
}

}  // namespace
}  // namespace pixoria
