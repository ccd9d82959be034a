/*
 * Tests Surface::gradient_fill, which paints a rectangle with colours placed at even steps of t
 * from 0 to 1: across the rectangle, down it, or out from its centre. The cases cover exact values
 * and clipping at the page edges, and calls that must leave the page and its tiles untouched. They
 * also cover ordered Bayer dithering, fully transparent colours, indexed pages that take a palette
 * register, and compositing checked against Surface::put. Each test builds its own pages.
 */
#include "core/engine/gradient.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/engine/surface.hpp"
#include "support/palettes.hpp"

namespace pixoria {
namespace {

constexpr uint32_t kBlack = color::rgba(0, 0, 0), kWhite = color::rgba(255, 255, 255);

using test::grey_palette;

// The red channel of each pixel in row y is enough to read a grey gradient.
std::vector<uint8_t> reds(const Surface& s, uint32_t y) {
  std::vector<uint8_t> out;
  for (uint32_t x = 0; x < s.width(); ++x) out.push_back(color::red(s.rgba_at(x, y)));
  return out;
}

TEST(GradientFill, HorizontalValuesAndClipping) {
  const Palette pal{};
  const uint32_t two[] = {kBlack, kWhite};
  Surface s = Surface::new_rgba(5, 2, 0);
  s.gradient_fill(pal, 0, 0, 5, 2, two, GradientKind::Horizontal, false, 0);
  // t = x / (w - 1), so with w 5 the reds are 255 times 0, 0.25, 0.5, 0.75 and 1: 0, 63.75 to 64,
  // 127.5 to 128, 191.25 to 191, and 255.
  EXPECT_EQ(reds(s, 0), (std::vector<uint8_t>{0, 64, 128, 191, 255}));
  EXPECT_EQ(s.rgba_at(1, 1), color::rgba(64, 64, 64, 255));

  // The same rectangle two columns off the left edge: positions follow the rectangle.
  Surface c = Surface::new_rgba(5, 1, color::rgba(9, 9, 9));
  c.gradient_fill(pal, -2, 0, 5, 1, two, GradientKind::Horizontal, false, 0);
  // Page columns 0 to 2 are rectangle columns 2 to 4, at t 0.5, 0.75 and 1. Columns 3 and 4 lie
  // outside and keep their 9s.
  EXPECT_EQ(reds(c, 0), (std::vector<uint8_t>{128, 191, 255, 9, 9}));

  // Rectangles off the page, empty ones and no colours paint nothing.
  Surface n = Surface::new_rgba(5, 5, color::rgba(9, 9, 9));
  const Surface before = n;
  // Right of the page, ending above it, zero width, negative height, no colours, and values near
  // INT32_MAX whose sums overflow int32: each call must paint nothing.
  n.gradient_fill(pal, 5, 0, 3, 3, two, GradientKind::Horizontal, false, 0);
  n.gradient_fill(pal, 0, -3, 3, 3, two, GradientKind::Vertical, false, 0);
  n.gradient_fill(pal, 0, 0, 0, 3, two, GradientKind::Vertical, false, 0);
  n.gradient_fill(pal, 0, 0, 3, -1, two, GradientKind::Vertical, false, 0);
  n.gradient_fill(pal, 0, 0, 3, 3, {}, GradientKind::Vertical, false, 0);
  n.gradient_fill(pal, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, two, GradientKind::Radial, false,
                  0);
  EXPECT_EQ(n, before);
  // Tiles must still be shared with the copy, not merely hold equal pixels.
  for (uint32_t tx = 0; tx < n.tiles_x(); ++tx) EXPECT_TRUE(n.shares_tile(before, tx, 0));
}

TEST(GradientFill, SeveralColoursAndSinglePixels) {
  const Palette pal{};
  const uint32_t three[] = {kBlack, color::rgba(255, 0, 0, 255), kWhite};
  Surface s = Surface::new_rgba(1, 5, 0);
  s.gradient_fill(pal, 0, 0, 1, 5, three, GradientKind::Vertical, false, 0);
  // The three colours sit at t 0, 0.5 and 1. y 1 is halfway from black to red (127.5 to 128), and
  // y 3 is halfway from red to white.
  const uint32_t want[] = {kBlack, color::rgba(128, 0, 0), color::rgba(255, 0, 0),
                           color::rgba(255, 128, 128), kWhite};
  for (uint32_t y = 0; y < 5; ++y) EXPECT_EQ(s.rgba_at(0, y), want[y]) << y;

  // One-pixel rectangles divide by 1 and take the first colour; one colour is everywhere.
  Surface p = Surface::new_rgba(3, 3, 0);
  p.gradient_fill(pal, 1, 1, 1, 1, three, GradientKind::Vertical, false, 0);
  p.gradient_fill(pal, 0, 0, 1, 1, three, GradientKind::Horizontal, false, 0);
  EXPECT_EQ(p.rgba_at(1, 1), kBlack);
  EXPECT_EQ(p.rgba_at(0, 0), kBlack);
  const uint32_t one[] = {color::rgba(1, 2, 3)};
  // A single colour fills every pixel, even radially with dither on.
  p.gradient_fill(pal, 0, 0, 3, 3, one, GradientKind::Radial, true, 5);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(p.rgba_at(x, y), one[0]);
}

TEST(GradientFill, DitherTwoLevelsIsBayerBlackAndWhite) {
  const Palette pal{};
  const uint32_t two[] = {kBlack, kWhite};
  Surface s = Surface::new_rgba(5, 4, 0);
  s.gradient_fill(pal, 0, 0, 5, 4, two, GradientKind::Horizontal, true, 2);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 5; ++x) {
      // Column x sits at t = x / 4: white where the fraction beats the Bayer threshold.
      const float frac = float(x % 4) / 4.0f;
      // The x == 4 test comes first, so kBayer is read only for columns 0 to 3. Column 4 is t = 1
      // and always white.
      const bool white = x == 4 || frac > (surface::kBayer[y][x] + 0.5f) / 16.0f;
      EXPECT_EQ(s.rgba_at(x, y), white ? kWhite : kBlack) << x << "," << y;
    }
  // The middle column: half of each.
  int whites = 0;
  for (uint32_t y = 0; y < 4; ++y) whites += s.rgba_at(2, y) == kWhite;
  // At frac 0.5 a pixel is white only where its Bayer entry is at most 7, which holds in two of
  // the four rows.
  EXPECT_EQ(whites, 2);

