/*
 * Tests the conversion of RGBA pictures into a retro target's palette and indexed registers
 * through convert_for_target, along with the reduce_depth and crop_to_opaque helpers. The builders
 * gradient and flat make test pictures, reg reads one palette register back as RGB, and refusal
 * turns a failed conversion into its error text so that cases can compare messages. Each test
 * fills a ConvertOptions, runs one conversion and checks the palette, the per-visual index
 * surfaces, the scale, the Copper lines or the tile level it returns. The last test hashes whole
 * conversions, so any change in output shows up even where no single step's test catches it.
 */
#include "core/retro/jeu.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/engine/color.hpp"

namespace pixoria::jeu {
namespace {

using quantize::Rgb;

// Full top byte with zero colour channels: a pixel that counts as opaque, used below to build an
// all-opaque picture for crop_to_opaque.
constexpr uint32_t kOpaque = 0xFF000000u;

using color::rgba;

// A picture of smooth colours with some structure, opaque.
Visual gradient(uint32_t w, uint32_t h, std::string name = "v") {
  // Pixels start empty and the optional field is left unset, so the picture has no wanted height
  // of its own.
  Visual v{std::move(name), {}, std::nullopt, w, h};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Red ramps from 0 to 255 across the width and green down the height, while blue is x*y mod
      // 256. The max(..., 1u) keeps a one-pixel side from dividing by zero. For w = 40, x = 39
      // gives 255 and x = 20 gives 20*255/39 = 130.
      v.pixels.push_back(rgba(uint8_t(x * 255 / std::max(w - 1, 1u)),
                              uint8_t(y * 255 / std::max(h - 1, 1u)), uint8_t((x * y) % 256)));
    }
  }
  return v;
}

Visual flat(uint32_t w, uint32_t h, uint32_t word) {
  // size_t(w) widens the product before multiplying, so large sides cannot overflow 32 bits.
  return Visual{"flat", std::vector<uint32_t>(size_t(w) * h, word), std::nullopt, w, h};
}

// The palette is flat bytes, three per register, so register k sits at bytes 3k, 3k+1 and 3k+2.
Rgb reg(const Palette& p, size_t k) { return {p[3 * k], p[3 * k + 1], p[3 * k + 2]}; }

// Gives the error text of a refused conversion, or a fixed marker when it succeeds, so one string
// comparison checks both the outcome and the message.
std::string refusal(std::span<const Visual> visuals, const ConvertOptions& o) {
  auto r = convert_for_target(visuals, o);
  return r ? std::string("(accepté)") : r.error().text();
}

// Depth 8 must be the identity. Depth 4 must land on multiples of 17, which are the 16 even steps
// of 0..255. Depth 3 must land on one of the eight levels in st.
TEST(ReduceDepth, LevelsOfEachDepth) {
  const std::set<int> st = {0, 36, 72, 109, 145, 182, 218, 255};
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(reduce_depth(uint8_t(v), 8), v);
    EXPECT_EQ(reduce_depth(uint8_t(v), 4) % 17, 0) << v;
    // Levels 17 apart put every value within 8 of its nearest level, so a larger gap would mean
    // rounding to a farther level.
    EXPECT_LE(std::abs(reduce_depth(uint8_t(v), 4) - v), 8) << v;
    EXPECT_TRUE(st.count(reduce_depth(uint8_t(v), 3))) << v;
  }
}

TEST(ConvertForTarget, Refusals) {
  const Visual small = gradient(8, 8);
  // Alpha 127 counts as fully transparent while transparency is on, so this picture alone has
  // nothing to convert.
  const Visual clear = flat(6, 6, rgba(200, 10, 10, 127));
  Visual tall = gradient(4, 4);
  // 20000 rows is past the 16384 limit. The message reports 20000x20000 because the 4x4 picture
  // keeps its square shape.
  tall.target_height = 20000;
  struct Case {
    std::vector<Visual> visuals;
    ConvertOptions o;
    std::string text;
  };
  ConvertOptions plain;
  ConvertOptions huge_scale;
  // The 8x8 picture times 2048.5 is 16388 on each side, four over the limit.
  huge_scale.scale = 2048.5f;
  ConvertOptions big_tiles;
  // One pixel over the 320 px tile limit.
  big_tiles.tiles = 321;
  const Case cases[] = {
      {{}, plain, "aucun visuel"},
      {{clear}, plain, "les visuels sont entièrement transparents"},
      {{small, tall},
       plain,
       "visuel trop grand après mise à l'échelle : 20000x20000 (16384 au plus)"},
      {{small},
       huge_scale,
       "visuel trop grand après mise à l'échelle : 16388x16388 (16384 au plus)"},
      {{small}, big_tiles, "taille de tuile trop grande : 321 px (320 au plus)"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.visuals, c.o), c.text);
  // The same picture counts when transparency is off: un-premultiplied, alpha 127 keeps colour.
  ConvertOptions opaque;
  opaque.transparent = false;
  EXPECT_TRUE(convert_for_target(std::vector{clear}, opaque));
}

