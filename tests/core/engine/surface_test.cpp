/*
 * Checks Surface, a tiled page of either palette indices or 32-bit RGBA words. The tests cover
 * side clamping; put with bounds checks, compositing and the alpha threshold for RGBA on indexed
 * pages; and fill, which stores without blending. They also cover crop with zero outside reads,
 * canvas resizing, flips, quarter turns, nearest-neighbour scaling, index/RGBA conversion, byte
 * export and short pixel input. Many cases use pages larger than 256 pixels so that results must
 * agree across tile edges. The last tests check that copies share tiles until a write unshares
 * just the tile it touches and bumps that tile's version.
 */
#include "core/engine/surface.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/engine/color.hpp"

namespace pixoria {
namespace {

// A palette whose register k is (k, 255 - k, k / 2).
Palette ramp_palette() {
  // Palette is a flat array of RGB triples, so register k sits at 3k. Register 10, for example, is
  // (10, 245, 5).
  Palette p{};
  for (int k = 0; k < 256; ++k) {
    p[3 * k] = uint8_t(k);
    p[3 * k + 1] = uint8_t(255 - k);
    p[3 * k + 2] = uint8_t(k / 2);
  }
  return p;
}

// An indexed surface whose pixel (x, y) is (x * 7 + y * 13) & 255; it spans several tiles.
Surface pattern(uint32_t w, uint32_t h) {
  // size_t keeps w * h from wrapping in 32 bits. Each value is cut to 8 bits, so the pattern
  // repeats modulo 256.
  std::vector<uint8_t> px(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) px[size_t(y) * w + x] = uint8_t(x * 7 + y * 13);
  return Surface::from_indexed(w, h, px);
}

// Each side is clamped to 1..16384: 0 becomes 1, while 20000 and 70000 become 16384. A default
// Surface is a 1x1 indexed page holding 0.
TEST(Surface, SidesAreClamped) {
  const Surface a = Surface::new_indexed(0, 20000, 3);
  EXPECT_EQ(a.width(), 1u);
  EXPECT_EQ(a.height(), 16384u);
  EXPECT_EQ(a.get(0, 16383), Color::index(3));
  const Surface b = Surface::new_rgba(70000, 0, 0xFF00FF00u);
  EXPECT_EQ(b.width(), 16384u);
  EXPECT_EQ(b.height(), 1u);
  EXPECT_EQ(b.rgba_at(16383, 0), 0xFF00FF00u);
  EXPECT_EQ(Surface().width(), 1u);
  EXPECT_EQ(Surface().get(0, 0), Color::index(0));
}

// Writes outside the page, even at the INT32 extremes, are dropped silently. (3, 2), the last
// pixel, is still inside.
TEST(SurfacePut, OutsideChangesNothing) {
  const Palette p = ramp_palette();
  Surface s = Surface::new_indexed(4, 3, 0);
  const Surface before = s;
  for (auto [x, y] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 3}, {INT32_MIN, INT32_MAX}})
    s.put(x, y, Color::index(9), p);
  EXPECT_EQ(s, before);
  s.put(3, 2, Color::index(9), p);
  EXPECT_EQ(s.get(3, 2), Color::index(9));
}

// The ramp's register 200 is exactly (200, 55, 100). An alpha of 127 writes nothing, while 128
// writes the nearest register.
TEST(SurfacePut, RgbaOnIndexedNeedsHalfAlpha) {
  const Palette p = ramp_palette();
  Surface s = Surface::new_indexed(2, 1, 0);
  s.put(0, 0, Color::from_rgba(color::rgba(200, 55, 100, 127)), p);
  EXPECT_EQ(s.get(0, 0), Color::index(0));
  s.put(0, 0, Color::from_rgba(color::rgba(200, 55, 100, 128)), p);
  EXPECT_EQ(s.get(0, 0), Color::index(200));
  // A whole fill writes the nearest register whatever the alpha.
  s.fill(Color::from_rgba(color::rgba(200, 55, 100, 127)), p);
  EXPECT_EQ(s.get(0, 0), Color::index(200));
  EXPECT_EQ(s.get(1, 0), Color::index(200));
}

