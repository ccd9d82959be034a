/*
 * Tests the picture helpers used to build scenes. The keyer removes a green or grey backdrop and
 * crops to what remains. Other helpers crop to the opaque bounds, mirror a picture, resize with
 * premultiplied alpha, scale to a height and place sprites over a cropped background. Further
 * checks cover the palette and noise taken from opaque pixels, and PNG files written and read
 * back. Pictures are row-major vectors of packed 32-bit words, built and probed with the small
 * helpers below.
 */
#include "core/anim/scene.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/shell.hpp"

namespace {

using namespace pixoria;
using scene::ScenePicture;

// Red goes in the low byte and alpha in the high byte, so rgba(255, 0, 0) is 0xFF0000FF; alpha
// defaults to fully opaque.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return r | g << 8 | b << 16 | a << 24;
}

// The size_t cast makes the multiplication happen in 64 bits rather than in uint32_t.
ScenePicture filled(uint32_t w, uint32_t h, uint32_t word) {
  return ScenePicture{w, h, std::vector<uint32_t>(size_t(w) * h, word)};
}

// Paints the box from x0, y0 of size w by h with no bounds check, so the box must lie inside the
// picture.
void paint(ScenePicture& p, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint32_t word) {
  for (uint32_t y = y0; y < y0 + h; ++y) {
    for (uint32_t x = x0; x < x0 + w; ++x) p.pixels[size_t(y) * p.width + x] = word;
  }
}

uint32_t at(const ScenePicture& p, uint32_t x, uint32_t y) {
  return p.pixels[size_t(y) * p.width + x];
}

// Each case puts an 8x10 character at (5, 5) and a 2x2 highlight at (6, 6), so after the crop the
// highlight sits at (1, 1). Strong keying removes the pale green highlight that weak keying keeps.
// On grey, the neutral lighter grey survives but the tinted (150, 140, 130) is keyed.
TEST(Scene, KeyingGreenAndGreyBackgrounds) {
  struct Case {
    uint32_t background;
    uint32_t highlight;
    bool strong;
    bool highlight_stays;
  };
  const uint32_t pale_green = rgba(180, 230, 170);
  for (const Case c : {Case{rgba(0, 255, 0), pale_green, false, true},
                       Case{rgba(0, 255, 0), pale_green, true, false},
                       Case{rgba(128, 128, 128), rgba(165, 165, 165), false, true},
                       Case{rgba(128, 128, 128), rgba(150, 140, 130), false, false}}) {
    ScenePicture p = filled(20, 20, c.background);
    paint(p, 5, 5, 8, 10, rgba(200, 40, 40));  // the character
    paint(p, 6, 6, 2, 2, c.highlight);
    // The result is cropped to the pixels left unkeyed, so 8x10 means the whole backdrop went.
    const ScenePicture out = scene::key_out_background(p, c.strong);
    ASSERT_EQ(out.width, 8u);
    ASSERT_EQ(out.height, 10u);
    EXPECT_EQ(at(out, 0, 0), rgba(200, 40, 40));
    // A keyed pixel becomes the word 0: transparent black.
    EXPECT_EQ(at(out, 1, 1), c.highlight_stays ? c.highlight : 0u);
  }
}

// The rim touching keyed green has its green lowered, here from 150 to 120, the red value. The
// rim's inner pixels and the whole rim on a grey backdrop keep their colour.
TEST(Scene, ChromaSpillIsLoweredOnlyAtTheKeyedEdge) {
  ScenePicture p = filled(12, 12, rgba(0, 255, 0));
  paint(p, 3, 3, 6, 6, rgba(120, 150, 100));  // greenish rim, not keyed (150 < 1.35 * 120)
  const ScenePicture out = scene::key_out_background(p, false);
  ASSERT_EQ(out.width, 6u);
  EXPECT_EQ(at(out, 0, 0), rgba(120, 120, 100));  // next to the keyed green
  EXPECT_EQ(at(out, 2, 2), rgba(120, 150, 100));  // inside: untouched
  // A grey key takes no spill out.
  ScenePicture grey = filled(12, 12, rgba(60, 60, 60));
  paint(grey, 3, 3, 6, 6, rgba(120, 150, 100));
  EXPECT_EQ(at(scene::key_out_background(grey, false), 0, 0), rgba(120, 150, 100));
}