  // Levels 0 and 1 must give the same picture as 2 levels.
  for (uint32_t levels : {0u, 1u}) {
    Surface o = Surface::new_rgba(5, 4, 0);
    o.gradient_fill(pal, 0, 0, 5, 4, two, GradientKind::Horizontal, true, levels);
    EXPECT_EQ(o, s) << levels;
  }
  // Without dither the levels play no part.
  Surface a = Surface::new_rgba(5, 4, 0), b = a;
  a.gradient_fill(pal, 0, 0, 5, 4, two, GradientKind::Horizontal, false, 2);
  b.gradient_fill(pal, 0, 0, 5, 4, two, GradientKind::Horizontal, false, 77);
  EXPECT_EQ(a, b);
}

TEST(GradientFill, RadialFromCentreToCorners) {
  const Palette pal{};
  const uint32_t two[] = {kBlack, kWhite};
  Surface s = Surface::new_rgba(20, 12, 0);
  s.gradient_fill(pal, 2, 1, 10, 8, two, GradientKind::Radial, false, 0);
  EXPECT_EQ(s.rgba_at(7, 5), kBlack);  // (x + w/2, y + h/2)
  for (auto [x, y] : {std::pair{2u, 1u}, {11u, 1u}, {2u, 8u}, {11u, 8u}})
    EXPECT_EQ(s.rgba_at(x, y), kWhite) << x << "," << y;
  // On the axes t is the distance over the half side: 3 of 5 across, 2 of 4 down.
  EXPECT_EQ(s.rgba_at(10, 5), color::rgba(153, 153, 153));
  EXPECT_EQ(s.rgba_at(7, 3), color::rgba(128, 128, 128));
  EXPECT_EQ(s.rgba_at(12, 5), 0u);  // outside the rectangle
}

TEST(GradientFill, TransparentColoursChangeNothing) {
  const Palette pal = grey_palette();
  const uint32_t clear[] = {color::rgba(255, 0, 0, 0), color::rgba(0, 0, 255, 0)};
  Surface r = Surface::new_rgba(300, 10, color::rgba(1, 2, 3, 40));
  Surface i = Surface::new_indexed(300, 10, 7);
  const Surface r0 = r, i0 = i;
  for (auto kind : {GradientKind::Vertical, GradientKind::Horizontal, GradientKind::Radial}) {
    // The rectangle overhangs all four edges, and the indexed page is painted with dither at 3
    // levels. Neither page may change in pixels or in tiles.
    r.gradient_fill(pal, -5, -5, 400, 30, clear, kind, false, 0);
    i.gradient_fill(pal, -5, -5, 400, 30, clear, kind, true, 3);
  }
  EXPECT_EQ(r, r0);
  EXPECT_EQ(i, i0);
  for (uint32_t tx = 0; tx < r.tiles_x(); ++tx) {
    EXPECT_TRUE(r.shares_tile(r0, tx, 0));
    EXPECT_TRUE(i.shares_tile(i0, tx, 0));
  }
}

TEST(GradientFill, IndexedPageTakesNearestRegisterFromAlpha128) {
  const Palette pal = grey_palette();
  // Alpha runs from 0 to 255 across 256 columns, grey from 0 to 255.
  const uint32_t ends[] = {color::rgba(0, 0, 0, 0), color::rgba(255, 255, 255, 255)};
  Surface s = Surface::new_indexed(256, 1, 7);
  s.gradient_fill(pal, 0, 0, 256, 1, ends, GradientKind::Horizontal, false, 0);
  // Grey x has alpha x. Below 128 the register stays 7, and from 128 on the test expects register
  // x from grey_palette.
  for (uint32_t x = 0; x < 256; ++x) EXPECT_EQ(s.index_at(x, 0), x < 128 ? 7 : x) << x;
}

// Painting over a random page composites like Surface::put of the colour that the same
// gradient leaves on a blank page (where laying a colour keeps it as it is).
TEST(GradientFill, CompositesLikePut) {
  const Palette pal{};
  const uint32_t cols[] = {color::rgba(255, 0, 0, 30), color::rgba(0, 200, 90, 220),
                           color::rgba(10, 20, 250, 128)};
  std::mt19937 rng(7);
  const uint32_t w = 300, h = 40;
  std::vector<uint32_t> bg(size_t(w) * h);
  for (auto& p : bg) p = rng();
  for (auto kind : {GradientKind::Vertical, GradientKind::Horizontal, GradientKind::Radial}) {
    Surface blank = Surface::new_rgba(w, h, 0);
    // The rectangle starts left of the page and runs past its bottom, so clipping is compared
    // along with blending and dither.
    blank.gradient_fill(pal, -7, 3, 290, 50, cols, kind, true, 6);
    Surface want = Surface::from_rgba(w, h, bg);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        if (blank.rgba_at(x, y) != 0) want.put(x, y, Color::from_rgba(blank.rgba_at(x, y)), pal);
    Surface got = Surface::from_rgba(w, h, bg);
    got.gradient_fill(pal, -7, 3, 290, 50, cols, kind, true, 6);
    // The kind, as a number, labels the gradient that failed.
    EXPECT_EQ(got, want) << int(kind);
  }
}

}  // namespace
}  // namespace pixoria