// The cases follow source-over. Red under blue at alpha 128 keeps 255 * 127 / 255 = 127 of the red
// and gives opaque alpha. In the last case the alpha is 128 + 128 * 127 / 255 ≈ 191.7, stored as
// 191, and the colour is 255 * 128 / 191.7 ≈ 170. A paint alpha of 0 leaves the pixel unchanged.
TEST(SurfacePut, RgbaCompositing) {
  const Palette p = ramp_palette();
  struct Case {
    uint32_t under, paint, want;
  } cases[] = {
      {0, color::rgba(255, 0, 0, 128), color::rgba(255, 0, 0, 128)},
      {color::rgba(255, 0, 0, 255), color::rgba(0, 0, 255, 128), color::rgba(127, 0, 128, 255)},
      {color::rgba(10, 20, 30, 40), color::rgba(1, 2, 3, 0), color::rgba(10, 20, 30, 40)},
      {0, color::rgba(1, 2, 3, 255), color::rgba(1, 2, 3, 255)},
      {color::rgba(9, 9, 9, 255), color::rgba(1, 2, 3, 255), color::rgba(1, 2, 3, 255)},
      {color::rgba(0, 0, 0, 128), color::rgba(255, 255, 255, 128), color::rgba(170, 170, 170, 191)},
  };
  for (const auto& c : cases) {
    Surface s = Surface::new_rgba(1, 1, c.under);
    s.put(0, 0, Color::from_rgba(c.paint), p);
    EXPECT_EQ(s.rgba_at(0, 0), c.want) << std::hex << c.under << " " << c.paint;
  }
  Surface s = Surface::new_rgba(1, 1, 0);
  s.put(0, 0, Color::index(10), p);
  // An index painted on an RGBA page becomes its register colour at full alpha.
  EXPECT_EQ(s.rgba_at(0, 0), color::rgba(10, 245, 5, 255));
}

// The word, including alpha 8, is stored unchanged rather than blended, over a 300-wide page that
// crosses a tile edge. An index fill stores register 3, (3, 252, 1), at full alpha.
TEST(SurfaceFill, StoresWithoutCompositing) {
  const Palette p = ramp_palette();
  Surface s = Surface::new_rgba(300, 2, color::rgba(1, 1, 1));
  s.fill(Color::from_rgba(color::rgba(5, 6, 7, 8)), p);
  EXPECT_EQ(s, Surface::new_rgba(300, 2, color::rgba(5, 6, 7, 8)));
  s.fill(Color::index(3), p);
  EXPECT_EQ(s, Surface::new_rgba(300, 2, color::rgba(3, 252, 1, 255)));
}

// crop(-2, 0, 4, 1) reads x -2..1, so the first two pixels are zero. A 0x0 request clamps to 1x1.
TEST(SurfaceCrop, OutsideReadsAsZero) {
  const Surface s = Surface::from_indexed(4, 1, std::vector<uint8_t>{1, 2, 3, 4});
  EXPECT_EQ(s.crop(-2, 0, 4, 1).indices(), (std::vector<uint8_t>{0, 0, 1, 2}));
  EXPECT_EQ(s.crop(2, -1, 4, 2).indices(), (std::vector<uint8_t>{0, 0, 0, 0, 3, 4, 0, 0}));
  EXPECT_EQ(s.crop(10, 0, 2, 1).indices(), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(s.crop(INT32_MIN, INT32_MIN, 0, 0).indices(), (std::vector<uint8_t>{0}));
  // Across tile edges the crop equals the pixel-by-pixel reading.
  const Surface big = pattern(600, 300);
  // Rows 200..319 run past the page's 300 rows, so the last 20 must read as zero.
  const Surface c = big.crop(250, 200, 300, 120);
  for (uint32_t y = 0; y < 120; ++y)
    for (uint32_t x = 0; x < 300; ++x) {
      const int64_t sy = 200 + y;
      const uint8_t want = sy < 300 ? big.index_at(250 + x, uint32_t(sy)) : 0;
      ASSERT_EQ(c.index_at(x, y), want) << x << "," << y;
    }
  const Surface rgba = Surface::new_rgba(3, 3, 0xFFFFFFFFu).crop(1, 1, 3, 3);
  EXPECT_EQ(rgba.words(), (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0xFFFFFFFFu,
                                                 0xFFFFFFFFu, 0, 0, 0, 0}));
}

// Growing the width to 520 keeps the old columns and fills x 300..519 with register 99. Shrinking
// the height to 10 drops the remaining rows.
TEST(SurfaceResizedCanvas, KeepsTheTopLeftAndFillsTheRest) {
  const Palette p = ramp_palette();
  Surface s = pattern(300, 260);
  const Surface before = s;
  s.resized_canvas(520, 10, Color::index(99), p);
  EXPECT_EQ(s.width(), 520u);
  EXPECT_EQ(s.height(), 10u);
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 520; ++x)
      ASSERT_EQ(s.index_at(x, y), x < 300 ? before.index_at(x, y) : 99) << x << "," << y;
  Surface r = Surface::new_rgba(2, 2, 7);
  r.resized_canvas(3, 1, Color::index(1), p);
  // The 2x2 page keeps row 0 (7, 7), and the new third column gets register 1 as opaque (1, 254,
  // 0).
  EXPECT_EQ(r.words(), (std::vector<uint32_t>{7, 7, color::rgba(1, 254, 0)}));
}

