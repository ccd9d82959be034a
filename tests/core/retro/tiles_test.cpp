#include "core/retro/tiles.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

#include "support/files.hpp"
#include "support/shell.hpp"

namespace pixoria::jeu {
namespace {

// Register k has the colour (k, 0, 0) unless set otherwise.
Palette red_ramp() {
  Palette p{};
  for (size_t k = 0; k < 256; ++k) p[3 * k] = uint8_t(k);
  return p;
}

// A picture made of side x side blocks, block (cx, cy) filled by block_reg(cx, cy).
template <class F>
Surface blocks(uint32_t w, uint32_t h, uint32_t side, F block_reg) {
  Surface s = Surface::new_indexed(w, h, 0);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) s.set_index(x, y, block_reg(x / side, y / side));
  }
  return s;
}

TileLevel level_of(const Surface& s, const Palette& p, uint32_t side, float tolerance,
                   std::optional<size_t> budget = std::nullopt) {
  auto r = build_tile_level(s, p, side, tolerance, budget);
  EXPECT_TRUE(r) << r.error().text();
  return r ? *r : TileLevel{};
}

TEST(BuildTileLevel, CutsAndSides) {
  const Palette p = red_ramp();
  // A side of 2 gives tiles of 4.
  const TileLevel small = level_of(Surface::new_indexed(8, 8, 3), p, 2, 0.0f);
  EXPECT_EQ(small.side, 4u);
  EXPECT_EQ(small.map, (std::vector<uint16_t>{0, 0, 0, 0}));
  // 33 x 16 with side 16: three cells, the third holds column 32 and 15 columns of register 0.
  Surface s = Surface::new_indexed(33, 16, 5);
  const TileLevel l = level_of(s, p, 16, 0.0f);
  EXPECT_EQ(l.columns, 3u);
  EXPECT_EQ(l.rows, 1u);
  EXPECT_EQ(l.map, (std::vector<uint16_t>{0, 0, 1}));
  ASSERT_EQ(l.tiles.size(), 2u);
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(l.tiles[1][y * 16 + x], x == 0 ? 5 : 0);
  }
  EXPECT_EQ(level_image(l), s);
}

TEST(BuildTileLevel, ToleranceMergesIntoTheEarliestTile) {
  Palette p{};
  p[3 * 1] = 10;  // (10, 0, 0): 10 from register 0
  p[3 * 2] = 11;
  p[3 * 3] = 20;
  struct Case {
    std::vector<uint8_t> cells;  // one uniform 16 x 16 tile per register, left to right
    uint8_t odd_pixel;           // put in the last cell's first pixel when not 255
    float tolerance;
    std::vector<uint16_t> map;
  } cases[] = {
      {{0, 0}, 255, 0.0f, {0, 0}},
      {{0, 0}, 1, 0.0f, {0, 1}},           // one pixel apart stays apart
      {{0, 1}, 255, 10.0f, {0, 0}},        // summed distance 2560 = 10 x 256
      {{0, 1}, 2, 10.0f, {0, 1}},          // 2561
      {{0, 3, 1}, 255, 10.0f, {0, 1, 0}},  // 1 is within 10 of both 0 and 3: the earlier wins
      {{3, 0, 1}, 255, 10.0f, {0, 1, 0}},
      {{0, 1, 1}, 255, 9.0f, {0, 1, 1}},  // identical to a later unique tile, nothing earlier
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tolerance << " " << c.cells.size());
    Surface s = blocks(uint32_t(16 * c.cells.size()), 16, 16,
                       [&](uint32_t cx, uint32_t) { return c.cells[cx]; });
    if (c.odd_pixel != 255) s.set_index(uint32_t(16 * (c.cells.size() - 1)), 0, c.odd_pixel);
    const TileLevel l = level_of(s, p, 16, c.tolerance);
    EXPECT_EQ(l.map, c.map);
    EXPECT_EQ(l.tolerance, c.tolerance);
  }
}