// Each case gives the colours and Copper registers asked for against what the target grants. Zero
// or one colour still gets 2 registers, ECS caps at 32, AGA at 256 and the Atari ST at 16. ECS
// with 10 colours and 8 Copper registers keeps 6 for the Copper. Only ECS gives Copper registers
// here, and with 3 colours it gives none.
TEST(ConvertForTarget, RegisterAndCopperCounts) {
  struct Case {
    Cible target;
    size_t colors, copper;
    size_t registers, copper_registers;
  } cases[] = {
      {Cible::Ecs, 0, 0, 2, 0},     {Cible::Ecs, 1, 0, 2, 0},       {Cible::Ecs, 3, 0, 3, 0},
      {Cible::Aga, 300, 0, 256, 0}, {Cible::Ecs, 64, 0, 32, 0},     {Cible::AtariSt, 20, 0, 16, 0},
      {Cible::Ecs, 10, 8, 10, 6},   {Cible::Ecs, 32, 8, 32, 8},     {Cible::Ecs, 3, 8, 3, 0},
      {Cible::Aga, 32, 8, 32, 0},   {Cible::AtariSt, 16, 8, 16, 0}, {Cible::AtariSte, 16, 8, 16, 0},
  };
  const std::vector<Visual> visuals{gradient(40, 30)};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.target) << " " << c.colors << " " << c.copper);
    ConvertOptions o;
    o.target = c.target;
    o.colors = c.colors;
    o.copper = c.copper;
    auto r = convert_for_target(visuals, o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->colors, c.registers);
    // Registers past the granted count must stay black, and no picture may index them.
    for (size_t k = c.registers; k < 256; ++k) EXPECT_EQ(reg(r->palette, k), (Rgb{0, 0, 0})) << k;
    for (const uint8_t i : r->visuals[0].indices()) EXPECT_LT(i, c.registers);
    ASSERT_EQ(r->copper.has_value(), c.copper_registers > 0);
    if (!r->copper) continue;
    // Copper registers take the top of the granted range. For 10 registers with 6 Copper ones, the
    // first is 4.
    EXPECT_EQ(r->copper->first_register, c.registers - c.copper_registers);
    EXPECT_EQ(r->copper->visual, 0u);
    // One line of Copper colours per row of the 30-row picture.
    ASSERT_EQ(r->copper->lines.size(), 30u);
    for (const auto& line : r->copper->lines) EXPECT_EQ(line.size(), c.copper_registers);
    // The Copper registers of the palette hold the first line's colours.
    for (size_t j = 0; j < c.copper_registers; ++j) {
      EXPECT_EQ(reg(r->palette, r->copper->first_register + j), r->copper->lines[0][j]);
    }
  }
  // A Copper picture past the end of the list switches the Copper off.
  ConvertOptions o;
  o.copper = 8;
  // copper_visual 1 points past the one-picture list.
  o.copper_visual = 1;
  EXPECT_FALSE(convert_for_target(visuals, o)->copper);
}

