/*
 * Tests the per-line register colours: choosing them from a prepared picture, dithering and
 * rendering with them, packing them into bytes, and writing them as an assembly display list.
 * changing_lines builds random lines of 12-bit colours in which registers change from time to
 * time. run_copper replays assembled words by following the wait and move pairs, so the source
 * test can compare screen results with the lines it started from. The palette tests use
 * uniform_lines to build pictures with one colour per row and check when a line's register takes a
 * new colour.
 */
#include "core/retro/copper.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "support/files.hpp"
#include "support/shell.hpp"

namespace pixoria::jeu {
namespace {

using quantize::Pixel;
using quantize::Rgb;
using Line = std::vector<Rgb>;

// Every row is filled with one colour across all w columns, and the mask is 1.0 everywhere.
Prepared uniform_lines(uint32_t w, std::vector<Pixel> rows) {
  Prepared p;
  p.width = w;
  p.height = uint32_t(rows.size());
  for (const Pixel& c : rows) p.color.insert(p.color.end(), w, c);
  p.mask.assign(p.color.size(), 1.0f);
  return p;
}

// Lines of 12-bit colours where each register moves now and then.
CopperLines changing_lines(size_t count, size_t per_line, uint8_t first, uint32_t seed) {
  // Each component is a multiple of 17, so it fits in 4 bits. Start colours have blue 0 and later
  // ones blue 255, so changed entries are easy to tell apart.
  std::mt19937 rng(seed);
  CopperLines c;
  c.first_register = first;
  Line line(per_line);
  for (Rgb& x : line) x = {uint8_t(17 * (rng() % 16)), uint8_t(17 * (rng() % 16)), 0};
  for (size_t i = 0; i < count; ++i) {
    for (Rgb& x : line) {
      if (rng() % 4 == 0) x = {uint8_t(17 * (rng() % 16)), uint8_t(17 * (rng() % 16)), 255};
    }
    c.lines.push_back(line);
  }
  return c;
}

// The header is the first register (28 = 0x1C), the registers per line (4) and the line count as
// two big-endian bytes (200 = 0x00C8). Then come 3 bytes per register per line: 200 * 4 * 3 =
// 2400.
TEST(CopperBytes, Layout) {
  const CopperLines c = changing_lines(200, 4, 28, 1);
  const std::vector<uint8_t> b = copper_bytes(c);
  ASSERT_EQ(b.size(), 4u + 2400u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4),
            (std::vector<uint8_t>{0x1C, 4, 0, 0xC8}));
  EXPECT_EQ(b[4 + 3 * 4 * 199 + 3 * 3 + 2], c.lines[199][3][2]);
  // With no lines, the header holds only the first register (5) and zero counts.
  EXPECT_EQ(copper_bytes(CopperLines{{}, 0, 5}), (std::vector<uint8_t>{5, 0, 0, 0}));
}

TEST(CopperListSource, WaitsMovesAndTheWrap) {
  CopperLines c;
  c.first_register = 28;
  c.lines.assign(220, Line{{255, 136, 0}, {0, 0, 0}});
  // Screen line 255 changes a register, 256 (line 212) changes none, 257 changes it again.
  for (size_t i = 211; i < 220; ++i) c.lines[i][1] = i < 213 ? Rgb{17, 34, 51} : Rgb{255, 255, 255};
  const std::string s = copper_list_source(c, "decor", 44);
  const std::string expected =
      "; decor : couleurs Copper ligne par ligne (Pixoria)\n"
      "; registres 28 à 29\n"
      "decor_copper:\n"
      "\tdc.w\t$2c07,$fffe\n"
      "\tdc.w\t$1b8,$f80\n"
      "\tdc.w\t$1ba,$000\n"
      "\tdc.w\t$ff07,$fffe\n"
      "\tdc.w\t$1ba,$123\n"
      "\tdc.w\t$ffdf,$fffe\t; au-delà de la ligne 255\n"
      "\tdc.w\t$0107,$fffe\n"
      "\tdc.w\t$1ba,$fff\n"
      "\tdc.w\t$ffff,$fffe\t; fin\n";
  EXPECT_EQ(s, expected);
}

// The assembled list run the way the Copper runs it: the registers in effect on every screen
// line, read back as 8-bit colours.
std::map<uint32_t, std::map<int, Rgb>> run_copper(const std::vector<uint8_t>& words) {
  std::map<uint32_t, std::map<int, Rgb>> changes;
  uint32_t line = 0;
  bool past_255 = false;
  for (size_t i = 0; i + 3 < words.size(); i += 4) {
    const uint16_t a = uint16_t(words[i] << 8 | words[i + 1]);
    const uint16_t b = uint16_t(words[i + 2] << 8 | words[i + 3]);
    if (a == 0xFFFF && b == 0xFFFE) break;
    if (a == 0xFFDF && b == 0xFFFE) {
      past_255 = true;
    } else if (a & 1) {
      line = (a >> 8) + (past_255 ? 256 : 0);
    } else {
      const auto n = [&](int shift) { return uint8_t(17 * ((b >> shift) & 15)); };
      changes[line][(a - 0x180) / 2] = {n(8), n(4), n(0)};
    }
  }
  return changes;
}

TEST(CopperListSource, AssemblesToTheLinesColours) {
  const test::TempDir dir("pixoria-copper");
  for (const uint32_t first_line : {44u, 0u, 250u}) {
    SCOPED_TRACE(first_line);
    const CopperLines c = changing_lines(230, 3, 28, first_line + 7);
    test::write_bytes(dir.file("c.s"), [&] {
      const std::string s = copper_list_source(c, "ciel", first_line);
      return std::vector<uint8_t>(s.begin(), s.end());
    }());
    const std::string cmd = "cd '" + dir.path().string() +
                            "' && m68k-linux-gnu-as --mri c.s -o c.o && "
                            "m68k-linux-gnu-objcopy -O binary -j .text c.o c.bin && echo ok";
    // echo ok runs only if both the assembler and objcopy succeed.
    ASSERT_EQ(test::capture(cmd), "ok\n");
    const auto changes = run_copper(test::read_bytes(dir.file("c.bin")));
    std::map<int, Rgb> now;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      if (auto it = changes.find(first_line + uint32_t(i)); it != changes.end()) {
        // Registers that were not moved keep earlier values, so leaving out an unchanged register
        // must still give the right colour.
        for (const auto& [r, col] : it->second) now[r] = col;
      }
      for (size_t k = 0; k < 3; ++k) ASSERT_EQ(now[int(28 + k)], c.lines[i][k]) << i << " " << k;
    }
  }
}

