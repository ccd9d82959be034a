/*
 * Checks how spans are painted: the stencil, channel interpolation and its rounding, the per-pixel
 * colour of each draw mode, gradient colours with ordered dither, and fill_spans for every fill
 * style. reference_fill restates the fill as two passes over merged spans: every colour is
 * computed from the page as it was before any pixel is put. A seeded random run holds fill_spans
 * to that rule across modes, styles, page kinds, translucency and stencil. One test writes the
 * pattern fill as PPM and compares it with ImageMagick's tiling, skipping when that tool is
 * absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/engine/brush.hpp"
#include "core/engine/draw_rules.hpp"
#include "core/engine/raster.hpp"
#include "core/engine/surface.hpp"
#include "support/palettes.hpp"

namespace pixoria {
namespace {

using surface::Extent;

// Register i is the grey (i, i, i), so the nearest register of a grey is its level.
using test::grey_palette;

// One span per row of the rectangle between two corners.
std::vector<Span> rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Corners may come in any order and both ends are inclusive, so rect(0, 0, 4, 1) gives two spans
  // of five pixels each.
  std::vector<Span> out;
  for (int32_t y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
    out.push_back({y, std::min(x1, x2), std::max(x1, x2)});
  return out;
}

// Sorted by row and start, overlapping or touching spans joined.
std::vector<Span> merge(std::vector<Span> v) {
  // Spans join when the next one starts no later than one past the previous end, so [0, 3] and [4,
  // 6] become [0, 6]. The sum is taken in 64 bits so that an end at INT32_MAX cannot overflow.
  std::sort(v.begin(), v.end(),
            [](const Span& a, const Span& b) { return a.y != b.y ? a.y < b.y : a.x1 < b.x1; });
  std::vector<Span> out;
  for (const Span& s : v) {
    if (!out.empty() && out.back().y == s.y && int64_t(s.x1) <= int64_t(out.back().x2) + 1) {
      out.back().x2 = std::max(out.back().x2, s.x2);
    } else {
      out.push_back(s);
    }
  }
  return out;
}

uint32_t word(const Surface& s, uint32_t x, uint32_t y) { return s.rgba_at(x, y); }

// The background is register 0 and every other field keeps its default, so each test sets only
// what it exercises.
PaintContext context(const Palette& pal, DrawMode mode, Color c) {
  PaintContext ctx;
  ctx.palette = &pal;
  ctx.draw_mode = mode;
  ctx.color = c;
  ctx.bg = Color::index(0);
  return ctx;
}

// Registers 5 and 9 are protected, and an RGBA colour is protected when it is near (10, 10, 10).
// Being off by 2 in red and green still counts, being off by 3 in one channel does not, and alpha
// plays no part.
TEST(Stencil, ProtectsRegistersAndNearColours) {
  const Stencil st{{5, 9}, {color::rgba(10, 10, 10, 40)}};
  struct Case {
    Color c;
    bool want;
  } cases[] = {
      {Color::index(5), true},
      {Color::index(9), true},
      {Color::index(6), false},
      {Color::from_rgba(color::rgba(12, 8, 10, 0)), true},
      {Color::from_rgba(color::rgba(12, 8, 10, 255)), true},
      {Color::from_rgba(color::rgba(13, 10, 10, 255)), false},
      {Color::from_rgba(color::rgba(10, 10, 7, 255)), false},
      // A register colour is looked up among the registers only.
      {Color::index(10), false},
  };
  for (const auto& c : cases) EXPECT_EQ(st.protects(c.c), c.want) << c.c.value;
}

// The span covers all four pixels, but only the one holding 6 changes. On the RGBA page the near
// pixel keeps its whole word, alpha 77 included, while the far one takes the paint.
TEST(Stencil, SolidFillLeavesProtectedPixels) {
  const Palette pal = grey_palette();
  Surface page = Surface::new_indexed(4, 1, 5);
  page.set_index(1, 0, 6);
  const Stencil st{{5}, {}};
  PaintContext ctx = context(pal, DrawMode::Color, Color::index(40));
  ctx.stencil = &st;
  const std::vector<Span> spans{{0, 0, 3}};
  page.fill_spans(ctx, spans);
  EXPECT_EQ(page.indices(), (std::vector<uint8_t>{5, 40, 5, 5}));

  Surface rgba = Surface::from_rgba(
      2, 1, std::vector<uint32_t>{color::rgba(12, 8, 10, 77), color::rgba(13, 10, 10, 255)});
  const Stencil cst{{}, {color::rgba(10, 10, 10, 0)}};
  ctx.stencil = &cst;
  ctx.color = Color::from_rgba(color::rgba(1, 2, 3));
  const std::vector<Span> row{{0, 0, 1}};
  rgba.fill_spans(ctx, row);
  EXPECT_EQ(word(rgba, 0, 0), color::rgba(12, 8, 10, 77));
  EXPECT_EQ(word(rgba, 1, 0), color::rgba(1, 2, 3));
}

// t is clamped to 0..1 and NaN counts as 0, so 7 gives b exactly, and -1 and NaN give a.
TEST(LerpRgba, RoundsHalvesUpAndClampsT) {
  EXPECT_EQ(surface::lerp_rgba(color::rgba(0, 0, 0, 0), color::rgba(255, 1, 3, 255), 0.5f),
            color::rgba(128, 1, 2, 128));  // 127.5 -> 128, 0.5 -> 1, 1.5 -> 2
  EXPECT_EQ(surface::lerp_rgba(color::rgba(10, 20, 30, 40), color::rgba(0, 0, 0, 0), 7.0f), 0u);
  EXPECT_EQ(surface::lerp_rgba(color::rgba(10, 20, 30, 40), 0, -1.0f), color::rgba(10, 20, 30, 40));
  EXPECT_EQ(surface::lerp_rgba(color::rgba(10, 20, 30, 40), 0, std::nanf("")),
            color::rgba(10, 20, 30, 40));
}

// The first loop compares round_byte with color::round_channel at each integer, half and quarter
// from -1 to 256.75, and at the nearest floats on either side, where rounding can flip. The second
// builds the expected word channel by channel from round_channel for 200000 random pairs and
// weights, seeded so that a failure repeats.
TEST(LerpRgba, RoundsAsTheColourRule) {
  // The pixel loops round without the library call; it must agree with color::round_channel.
  for (int i = -1; i <= 256; ++i) {
    for (float v : {float(i), i + 0.5f, i + 0.25f, i + 0.75f}) {
      for (float w : {std::nextafter(v, -1e9f), v, std::nextafter(v, 1e9f)}) {
        EXPECT_EQ(surface::rules::round_byte(w), color::round_channel(w)) << w;
      }
    }
  }
  std::mt19937 rng(5);
  for (int k = 0; k < 200000; ++k) {
    const uint32_t a = uint32_t(rng()), b = uint32_t(rng());
    const float t = float(rng() % 100001) / 100000.0f;
    uint32_t want = 0;
    for (int sh = 0; sh < 32; sh += 8) {
      const float x = float((a >> sh) & 255), y = float((b >> sh) & 255);
      want |= uint32_t(color::round_channel(x + (y - x) * t)) << sh;
    }
    ASSERT_EQ(surface::lerp_rgba(a, b, t), want) << a << " " << b << " " << t;
  }
}

// The grey palette makes registers grey levels. Cycle takes its range low to high even when given
// high first, steps the page register up and wraps from 12 to 10, leaving registers outside the
// range alone. Shade steps up but stops at the top of the range. Blend gives 128 over white even
// for a paint with alpha 0, and Color, Matte and Replace just give the paint.
TEST(ModeColor, IndexedModes) {
  const Palette pal = grey_palette();
  struct Case {
    DrawMode mode;
    uint8_t low, high;
    uint8_t page;
    Color paint;
    uint8_t want;
  } cases[] = {
      // Range given high first.
      {DrawMode::Cycle, 12, 10, 10, Color::index(0), 11},
      {DrawMode::Cycle, 12, 10, 11, Color::index(0), 12},
      {DrawMode::Cycle, 12, 10, 12, Color::index(0), 10},
      {DrawMode::Cycle, 12, 10, 13, Color::index(0), 13},
      {DrawMode::Cycle, 12, 10, 9, Color::index(0), 9},
      {DrawMode::Shade, 10, 12, 10, Color::index(0), 11},
      {DrawMode::Shade, 10, 12, 11, Color::index(0), 12},
      {DrawMode::Shade, 10, 12, 12, Color::index(0), 12},
      {DrawMode::Shade, 10, 12, 9, Color::index(0), 9},
      {DrawMode::Shade, 255, 250, 255, Color::index(0), 255},
      // Black over white: 127.5 rounds up.
      {DrawMode::Blend, 0, 0, 255, Color::index(0), 128},
      {DrawMode::Blend, 0, 0, 255, Color::from_rgba(color::rgba(0, 0, 0, 0)), 128},
      {DrawMode::Color, 0, 0, 255, Color::index(7), 7},
      {DrawMode::Matte, 0, 0, 255, Color::index(7), 7},
      {DrawMode::Replace, 0, 0, 255, Color::index(7), 7},
  };
  for (const auto& c : cases) {
    const Surface page = Surface::new_indexed(3, 3, c.page);
    PaintContext ctx = context(pal, c.mode, c.paint);
    ctx.range_low = c.low;
    ctx.range_high = c.high;
    const auto got = surface::mode_color(ctx, page, 1, 1, c.paint);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->is_index() ? got->reg() : -1, c.want) << int(c.mode) << " page " << int(c.page);
  }
}

TEST(ModeColor, RgbaModesAndTranslucency) {
  const Palette pal = grey_palette();
  const uint32_t white = color::rgba(200, 100, 40, 255);
  struct Case {
    DrawMode mode;
    float translucency;
    uint32_t page;
    uint32_t want;
  } cases[] = {
      {DrawMode::Shade, 0, color::rgba(0, 100, 255, 128), color::rgba(31, 119, 255, 128)},
      // Red takes green, green takes blue, blue takes red; alpha stays.
      {DrawMode::Cycle, 0, color::rgba(1, 2, 3, 4), color::rgba(2, 3, 1, 4)},
      {DrawMode::Blend, 0, color::rgba(0, 0, 0, 0), color::rgba(100, 50, 20, 128)},
      {DrawMode::Color, 0.25f, color::rgba(0, 0, 0, 255), color::rgba(150, 75, 30, 255)},
      {DrawMode::Color, 1.0f, color::rgba(9, 8, 7, 6), color::rgba(9, 8, 7, 6)},
      {DrawMode::Color, 3.0f, color::rgba(9, 8, 7, 6), color::rgba(9, 8, 7, 6)},
      // Translucency applies after the mode.
      {DrawMode::Cycle, 0.5f, color::rgba(0, 100, 0, 255), color::rgba(50, 50, 0, 255)},
  };
  for (const auto& c : cases) {
    const Surface page = Surface::new_rgba(3, 3, c.page);
    PaintContext ctx = context(pal, c.mode, Color::from_rgba(white));
    ctx.translucency = c.translucency;
    const auto got = surface::mode_color(ctx, page, 1, 1, ctx.color);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, Color::from_rgba(c.want)) << int(c.mode) << " " << c.translucency;
  }
}

// mode_color gives nothing off the page on either side, and nothing on a protected pixel in every
// mode, even with translucency.
TEST(ModeColor, OutsideAndProtectedGiveNothing) {
  const Palette pal = grey_palette();
  const Surface page = Surface::new_indexed(2, 2, 5);
  const Stencil st{{5}, {}};
  PaintContext ctx = context(pal, DrawMode::Shade, Color::index(1));
  EXPECT_FALSE(surface::mode_color(ctx, page, -1, 0, ctx.color));
  EXPECT_FALSE(surface::mode_color(ctx, page, 0, 2, ctx.color));
  ctx.stencil = &st;
  for (int m = 0; m <= int(DrawMode::Blend); ++m) {
    ctx.draw_mode = DrawMode(m);
    ctx.translucency = 0.5f;
    EXPECT_FALSE(surface::mode_color(ctx, page, 1, 1, ctx.color)) << m;
  }
}

// The corner's block has four pixels; red averages 25.25, down to 25, and the result is opaque
// though the block's alphas are not. On the 2x2 indexed page, (1, 1) sees all four registers,
// whose greys average 25.25, so the nearest register is 25.
TEST(ModeColor, SmoothAveragesTheBlockInsideThePage) {
  const Palette pal = grey_palette();
  // 3 x 3 RGBA page; the corner (0, 0) sees (0, 0), (1, 0), (0, 1), (1, 1).
  const std::vector<uint32_t> px{
      color::rgba(10, 0, 1, 0),   color::rgba(20, 0, 0, 9),   color::rgba(250, 250, 250),
      color::rgba(30, 0, 0, 255), color::rgba(41, 3, 0, 1),   color::rgba(250, 250, 250),
      color::rgba(250, 250, 250), color::rgba(250, 250, 250), color::rgba(250, 250, 250)};
  const Surface page = Surface::from_rgba(3, 3, px);
  const PaintContext ctx = context(pal, DrawMode::Smooth, Color::index(0));
  // (10 + 20 + 30 + 41) / 4 = 25.25, 3 / 4 and 1 / 4 round down.
  EXPECT_EQ(surface::mode_color(ctx, page, 0, 0, ctx.color),
            Color::from_rgba(color::rgba(25, 0, 0, 255)));
  // Indexed: the nearest register to the means of the palette colours.
  const Surface idx = Surface::from_indexed(2, 2, std::vector<uint8_t>{10, 20, 30, 41});
  EXPECT_EQ(surface::mode_color(ctx, idx, 1, 1, ctx.color), Color::index(25));
}

// The range 20 to 10 is taken as 10..20, so e = 10 and the register is 10 plus t * e rounded: t =
// 0.26 gives 2.6 and register 13. t is clamped, so -4 gives 10, 9 gives 20 and NaN gives 10. With
// dither, the fraction is compared with a Bayer threshold picked by (x & 3, y & 3), and since -1 &
// 3 = 3, (4, -1) reads the same cell as (0, 3).
TEST(FillColor, RegisterGradientAndDither) {
  const Palette pal = grey_palette();
  PaintContext ctx = context(pal, DrawMode::Color, Color::index(0));
  ctx.range_low = 20;
  ctx.range_high = 10;
  ctx.fill_dither = 0;
  // e = 10: t = 0.05 gives v = 0.5, which rounds down without dither.
  EXPECT_EQ(surface::fill_color(ctx, 0.05f, 0, 0), Color::index(10));
  EXPECT_EQ(surface::fill_color(ctx, 0.26f, 0, 0), Color::index(13));
  EXPECT_EQ(surface::fill_color(ctx, -4.0f, 0, 0), Color::index(10));
  EXPECT_EQ(surface::fill_color(ctx, 9.0f, 0, 0), Color::index(20));
  EXPECT_EQ(surface::fill_color(ctx, std::nanf(""), 0, 0), Color::index(10));
  // Full dither: thresholds from 1/32 (Bayer 0 at (0, 0)) to 31/32 (Bayer 15 at (0, 3)).
  ctx.fill_dither = 200;                                                 // counts as 8
  EXPECT_EQ(surface::fill_color(ctx, 0.004f, 0, 0), Color::index(11));   // frac 0.04 > 1/32
  EXPECT_EQ(surface::fill_color(ctx, 0.095f, 0, 3), Color::index(10));   // frac 0.95 < 31/32
  EXPECT_EQ(surface::fill_color(ctx, 0.097f, 4, -1), Color::index(11));  // frac 0.97, (x&3, y&3)
  EXPECT_EQ(surface::fill_color(ctx, 1.0f, 0, 0), Color::index(20));
}

// An RGBA paint turns the gradient into colours: the palette colours of registers 2 and 9 are
// mixed at t = 0.25. So 255 * 0.75 = 191.25 gives 191 red and 63.75 gives 64 blue, opaque though
// the paint's alpha is 10. Dither does not apply, so (1, 3) gets the same colour.
TEST(FillColor, RgbaColourInterpolatesThePalette) {
  Palette pal{};
  pal[3 * 2] = 255;  // register 2 red, register 9 blue
  pal[3 * 9 + 2] = 255;
  PaintContext ctx = context(pal, DrawMode::Color, Color::from_rgba(color::rgba(0, 0, 0, 10)));
  ctx.range_low = 2;
  ctx.range_high = 9;
  ctx.fill_dither = 8;
  EXPECT_EQ(surface::fill_color(ctx, 0.25f, 0, 0), Color::from_rgba(color::rgba(191, 0, 64)));
  EXPECT_EQ(surface::fill_color(ctx, 0.25f, 1, 3), Color::from_rgba(color::rgba(191, 0, 64)));
}

struct GradientCase {
  const char* name;
  FillKind kind;
  std::vector<Span> spans;
  uint32_t page_w, page_h;
  std::vector<uint8_t> want;  // whole page, row by row (page starts at register 255)
};

TEST(FillSpans, GradientStyles) {
  const Palette pal = grey_palette();
  const GradientCase cases[] = {
      {"vertical one row", FillKind::Vertical, {{0, 0, 3}}, 4, 1, {0, 0, 0, 0}},
      {"horizontal 0..3", FillKind::Horizontal, {{0, 0, 3}}, 4, 1, {0, 1, 2, 3}},
      {"vertical rows",
       FillKind::Vertical,
       {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}},
       1,
       4,
       {0, 1, 2, 3}},
      // Extent 0..4 x 0..4: centre (2, 2), half sizes 2; corners at t = 1.41 reach the top.
      {"radial", FillKind::Radial, rect(0, 0, 4, 4), 5, 5, {3, 3, 3, 3, 3, 3, 2, 1, 2, 3, 3, 1, 0,
                                                            1, 3, 3, 2, 1, 2, 3, 3, 3, 3, 3, 3}},
      // Clipped: rows -6..3 give t = (y + 6) / 9, only rows 0..3 land on the page.
      {"clipped vertical", FillKind::Vertical, rect(-3, -6, 5, 3), 2, 4, {2, 2, 2, 2, 3, 3, 3, 3}},
  };
  for (const auto& c : cases) {
    Surface page = Surface::new_indexed(c.page_w, c.page_h, 255);
    PaintContext ctx = context(pal, DrawMode::Color, Color::index(1));
    ctx.range_low = 0;
    ctx.range_high = 3;
    ctx.fill_dither = 0;
    ctx.fill_kind = c.kind;
    page.fill_spans(ctx, c.spans);
    EXPECT_EQ(page.indices(), c.want) << c.name;
  }
}

// fill_spans_with_extent measures the gradient over the extent it is given, not over the spans, so
// the piece x = 2..5 is coloured as part of 0..10. With t = x / 10 over the range 0..10, each
// pixel gets register x, and pixels outside the piece keep 255.
TEST(FillSpans, ClippedSpansWithTheWholeExtent) {
  const Palette pal = grey_palette();
  PaintContext ctx = context(pal, DrawMode::Color, Color::index(1));
  ctx.range_low = 0;
  ctx.range_high = 10;
  ctx.fill_dither = 0;
  ctx.fill_kind = FillKind::Horizontal;
  Surface page = Surface::new_indexed(6, 1, 255);
  // The shape runs over x = 0..10 but the caller hands only the piece x = 2..5.
  const std::vector<Span> piece{{0, 2, 5}};
  page.fill_spans_with_extent(ctx, piece, Extent{0, 0, 0, 10});
  EXPECT_EQ(page.indices(), (std::vector<uint8_t>{255, 255, 2, 3, 4, 5}));
}

// The range 1 to 0 runs from register 0 (black) to register 1 (white). Across five pixels the reds
// are 0, 63.75 to 64, 127.5 to 128, 191.25 to 191, and 255, and every word is opaque grey. Both
// rows match, so dither 8 has no effect.
TEST(FillSpans, RgbaGradientIgnoresDither) {
  Palette pal{};
  pal[3 * 1] = pal[3 * 1 + 1] = pal[3 * 1 + 2] = 255;
  PaintContext ctx = context(pal, DrawMode::Color, Color::from_rgba(color::rgba(9, 9, 9)));
  ctx.range_low = 1;
  ctx.range_high = 0;
  ctx.fill_dither = 8;
  ctx.fill_kind = FillKind::Horizontal;
  Surface page = Surface::new_rgba(5, 2, 0);
  page.fill_spans(ctx, rect(0, 0, 4, 1));
  for (uint32_t y = 0; y < 2; ++y) {
    std::vector<uint8_t> reds;
    for (uint32_t x = 0; x < 5; ++x) reds.push_back(color::red(word(page, x, y)));
    EXPECT_EQ(reds, (std::vector<uint8_t>{0, 64, 128, 191, 255}));
    EXPECT_EQ(word(page, 3, y), color::rgba(191, 191, 191, 255));
  }
}

// The pattern repeats the 4x4 round brush from the page origin, not from the rectangle's corner:
// pixel (x, y) takes brush cell (x % 4, y % 4). Set cells paint colour 7, the transparent corners
// paint the background 3, and outside the rectangle the page keeps 255.
TEST(FillSpans, PatternOfTheRoundBrush) {
  const Palette pal = grey_palette();
  const Brush brush = Brush::builtin(4, true);
  PaintContext ctx = context(pal, DrawMode::Color, Color::index(7));
  ctx.brush = &brush;
  ctx.bg = Color::index(3);
  ctx.fill_kind = FillKind::Pattern;
  Surface page = Surface::new_indexed(11, 9, 255);
  page.fill_spans(ctx, rect(1, 2, 10, 8));
  for (uint32_t y = 0; y < 9; ++y) {
    for (uint32_t x = 0; x < 11; ++x) {
      const bool corner = (x % 4 == 0 || x % 4 == 3) && (y % 4 == 0 || y % 4 == 3);
      const uint8_t want = (x < 1 || y < 2) ? 255 : corner ? 3 : 7;
      EXPECT_EQ(page.index_at(x, y), want) << x << "," << y;
    }
  }
}

// Writes an RGBA page as a binary PPM (alpha dropped).
void write_ppm(const std::string& path, const Surface& s, const Palette& pal) {
  // to_rgba_bytes gives four bytes per pixel, and each loop step writes the first three, dropping
  // alpha.
  const std::vector<uint8_t> bytes = surface::to_rgba_bytes(s, pal);
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << s.width() << " " << s.height() << "\n255\n";
  for (size_t i = 0; i < bytes.size(); i += 4)
    out.write(reinterpret_cast<const char*>(&bytes[i]), 3);
}

// ImageMagick's tiling of the brush picture is anchored at the page origin as the pattern is.
TEST(FillSpans, PatternTilesAsImageMagickDoes) {
  // The test is skipped rather than failed when either ImageMagick 6 tool is missing from the
  // PATH.
  if (std::system("command -v convert-im6.q16 >/dev/null && command -v compare-im6.q16 "
                  ">/dev/null") != 0) {
    GTEST_SKIP() << "ImageMagick 6 absent";
  }
  Palette pal = grey_palette();
  // Green runs opposite to red and blue, so each register used has its own colour and a tile out
  // of place shows up.
  for (int i = 0; i < 256; ++i) pal[3 * i + 1] = uint8_t(255 - i);
  // A cut brush of its own colours: every pixel, the key register included, is painted.
  Brush brush;
  brush.surface = Surface::from_indexed(
      5, 3, std::vector<uint8_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 0});
  brush.is_shape = false;
  brush.transparent = true;
  brush.key = 0;
  PaintContext ctx = context(pal, DrawMode::Color, Color::index(7));
  ctx.brush = &brush;
  ctx.fill_kind = FillKind::Pattern;
  Surface page = Surface::new_indexed(23, 17, 255);
  // The rectangle starts off the page and ends past it, so the whole 23x17 page is painted, and a
  // tiling anchored at the rectangle's corner would be out of phase with the page origin.
  page.fill_spans(ctx, rect(-4, -2, 30, 20));

  const std::filesystem::path dir = testing::TempDir();
  const std::string ours = (dir / "fill_pattern_ours.ppm").string();
  const std::string tile = (dir / "fill_pattern_tile.ppm").string();
  const std::string theirs = (dir / "fill_pattern_im.ppm").string();
  write_ppm(ours, page, pal);
  write_ppm(tile, brush.surface, pal);
  // convert tiles the brush picture over a 23x17 canvas from its origin.
  ASSERT_EQ(std::system(("convert-im6.q16 -size 23x17 tile:" + tile + " " + theirs).c_str()), 0);
  // compare -metric AE prints the number of differing pixels on stderr, hence 2>&1, so 0 means the
  // two pictures are the same.
  const std::string cmd = "compare-im6.q16 -metric AE " + ours + " " + theirs + " null: 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[64] = {};
  const size_t n = fread(buf, 1, sizeof buf - 1, f);
  pclose(f);
  EXPECT_EQ(std::string(buf, n), "0");
}

// The fill as the rules state it: merge, extent, every colour from the unchanged page, then
// Surface::put of each collected pixel.
void reference_fill(Surface& page, const PaintContext& ctx, std::vector<Span> spans) {
  // Spans are merged first so that overlapping spans are coloured once. The extent is the bounding
  // box of all merged spans, on the page or not, since gradients are measured over it.
  const std::vector<Span> merged = merge(spans);
  if (merged.empty()) return;
  Extent e{merged.front().y, merged.back().y, merged.front().x1, merged.front().x2};
  for (const Span& s : merged) {
    e.left = std::min(e.left, s.x1);
    e.right = std::max(e.right, s.x2);
  }
  struct Px {
    int32_t x, y;
    Color c;
  };
  // Every colour is worked out before any pixel is put, so modes that read the page, such as
  // Smooth, see it unpainted.
  std::vector<Px> out;
  for (const Span& s : merged) {
    // Only the part of a span that lies on the page is visited. When span_pixel returns nothing,
    // for example on a protected pixel, that pixel is left alone.
    if (s.y < 0 || s.y >= int32_t(page.height())) continue;
    for (int32_t x = std::max(s.x1, 0); x <= std::min(s.x2, int32_t(page.width()) - 1); ++x) {
      if (auto c = surface::span_pixel(ctx, e, page, x, s.y)) out.push_back({x, s.y, *c});
    }
  }
  for (const Px& p : out) page.put(p.x, p.y, p.c, *ctx.palette);
}

// Every mode, fill style, page kind, translucency and stencil against the rule as stated, over
// overlapping spans partly off the page and across tile edges.
TEST(FillSpans, MatchesTheTwoPassRule) {
  // A fixed seed makes a failing case repeat, and the palette is filled with random bytes.
  std::mt19937 rng(12345);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  Palette pal{};
  for (auto& b : pal) b = uint8_t(pick(256));
  Brush cut;
  // A 3x2 RGBA cut brush holding zero and near-zero words, used beside a round shape brush.
  cut.surface = Surface::from_rgba(
      3, 2, std::vector<uint32_t>{0, color::rgba(1, 2, 3, 200), color::rgba(9, 9, 9), 5, 6, 7});
  cut.is_shape = false;
  const Brush round = Brush::builtin(5, true);
  const uint32_t colors_on_page[] = {color::rgba(10, 10, 10, 255), color::rgba(200, 30, 60, 128),
                                     color::rgba(0, 0, 0, 0), color::rgba(90, 90, 250, 255)};
  const Stencil stencil{{3, 4, 200}, {color::rgba(11, 9, 12, 0)}};
  const Color paints[] = {
      Color::index(3), Color::index(77), Color::from_rgba(color::rgba(250, 5, 5, 255)),
      Color::from_rgba(color::rgba(20, 200, 5, 100)), Color::from_rgba(color::rgba(20, 200, 5, 0))};
  int cases = 0;
  for (int indexed = 0; indexed < 2; ++indexed) {
    // 300 wide crosses a tile edge at x = 256.
    const uint32_t w = 300, h = 7;
    std::vector<uint8_t> idx(w * h);
    std::vector<uint32_t> words(w * h);
    // A quarter of the indexed pixels are registers 3 or 4, and a third of the RGBA words come
    // from four set colours. One of those colours is within 2 per channel of the stencil colour,
    // so the stencil has pixels to protect.
    for (auto& v : idx) v = uint8_t(pick(8) < 2 ? 3 + pick(2) : pick(256));
    for (auto& v : words) v = pick(3) == 0 ? colors_on_page[pick(4)] : uint32_t(rng());
    const Surface start =
        indexed ? Surface::from_indexed(w, h, idx) : Surface::from_rgba(w, h, words);
    for (int mode = 0; mode <= int(DrawMode::Blend); ++mode) {
      for (int kind = 0; kind <= int(FillKind::Pattern); ++kind) {
        // Across the six variants, translucency 0.3 is on in one of three and the stencil in
        // another one of three, and the two brushes alternate.
        for (int variant = 0; variant < 6; ++variant) {
          PaintContext ctx;
          ctx.palette = &pal;
          ctx.draw_mode = DrawMode(mode);
          ctx.fill_kind = FillKind(kind);
          ctx.color = paints[pick(5)];
          ctx.bg = paints[pick(5)];
          ctx.range_low = uint8_t(pick(256));
          ctx.range_high = uint8_t(pick(256));
          ctx.fill_dither = uint8_t(pick(10));
          ctx.translucency = variant % 3 == 1 ? 0.3f : 0.0f;
          ctx.stencil = variant % 3 == 2 ? &stencil : nullptr;
          ctx.brush = variant % 2 ? &cut : &round;
          std::vector<Span> spans;
          // Between 1 and 12 spans, with rows from -2 to h + 1, starts from -20, and lengths up to
          // 120 pixels, so spans overlap and run off every side.
          const uint32_t n = 1 + pick(12);
          for (uint32_t i = 0; i < n; ++i) {
            const int32_t y = int32_t(pick(h + 4)) - 2;
            const int32_t x1 = int32_t(pick(w + 40)) - 20;
            spans.push_back({y, x1, x1 + int32_t(pick(120))});
          }
          Surface ours = start, want = start;
          ours.fill_spans(ctx, spans);
          reference_fill(want, ctx, spans);
          ASSERT_TRUE(ours == want) << "indexed " << indexed << " mode " << mode << " kind " << kind
                                    << " variant " << variant;
          ++cases;
        }
      }
    }
  }
  EXPECT_GT(cases, 0);
}

// Columns 0 and 4 and row 3 never reach (2, 1), so they stay 0. If the fill wrote as it went,
// pixels after (2, 1) would read neighbours that were already smoothed instead of the original
// 180.
TEST(FillSpans, SmoothReadsTheUnpaintedPage) {
  const Palette pal = grey_palette();
  // One pixel of 180 on 0: its neighbours must see it as it was, not smoothed.
  Surface page = Surface::new_indexed(5, 4, 0);
  page.set_index(2, 1, 180);
  PaintContext ctx = context(pal, DrawMode::Smooth, Color::index(0));
  page.fill_spans(ctx, rect(0, 0, 4, 3));
  // The top edge averages 6 pixels (180 / 6), the inside 9 (180 / 9).
  const std::vector<uint8_t> want{0, 30, 30, 30, 0,  //
                                  0, 20, 20, 20, 0,  //
                                  0, 20, 20, 20, 0,  //
                                  0, 0,  0,  0,  0};
  EXPECT_EQ(page.indices(), want);
}

// Neither an empty list nor spans wholly off the page, with INT32_MIN and INT32_MAX ends included,
// change any pixel. A span from INT32_MIN to INT32_MAX on row 1 is clipped to that row's four
// pixels and leaves row 0 alone.
TEST(FillSpans, EmptyAndOffPageSpansPaintNothing) {
  const Palette pal = grey_palette();
  Surface page = Surface::new_indexed(4, 4, 9);
  const Surface before = page;
  const PaintContext ctx = context(pal, DrawMode::Color, Color::index(1));
  page.fill_spans(ctx, {});
  const std::vector<Span> off{{-1, 0, 3},
                              {4, 0, 3},
                              {1, -9, -1},
                              {2, 4, 100},
                              {INT32_MIN, INT32_MIN, INT32_MAX},
                              {3, INT32_MAX, INT32_MAX}};
  page.fill_spans(ctx, off);
  EXPECT_TRUE(page == before);
  const std::vector<Span> huge{{1, INT32_MIN, INT32_MAX}};
  page.fill_spans(ctx, huge);
  EXPECT_EQ(page.index_at(0, 1), 1);
  EXPECT_EQ(page.index_at(3, 1), 1);
  EXPECT_EQ(page.index_at(0, 0), 9);
}

}  // namespace
}  // namespace pixoria