TEST(ConvertForTarget, TransparentRegisterZero) {
  // An opaque square on a transparent field.
  Visual v = flat(12, 12, 0);
  for (uint32_t y = 3; y < 9; ++y) {
    for (uint32_t x = 3; x < 9; ++x)
      v.pixels[y * 12 + x] = rgba(uint8_t(40 * x), 90, uint8_t(20 * y));
  }
  ConvertOptions o;
  // Cropping is off so the transparent border survives and can be checked.
  o.crop = false;
  // Full dithering spreads error everywhere it can, yet register 0 must still mark exactly the
  // transparent pixels.
  o.dither = 1.0f;
  for (const bool fixed_zero : {false, true}) {
    SCOPED_TRACE(fixed_zero);
    o.fixed_entries.clear();
    // The fixed colour 10,20,30 for register 0 comes back at palette depth, each channel on its
    // nearest multiple of 17: 17, 17, 34.
    if (fixed_zero) o.fixed_entries.push_back({0, 10, 20, 30});
    auto r = convert_for_target(std::vector{v}, o);
    ASSERT_TRUE(r);
    EXPECT_EQ(reg(r->palette, 0), fixed_zero ? (Rgb{17, 17, 34}) : (Rgb{0, 0, 0}));
    const Surface& s = r->visuals[0];
    for (uint32_t y = 0; y < 12; ++y) {
      for (uint32_t x = 0; x < 12; ++x) {
        const bool inside = x >= 3 && x < 9 && y >= 3 && y < 9;
        EXPECT_EQ(s.index_at(x, y) == 0, !inside) << x << "," << y;
      }
    }
  }
}

TEST(ConvertForTarget, SizesAndScale) {
  struct Case {
    std::vector<Visual> visuals;
    float scale;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
  };
  // A 30x128 picture asked to be 64 rows high is halved to 15x64 whatever scale the other pictures
  // get.
  Visual halved = gradient(30, 128);
  halved.target_height = 64;
  // 640x400 sets a scale of 0.5 for the whole set, giving 320x200.
  Visual big = gradient(640, 400);
  const Case cases[] = {
      {{big}, 0.5f, {{320, 200}}},
      {{gradient(200, 100)}, 1.0f, {{200, 100}}},
      // The wanted height halves its picture whatever the others are; the others set the scale.
      {{halved, big}, 0.5f, {{15, 64}, {320, 200}}},
      {{halved}, 1.0f, {{15, 64}}},
  };
  for (const Case& c : cases) {
    auto r = convert_for_target(c.visuals, ConvertOptions{});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->scale, c.scale);
    ASSERT_EQ(r->visuals.size(), c.sizes.size());
    for (size_t k = 0; k < c.sizes.size(); ++k) {
      EXPECT_EQ(r->visuals[k].width(), c.sizes[k].first) << k;
      EXPECT_EQ(r->visuals[k].height(), c.sizes[k].second) << k;
    }
  }
  // width16: 17 columns become 32, the added ones register 0.
  ConvertOptions o;
  // width16 rounds the width up to a multiple of 16, so 17 columns become 32. The padding must be
  // register 0, while the near-white pixels must never be register 0.
  o.width16 = true;
  auto r = convert_for_target(std::vector{flat(17, 3, rgba(250, 250, 250))}, o);
  ASSERT_TRUE(r);
  const Surface& s = r->visuals[0];
  ASSERT_EQ(s.width(), 32u);
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 32; ++x) EXPECT_EQ(s.index_at(x, y) != 0, x < 17) << x << "," << y;
  }
}

TEST(ConvertForTarget, PaletteDepthOfEachTarget) {
  const std::vector<Visual> visuals{gradient(64, 48)};
  // The eight levels an Atari ST palette byte may take. ECS and STE bytes must instead be
  // multiples of 17.
  const std::set<int> st = {0, 36, 72, 109, 145, 182, 218, 255};
  for (const Cible t : {Cible::Ecs, Cible::AtariSt, Cible::AtariSte}) {
    ConvertOptions o;
    o.target = t;
    o.colors = 16;
    auto r = convert_for_target(visuals, o);
    ASSERT_TRUE(r);
    // Every byte is checked, including unused registers. Those are 0, which is in both sets.
    for (const uint8_t c : r->palette) {
      if (t == Cible::AtariSt) {
        EXPECT_TRUE(st.count(c)) << int(c);
      } else {
        EXPECT_EQ(c % 17, 0) << int(c);
      }
    }
  }
}