// Register 0 is (9,8,7), registers 1 and 2 are grey 120, and only register 1 is usable. Each pixel
// (129,120,120) is 81 squared away from register 1.
TEST(CopperLinePalettes, WellRenderedPictureKeepsLineZero) {
  Palette pal{};
  pal[0] = 9;
  pal[1] = 8;
  pal[2] = 7;
  pal[3] = pal[4] = pal[5] = 120;
  Usable usable{};
  usable[1] = true;
  // Every pixel within distance 243 of register 1 (3 * 9^2 = 243).
  const Prepared p = uniform_lines(6, std::vector<Pixel>(10, Pixel{129, 120, 120}));
  const auto lines = copper_line_palettes(p, pal, usable, 3);
  ASSERT_EQ(lines.size(), 10u);
  // Every line holds three copies of register 0's colour, identical from line to line.
  for (const Line& l : lines) EXPECT_EQ(l, Line(3, Rgb{9, 8, 7}));
  const std::string s = copper_list_source(CopperLines{lines, 0, 4}, "x", 44);
  // Since nothing changes, the source has 3 header lines, one wait, 3 moves for the 3 registers
  // and the end line.
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 3 + 1 + 3 + 1);
}

// 289 is 17 squared, one 12-bit step in one component. It is not over the threshold, so the
// register stays at 136. 578 and 1156 exceed it and the register moves.
TEST(CopperLinePalettes, RegisterMovesOnlyPastOneStep) {
  // Ten lines of one colour, then ten of another: the last line's register takes the second
  // colour only when it lies more than 289 away (squared) from the first.
  struct Case {
    Pixel second;
    Rgb last;
  } cases[] = {
      {{153, 136, 136}, {136, 136, 136}},  // 17 in one component: 289
      {{153, 153, 136}, {153, 153, 136}},  // 17 in two: 578
      {{170, 136, 136}, {170, 136, 136}},  // 34 in one: 1156
  };
  // An all-zero palette makes the only usable fixed register black.
  Palette pal{};
  Usable usable{};
  usable[1] = true;  // black renders them all badly
  for (const Case& c : cases) {
    std::vector<Pixel> rows(10, Pixel{136, 136, 136});
    rows.insert(rows.end(), 10, c.second);
    const auto lines = copper_line_palettes(uniform_lines(4, rows), pal, usable, 1);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0], Line{(Rgb{136, 136, 136})});
    EXPECT_EQ(lines[19], Line{c.last});
  }
}