// The 2x1 patch is keyed too, so nothing is left; an empty result is a 1x1 transparent picture.
// opaque_bounds gives the same for a picture whose alpha is 0 everywhere, dropping the white
// colour bytes.
TEST(Scene, AllKeyedGivesOneTransparentPixel) {
  ScenePicture p = filled(7, 5, rgba(128, 128, 128));
  paint(p, 2, 2, 2, 1, rgba(150, 150, 140));
  EXPECT_EQ(scene::key_out_background(p, false), (ScenePicture{1, 1, {0}}));
  EXPECT_EQ(scene::opaque_bounds(filled(3, 3, 0x00FFFFFF)), (ScenePicture{1, 1, {0}}));
}

// Any nonzero alpha counts for the crop, so the alpha-1 pixel at (2, 1) and the pixel at (4, 2)
// bound a 3x2 box. The flip then reverses each row.
TEST(Scene, CropAndFlip) {
  ScenePicture p = filled(6, 4, 0);
  p.pixels[1 * 6 + 2] = rgba(1, 2, 3, 1);  // visible, not opaque
  p.pixels[2 * 6 + 4] = rgba(4, 5, 6);
  const ScenePicture c = scene::opaque_bounds(p);
  EXPECT_EQ(c, (ScenePicture{3, 2, {rgba(1, 2, 3, 1), 0, 0, 0, 0, rgba(4, 5, 6)}}));
  EXPECT_EQ(scene::flip_horizontal(c),
            (ScenePicture{3, 2, {0, 0, rgba(1, 2, 3, 1), rgba(4, 5, 6), 0, 0}}));
}

TEST(Scene, ResizeKeepsAHardEdge) {
  const ScenePicture p{4,
                       2,
                       {rgba(200, 100, 0), rgba(200, 100, 0), rgba(10, 10, 10), 0,  //
                        0, 0, rgba(10, 10, 10), rgba(10, 10, 10)}};
  // A request for the current size, or for a zero side, returns the picture unchanged.
  EXPECT_EQ(scene::resize_premultiplied(p, 4, 2), p);
  EXPECT_EQ(scene::resize_premultiplied(p, 0, 7), p);
  // Each output pixel averages a 2x2 block. The left block has alpha 127.5, which falls to 0 but
  // keeps its orange, and the right block has three opaque greys out of four, which stay opaque
  // and undarkened.
  const ScenePicture half = scene::resize_premultiplied(p, 2, 1);
  // Two of four opaque: alpha 127.5 is transparent; three of four: opaque, colour unmixed.
  EXPECT_EQ(half, (ScenePicture{2, 1, {rgba(200, 100, 0, 0), rgba(10, 10, 10)}}));
}

TEST(Scene, ScaleToHeight) {
  struct Case {
    uint32_t w, h, to, out_w, out_h;
  };
  // Width follows the aspect ratio: 30x60 to 20 gives 10x20. Width never falls below 1, and a
  // target of 0 gives 1x1.
  for (const Case c : {Case{30, 60, 20, 10, 20}, Case{1, 100, 10, 1, 10}, Case{3, 2, 0, 1, 1}}) {
    const ScenePicture out = scene::scale_to_height(filled(c.w, c.h, rgba(9, 9, 9)), c.to);
    EXPECT_EQ(out.width, c.out_w) << c.w << "x" << c.h << " to " << c.to;
    EXPECT_EQ(out.height, c.out_h);
  }
}

