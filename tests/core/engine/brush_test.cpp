/*
 * Checks the Brush type: the built-in square and round brushes and how their sizes are clamped,
 * then each transform (quarter turn, free rotation, shear, scale, flips). Pixels are read through
 * picture() and the handle is checked to stay on the pixel it marked. indexed_brush builds a cut
 * brush over given registers with register 0 as its transparent key, so zeros print as dots. Free
 * rotation and shear grow the surface and fill new pixels with the transparent value, and in the
 * cases shown sides stay at least 1 and stop at 16384, even for NaN, infinite or huge arguments.
 */
#include "core/engine/brush.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace pixoria {
namespace {

// Rows of the brush as text: '.' for a transparent pixel, the register digit otherwise.
std::vector<std::string> picture(const Brush& b) {
  // Only the last digit of a register is shown, so register 10 would print as 0; the brushes here
  // use 0 to 9.
  std::vector<std::string> rows;
  for (uint32_t y = 0; y < b.surface.height(); ++y) {
    std::string row;
    for (uint32_t x = 0; x < b.surface.width(); ++x)
      row += b.is_transparent(x, y) ? '.' : char('0' + b.surface.index_at(x, y) % 10);
    rows.push_back(row);
  }
  return rows;
}

// is_shape false makes a cut brush. Handle fields keep their defaults unless a test sets them.
Brush indexed_brush(uint32_t w, uint32_t h, std::vector<uint8_t> px) {
  Brush b;
  b.surface = Surface::from_indexed(w, h, px);
  b.transparent = true;
  b.key = 0;
  b.is_shape = false;
  return b;
}

// Size 0 becomes a 1-pixel brush and anything past 255 is cut to 255, for round and square alike.
// The handle is (side - 1) / 2 truncated, so 4 gives 1 and 255 gives 127.
TEST(BuiltinBrush, SizesAreClampedAndHandlesCentred) {
  struct Case {
    uint32_t size;
    uint32_t side;
    int32_t handle;
  } cases[] = {{0, 1, 0}, {1, 1, 0},       {2, 2, 0},      {4, 4, 1},
               {5, 5, 2}, {255, 255, 127}, {300, 255, 127}};
  for (const auto& c : cases) {
    for (bool round : {false, true}) {
      const Brush b = Brush::builtin(c.size, round);
      EXPECT_EQ(b.surface.width(), c.side) << c.size;
      EXPECT_EQ(b.surface.height(), c.side) << c.size;
      EXPECT_TRUE(b.surface.is_indexed());
      EXPECT_EQ(b.handle_x, c.handle) << c.size;
      EXPECT_EQ(b.handle_y, c.handle) << c.size;
      EXPECT_TRUE(b.transparent);
      EXPECT_EQ(b.key, 0);
      EXPECT_TRUE(b.is_shape);
    }
  }
}

// Up to size 3 a round brush is the full square; from 4 on, the corners drop out. A 101-pixel disc
// is mirror-symmetric left to right, touches the left edge on its middle row and leaves its corner
// empty.
TEST(BuiltinBrush, RoundShapes) {
  for (uint32_t n : {1u, 2u, 3u}) {
    const Brush b = Brush::builtin(n, true);
    for (const auto& row : picture(b)) EXPECT_EQ(row, std::string(n, '1')) << n;
  }
  EXPECT_EQ(picture(Brush::builtin(4, true)),
            (std::vector<std::string>{".11.", "1111", "1111", ".11."}));
  EXPECT_EQ(picture(Brush::builtin(5, true)),
            (std::vector<std::string>{".111.", "11111", "11111", "11111", ".111."}));
  EXPECT_EQ(picture(Brush::builtin(3, false)), (std::vector<std::string>{"111", "111", "111"}));
  // A large disc is symmetric about its handle for odd sizes.
  const Brush big = Brush::builtin(101, true);
  for (uint32_t y = 0; y < 101; ++y)
    for (uint32_t x = 0; x < 101; ++x)
      ASSERT_EQ(big.surface.index_at(x, y), big.surface.index_at(100 - x, y)) << x << "," << y;
  EXPECT_EQ(big.surface.index_at(0, 50), 1);
  EXPECT_EQ(big.surface.index_at(0, 0), 0);
}

// rot90 turns clockwise. The top row 123 becomes the right column read top to bottom, so 3x2
// becomes 2x3, and the handle moves from (2, 0) to wherever 3 now sits. Four turns restore both
// picture and handle.
TEST(BrushRot90, TurnsClockwiseAndHandleStaysOnItsPixel) {
  Brush b = indexed_brush(3, 2, {1, 2, 3, 4, 5, 6});
  b.handle_x = 2;
  b.handle_y = 0;  // on the pixel holding 3
  b.rot90();
  EXPECT_EQ(picture(b), (std::vector<std::string>{"41", "52", "63"}));
  EXPECT_EQ(b.surface.index_at(b.handle_x, b.handle_y), 3);
  for (int i = 0; i < 3; ++i) b.rot90();
  EXPECT_EQ(picture(b), (std::vector<std::string>{"123", "456"}));
  EXPECT_EQ(b.handle_x, 2);
  EXPECT_EQ(b.handle_y, 0);
}

// rotate(0) leaves the brush equal in every field, the handle and the zero pixel included.
TEST(BrushRotate, ZeroDegreesKeepsEverything) {
  Brush b = indexed_brush(3, 2, {1, 2, 3, 4, 0, 6});
  b.handle_x = 2;
  b.handle_y = 1;
  const Brush before = b;
  b.rotate(0.0f);
  EXPECT_EQ(b, before);
}

// A 10x10 square turned 45 degrees needs a 15x15 box, about 10 times the square root of 2 rounded
// up. The box's four corners lie outside the diamond and stay transparent, while the centre and
// the top tip are covered.
TEST(BrushRotate, FortyFiveDegreesGrowsAndLeavesCornersTransparent) {
  Brush b = Brush::builtin(10, false);
  b.rotate(45.0f);
  EXPECT_EQ(b.surface.width(), 15u);
  EXPECT_EQ(b.surface.height(), 15u);
  for (auto [x, y] : {std::pair{0u, 0u}, {14u, 0u}, {0u, 14u}, {14u, 14u}})
    EXPECT_TRUE(b.is_transparent(x, y)) << x << "," << y;
  EXPECT_FALSE(b.is_transparent(7, 7));
  EXPECT_FALSE(b.is_transparent(7, 0));  // the top corner of the diamond
  EXPECT_TRUE(b.is_shape);
}

// Free rotation works in float, so it does not match rot90: 90 degrees turns 3x1 into 2x3 with
// only two pixels kept, and 180 degrees turns 4x2 into 4x3.
TEST(BrushRotate, NinetyDegreesIsNotAnExactQuarterTurn) {
  Brush b = indexed_brush(3, 1, {1, 2, 3});
  b.rotate(90.0f);
  EXPECT_EQ(b.surface.width(), 2u);
  EXPECT_EQ(b.surface.height(), 3u);
  int kept = 0;
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 2; ++x) kept += b.is_transparent(x, y) ? 0 : 1;
  EXPECT_EQ(kept, 2);