// Registers 0 (black) and 1 (white) are fixed, and each line gets 2 copper registers. Dither
// strength is 0.
TEST(CopperLinePalettes, DitheredPictureUsesEachLinesColours) {
  // A vertical ramp of greys that the two fixed registers (black, white) render badly.
  std::vector<Pixel> rows;
  for (int y = 0; y < 32; ++y) rows.push_back({float(8 * y), float(8 * y), float(255 - 8 * y)});
  const Prepared p = uniform_lines(8, rows);
  Palette pal{};
  pal[3] = pal[4] = pal[5] = 255;
  Usable usable{};
  usable[0] = usable[1] = true;
  const auto lines = copper_line_palettes(p, pal, usable, 2);
  // The surface is twice the picture's width, so the test can confirm dithering leaves the extra
  // columns untouched.
  Surface out = Surface::new_indexed(16, 32, 0);
  dither_with_copper(p, out, pal, usable, 2, lines, 0.0f);
  const CopperLines c{lines, 0, 2};
  const std::vector<uint8_t> shown = render_with_copper(c, out, pal);
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      const uint8_t* px = shown.data() + (size_t(y) * 16 + x) * 4;
      // render_with_copper gives 4 bytes per surface pixel, row by row over the full width of 16.
      // Each rendered component must lie within 24 of the row's colour.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], rows[y][size_t(k)], 24.0f) << x << "," << y;
      EXPECT_EQ(px[3], 255);
    }
    // Columns past the picture are left as they were.
    for (uint32_t x = 8; x < 16; ++x) EXPECT_EQ(out.index_at(x, y), 0);
  }
}

// pal[i] = i % 251 makes the fixed colours distinct. There are two one-register lines starting at
// register 7, and every pixel is index 7 except (1, 0), which is 6.
TEST(RenderWithCopper, FixedRegistersAndLinesPastTheList) {
  Palette pal{};
  for (size_t i = 0; i < 768; ++i) pal[i] = uint8_t(i % 251);
  const CopperLines c{{Line{{1, 2, 3}}, Line{{4, 5, 6}}}, 0, 7};
  Surface s = Surface::new_indexed(2, 3, 7);
  s.set_index(1, 0, 6);
  const std::vector<uint8_t> out = render_with_copper(c, s, pal);
  const std::vector<uint8_t> expected = {
      1,       2,       3,       255,
      pal[18], pal[19], pal[20], 255,  // register 7 from line 0, 6 fixed
      4,       5,       6,       255,
      4,       5,       6,       255,  // line 1
      pal[21], pal[22], pal[23], 255,
      pal[21], pal[22], pal[23], 255,  // past the list
  };
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace pixoria::jeu