// Widths and heights above 256 force the mirror to move pixels between tiles. Flipping twice must
// give back the original.
TEST(SurfaceFlip, MirrorsRowsAndColumns) {
  const Surface s = pattern(300, 270);
  Surface fx = s;
  fx.flip_x();
  Surface fy = s;
  fy.flip_y();
  for (uint32_t y = 0; y < 270; ++y)
    for (uint32_t x = 0; x < 300; ++x) {
      ASSERT_EQ(fx.index_at(x, y), s.index_at(299 - x, y));
      ASSERT_EQ(fy.index_at(x, y), s.index_at(x, 269 - y));
    }
  Surface r = Surface::from_rgba(3, 1, std::vector<uint32_t>{1, 2, 3});
  r.flip_x();
  EXPECT_EQ(r.words(), (std::vector<uint32_t>{3, 2, 1}));
  fx.flip_x();
  EXPECT_EQ(fx, s);
}

// A clockwise quarter turn sends (x, y) to (h - 1 - y, x). The 2x1 row becomes a column with 1 on
// top, and four turns give the original.
TEST(SurfaceRotated90, QuarterTurnClockwise) {
  const Surface ab = Surface::from_indexed(2, 1, std::vector<uint8_t>{1, 2});
  const Surface t = ab.rotated90();
  EXPECT_EQ(t.width(), 1u);
  EXPECT_EQ(t.height(), 2u);
  EXPECT_EQ(t.indices(), (std::vector<uint8_t>{1, 2}));
  const Surface s = pattern(300, 7);
  const Surface r = s.rotated90();
  ASSERT_EQ(r.width(), 7u);
  ASSERT_EQ(r.height(), 300u);
  for (uint32_t y = 0; y < 7; ++y)
    for (uint32_t x = 0; x < 300; ++x) ASSERT_EQ(r.index_at(6 - y, x), s.index_at(x, y));
  EXPECT_EQ(r.rotated90().rotated90().rotated90(), s);
  const Surface w = Surface::from_rgba(2, 2, std::vector<uint32_t>{1, 2, 3, 4});
  EXPECT_EQ(w.rotated90().words(), (std::vector<uint32_t>{3, 1, 4, 2}));
}

