// Walk-cycle pictures: the foreground test, the figure cut-out's bands and spans, the masks,
// sprite scaling, and the frames laid into the document.
#include "core/anim/walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/document/document.hpp"

namespace pixoria::walk {
namespace {

// An RGB picture of one colour with filled boxes {x0, y0, x1, y1} (ends excluded) of another.
struct Box {
  uint32_t x0, y0, x1, y1;
};
std::vector<uint8_t> picture(uint32_t w, uint32_t h, std::initializer_list<Box> boxes,
                             std::array<uint8_t, 3> bg = {0, 255, 0},
                             std::array<uint8_t, 3> fg = {200, 40, 40}) {
  std::vector<uint8_t> p(size_t(w) * h * 3);
  for (size_t i = 0; i < size_t(w) * h; ++i) std::copy(bg.begin(), bg.end(), p.begin() + i * 3);
  for (const Box& b : boxes)
    for (uint32_t y = b.y0; y < b.y1; ++y)
      for (uint32_t x = b.x0; x < b.x1; ++x)
        std::copy(fg.begin(), fg.end(), p.begin() + (size_t(y) * w + x) * 3);
  return p;
}

TEST(Walk, ForegroundAgainstGreenScreenAndGreyKeys) {
  const uint8_t dark_green[3] = {20, 120, 30};
  EXPECT_FALSE(is_foreground(dark_green, 0x00FF00));
  EXPECT_TRUE(is_foreground(dark_green, 0xA0A0A0));  // a grey key, 90 and more away
  const auto key = border_key_color(picture(10, 10, {{2, 2, 8, 8}}, {10, 20, 30}), 10, 10);
  EXPECT_EQ(key, 10u | 20u << 8 | 30u << 16);
}

TEST(Walk, BandsAndSpansOfTheCutOut) {
  struct Case {
    std::vector<Box> boxes;
    uint32_t w, h;
    size_t figures;
  };
  const Case cases[] = {
      {{{10, 5, 20, 25}, {10, 30, 20, 50}}, 40, 64, 1},  // 5 rows between: one band
      {{{10, 5, 20, 25}, {10, 31, 20, 50}}, 40, 64, 2},  // 6 rows: two bands
      {{{10, 5, 20, 12}}, 40, 64, 0},                    // 7 rows high in 64: too low
      {{{10, 5, 20, 13}}, 40, 64, 1},                    // 8 rows kept
      {{{10, 5, 20, 24}}, 40, 160, 0},                   // 19 rows in 160: the minimum is 20
      {{{5, 5, 15, 40}, {17, 5, 27, 40}}, 40, 64, 1},    // spans 2 columns apart merge
      {{{5, 5, 15, 40}, {18, 5, 28, 40}}, 40, 64, 2},    // 3 apart stay apart
      {{{2, 5, 4, 40}, {10, 5, 20, 40}, {25, 5, 37, 40}}, 40, 64, 2},  // 2 < median 10 / 3
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> p(size_t(c.w) * c.h * 3);
    std::vector<uint8_t> q = picture(c.w, c.h, {});
    for (const Box& b : c.boxes) {
      const auto one = picture(c.w, c.h, {b});
      for (size_t i = 0; i < q.size(); i += 3)
        if (one[i] == 200) std::copy_n(one.begin() + i, 3, q.begin() + i);
    }
    EXPECT_EQ(cut_out_character(q, c.w, c.h).size(), c.figures) << c.boxes.size() << " " << c.h;
  }
  const auto one = cut_out_character(picture(40, 64, {{10, 5, 20, 25}}), 40, 64);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].width, 10u);
  EXPECT_EQ(one[0].height, 20u);
  EXPECT_EQ(one[0].color[0][0], 200.0f);
}

// The difference keeps a margin of two pixels around the figure: 20x50 is measured 24x54.
TEST(Walk, DifferenceMaskBoxHasAMarginOfTwo) {
  const auto page = picture(60, 80, {{20, 15, 40, 65}});
  const auto scenery = picture(60, 80, {});
  const auto bounds =
      mask_bounds(largest_blob(difference_mask(page, scenery, 60, 80, {0, 0, 60, 80}), 60, 80), 60);
  ASSERT_TRUE(bounds);
  EXPECT_EQ(bounds->x1 - bounds->x0 + 1, 24);
  EXPECT_EQ(bounds->bottom - bounds->body_top + 1, 54);
}