TEST(ConvertForTarget, CropAndRunsAgree) {
  Visual dot = flat(20, 20, 0);
  dot.pixels[7 * 20 + 5] = rgba(200, 100, 50);
  // The wanted height must survive the crop unchanged.
  dot.target_height = 1;
  // The one opaque pixel at (5,7) becomes a 1x1 picture.
  const Visual cropped = crop_to_opaque(dot);
  EXPECT_EQ(cropped.width, 1u);
  EXPECT_EQ(cropped.height, 1u);
  EXPECT_EQ(cropped.pixels, std::vector<uint32_t>{rgba(200, 100, 50)});
  EXPECT_EQ(cropped.target_height, 1u);
  // Nothing opaque, or everything: unchanged.
  EXPECT_EQ(crop_to_opaque(flat(3, 2, 0)).width, 3u);
  EXPECT_EQ(crop_to_opaque(flat(3, 2, kOpaque)).height, 2u);

  // Default options crop, so the converted picture is also one pixel wide.
  auto r = convert_for_target(std::vector{dot}, ConvertOptions{});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->visuals[0].width(), 1u);
  // Two runs over many colours give the same palette and pictures.
  const std::vector<Visual> visuals{gradient(300, 200), gradient(50, 90)};
  auto a = convert_for_target(visuals, ConvertOptions{});
  auto b = convert_for_target(visuals, ConvertOptions{});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->palette, b->palette);
  EXPECT_EQ(a->visuals, b->visuals);
}

TEST(ConvertForTarget, TileLevelOfTheChosenPicture) {
  ConvertOptions o;
  // 16-pixel tiles on picture 1, which is 64x32: 4 columns by 2 rows, so the level holds at most 8
  // tiles.
  o.tiles = 16;
  o.tiles_visual = 1;
  o.max_tiles = 4;
  const std::vector<Visual> visuals{gradient(20, 20), gradient(64, 32)};
  auto r = convert_for_target(visuals, o);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->level);
  EXPECT_EQ(r->level->width, r->visuals[1].width());
  EXPECT_EQ(r->level->columns, 4u);
  EXPECT_LE(r->level->tiles.size(), 8u);
  // Index 2 is past the two pictures, so no level is built.
  o.tiles_visual = 2;
  EXPECT_FALSE(convert_for_target(visuals, o)->level);
}

// The whole conversion of a few pictures, pinned: palette and registers of every visual, for
// plain visuals dithered together, one beside a Copper visual, resampled and partly transparent
// ones. A change of any of them shows here even where each step has its own test.
TEST(ConvertForTarget, PinnedResults) {
  // Steps a linear congruential generator once per pixel, so each seed gives a fixed picture. With
  // holes, about one pixel in eight (top three seed bits zero) takes a partial alpha from the
  // seed. Colour channels mix the position with high seed bits.
  auto noisy = [](uint32_t w, uint32_t h, uint32_t seed, bool holes) {
    Visual v{"n", {}, std::nullopt, w, h};
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const uint8_t a = holes && (seed >> 29) == 0 ? uint8_t(seed >> 8) : 255;
        v.pixels.push_back(rgba(uint8_t(x * 7 + (seed >> 28)), uint8_t(y * 3 + x / 5),
                                uint8_t((x ^ y) + (seed >> 27)), a));
      }
    }
    return v;
  };
  // Folds every palette byte, then every index of every surface in order, into one 64-bit hash by
  // xor and multiply. Any change in a register or an index changes the value.
  auto digest = [](const Conversion& c) {
    uint64_t h = 1469598103934665603ull;
    auto eat = [&](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    for (uint8_t b : c.palette) eat(b);
    for (const Surface& s : c.visuals) {
      for (uint8_t b : s.indices()) eat(b);
    }
    return h;
  };
  // Five pictures of different shapes. Two have transparent holes and one is the smooth gradient.
  const std::vector<Visual> visuals{noisy(200, 150, 1, false), gradient(123, 77),
                                    noisy(90, 260, 2, true), noisy(300, 40, 3, false),
                                    noisy(64, 64, 4, true)};
  ConvertOptions plain;
  plain.scale = 1.0f;
  // Scale 1 with transparency off: no resampling and no register kept for transparency.
  plain.transparent = false;
  ConvertOptions scaled;
  // A 0.6 scale forces resampling, and dithering is weaker than full. Transparency keeps its
  // default.
  scaled.scale = 0.6f;
  scaled.dither = 0.8f;
  ConvertOptions copper;
  copper.scale = 1.0f;
  copper.copper = 8;
  // The Copper works on picture 1, the gradient, while the others share the palette beside it.
  copper.copper_visual = 1;
  struct Case {
    const char* what;
    ConvertOptions o;
    uint64_t want;
  } cases[] = {{"plain", plain, 4388315107966701514ull},
               {"scaled, transparent", scaled, 3637481792442530897ull},
               {"copper", copper, 11331041387618468878ull}};
  for (const Case& c : cases) {
    auto r = convert_for_target(visuals, c.o);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(digest(*r), c.want) << c.what;
  }
}

}  // namespace
}  // namespace pixoria::jeu