// The source column is floor(x * source / target). For 3 → 2 this reads columns 0 and 1, giving
// {1, 2}; a half-pixel offset would pick columns 0 and 2. A target width of 0 clamps to 1.
TEST(SurfaceScaled, NearestNeighbourWithoutOffset) {
  const Surface row = Surface::from_indexed(3, 1, std::vector<uint8_t>{1, 2, 3});
  EXPECT_EQ(row.scaled(2, 1).indices(), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(row.scaled(6, 1).indices(), (std::vector<uint8_t>{1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(row.scaled(0, 2).indices(), (std::vector<uint8_t>{1, 1}));
  const Surface w = Surface::from_rgba(1, 2, std::vector<uint32_t>{5, 6});
  EXPECT_EQ(w.scaled(2, 4).words(), (std::vector<uint32_t>{5, 5, 5, 5, 6, 6, 6, 6}));
}

TEST(SurfaceConverted, RoundTripGivesNearestRegisters) {
  const Palette p = ramp_palette();
  const Surface s = Surface::from_rgba(
      3, 1,
      std::vector<uint32_t>{color::rgba(10, 245, 5, 0), color::rgba(11, 243, 6, 255),
                            color::rgba(200, 55, 100, 10)});
  const Surface idx = s.converted(true, p);
  // Alpha plays no part in the match: alpha 0 and 10 still map. (11, 243, 6) is 1 away from
  // register 12 in squared distance and 2 away from register 11.
  EXPECT_EQ(idx.indices(), (std::vector<uint8_t>{10, 12, 200}));  // (11, 243, 6) is nearer 12
  const Surface back = idx.converted(false, p);
  // Converting back gives the register colours at full alpha, not the original words.
  EXPECT_EQ(back.words(), (std::vector<uint32_t>{color::rgba(10, 245, 5), color::rgba(12, 243, 6),
                                                 color::rgba(200, 55, 100)}));
  // Converting an indexed page to indexed leaves it unchanged.
  EXPECT_EQ(idx.converted(true, p), idx);
  // Across tiles the conversion of a multi-tile page is pixel for pixel.
  const Surface big = pattern(300, 260);
  const Surface rgb = big.converted(false, p);
  for (uint32_t y = 0; y < 260; y += 37)
    for (uint32_t x = 0; x < 300; x += 11)
      ASSERT_EQ(rgb.rgba_at(x, y), color::register_rgba(p, big.index_at(x, y)));
  EXPECT_EQ(rgb.converted(true, p), big);
}

TEST(SurfaceBytes, ExportsRgbaRowByRow) {
  const Palette p = ramp_palette();
  const Surface one = Surface::new_indexed(1, 1, 3);
  EXPECT_EQ(surface::indexed_to_rgba_bytes(one, p),
            (std::vector<uint8_t>{p[9], p[10], p[11], 255}));
  // Words are stored with red in the low byte, so 0x04030201 exports as bytes 1, 2, 3, 4.
  const Surface w = Surface::from_rgba(2, 1, std::vector<uint32_t>{0x04030201u, 0x80C0B0A0u});
  EXPECT_EQ(surface::rgba_to_bytes(w), (std::vector<uint8_t>{1, 2, 3, 4, 0xA0, 0xB0, 0xC0, 0x80}));
  EXPECT_EQ(surface::to_rgba_bytes(w, p), surface::rgba_to_bytes(w));
  EXPECT_EQ(surface::to_rgba_bytes(one, p), surface::indexed_to_rgba_bytes(one, p));
}

// Input shorter than the page fills the rest with zeros.
TEST(SurfaceFromPixels, ShortInputLeavesZeros) {
  const Surface s = Surface::from_indexed(3, 2, std::vector<uint8_t>{1, 2, 3, 4});
  EXPECT_EQ(s.indices(), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0}));
  const Surface r = Surface::from_rgba(2, 2, std::vector<uint32_t>{9});
  EXPECT_EQ(r.words(), (std::vector<uint32_t>{9, 0, 0, 0}));
}

TEST(SurfaceTiles, CopiesShareTilesUntilWritten) {
  const Palette p = ramp_palette();
  // 600x300 with 256-pixel tiles gives 3 x 2 tiles. The bottom row is 44 pixels tall.
  Surface a = pattern(600, 300);  // 3 x 2 tiles
  ASSERT_EQ(a.tiles_x(), 3u);
  ASSERT_EQ(a.tiles_y(), 2u);
  Surface b = a;
  for (uint32_t ty = 0; ty < 2; ++ty)
    for (uint32_t tx = 0; tx < 3; ++tx) EXPECT_TRUE(b.shares_tile(a, tx, ty));
  EXPECT_EQ(b.unshared_bytes(a), 0u);

  const uint64_t v_before = b.tile_version(1, 1);
  const uint64_t other_before = b.tile_version(0, 0);
  // 300 / 256 and 260 / 256 both give 1, so only tile (1, 1) is copied. That costs 256 x 44 bytes
  // at one byte per index.
  b.put(300, 260, Color::index(77), p);  // inside tile (1, 1)
  EXPECT_FALSE(b.shares_tile(a, 1, 1));
  EXPECT_NE(b.tile_version(1, 1), v_before);
  EXPECT_EQ(a.tile_version(1, 1), v_before);
  for (uint32_t ty = 0; ty < 2; ++ty)
    for (uint32_t tx = 0; tx < 3; ++tx)
      if (tx != 1 || ty != 1) {
        EXPECT_TRUE(b.shares_tile(a, tx, ty)) << tx << "," << ty;
      }
  EXPECT_EQ(b.tile_version(0, 0), other_before);
  EXPECT_EQ(b.unshared_bytes(a), 256u * 44u);  // the edge tile is 256 x 44
  EXPECT_EQ(b.get(300, 260), Color::index(77));
  EXPECT_NE(a.get(300, 260), Color::index(77));  // the original is untouched
  EXPECT_NE(a, b);

  // Every write moves the version, also once the tile is no longer shared.
  const uint64_t v1 = b.tile_version(1, 1);
  // The version keeps rising on later writes, so a cached view of a tile can tell it changed even
  // when the tile is no longer shared.
  b.put(301, 260, Color::index(78), p);
  EXPECT_GT(b.tile_version(1, 1), v1);
  // A write outside the surface unshares nothing.
  Surface c = a;
  // An off-page write must not copy any tile.
  c.put(-1, 5, Color::index(1), p);
  EXPECT_EQ(c.unshared_bytes(a), 0u);
}

// Tiles of a fresh uniform page start out on one shared buffer. The write at (0, 0) must copy only
// its own tile, 256 x 256 bytes, and leave neighbours and the copy at 4.
TEST(SurfaceTiles, UniformSurfaceTilesAreUnsharedOneByOne) {
  const Palette p = ramp_palette();
  Surface s = Surface::new_indexed(512, 512, 4);
  const Surface copy = s;
  s.put(0, 0, Color::index(5), p);
  EXPECT_EQ(s.get(0, 0), Color::index(5));
  EXPECT_EQ(s.get(256, 0), Color::index(4));  // same-sized tiles started as one buffer
  EXPECT_EQ(s.get(0, 256), Color::index(4));
  EXPECT_EQ(copy.get(0, 0), Color::index(4));
  EXPECT_EQ(s.unshared_bytes(copy), 256u * 256u);
}

}  // namespace
}  // namespace pixoria