// The 640-wide background is cut to its middle 320 columns, 160 to 479, which are painted green. A
// sprite's x is its centre (x - 2 to x + 1 for width 4) and its y is the row just below its feet
// (y - 3 to y - 1 for height 3).
TEST(Scene, ComposeCropsTheBackgroundAndPlacesSprites) {
  ScenePicture bg = filled(640, 256, rgba(0, 0, 200));
  paint(bg, 160, 0, 320, 256, rgba(10, 200, 10));  // the middle that an unscaled crop keeps
  const ScenePicture sprite = filled(4, 3, rgba(255, 0, 0));
  ScenePicture half = sprite;
  half.pixels[0] = rgba(9, 9, 9, 127);  // not opaque: skipped
  const scene::ScenePlacement placed[] = {
      {&sprite, 0, 10}, {&half, 100, 256}, {&sprite, 50, 0}, {&sprite, INT32_MIN, UINT32_MAX}};
  const ScenePicture out = scene::compose_step(bg, 320, 256, placed);
  ASSERT_EQ(out.width, 320u);
  EXPECT_EQ(at(out, 5, 5), rgba(10, 200, 10));
  // x = 0: columns -2..1 drawn from 0; rows 7..9.
  EXPECT_EQ(at(out, 0, 7), rgba(255, 0, 0));
  EXPECT_EQ(at(out, 1, 9), rgba(255, 0, 0));
  EXPECT_EQ(at(out, 2, 9), rgba(10, 200, 10));
  EXPECT_EQ(at(out, 0, 10), rgba(10, 200, 10));
  EXPECT_EQ(at(out, 98, 253), rgba(10, 200, 10));  // the skipped half-transparent pixel
  EXPECT_EQ(at(out, 99, 253), rgba(255, 0, 0));
  EXPECT_EQ(at(out, 101, 255), rgba(255, 0, 0));
  // y = 0 draws nothing, sides of 0 count as 1.
  EXPECT_EQ(scene::compose_step(bg, 0, 0, placed).pixels.size(), 1u);
}

// Candidates are the opaque pixels of all pictures: a's three reds and b's one green, without the
// alpha-100 blue. The count argument caps the palette size.
TEST(Scene, PaletteAndNoiseComeFromOpaquePixels) {
  ScenePicture a = filled(2, 2, rgba(250, 0, 0));
  a.pixels[3] = rgba(0, 0, 250, 100);  // not opaque
  const ScenePicture b = filled(1, 1, rgba(0, 250, 0));
  const ScenePicture none = filled(2, 1, 0);
  const ScenePicture* both[] = {&a, &b};
  const ScenePicture* empty[] = {&none};
  const auto colors = scene::quantize_colors(both, 8);
  EXPECT_NE(std::find(colors.begin(), colors.end(), quantize::Rgb{250, 0, 0}), colors.end());
  EXPECT_NE(std::find(colors.begin(), colors.end(), quantize::Rgb{0, 250, 0}), colors.end());
  EXPECT_EQ(scene::quantize_colors(both, 1).size(), 1u);
  EXPECT_TRUE(scene::quantize_colors(both, 0).empty());
  EXPECT_TRUE(scene::quantize_colors(empty, 4).empty());

  // Each of the 16x8 pixels is drawn from the four candidates, so about three quarters should be
  // red, above the 64 checked.
  const ScenePicture noise = scene::noise_fill(both, 16, 8);
  size_t red = 0;
  for (uint32_t w : noise.pixels) {
    ASSERT_TRUE(w == rgba(250, 0, 0) || w == rgba(0, 250, 0));
    red += w == rgba(250, 0, 0);
  }
  EXPECT_GT(red, 64u);
  // The first draw of the generator from its seed: x = 0x9E3779B9 stepped once.
  uint32_t x = 0x9E3779B9u;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  // The first step of the generator indexes the candidates in order, so a remainder of 3 picks b's
  // green.
  EXPECT_EQ(noise.pixels[0], (x % 4 == 3) ? rgba(0, 250, 0) : rgba(250, 0, 0));
  // With no opaque pixels to draw from, every pixel is opaque black.
  EXPECT_EQ(scene::noise_fill(empty, 3, 2), filled(3, 2, 0xFF000000u));
}

// The PNG keeps its alpha channel, and the colour bytes of the alpha-0 pixel survive the round
// trip. Errors from loading or saving begin with the path followed by " : ", and an unknown
// extension is refused.
TEST(Scene, SavedPngReadsBackThroughImageMagick) {
  test::TempDir tmp("scene");
  ScenePicture p = filled(5, 3, rgba(10, 20, 30));
  p.pixels[4] = rgba(200, 100, 50, 0);
  const std::string path = tmp.file("p.png");
  ASSERT_TRUE(scene::save_png(p, path));
  EXPECT_EQ(test::capture("identify-im6.q16 -format '%w %h %[channels]' " + path), "5 3 srgba");
  auto back = scene::load_rgba(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, p);
  auto missing = scene::load_rgba(tmp.file("absent.png"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind(tmp.file("absent.png") + " : ", 0), 0u) << missing.error();
  auto bad = scene::save_png(p, tmp.file("p.xyz"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind(tmp.file("p.xyz") + " : ", 0), 0u) << bad.error();
}

}  // namespace
