/*
 * Tests the quantisation steps: area resampling, median-cut palette building, box averaging,
 * dithered remapping to a palette, and dithering into masked regions of a surface. For
 * resample_area, median_cut, remap_dithered and dither_into_surface, the file keeps a slow
 * reference form written straight from the algorithm, and checks that the fast form gives exactly
 * the same output on seeded random inputs. Small hand-worked cases pin the edge rules: NaN input,
 * ties between registers, clamping and out-of-range sizes. dither_regions is checked against
 * dithering its regions one at a time with dither_into_surface.
 */
#include "core/retro/quantize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <unordered_map>

namespace pixoria::quantize {
namespace {

using Pixels = std::vector<Pixel>;

// Fills registers in the order given and leaves every later register black.
Palette palette_of(std::initializer_list<Rgb> colours) {
  Palette p{};
  size_t i = 0;
  for (const Rgb& c : colours) {
    p[3 * i] = c[0];
    p[3 * i + 1] = c[1];
    p[3 * i + 2] = c[2];
    ++i;
  }
  return p;
}

Pixels random_pixels(std::mt19937& rng, size_t n, float lo = 0.0f, float hi = 255.0f) {
  std::uniform_real_distribution<float> d(lo, hi);
  Pixels out(n);
  // Channels are drawn uniformly from [lo, hi). Callers widen the range past 0..255 to exercise
  // clamping.
  for (Pixel& p : out) p = {d(rng), d(rng), d(rng)};
  return out;
}

Palette random_palette(std::mt19937& rng) {
  Palette p{};
  for (uint8_t& c : p) c = uint8_t(rng() & 255);
  // A few repeated colours, so that ties between registers occur.
  for (int i = 0; i < 8; ++i) {
    // a and b may coincide, so up to 8 registers become copies of others.
    const size_t a = rng() % 256, b = rng() % 256;
    std::copy_n(&p[3 * a], 3, &p[3 * b]);
  }
  return p;
}

// ---- straightforward forms of the algorithms, to compare the fast ones against ----

Pixels reference_resample(const Pixels& src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
  // Each destination cell covers the source span [x*sx, (x+1)*sx) and the matching rows. Every
  // source pixel it overlaps counts by the product of its overlap lengths, and the sum is divided
  // by the total weight. Widening 2 to 3 columns, cell 1 spans [0.667, 1.333), a third from each
  // source pixel, so 0 and 90 average to 45. Comparisons are to the bit, so the order of these
  // float operations is part of what is checked.
  Pixels out(size_t(dw) * dh);
  const float sx = float(sw) / float(dw), sy = float(sh) / float(dh);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (uint32_t y = 0; y < dh; ++y) {
    const float y0 = float(y) * sy, y1 = float(y + 1) * sy;
    const uint32_t ys = uint32_t(std::max(0.0f, std::floor(y0)));
    for (uint32_t x = 0; x < dw; ++x) {
      const float x0 = float(x) * sx, x1 = float(x + 1) * sx;
      const uint32_t xs = uint32_t(std::max(0.0f, std::floor(x0)));
      // A cell that starts past the source or overlaps none of it gets NaN. A zero-sized source
      // lands here for every cell.
      if (ys >= sh || y1 <= float(ys) || xs >= sw || x1 <= float(xs)) {
        out[y * dw + x] = {nan, nan, nan};
        continue;
      }
      float acc[3] = {0, 0, 0}, ws = 0;
      uint32_t k = ys;
      while (true) {
        const float wy = std::min(y1, float(k + 1)) - std::max(y0, float(k));
        uint32_t l = xs;
        while (true) {
          const float wgt = (std::min(x1, float(l + 1)) - std::max(x0, float(l))) * wy;
          for (int c = 0; c < 3; ++c) acc[c] += wgt * src[k * sw + l][c];
          ws += wgt;
          // Moves on only while a next source column exists and starts before the cell's right
          // edge.
          if (!(l + 1 < sw && x1 > float(l + 1))) break;
          ++l;
        }
        if (!(k + 1 < sh && y1 > float(k + 1))) break;
        ++k;
      }
      out[y * dw + x] = {acc[0] / ws, acc[1] / ws, acc[2] / ws};
    }
  }
  return out;
}

std::vector<Rgb> reference_median_cut(const Pixels& pixels, size_t n) {
  if (pixels.empty()) return {};
  std::vector<Box> boxes{Box(pixels.begin(), pixels.end())};
  // Channel weights for the split score: green counts most, blue least.
  const float weight[3] = {1.0f, 1.2f, 0.8f};
  while (boxes.size() < n) {
    float best = -1.0f;
    size_t bi = 0;
    int bc = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      // A box of fewer than two pixels cannot be split.
      if (boxes[i].size() < 2) continue;
      for (int c = 0; c < 3; ++c) {
        float lo = boxes[i][0][c], hi = lo;
        for (const Pixel& p : boxes[i]) lo = std::min(lo, p[c]), hi = std::max(hi, p[c]);
        // Score is weighted range times sqrt(box size). The strict > keeps the first box and
        // channel found on a tie, which is why equal ranges split on green in the hand cases.
        const float s = (hi - lo) * weight[c] * std::sqrt(float(boxes[i].size()));
        if (s > best) best = s, bi = i, bc = c;
      }
    }
    // A best score of 0 means every box is single or flat, so fewer than n colours come back.
    if (best <= 0.0f) break;
    Box b = std::move(boxes[bi]);
    // The chosen box is swapped with the last one before popping, which reorders the boxes. Its
    // halves are then appended at the end.
    boxes[bi] = std::move(boxes.back());
    boxes.pop_back();
    // A stable sort keeps equal channel values, -0 and 0 included, in box order, and the lower
    // half gets the smaller floor(size/2) pixels.
    std::stable_sort(b.begin(), b.end(),
                     [bc](const Pixel& a, const Pixel& c) { return a[bc] < c[bc]; });
    const size_t half = b.size() / 2;
    boxes.emplace_back(b.begin(), b.begin() + long(half));
    boxes.emplace_back(b.begin() + long(half), b.end());
  }
  std::vector<Rgb> colours = box_averages(boxes);
  // Colours are ordered by 3r + 6g + b. Stability leaves equal keys in box order.
  std::stable_sort(colours.begin(), colours.end(), [](const Rgb& a, const Rgb& b) {
    return 3 * a[0] + 6 * a[1] + a[2] < 3 * b[0] + 6 * b[1] + b[2];
  });
  return colours;
}

// NaN (the only value unequal to itself) maps to 0. Anything else is clamped to 0..255 and
// truncated, so 127.7 becomes 127.
uint8_t key_of(float v) { return v != v ? 0 : uint8_t(std::clamp(v, 0.0f, 255.0f)); }

std::vector<uint8_t> reference_remap(Pixels work, uint32_t w, uint32_t h, const Palette& pal,
                                     size_t count, float strength) {
  // A count of 0 still searches register 0, and more than 256 is cut to the palette size.
  count = std::clamp<size_t>(count, 1, 256);
  std::vector<uint8_t> out(size_t(w) * h);
  std::unordered_map<uint32_t, uint8_t> cache;
  for (uint32_t y = 0; y < h; ++y) {
    // Serpentine scan: even rows run left to right and odd rows right to left. The error offsets
    // below mirror with dir.
    const int dir = y % 2 == 0 ? 1 : -1;
    for (uint32_t i = 0; i < w; ++i) {
      const int x = dir > 0 ? int(i) : int(w - 1 - i);
      Pixel& v = work[y * w + x];
      const int r = key_of(v[0]), g = key_of(v[1]), b = key_of(v[2]);
      // The cache key is the truncated colour, so the nearest-register search runs once per
      // distinct key.
      const uint32_t key = uint32_t(r << 16 | g << 8 | b);
      auto it = cache.find(key);
      uint8_t reg = 0;
      if (it != cache.end()) {
        reg = it->second;
      } else {
        long best = std::numeric_limits<long>::max();
        for (size_t k = 0; k < count; ++k) {
          const long dr = pal[3 * k] - r, dg = pal[3 * k + 1] - g, db = pal[3 * k + 2] - b;
          // Weighted squared distance 3:4:2 on the integer key. The strict < makes ties go to the
          // lower register.
          const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
          if (d < best) best = d, reg = uint8_t(k);
        }
        cache[key] = reg;
      }
      out[y * w + x] = reg;
      if (strength <= 0.0f) continue;
      float e[3];
      // The error comes from the unclamped working value, not its key, so 255.9 still passes 0.9
      // on.
      for (int c = 0; c < 3; ++c) e[c] = (v[c] - float(pal[3 * reg + c])) * strength;
      // Spreads error only to cells inside the picture, with the Floyd-Steinberg weights 7, 3, 5
      // and 1 sixteenths.
      auto add = [&](int nx, uint32_t ny, float f) {
        if (nx < 0 || nx >= int(w) || ny >= h) return;
        for (int c = 0; c < 3; ++c) work[ny * w + nx][c] += e[c] * f;
      };
      add(x + dir, y, 7.0f / 16);
      if (y + 1 < h) {
        add(x - dir, y + 1, 3.0f / 16);
        add(x, y + 1, 5.0f / 16);
        add(x + dir, y + 1, 1.0f / 16);
      }
    }
  }
  return out;
}

// Dithers a w x h region placed at (x, y) on the page. Pixels and mask are indexed by region
// position, while writes go to page position.
void reference_dither(Surface& s, const Palette& pal, Pixels work, int x, int y, int w, int h,
                      const std::vector<float>& mask, float strength,
                      const std::array<bool, 256>& usable) {
  // RGBA pages take no indices and are left untouched.
  if (s.is_rgba()) return;
  for (int r = 0; r < h; ++r) {
    const int py = y + r;
    // Rows past the page bottom are skipped. Rows above the top fail the py < 0 test below.
    if (py >= int(s.height())) continue;
    const int dir = r % 2 == 0 ? 1 : -1;
    for (int i = 0; i < w; ++i) {
      const int m = dir > 0 ? i : w - 1 - i;
      const int px = x + m;
      // Cells off the page or with mask at or below 0.5 are neither written nor processed, so they
      // pass no error on.
      if (px < 0 || py < 0 || px >= int(s.width()) || !(mask[r * w + m] > 0.5f)) continue;
      Pixel& v = work[r * w + m];
      float c[3];
      // Only the search uses the clamped colour. The error below uses the unclamped one.
      for (int k = 0; k < 3; ++k) c[k] = std::clamp(v[k], 0.0f, 255.0f);
      uint8_t reg = 0;
      float best = std::numeric_limits<float>::max();
      for (int k = 0; k < 256; ++k) {
        // Only usable registers compete. With none usable, reg stays 0.
        if (!usable[k]) continue;
        const float dr = c[0] - pal[3 * k], dg = c[1] - pal[3 * k + 1], db = c[2] - pal[3 * k + 2];
        const float d = 3.0f * (dr * dr) + 4.0f * (dg * dg) + 2.0f * (db * db);
        if (d < best) best = d, reg = uint8_t(k);
      }
      s.set_index(uint32_t(px), uint32_t(py), reg);
      float e[3];
      for (int k = 0; k < 3; ++k) e[k] = (v[k] - float(pal[3 * reg + k])) * strength;
      auto add = [&](int nm, int nr, float f) {
        // Error may reach region cells that lie off the page. Those are skipped when visited, so
        // it goes no further. Masked-out cells take none at all.
        if (nm < 0 || nm >= w || nr >= h || !(mask[nr * w + nm] > 0.5f)) return;
        for (int k = 0; k < 3; ++k) work[nr * w + nm][k] += e[k] * f;
      };
      add(m + dir, r, 7.0f / 16);
      if (r + 1 < h) {
        add(m - dir, r + 1, 3.0f / 16);
        add(m, r + 1, 5.0f / 16);
        add(m + dir, r + 1, 1.0f / 16);
      }
    }
  }
}

// Equal when every channel is equal or NaN in both. NaN never compares equal, so it needs its own
// test.
bool same_bits(const Pixels& a, const Pixels& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      const bool both_nan = std::isnan(a[i][c]) && std::isnan(b[i][c]);
      if (!both_nan && a[i][c] != b[i][c]) return false;
    }
  }
  return true;
}