  Brush c = indexed_brush(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
  c.rotate(180.0f);
  EXPECT_EQ(c.surface.width(), 4u);
  EXPECT_EQ(c.surface.height(), 3u);
}

// Pixels the turned picture does not cover take a value that depends on the brush. An indexed
// brush with transparency gets its key register, one without transparency gets register 0, and an
// RGBA brush gets the word 0, while the centre keeps its colour.
TEST(BrushRotate, UncoveredPixelsTakeTheTransparentValue) {
  // An indexed brush keyed on a register other than 0 starts from that key.
  Brush keyed = indexed_brush(4, 4, std::vector<uint8_t>(16, 9));
  keyed.key = 5;
  keyed.rotate(45.0f);
  EXPECT_EQ(keyed.surface.index_at(0, 0), 5);
  EXPECT_EQ(keyed.surface.index_at(3, 3), 9);
  // Without transparency the new corners are 0.
  Brush opaque = indexed_brush(4, 4, std::vector<uint8_t>(16, 9));
  opaque.transparent = false;
  opaque.key = 5;
  opaque.rotate(45.0f);
  EXPECT_EQ(opaque.surface.index_at(0, 0), 0);
  // RGBA brushes start from the transparent word.
  Brush rgba;
  rgba.surface = Surface::new_rgba(4, 4, 0xFF0000FFu);
  rgba.rotate(30.0f);
  EXPECT_EQ(rgba.surface.rgba_at(0, 0), 0u);
  EXPECT_EQ(rgba.surface.rgba_at(rgba.surface.width() / 2, rgba.surface.height() / 2), 0xFF0000FFu);
}

// The handle goes through the same mapping as the pixels, so after the half turn it still points
// at 5.
TEST(BrushRotate, HandleFollowsThePicture) {
  Brush b = indexed_brush(5, 1, {1, 2, 3, 4, 5});
  b.handle_x = 4;
  b.handle_y = 0;
  b.rotate(180.0f);
  // The handle stays on the pixel that held 5, now at the left end.
  EXPECT_EQ(b.surface.index_at(b.handle_x, b.handle_y), 5);
}

// NaN and infinity still give a brush at least one pixel each way and no wider than 16384.
TEST(BrushRotate, NonFiniteAnglesGiveASmallBrush) {
  for (float a :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    Brush b = Brush::builtin(7, true);
    b.rotate(a);
    EXPECT_GE(b.surface.width(), 1u);
    EXPECT_LE(b.surface.width(), 16384u);
    EXPECT_GE(b.surface.height(), 1u);
  }
}

// shear(k) shifts each row right by k times its distance from the bottom row, halves rounding up,
// and widens by k times the height rounded up. With k = 1 the rows move 2, 1 and 0, and the width
// grows from 3 to 6. A negative k shifts by distance from the top row instead, still widening to
// the right; NaN changes nothing, and a huge k stops at 16384 columns.
TEST(BrushShear, RowsShiftAndTheBrushWidensToTheRight) {
  Brush b = Brush::builtin(3, false);
  b.handle_x = 1;
  b.shear(1.0f);
  EXPECT_EQ(picture(b), (std::vector<std::string>{"..111.", ".111..", "111..."}));
  EXPECT_EQ(b.handle_x, 1);  // unchanged
  EXPECT_EQ(b.handle_y, 1);

  Brush n = Brush::builtin(3, false);
  n.shear(-1.0f);
  EXPECT_EQ(picture(n), (std::vector<std::string>{"111...", ".111..", "..111."}));

  Brush half = Brush::builtin(3, false);
  half.shear(0.25f);  // ceil(0.75) = 1 more column; shifts round(0.5) = 1, round(0.25) = 0, 0
  EXPECT_EQ(picture(half), (std::vector<std::string>{".111", "111.", "111."}));

  Brush nan = Brush::builtin(3, false);
  nan.shear(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(picture(nan), (std::vector<std::string>{"111", "111", "111"}));

  Brush wide = Brush::builtin(3, false);
  wide.shear(1e30f);
  EXPECT_EQ(wide.surface.width(), 16384u);
}

// scale sets the new size and scales the handle by new side over old side, truncating. Here 3 * 8
// / 4 = 6 across and 1 * 4 / 2 = 2 down; later, for a height of 1, 1 * 2 / 4 = 0.5 truncates to 0.
TEST(BrushScale, ResizesAndScalesTheHandle) {
  Brush b = indexed_brush(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
  b.handle_x = 3;
  b.handle_y = 1;
  b.scale(8, 4);
  EXPECT_EQ(b.surface.width(), 8u);
  EXPECT_EQ(b.surface.height(), 4u);
  EXPECT_EQ(b.handle_x, 6);
  EXPECT_EQ(b.handle_y, 2);
  b.scale(3, 0);  // a side of 0 becomes 1
  EXPECT_EQ(b.surface.width(), 3u);
  EXPECT_EQ(b.surface.height(), 1u);
  EXPECT_EQ(b.handle_x, 2);  // 3 * 6 / 8
  EXPECT_EQ(b.handle_y, 0);

  Brush one = Brush::builtin(1, true);
  one.scale(0, 0);
  EXPECT_EQ(one.surface.width(), 1u);
  EXPECT_EQ(one.surface.height(), 1u);
  // Sides below 1, negative ones included, become 1, and sides past 16384 stop there.
  one.scale(-5, 100000);
  EXPECT_EQ(one.surface.width(), 1u);
  EXPECT_EQ(one.surface.height(), 16384u);
}

// A flip mirrors the handle too. Across a width of 5, x = 1 becomes 5 - 1 - 1 = 3; across a height
// of 2, y = 0 becomes 1.
TEST(BrushFlip, HandleIsMirroredToo) {
  Brush b = indexed_brush(5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1});
  b.handle_x = 1;
  b.handle_y = 0;
  b.flip_x();
  EXPECT_EQ(b.handle_x, 3);
  EXPECT_EQ(picture(b), (std::vector<std::string>{"54321", "19876"}));
  b.flip_y();
  EXPECT_EQ(b.handle_y, 1);
  EXPECT_EQ(picture(b), (std::vector<std::string>{"19876", "54321"}));
}

}  // namespace
}  // namespace pixoria