TEST(Walk, MasksRingFilledBlobTieAndBodyTop) {
  // A ring: its hole comes out filled.
  const auto a = picture(30, 30, {{5, 5, 25, 25}}, {0, 0, 0}, {255, 255, 255});
  auto b = a;
  for (uint32_t y = 10; y < 20; ++y)
    for (uint32_t x = 10; x < 20; ++x) std::fill_n(b.begin() + (y * 30 + x) * 3, 3, 255);
  const auto bg = picture(30, 30, {}, {0, 0, 0});
  const auto m = difference_mask(b, bg, 30, 30, {0, 0, 30, 30});
  EXPECT_EQ(m[15 * 30 + 15], 1);
  EXPECT_EQ(m[1 * 30 + 1], 0);
  // The cleaned mask is grown by two pixels: the ring's rows 5..24 become 3..26.
  EXPECT_EQ(m[3 * 30 + 15], 1);
  EXPECT_EQ(m[2 * 30 + 15], 0);
  EXPECT_EQ(m[26 * 30 + 15], 1);
  EXPECT_EQ(m[27 * 30 + 15], 0);

  std::vector<uint8_t> two(20 * 10, 0);
  for (int x : {1, 2, 3}) two[2 * 20 + x] = 1;
  for (int x : {11, 12, 13}) two[7 * 20 + x] = 1;
  const auto kept = largest_blob(two, 20, 10);
  EXPECT_EQ(kept[2 * 20 + 1], 1);
  EXPECT_EQ(kept[7 * 20 + 11], 0);
  EXPECT_TRUE(std::all_of(largest_blob(std::vector<uint8_t>(9, 0), 3, 3).begin(),
                          largest_blob(std::vector<uint8_t>(9, 0), 3, 3).end(),
                          [](uint8_t v) { return v == 0; }));

  // A 2-pixel stick over a 40-pixel body: the threshold is 4, the body starts below the stick.
  std::vector<uint8_t> stick(50 * 30, 0);
  for (int y = 0; y < 10; ++y) stick[y * 50 + 20] = stick[y * 50 + 21] = 1;
  for (int y = 10; y < 30; ++y)
    for (int x = 2; x < 42; ++x) stick[y * 50 + x] = 1;
  const auto bounds = mask_bounds(stick, 50);
  ASSERT_TRUE(bounds);
  EXPECT_EQ(bounds->body_top, 10);
  EXPECT_EQ(bounds->bottom, 29);
  EXPECT_FALSE(mask_bounds(std::vector<uint8_t>(10, 0), 5));
}

TEST(Walk, ScalingKeepsAHardEdge) {
  WalkSprite s;
  s.width = s.height = 10;
  s.color.assign(100, {100, 50, 25});
  s.alpha.assign(100, 1.0f);
  const auto same = scale_sprite(s, 1.0f);
  EXPECT_EQ(same.color, s.color);
  EXPECT_EQ(same.alpha, s.alpha);
  const auto tiny = scale_sprite(s, 0.01f);
  EXPECT_EQ(tiny.width, 1u);
  EXPECT_EQ(tiny.height, 1u);
  EXPECT_EQ(tiny.alpha[0], 1.0f);
  EXPECT_NEAR(tiny.color[0][0], 100.0f, 1e-3f);
}

TEST(Walk, InsertedCycleAvoidsCyclingRegistersAndIsOneUndoStep) {
  Document doc(ScreenMode::PalLores, 320, 256);
  doc.cycles = {CycleRange{32, 47, 5.0f, false, true}};
  const Surface before = doc.page;
  std::vector<WalkSprite> poses(3);
  for (size_t i = 0; i < poses.size(); ++i) {
    poses[i].width = 10 + uint32_t(i);
    poses[i].height = 20;
    // A red in the range's own hue ramp: the figure must find it elsewhere.
    poses[i].color.assign(poses[i].width * 20, {200, 30, 30});
    poses[i].alpha.assign(poses[i].width * 20, 1.0f);
  }
  WalkLayout layout{{0.0f, 0.03f}, 7, 100.0f, 200, 40, 5.0f, 0.3f};
  EXPECT_EQ(doc.insert_walk_cycle(before, poses, layout), 7u);
  ASSERT_EQ(doc.frames.size(), 7u);
  EXPECT_EQ(doc.fps, 10.0f);
  EXPECT_EQ(doc.frame_index, 0u);
  EXPECT_EQ(doc.page, doc.frames[0]);
  for (const Surface& f : doc.frames) {
    const auto regs = f.indices();
    EXPECT_TRUE(
        std::none_of(regs.begin(), regs.end(), [](uint8_t r) { return r >= 32 && r <= 47; }));
    EXPECT_NE(f, before);
    EXPECT_TRUE(f.shares_tile(before, 1, 0));  // untouched tiles stay the background's
  }
  // The foot row stands on 200: the pose of frame 0 (bob 0) ends there.
  EXPECT_NE(doc.frames[0].index_at(100, 200), 0);
  EXPECT_EQ(doc.frames[0].index_at(100, 201), 0);
  ASSERT_TRUE(doc.undo());
  EXPECT_EQ(doc.page, before);
  EXPECT_TRUE(doc.frames.empty());
  EXPECT_EQ(doc.insert_walk_cycle(before, {}, layout), 0u);
  layout.frame_count = 0;
  EXPECT_EQ(doc.insert_walk_cycle(before, poses, layout), 1u);
}

}  // namespace
}  // namespace pixoria::walk