TEST(BuildTileLevel, BudgetRaisesTheTolerance) {
  // Fifteen uniform tiles whose colours lie 10 apart: below tolerance 10 none merge, from 10 on
  // every other one does (8 tiles).
  Palette p{};
  for (size_t k = 0; k < 15; ++k) p[3 * k] = uint8_t(10 * k);
  const Surface s = blocks(15 * 8, 8, 8, [](uint32_t cx, uint32_t) { return uint8_t(cx); });
  struct Case {
    std::optional<size_t> budget;
    float tolerance;
    size_t tiles;
  } cases[] = {
      {std::nullopt, 0.0f, 15},
      {20, 0.0f, 15},  // fits already: no second merge
      {10, 10.0f, 8},  // 8 fails, 16 fits, the bisection ends on the last value that fitted
      {8, 10.0f, 8},
      {5, 20.0f, 5},   // fits first at 32 (4 tiles); from 20 on 5 tiles fit
      {0, 256.0f, 1},  // never fits: tried up to 256 and kept over the budget
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.budget ? int(*c.budget) : -1));
    const TileLevel l = level_of(s, p, 8, 0.0f, c.budget);
    EXPECT_EQ(l.tolerance, c.tolerance);
    EXPECT_EQ(l.tiles.size(), c.tiles);
  }
}

// The merge written the slow way: every unique tile tried in order, every distance summed.
Dedupe slow_dedupe(const TileCut& cut, const Palette& p, float tolerance) {
  Dedupe d;
  const size_t n = cut.pixels;
  auto colour = [&](uint8_t r, int c) { return float(p[3 * r + size_t(c)]); };
  for (size_t i = 0; i < cut.count(); ++i) {
    const uint8_t* a = cut.bytes.data() + i * n;
    uint32_t found = uint32_t(d.unique.size());
    for (uint32_t u = 0; u < d.unique.size() && found == d.unique.size(); ++u) {
      const uint8_t* b = cut.bytes.data() + size_t(d.unique[u]) * n;
      float sum = 0.0f;
      for (size_t k = 0; k < n; ++k) {
        float q = 0.0f;
        for (int c = 0; c < 3; ++c) {
          const float e = colour(a[k], c) - colour(b[k], c);
          q += e * e;
        }
        sum += std::sqrt(q);
      }
      if (std::equal(a, a + n, b) || (tolerance > 0.0f && sum <= tolerance * float(n))) found = u;
    }
    if (found == d.unique.size()) d.unique.push_back(uint32_t(i));
    d.map.push_back(found);
  }
  return d;
}

TEST(DedupeTiles, SameAsTheSlowWay) {
  std::mt19937 rng(11);
  Palette p{};
  for (uint8_t& c : p) c = uint8_t(rng());
  // A few registers share one colour: equal colours, different bytes.
  for (int c = 0; c < 3; ++c) p[3 * 9 + size_t(c)] = p[3 * 8 + size_t(c)];
  for (const size_t side : {4u, 8u}) {
    TileCut cut;
    cut.pixels = side * side;
    // Tiles made from a few bases with a few pixels changed, so that many lie near each other.
    std::vector<std::vector<uint8_t>> bases(6, std::vector<uint8_t>(cut.pixels));
    for (auto& b : bases) {
      for (uint8_t& v : b) v = uint8_t(rng() % 12);
    }
    for (int t = 0; t < 400; ++t) {
      std::vector<uint8_t> tile = bases[rng() % bases.size()];
      for (int k = int(rng() % 4); k > 0; --k) tile[rng() % tile.size()] = uint8_t(rng() % 12);
      cut.bytes.insert(cut.bytes.end(), tile.begin(), tile.end());
    }
    for (const float tol : {0.0f, 1.0f, 5.0f, 20.0f, 60.0f, 150.0f, 1000.0f}) {
      SCOPED_TRACE(testing::Message() << side << " " << tol);
      const Dedupe fast = dedupe_tiles(cut, p, float(cut.pixels), tol);
      const Dedupe slow = slow_dedupe(cut, p, tol);
      EXPECT_EQ(fast.unique, slow.unique);
      EXPECT_EQ(fast.map, slow.map);
    }
  }
}