// ---- resample ----

TEST(ResampleArea, ExactCases) {
  Pixels four(16);
  for (int i = 0; i < 16; ++i) four[i] = {float(i * 10), float(i), 255.0f};
  // Halving 4x4 averages each 2x2 block with equal weights.
  const Pixels half = resample_area(four, 4, 4, 2, 2);
  ASSERT_EQ(half.size(), 4u);
  // The top-left 2x2 block holds pixels 0, 1, 4 and 5.
  EXPECT_FLOAT_EQ(half[0][0], (0 + 10 + 40 + 50) / 4.0f);
  EXPECT_FLOAT_EQ(half[0][1], (0 + 1 + 4 + 5) / 4.0f);
  EXPECT_FLOAT_EQ(half[3][0], (100 + 110 + 140 + 150) / 4.0f);
  // Blue is 255 everywhere, so any average of it stays 255.
  EXPECT_FLOAT_EQ(half[2][2], 255.0f);

  // Widening 2 to 3: the outer cells fall on one source pixel each, and the middle cell takes half
  // of each.
  const Pixels wide = resample_area(Pixels{{0, 0, 0}, {90, 30, 60}}, 2, 1, 3, 1);
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_FLOAT_EQ(wide[0][0], 0.0f);
  EXPECT_FLOAT_EQ(wide[1][0], 45.0f);
  EXPECT_FLOAT_EQ(wide[1][1], 15.0f);
  EXPECT_FLOAT_EQ(wide[2][2], 60.0f);
}

