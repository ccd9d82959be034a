/*
 * Checks Surface::flood_spans, the 4-connected region fill that returns its region as row spans,
 * against hand-drawn pictures, a pixel-by-pixel reference flood and ImageMagick. slow_flood gives
 * the reference spans and their order. coverage turns spans into a one-byte-per-pixel mask and
 * flags any pixel listed twice, and picture draws that mask as text so that small cases compare as
 * strings. Indexed pages match by exact register and ignore tolerance. RGBA pages match when every
 * byte of the colour word is within the tolerance of the seed's byte.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/engine/raster.hpp"
#include "core/engine/surface.hpp"

namespace pixoria {
namespace {

// The scan-line flood written pixel by pixel with a byte per visited pixel: the order of the
// spans it finds is the one the fast flood must give.
std::vector<Span> slow_flood(const Surface& s, int32_t x, int32_t y, uint8_t tol) {
  // A seed off the page gives no spans, before any pixel is read.
  if (!s.contains(x, y)) return {};
  const int32_t w = int32_t(s.width()), h = int32_t(s.height());
  const Color seed = s.get(x, y);
  auto matches = [&](int32_t i, int32_t j) {
    const Color c = s.get(i, j);
    if (s.is_indexed()) return c == seed;
    // Each of the four bytes of the colour word is compared on its own, so with tol 10 a pixel 10
    // off in every channel matches, but one 11 off in a single channel does not.
    for (int sh = 0; sh < 32; sh += 8) {
      const int a = (c.word() >> sh) & 255, b = (seed.word() >> sh) & 255;
      if (std::abs(a - b) > tol) return false;
    }
    return true;
  };
  std::vector<uint8_t> visited(size_t(w) * h, 0);
  auto seen = [&](int32_t i, int32_t j) { return visited[size_t(j) * w + i] != 0; };
  std::vector<std::pair<int32_t, int32_t>> stack{{x, y}};
  std::vector<Span> out;
  while (!stack.empty()) {
    auto [px, py] = stack.back();
    stack.pop_back();
    // Seeds are pushed without checks, and a pixel can be filled by another span after it was
    // pushed, so the row range, the visited mark and the colour are all checked when it is popped.
    if (py < 0 || py >= h || seen(px, py) || !matches(px, py)) continue;
    // Grows the span over unvisited matching pixels on both sides, then marks the whole span
    // before pushing neighbours, so that no later seed enters it again.
    int32_t l = px, r = px;
    while (l > 0 && !seen(l - 1, py) && matches(l - 1, py)) --l;
    while (r < w - 1 && !seen(r + 1, py) && matches(r + 1, py)) ++r;
    for (int32_t i = l; i <= r; ++i) visited[size_t(py) * w + i] = 1;
    out.push_back({py, l, r});
    // In the rows above and below, pushes the first unvisited matching pixel of each run. The row
    // below is pushed last and so popped first, which fixes the span order the fast flood must
    // give.
    for (int32_t ny : {py - 1, py + 1}) {
      if (ny < 0 || ny >= h) continue;
      int32_t i = l;
      while (i <= r) {
        if (seen(i, ny) || !matches(i, ny)) {
          ++i;
          continue;
        }
        stack.push_back({i, ny});
        while (i <= r && matches(i, ny)) ++i;
        // Skips the pixel that ended the run, which is either past r or does not match.
        ++i;
      }
    }
  }
  return out;
}

// Pixels covered by the spans, one mark each; fails the test on overlap.
std::vector<uint8_t> coverage(const std::vector<Span>& spans, uint32_t w, uint32_t h) {
  std::vector<uint8_t> m(size_t(w) * h, 0);
  for (const Span& s : spans)
    for (int32_t x = s.x1; x <= s.x2; ++x) {
      // A pixel covered twice is reported but still marked, so the test goes on.
      EXPECT_EQ(m[size_t(s.y) * w + x], 0) << "pixel " << x << "," << s.y << " twice";
      m[size_t(s.y) * w + x] = 1;
    }
  return m;
}

// One register per character, and the width is taken from the first row.
Surface indexed_from(const std::vector<std::string>& rows) {
  std::vector<uint8_t> px;
  for (const auto& r : rows)
    for (char c : r) px.push_back(uint8_t(c - '0'));
  return Surface::from_indexed(uint32_t(rows[0].size()), uint32_t(rows.size()), px);
}

// One text line per row, '#' for covered pixels, so expected regions can be written as pictures.
std::string picture(const std::vector<Span>& spans, uint32_t w, uint32_t h) {
  auto m = coverage(spans, w, h);
  std::string out;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) out += m[size_t(y) * w + x] ? '#' : '.';
    out += '\n';
  }
  return out;
}

TEST(FloodSpans, IndexedRegionIgnoresToleranceAndCorners) {
  const Surface s = indexed_from({
      "33300",
      "30033",
      "30344",
      "33043",
  });
  const std::string want =
      "###..\n"
      "#....\n"
      "#....\n"
      "##...\n";
  // The region is the 3s joined to (0,0) by their sides. Tolerance plays no part on an indexed
  // page, so 0, 1 and 255 give the same picture.
  for (int tol : {0, 1, 255}) {
    EXPECT_EQ(picture(s.flood_spans(0, 0, uint8_t(tol)), 5, 4), want) << tol;
  }
  // The 3s at (3,1)-(4,1) touch (2,2) only at a corner.
  EXPECT_EQ(picture(s.flood_spans(2, 2, 0), 5, 4), ".....\n.....\n..#..\n.....\n");
  // (3,1) and (4,1) share a side, so they form one two-pixel region between 0s above and 4s below.
  EXPECT_EQ(picture(s.flood_spans(4, 1, 0), 5, 4), ".....\n...##\n.....\n.....\n");
}

TEST(FloodSpans, RingGivesSpansOnBothSidesOfTheHole) {
  const Surface s = indexed_from({
      "1111111",
      "1000001",
      "1022201",
      "1022201",
      "1000001",
      "1111111",
  });
  const auto spans = s.flood_spans(1, 1, 0);
  EXPECT_EQ(picture(spans, 7, 6),
            ".......\n"
            ".#####.\n"
            ".#...#.\n"
            ".#...#.\n"
            ".#####.\n"
            ".......\n");
  // The hole of 2s splits rows 2 and 3, so each holds one span at x 1 and one at x 5.
  for (int32_t row : {2, 3}) {
    std::vector<Span> on_row;
    for (const Span& sp : spans)
      if (sp.y == row) on_row.push_back(sp);
    ASSERT_EQ(on_row.size(), 2u) << row;
  }
  // Checks the order of the spans as well as their coverage.
  EXPECT_EQ(spans, slow_flood(s, 1, 1, 0));
}

TEST(FloodSpans, RgbaTolerancePerChannel) {
  const uint32_t seed = color::rgba(100, 100, 100, 200);
  // at0 and at10 say whether a probe joins the region at tolerance 0 and 10. Every probe joins at
  // 255, since no byte can differ by more than that.
  struct Probe {
    uint32_t word;
    bool at0, at10;
  } probes[] = {
      {seed, true, true},
      {color::rgba(110, 90, 110, 190), false, true},
      {color::rgba(111, 100, 100, 200), false, false},
      {color::rgba(100, 100, 100, 211), false, false},
      {color::rgba(100, 89, 100, 200), false, false},
      {color::rgba(0, 255, 0, 0), false, false},
  };
  // A row of probes, each between two seed-coloured pixels, so that every probe is reached.
  const uint32_t w = 2 * uint32_t(std::size(probes)) + 1;
  // Row 0 alternates seed and probe, and row 1 is all seed colour, so the flood reaches every
  // probe's neighbours whatever the probes do. For six probes w is 13.
  std::vector<uint32_t> px(size_t(w) * 2, seed);
  for (size_t i = 0; i < std::size(probes); ++i) px[2 * i + 1] = probes[i].word;
  const Surface s = Surface::from_rgba(w, 2, px);
  for (int tol : {0, 10, 255}) {
    const auto m = coverage(s.flood_spans(0, 0, uint8_t(tol)), w, 2);
    for (size_t i = 0; i < std::size(probes); ++i) {
      const bool want = tol == 255 || (tol == 10 ? probes[i].at10 : probes[i].at0);
      EXPECT_EQ(m[2 * i + 1] != 0, want) << "tolerance " << tol << " probe " << i;
    }
    // m[0] and m[w] are (0,0) and (0,1), both seed colour, so they are filled at every tolerance.
    EXPECT_TRUE(m[0] && m[w]) << tol;
  }
  // At tolerance 255, a seed on the second row fills all 26 pixels.
  const auto all = coverage(s.flood_spans(3, 1, 255), w, 2);
  EXPECT_EQ(std::count(all.begin(), all.end(), 1), ptrdiff_t(w) * 2);
}

TEST(FloodSpans, SeedOutsideGivesNothing) {
  const Surface s = Surface::new_rgba(10, 8, 0);
  for (auto [x, y] : std::vector<std::pair<int32_t, int32_t>>{
           {-1, 0}, {0, -1}, {10, 0}, {0, 8}, {INT32_MIN, INT32_MAX}})
    EXPECT_TRUE(s.flood_spans(x, y, 255).empty()) << x << "," << y;
  // On a page of one colour, the corner seed fills one full-width span per row, 8 for 8 rows.
  EXPECT_EQ(s.flood_spans(9, 7, 0).size(), 8u);
}

// Random pictures across tile edges and partial 64-pixel words: same spans in the same order as
// the pixel-by-pixel flood.
TEST(FloodSpans, SameSpansInSameOrderAsPixelFlood) {
  std::mt19937 rng(12345);
  // The sizes include a single pixel, one-row and one-column pages, exactly 64 wide and one past
  // it, and pages wider than 512.
  struct Size {
    uint32_t w, h;
  } sizes[] = {{1, 1}, {1, 300}, {300, 1}, {64, 64}, {65, 3}, {300, 270}, {513, 260}};
  for (auto [w, h] : sizes) {
    for (int colours : {2, 3}) {
      std::vector<uint8_t> idx(size_t(w) * h);
      std::vector<uint32_t> rgba(size_t(w) * h);
      for (size_t i = 0; i < idx.size(); ++i) {
        // Mostly register 0 so that large winding regions form.
        idx[i] = (rng() % 8 < 5) ? 0 : uint8_t(1 + rng() % (colours - 1));
        // Register 0 gets blue 100 and other registers blue 160, with red noise from 100 to 120.
        // At tol 0 regions break on any red change, at 10 on the blue step and some red, and at 70
        // every pixel matches, so the whole page fills.
        rgba[i] = color::rgba(100 + rng() % 21, 100, 100 + (idx[i] ? 60 : 0), 255);
      }
      const Surface si = Surface::from_indexed(w, h, idx);
      const Surface sr = Surface::from_rgba(w, h, rgba);
      for (int k = 0; k < 4; ++k) {
        const int32_t x = int32_t(rng() % w), y = int32_t(rng() % h);
        // Indexed pages are compared at tolerance 0 only, since tolerance plays no part there.
        EXPECT_EQ(si.flood_spans(x, y, 0), slow_flood(si, x, y, 0)) << w << "x" << h;
        for (int tol : {0, 10, 70}) {
          const auto got = sr.flood_spans(x, y, uint8_t(tol));
          EXPECT_EQ(got, slow_flood(sr, x, y, uint8_t(tol))) << w << "x" << h << " tol " << tol;
          // Called for its overlap check alone; the mask is discarded.
          coverage(got, w, h);
        }
      }
    }
  }
}

// A comb: one full row and every other column below it, one span per tooth and row.
TEST(FloodSpans, ManySpans) {
  const uint32_t w = 512, h = 512;
  std::vector<uint8_t> px(size_t(w) * h, 0);
  // Row 0 stays register 0. Below it the odd columns are 1, which leaves the even columns as 256
  // one-pixel teeth hanging from row 0.
  for (uint32_t y = 1; y < h; ++y)
    for (uint32_t x = 1; x < w; x += 2) px[size_t(y) * w + x] = 1;
  const Surface s = Surface::from_indexed(w, h, px);
  const auto spans = s.flood_spans(0, h - 1, 0);
  // Row 0 gives one span and each of the 511 rows below gives 256, so 1 + 511 * 256 = 130817
  // spans.
  EXPECT_EQ(spans.size(), 1 + size_t(h - 1) * (w / 2));
  EXPECT_EQ(spans, slow_flood(s, 0, h - 1, 0));
}

// Full-width rows of the largest side, filled whole, one span per row.
TEST(FloodSpans, WidestPage) {
  // The page is all register 5 except one pixel of the middle row, which splits that row into
  // spans at 0..99 and 101..16383.
  Surface s = Surface::new_indexed(16384, 3, 5);
  s.set_index(100, 1, 6);
  const auto spans = s.flood_spans(16383, 2, 0);
  // Row 2, the two halves of row 1 and row 0 make four spans, with the seed's row first.
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_EQ(spans[0], (Span{2, 0, 16383}));
  EXPECT_EQ(spans, slow_flood(s, 16383, 2, 0));
}

std::filesystem::path temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pixoria-flood-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place and returns null on failure. The empty path then stops
  // the test.
  if (!mkdtemp(tmpl.data())) return {};
  return tmpl;
}

// ImageMagick's flood fill (exact colour, 4-connected) judges the region on a random picture.
TEST(FloodSpans, AgreesWithImageMagick) {
  const auto dir = temp_dir();
  ASSERT_FALSE(dir.empty());
  const uint32_t w = 300, h = 200;
  std::mt19937 rng(99);
  std::vector<uint32_t> px(size_t(w) * h);
  // About two pixels in three are blue and the rest green, so the blue region seeded on row 0
  // winds among the green pixels.
  for (auto& p : px) p = rng() % 3 ? color::rgba(0, 0, 255) : color::rgba(0, 255, 0);
  const Surface s = Surface::from_rgba(w, h, px);
  {
    std::ofstream f(dir / "in.ppm", std::ios::binary);
    // A binary PPM: a text header, then three bytes per pixel, with alpha dropped.
    f << "P6\n" << w << " " << h << "\n255\n";
    for (uint32_t p : px) f << char(color::red(p)) << char(color::green(p)) << char(color::blue(p));
  }
  int32_t sx = 0, sy = 0;
  while (px[size_t(sy) * w + sx] != color::rgba(0, 0, 255)) ++sx;
  // Red is in no input pixel, so red in the output marks exactly the pixels ImageMagick filled.
  const std::string cmd = "convert-im6.q16 '" + (dir / "in.ppm").string() +
                          "' -fill red -draw 'color " + std::to_string(sx) + "," +
                          std::to_string(sy) + " floodfill' '" + (dir / "out.ppm").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream f(dir / "out.ppm", std::ios::binary);
  std::string magic;
  uint32_t fw = 0, fh = 0, maxv = 0;
  f >> magic >> fw >> fh >> maxv;
  // Skips the single whitespace byte after the maximum value, where the pixel bytes begin.
  f.get();
  ASSERT_EQ(magic, "P6");
  ASSERT_EQ(fw, w);
  ASSERT_EQ(fh, h);
  std::vector<unsigned char> out(size_t(w) * h * 3);
  f.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
  // f is false if fewer than w * h * 3 bytes could be read.
  ASSERT_TRUE(f);
  const auto spans = s.flood_spans(sx, sy, 0);
  const auto m = coverage(spans, w, h);
  size_t filled = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    const bool red = out[3 * i] == 255 && out[3 * i + 1] == 0 && out[3 * i + 2] == 0;
    filled += red;
    ASSERT_EQ(m[i] != 0, red) << "pixel " << i % w << "," << i / w;
  }
  // Makes sure the region is large enough for the agreement to mean something.
  EXPECT_GT(filled, 100u);
  // Reached only when every assertion has passed, so a failing run leaves its files in the
  // temporary directory.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pixoria