TEST(BuildTileLevel, Refusals) {
  const Palette p = red_ramp();
  auto text = [&](const Surface& s, uint32_t side) {
    auto r = build_tile_level(s, p, side, 0.0f, std::nullopt);
    return r ? fmt::format("{} tuiles", r->tiles.size()) : r.error().text();
  };
  // Every 4 x 4 tile different: its number written in its first two pixels.
  auto numbered = [](uint32_t w, uint32_t h) {
    std::vector<uint8_t> px(size_t(w) * h, 0);
    for (uint32_t cy = 0; cy < h / 4; ++cy) {
      for (uint32_t cx = 0; cx < w / 4; ++cx) {
        const uint32_t n = cy * (w / 4) + cx;
        px[size_t(cy) * 4 * w + cx * 4] = uint8_t(n);
        px[size_t(cy) * 4 * w + cx * 4 + 1] = uint8_t(n >> 8);
        px[size_t(cy) * 4 * w + cx * 4 + 2] = uint8_t(n >> 16);
      }
    }
    return Surface::from_indexed(w, h, px);
  };
  EXPECT_EQ(text(numbered(1024, 1024), 4), "65536 tuiles");
  EXPECT_EQ(text(numbered(1028, 1024), 4), "trop de tuiles uniques pour une carte 16 bits : 65792");
  EXPECT_EQ(text(Surface::new_indexed(4, 4, 0), 320), "1 tuiles");
  EXPECT_EQ(text(Surface::new_indexed(4, 4, 0), 321),
            "taille de tuile trop grande : 321 px (320 au plus)");
}

TEST(TileLevelOutputs, MapBytesSourceAndSheet) {
  TileLevel two;
  two.columns = 2;
  two.rows = 1;
  two.side = 4;
  two.map = {0, 1};
  two.tiles.assign(2, std::vector<uint8_t>(16, 1));
  EXPECT_EQ(map_bin(two), (std::vector<uint8_t>{0, 2, 0, 1, 0, 0, 0, 1}));

  const Palette p = red_ramp();
  const Surface s = blocks(48, 32, 16, [](uint32_t cx, uint32_t cy) { return uint8_t(cx + cy); });
  const TileLevel l = level_of(s, p, 16, 0.0f);
  EXPECT_EQ(map_asm(l, "foret"),
            "; foret : carte du niveau (3 x 2 tuiles de 16 px, 4 tuiles uniques) — Pixoria\n"
            "foret_largeur:\tequ\t3\n"
            "foret_hauteur:\tequ\t2\n"
            "foret_carte:\n"
            "\tdc.w\t0,1,2\n"
            "\tdc.w\t1,2,3\n");

  TileLevel five;
  five.side = 16;
  five.tiles.assign(5, std::vector<uint8_t>(256, 2));
  struct Case {
    uint32_t per_row;
    std::string size;
  } cases[] = {{20, "80x16"}, {5, "80x16"}, {2, "32x48"}, {0, "16x80"}, {1, "16x80"}};
  for (const Case& c : cases) {
    auto sheet = tile_sheet_image(five, c.per_row);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(fmt::format("{}x{}", sheet->width(), sheet->height()), c.size) << c.per_row;
  }
  // The fifth tile of three a row lands at (16, 16); the rest of that row stays register 0.
  auto three = tile_sheet_image(five, 3);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->index_at(16, 16), 2);
  EXPECT_EQ(three->index_at(32, 16), 0);
  // No tile at all: one empty tile's place.
  TileLevel none;
  none.side = 8;
  EXPECT_EQ(tile_sheet_image(none, 40)->width(), 8u);

  TileLevel many;
  many.side = 16;
  many.tiles.assign(2000, std::vector<uint8_t>(256, 1));
  auto tall = tile_sheet_image(many, 1);
  ASSERT_FALSE(tall);
  EXPECT_EQ(tall.error().text(), "planche trop grande : 16x32000 (16384 au plus)");
}