TEST(ResampleArea, EmptySourcesGiveNaNAndEmptyTargetsNothing) {
  for (auto [w, h] : {std::pair(0u, 5u), std::pair(5u, 0u), std::pair(0u, 0u)}) {
    // Source sizes with a zero side give a 3x2 result of NaN cells, six in all.
    const Pixels out = resample_area({}, w, h, 3, 2);
    ASSERT_EQ(out.size(), 6u);
    for (const Pixel& p : out)
      EXPECT_TRUE(std::isnan(p[0]) && std::isnan(p[1]) && std::isnan(p[2]));
  }
  // A destination with no width gives no pixels, whatever the height.
  EXPECT_TRUE(resample_area(Pixels(4), 2, 2, 0, 7).empty());
}

TEST(ResampleArea, MatchesTheDirectFormToTheBit) {
  std::mt19937 rng(7);
  struct Case {
    uint32_t sw, sh, dw, dh;
  } cases[] = {{37, 23, 10, 7}, {10, 7, 37, 23}, {640, 480, 320, 256},
               {3, 1000, 7, 9}, {1, 1, 5, 5},    {13, 13, 13, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    const Pixels src = random_pixels(rng, size_t(c.sw) * c.sh);
    EXPECT_TRUE(same_bits(resample_area(src, c.sw, c.sh, c.dw, c.dh),
                          reference_resample(src, c.sw, c.sh, c.dw, c.dh)));
  }
}

TEST(ResampleArea, BytesFormMatchesTheFloatForm) {
  std::mt19937 rng(3);
  const uint32_t w = 50, h = 40;
  // Bytes are RGBA, four per pixel, in rows of w pixels. The alpha byte is ignored.
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (uint8_t& b : rgba) b = uint8_t(rng());
  // The rectangle 30x20 at (11, 9), as float pixels.
  Pixels crop;
  for (uint32_t y = 9; y < 29; ++y) {
    for (uint32_t x = 11; x < 41; ++x) {
      const uint8_t* p = &rgba[(y * w + x) * 4];
      crop.push_back({float(p[0]), float(p[1]), float(p[2])});
    }
  }
  EXPECT_TRUE(same_bits(resample_area_bytes(rgba, 4, w, 11, 9, 30, 20, 16, 13),
                        resample_area(crop, 30, 20, 16, 13)));
  // A rectangle that leaves the bytes is an empty source, not a read outside them.
  const Pixels out = resample_area_bytes(rgba, 4, w, 30, 30, 30, 20, 2, 2);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_TRUE(std::isnan(out[0][0]));
}

// ---- median cut ----

TEST(MedianCut, SmallCases) {
  EXPECT_TRUE(median_cut({}, 16).empty());
  // One repeated colour has zero range everywhere, so splitting stops at a single box.
  EXPECT_EQ(median_cut(Pixels(1000, Pixel{12, 34, 56}), 16), (std::vector<Rgb>{{12, 34, 56}}));
  const Pixels two{{0, 0, 0}, {100, 50, 11}};
  // With n 0 or 1 no split happens. The average 50, 25, 5.5 rounds the half away from zero to 6.
  for (size_t n : {0u, 1u}) EXPECT_EQ(median_cut(two, n), (std::vector<Rgb>{{50, 25, 6}}));

  struct Case {
    const char* what;
    Pixels pixels;
    std::vector<Rgb> colours;
  } cases[] = {
      // Equal ranges on all channels: green's weight wins.
      {"equal ranges split on green",
       {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 100}},
       {{50, 0, 0}, {0, 50, 50}}},
      // Ranges 100, 80, 130 score 100, 96 and 104 times sqrt(4): blue.
      {"widest weighted range split on blue",
       {{0, 0, 0}, {100, 0, 0}, {0, 80, 0}, {0, 0, 130}},
       {{50, 0, 0}, {0, 40, 65}}},
      // (0, 1, 0) and (2, 0, 0) share the key 6 and keep their box order.
      {"equal keys keep box order", {{2, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {2, 0, 0}}},
      // Cells that a resample leaves NaN are counted as black, not sorted as NaN.
      {"NaN counts as 0",
       {{std::nanf(""), std::nanf(""), std::nanf("")}, {200, 200, 200}},
       {{0, 0, 0}, {200, 200, 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(median_cut(c.pixels, 2), c.colours);
  }
}

TEST(MedianCut, MatchesTheDirectForm) {
  std::mt19937 rng(11);
  // 6000 random pixels: n = 5000 still leaves boxes to split, while n = 256 and below exercise the
  // score ties.
  Pixels many = random_pixels(rng, 6000);
  // Repeated values and both zeros make ties that the sort must keep in order.
  for (size_t i = 0; i < many.size(); i += 3) many[i][1] = float(rng() % 4);
  for (size_t i = 0; i < many.size(); i += 7) many[i][0] = (i % 2) ? -0.0f : 0.0f;
  for (size_t n : {2u, 16u, 256u, 5000u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(median_cut(many, n), reference_median_cut(many, n));
  }
  // Boxes large enough for the sort's wide passes.
  Pixels large = random_pixels(rng, 70000);
  for (size_t i = 0; i < large.size(); i += 2) large[i][0] = float(rng() % 8);
  EXPECT_EQ(median_cut(large, 8), reference_median_cut(large, 8));
  const Pixels few = random_pixels(rng, 40);
  // 40 pixels cannot make 1000 colours: splitting stops with one pixel per box, giving 40 colours.
  EXPECT_EQ(median_cut(few, 1000), reference_median_cut(few, 1000));
  EXPECT_EQ(median_cut(few, 1000).size(), 40u);
  // Colours repeated many times over, as the game conversion samples them: long runs of one
  // pixel that the halves cut through, the same colour again further on, and the two zeros.
  struct Repeats {
    size_t runs;
    uint32_t longest;
    std::vector<size_t> colours;
  } repeats[] = {{30, 200, {2, 32}}, {1500, 12, {2, 32, 255}}, {36000, 2, {2}}};
  for (const Repeats& c : repeats) {
    SCOPED_TRACE(c.runs);
    // Roughly one colour per three runs, so the same colour returns in many places.
    const Pixels colours = random_pixels(rng, c.runs / 3 + 1);
    Pixels repeated;
    for (size_t r = 0; r < c.runs; ++r) {
      Pixel p = colours[rng() % colours.size()];
      // Every fifth run gets blue 0 or -0 to mix the two zeros in.
      if (r % 5 == 0) p[2] = (r % 2) ? -0.0f : 0.0f;
      // Every fourth run repeats its pixel up to `longest` times, and the others up to 3 times.
      repeated.insert(repeated.end(), 1 + rng() % (r % 4 == 0 ? c.longest : 3), p);
    }
    for (size_t n : c.colours) {
      EXPECT_EQ(median_cut(repeated, n), reference_median_cut(repeated, n)) << n;
    }
  }
}

TEST(BoxAverages, RoundsHalvesAwayAndClamps) {
  // The first box rounds 0.5, 1.5 and 2.5 away from zero to 1, 2 and 3. The empty box gives no
  // colour, so four boxes make three colours. The third box clamps 300 to 255 and -5 to 0, and its
  // blue average 254.5 rounds up to 255.
  const std::vector<Box> boxes{{{0.5f, 1.5f, 2.5f}},
                               {},
                               {{300, -5, 254}, {300, -5, 255}},
                               {{1, 2, 3}, {2, 3, 4}, {3, 4, 5}}};
  EXPECT_EQ(box_averages(boxes), (std::vector<Rgb>{{1, 2, 3}, {255, 0, 255}, {2, 3, 4}}));
}

// ---- remap ----

TEST(RemapDithered, NearestColourRules) {
  // Registers 1 and 3 repeat one colour, and register 1 sits between black and the probe value 1.
  const Palette pal = palette_of({{0, 0, 0}, {2, 0, 0}, {255, 255, 255}, {2, 0, 0}});
  struct Case {
    const char* what;
    Pixels pixels;
    size_t count;
    float strength;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"half-way takes the lower register", {{1, 0, 0}}, 4, 0.0f, {0}},
      {"a repeated colour takes the lower register", {{2, 0, 0}}, 4, 0.0f, {1}},
      {"count 0 uses register 0 only", {{255, 255, 255}, {2, 0, 0}}, 0, 0.5f, {0, 0}},
      {"registers at or above the count are never chosen", {{250, 250, 250}}, 2, 0.0f, {1}},
      {"strength 0 maps each pixel alone", {{130, 130, 130}, {130, 130, 130}}, 4, 0.0f, {2, 2}},
      {"NaN channels count as 0, their error too",
       {{std::nanf(""), 1, 0}, {std::nanf(""), std::nanf(""), std::nanf("")}, {255, 255, 255}},
       4,
       1.0f,
       {0, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Surface s =
        remap_dithered(c.pixels, uint32_t(c.pixels.size()), 1, pal, c.count, c.strength);
    EXPECT_EQ(s.indices(), c.expected);
  }
}

TEST(RemapDithered, ErrorComesFromTheUnclampedValue) {
  const Palette pal = palette_of({{255, 255, 255}, {0, 0, 0}});
  // 255.9 takes white with 0.9 of error, which carries 127.7 over the middle (128.09 -> white);
  // -3 takes black and its error pulls 128.5 down to 127.19 (black).
  const Pixels high{{255.9f, 255.9f, 255.9f}, {127.7f, 127.7f, 127.7f}};
  const Pixels low{{-3, -3, -3}, {128.5f, 128.5f, 128.5f}};
  EXPECT_EQ(remap_dithered(high, 2, 1, pal, 2, 1.0f).indices(), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(remap_dithered(low, 2, 1, pal, 2, 1.0f).indices(), (std::vector<uint8_t>{1, 1}));
  // Without diffusion the second pixels are mapped on their own.
  EXPECT_EQ(remap_dithered(high, 2, 1, pal, 2, 0.0f).indices(), (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(remap_dithered(low, 2, 1, pal, 2, 0.0f).indices(), (std::vector<uint8_t>{1, 0}));
}

TEST(RemapDithered, MatchesTheDirectForm) {
  std::mt19937 rng(5);
  struct Case {
    uint32_t w, h;
    size_t count;
    float strength;
  } cases[] = {{37, 23, 256, 1.0f}, {37, 23, 16, 0.5f}, {1, 40, 200, 0.8f},    {300, 3, 2, 1.0f},
               {64, 64, 256, 0.0f}, {20, 20, 1, 1.0f},  {300, 260, 256, 0.35f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " count " << c.count);
    const Palette pal = random_palette(rng);
    // Pixels run past 0..255, so clamping for the search and unclamped error both come into play.
    const Pixels px = random_pixels(rng, size_t(c.w) * c.h, -20.0f, 280.0f);
    const Surface s = remap_dithered(px, c.w, c.h, pal, c.count, c.strength);
    ASSERT_TRUE(s.is_indexed());
    ASSERT_EQ(s.width(), c.w);
    ASSERT_EQ(s.height(), c.h);
    EXPECT_EQ(s.indices(), reference_remap(px, c.w, c.h, pal, c.count, c.strength));
  }
}

TEST(RemapDithered, ShortPixelArrayReadsAsBlack) {
  const Palette pal = palette_of({{255, 255, 255}, {0, 0, 0}});
  // One pixel backs a 3x2 surface. Cells past it read as black and take register 1.
  const Surface s = remap_dithered(Pixels{{255, 255, 255}}, 3, 2, pal, 2, 0.0f);
  EXPECT_EQ(s.indices(), (std::vector<uint8_t>{0, 1, 1, 1, 1, 1}));
  // Sizes that no pixels back stay within the largest surface instead of being worked through.
  const Surface huge = remap_dithered(Pixels{{255, 255, 255}}, 4000000000u, 3, pal, 2, 1.0f);
  EXPECT_EQ(huge.width(), Surface::kMaxSide);
  EXPECT_EQ(huge.height(), 3u);
  EXPECT_EQ(huge.index_at(0, 0), 0);
  EXPECT_EQ(huge.index_at(1, 0), 1);
}

// ---- region writer ----

std::array<bool, 256> usable_up_to(int n) {
  // Marks registers 0 to n-1 as usable.
  std::array<bool, 256> u{};
  for (int i = 0; i < n; ++i) u[size_t(i)] = true;
  return u;
}

TEST(DitherIntoSurface, RgbaPageIsLeftAlone) {
  Surface page = Surface::new_rgba(4, 4, 0xFF112233u);
  const Surface before = page;
  const Palette pal = palette_of({{0, 0, 0}});
  dither_into_surface(page, pal, Pixels(4, Pixel{200, 0, 0}), 0, 0, 2, 2, std::vector<float>(4, 1),
                      1.0f, usable_up_to(1));
  EXPECT_EQ(page, before);
}

TEST(DitherIntoSurface, EdgesMaskAndUsableRegisters) {
  const Palette pal = palette_of({{0, 0, 0}, {255, 255, 255}, {255, 0, 0}});
  // A 3x3 region hanging over the bottom-right corner of a 4x4 page: only 2x2 lands on it.
  Surface page = Surface::new_indexed(4, 4, 7);
  // The region at (2,2) is 3x3, but only the 2x2 block at page cells 10, 11, 14 and 15 lands.
  // Near-white 250 picks white, register 1, over red.
  dither_into_surface(page, pal, Pixels(9, Pixel{250, 250, 250}), 2, 2, 3, 3,
                      std::vector<float>(9, 1.0f), 1.0f, usable_up_to(3));
  std::vector<uint8_t> want(16, 7);
  for (int i : {10, 11, 14, 15}) want[size_t(i)] = 1;
  EXPECT_EQ(page.indices(), want);

  // Mask 0.5 is outside: the pixel stays and takes no error (the strong error of the first
  // pixel would otherwise turn its neighbour white).
  Surface row = Surface::new_indexed(3, 1, 7);
  dither_into_surface(row, pal, Pixels{{120, 120, 120}, {120, 120, 120}, {120, 120, 120}}, 0, 0, 3,
                      1, std::vector<float>{1.0f, 0.5f, 1.0f}, 1.0f, usable_up_to(2));
  EXPECT_EQ(row.indices(), (std::vector<uint8_t>{0, 7, 0}));

  // A NaN pixel is black, and so is the error it passes on.
  Surface blank = Surface::new_indexed(3, 1, 7);
  const float nan = std::nanf("");
  dither_into_surface(blank, pal, Pixels{{nan, nan, nan}, {255, 255, 255}, {255, 255, 255}}, 0, 0,
                      3, 1, std::vector<float>(3, 1.0f), 1.0f, usable_up_to(2));
  EXPECT_EQ(blank.indices(), (std::vector<uint8_t>{0, 1, 1}));

  // Only usable registers are chosen; none usable gives register 0.
  std::array<bool, 256> only_red{};
  only_red[2] = true;
  Surface one = Surface::new_indexed(2, 1, 7);
  // Only red is usable, so white pixels take register 2. The pixel list is longer than the 1x1
  // region, and the extra pixel goes unread.
  dither_into_surface(one, pal, Pixels(2, Pixel{255, 255, 255}), 0, 0, 1, 1,
                      std::vector<float>{1.0f}, 1.0f, only_red);
  dither_into_surface(one, pal, Pixels(2, Pixel{255, 255, 255}), 1, 0, 1, 1,
                      std::vector<float>{1.0f}, 1.0f, std::array<bool, 256>{});
  EXPECT_EQ(one.indices(), (std::vector<uint8_t>{2, 0}));
}

TEST(DitherIntoSurface, MatchesTheDirectForm) {
  std::mt19937 rng(9);
  struct Case {
    int x, y, w, h;
    float strength;
  } cases[] = {{-5, -3, 30, 20, 1.0f},
               {10, 12, 30, 20, 0.7f},
               {0, 0, 24, 18, 0.0f},
               {-2, 5, 7, 40, -0.5f},
               {3, -10, 9, 12, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    const Palette pal = random_palette(rng);
    std::array<bool, 256> usable{};
    for (bool& u : usable) u = rng() % 3 != 0;
    const Pixels px = random_pixels(rng, size_t(c.w) * c.h, -30.0f, 290.0f);
    std::vector<float> mask(size_t(c.w) * c.h);
    // Mask values on, just below and just above the 0.5 threshold.
    for (float& m : mask) m = std::array<float, 4>{0.0f, 0.5f, 0.51f, 1.0f}[rng() % 4];
    Surface page = Surface::new_indexed(24, 18, 3);
    Surface want = page;
    dither_into_surface(page, pal, px, c.x, c.y, c.w, c.h, mask, c.strength, usable);
    reference_dither(want, pal, px, c.x, c.y, c.w, c.h, mask, c.strength, usable);
    EXPECT_EQ(page.indices(), want.indices());
  }
}

// Few usable registers on a coarse grid of levels (many ties, many registers near each colour)
// and pixels on whole values and multiples of 8 and 16, where one search region meets the next.
TEST(DitherIntoSurface, CoarsePalettesAndRegionEdgesMatchTheDirectForm) {
  std::mt19937 rng(21);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    Palette pal{};
    // Two to six evenly spaced levels per channel, so many registers tie or sit close to each
    // pixel.
    const uint32_t levels = 2 + rng() % 5;
    for (uint8_t& c : pal) c = uint8_t((rng() % levels) * 255 / (levels - 1));
    std::array<bool, 256> usable{};
    // About one register in sixteen is usable.
    for (int i = 0; i < 256; ++i) usable[size_t(i)] = rng() % 16 == 0;
    const int w = 64, h = 48;
    Pixels px(size_t(w) * h);
    for (Pixel& p : px) {
      for (float& c : p) {
        const uint32_t k = rng() % 3;
        c = k == 0   ? float(rng() % 256)
            : k == 1 ? float(rng() % 33) * 8.0f
                     : float(rng() % 17) * 16.0f;
      }
    }
    const std::vector<float> mask(px.size(), 1.0f);
    Surface page = Surface::new_indexed(w, h, 0);
    Surface want = page;
    // Even rounds use no diffusion. Odd rounds use 0.25, 0.75 and 1.25.
    const float strength = round % 2 == 0 ? 0.0f : 0.25f * float(round);
    dither_into_surface(page, pal, px, 0, 0, w, h, mask, strength, usable);
    reference_dither(want, pal, px, 0, 0, w, h, mask, strength, usable);
    EXPECT_EQ(page.indices(), want.indices());
  }
}

// Regions dithered side by side give what each gives alone: sizes apart (rows and columns left
// over once the shorter ones end), more regions than go side by side, regions partly off their
// page, an RGBA page, and two regions over one page, painted in turn.
TEST(DitherRegions, SameAsOneRegionAtATime) {
  std::mt19937 rng(31);
  const Palette pal = random_palette(rng);
  std::array<bool, 256> usable{};
  for (bool& u : usable) u = rng() % 4 != 0;
  struct Case {
    uint32_t page_w, page_h;
    int x, y, w, h;
  } cases[] = {{40, 30, 0, 0, 40, 30},  {17, 45, 0, 0, 17, 45}, {64, 3, 0, 0, 64, 3},
               {30, 30, -4, 6, 25, 31}, {1, 1, 0, 0, 1, 1},     {33, 20, 5, -2, 40, 9},
               {12, 12, 20, 0, 4, 4},   {26, 18, 0, 0, 26, 18}};
  std::vector<Surface> pages, want;
  std::vector<Pixels> px;
  std::vector<std::vector<float>> masks;
  for (const Case& c : cases) {
    pages.push_back(Surface::new_indexed(c.page_w, c.page_h, 7));
    px.push_back(random_pixels(rng, size_t(c.w) * c.h, -20.0f, 280.0f));
    masks.emplace_back(size_t(c.w) * c.h);
    for (float& m : masks.back()) m = rng() % 6 == 0 ? 0.0f : 1.0f;
  }
  // An RGBA page whose region must change nothing, checked through words() below.
  pages.push_back(Surface::new_rgba(8, 8, 0));
  px.push_back(random_pixels(rng, 64));
  masks.emplace_back(64, 1.0f);
  want = pages;
  std::vector<DitherRegion> regions;
  for (size_t k = 0; k < pages.size(); ++k) {
    // Regions past the case list, here only the RGBA page, use an 8x8 region at the origin.
    const Case c = k < std::size(cases) ? cases[k] : Case{8, 8, 0, 0, 8, 8};
    regions.push_back({&pages[k], px[k], masks[k], c.x, c.y, c.w, c.h});
    dither_into_surface(want[k], pal, px[k], c.x, c.y, c.w, c.h, masks[k], 0.75f, usable);
  }
  // The last page again, over the first one's pixels: the second painting overlaps the first.
  Surface& shared = pages[std::size(cases) - 1];
  Surface& shared_want = want[std::size(cases) - 1];
  regions.push_back({&shared, px[0], masks[0], 3, 2, 40, 30});
  dither_into_surface(shared_want, pal, px[0], 3, 2, 40, 30, masks[0], 0.75f, usable);
  dither_regions(regions, pal, 0.75f, usable);
  for (size_t k = 0; k < pages.size(); ++k) {
    EXPECT_EQ(pages[k].indices(), want[k].indices()) << k;
    EXPECT_EQ(pages[k].words(), want[k].words()) << k;
  }
  // A single region run through dither_regions must match the reference form directly, not only
  // dither_into_surface.
  Surface lone = Surface::new_indexed(40, 30, 7);
  Surface lone_want = lone;
  reference_dither(lone_want, pal, px[0], 0, 0, 40, 30, masks[0], 0.75f, usable);
  const DitherRegion one{&lone, px[0], masks[0], 0, 0, 40, 30};
  dither_regions(std::span(&one, 1), pal, 0.75f, usable);
  EXPECT_EQ(lone.indices(), lone_want.indices());
}

}  // namespace
}  // namespace pixoria::quantize