TEST(TileLevelOutputs, AssembledMapEqualsTheBinaryMap) {
  const test::TempDir dir("pixoria-map");
  std::mt19937 rng(5);
  Surface pic = Surface::new_indexed(200, 70, 0);
  for (uint32_t y = 0; y < 70; ++y) {
    for (uint32_t x = 0; x < 200; ++x) pic.set_index(x, y, uint8_t(rng() % 3));
  }
  const TileLevel l = level_of(pic, red_ramp(), 4, 0.0f);
  ASSERT_GT(l.tiles.size(), 300u);  // numbers above 255 take both bytes of their word
  const std::string src = map_asm(l, "grotte_1");
  test::write_bytes(dir.file("m.s"), std::vector<uint8_t>(src.begin(), src.end()));
  ASSERT_EQ(test::capture("cd '" + dir.path().string() +
                          "' && m68k-linux-gnu-as --mri m.s -o m.o && "
                          "m68k-linux-gnu-objcopy -O binary -j .text m.o m.bin && echo ok"),
            "ok\n");
  const std::vector<uint8_t> bin = map_bin(l);
  EXPECT_EQ(test::read_bytes(dir.file("m.bin")), std::vector<uint8_t>(bin.begin() + 4, bin.end()));
}

// Indexed surfaces as PGM, a register a grey level.
std::vector<uint8_t> pgm(const Surface& s) {
  const std::string head = fmt::format("P5\n{} {}\n255\n", s.width(), s.height());
  std::vector<uint8_t> out(head.begin(), head.end());
  const std::vector<uint8_t> px = s.indices();
  out.insert(out.end(), px.begin(), px.end());
  return out;
}

TEST(TileLevelOutputs, NetpbmRebuildsTheLevelFromSheetAndMap) {
  const test::TempDir dir("pixoria-tiles");
  std::mt19937 rng(3);
  // A 70 x 45 picture of 9 tile patterns repeated at random, with edges that cut tiles.
  std::vector<std::vector<uint8_t>> patterns(9, std::vector<uint8_t>(256));
  for (auto& t : patterns) {
    for (uint8_t& v : t) v = uint8_t(rng() % 40);
  }
  std::vector<size_t> choice(5 * 3);
  for (size_t& c : choice) c = rng() % patterns.size();
  Surface pic = Surface::new_indexed(70, 45, 0);
  for (uint32_t y = 0; y < 45; ++y) {
    for (uint32_t x = 0; x < 70; ++x) {
      pic.set_index(x, y, patterns[choice[(y / 16) * 5 + x / 16]][(y % 16) * 16 + x % 16]);
    }
  }
  const TileLevel l = level_of(pic, red_ramp(), 16, 0.0f);
  auto sheet = tile_sheet_image(l, 320 / 16);
  ASSERT_TRUE(sheet);
  test::write_bytes(dir.file("sheet.pgm"), pgm(*sheet));
  const std::string d = "'" + dir.path().string() + "'";
  ASSERT_EQ(test::capture("cd " + d +
                          " && mkdir t && pamdice sheet.pgm -outstem=t/t -width=16 "
                          "-height=16 && echo ok"),
            "ok\n");
  // pamdice names its pieces t_<row>_<column>; tile n is on row n / 20, column n % 20.
  std::map<std::pair<int, int>, std::string> piece;
  for (const auto& e : std::filesystem::directory_iterator(dir.path() / "t")) {
    const std::string f = e.path().filename().string();
    int row = -1, column = -1;
    if (std::sscanf(f.c_str(), "t_%d_%d.pgm", &row, &column) == 2) piece[{row, column}] = "t/" + f;
  }
  std::string list;
  for (const uint16_t t : l.map) list += piece.at({t / 20, t % 20}) + "\n";
  test::write_bytes(dir.file("list"), std::vector<uint8_t>(list.begin(), list.end()));
  ASSERT_EQ(test::capture(fmt::format("cd {} && pamundice -across={} -down={} -listfile=list "
                                      "| pamcut -left=0 -top=0 -width=70 -height=45 > level.pgm "
                                      "&& echo ok",
                                      d, l.columns, l.rows)),
            "ok\n");
  const std::vector<uint8_t> rebuilt = test::read_bytes(dir.file("level.pgm"));
  EXPECT_EQ(rebuilt, pgm(level_image(l)));
  EXPECT_EQ(rebuilt, pgm(pic));
}

}  // namespace
}  // namespace pixoria::jeu
