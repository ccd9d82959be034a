/*
 * Checks the document's animation frames and palette cycling through its public calls. goto_frame,
 * add_frames and delete_frame are checked against the frame list, the current index, the live page
 * and the revision counter, including the case where no list exists yet and the edited page is
 * first stored as frame 0. frame_list is checked to hand back references, giving the live page for
 * the current frame, and to refuse ranges that run past the end. frames::palette_at and
 * whole_steps are checked on a palette whose red byte records each register's origin, so a rotated
 * register shows how far and which way it moved.
 */
#include "core/document/frames.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/document/document.hpp"

namespace pixoria {
namespace {

TEST(Frames, GotoWithoutFramesMakesTheOneFrameList) {
  Document d(ScreenMode::PalLores, 0, 0);
  d.page.put(1, 1, Color::index(4), d.palette);
  // With an empty list, goto_frame(5) stores the edited page as frame 0 and stays there, since
  // frame 5 does not exist; revision still rises by one.
  d.goto_frame(5);
  ASSERT_EQ(d.frames.size(), 1u);
  EXPECT_EQ(d.frames[0], d.page);
  EXPECT_EQ(d.frame_index, 0u);
  EXPECT_EQ(d.revision, 1u);
}

TEST(Frames, AddBlankOrCopiesAfterTheCurrentOne) {
  for (bool copy : {false, true}) {
    SCOPED_TRACE(copy);
    Document d(ScreenMode::PalLores, 0, 0);
    d.bg = Color::from_rgba(color::rgba(255, 0, 0));  // becomes register 25 on an indexed page
    d.page.put(0, 0, Color::index(9), d.palette);
    const Surface page = d.page;
    // goto_frame(0) turns the lone page into frame 0 (revision 1), and add_frames then inserts
    // after it and adds one more revision, giving 2.
    d.goto_frame(0);
    ASSERT_TRUE(d.add_frames(3, copy));
    ASSERT_EQ(d.frames.size(), 4u);
    EXPECT_EQ(d.frame_index, 0u);
    EXPECT_EQ(d.frames[0], page);
    // A blank frame is filled with the background, here register 25 on a 320x256 indexed page; a
    // copied frame equals the current page.
    const Surface expected = copy ? page : Surface::new_indexed(320, 256, 25);
    for (int k = 1; k < 4; ++k) {
      EXPECT_EQ(d.frames[k], expected);
      EXPECT_EQ(d.frames[k].unshared_bytes(d.frames[1]), 0u);  // one set of tiles for all
    }
    EXPECT_EQ(d.revision, 2u);
  }
}

TEST(Frames, AddInsertsInOrderAndMovesTheRestBack) {
  Document d(ScreenMode::Pc, 8, 8);
  ASSERT_TRUE(d.add_frames(2, false));  // [page, b, b]
  // Leaving frame 2 stores its painted pixel, so `last` can later be compared with the stored
  // frame after it has moved.
  d.goto_frame(2);
  d.page.put(0, 0, Color::from_rgba(0xFF0000FFu), d.palette);
  const Surface last = d.page;
  d.goto_frame(0);
  d.bg = Color::from_rgba(0xFF00FF00u);
  // Insertion goes right after the current frame: from [page, b, last] with the cursor on 0, the
  // new green frame lands at 1 and last moves from index 2 to 3.
  ASSERT_TRUE(d.add_frames(1, false));
  ASSERT_EQ(d.frames.size(), 4u);
  EXPECT_EQ(d.frames[1], Surface::new_rgba(8, 8, 0xFF00FF00u));
  EXPECT_EQ(d.frames[3], last);
  // Count 0 adds nothing but still counts as a change.
  const uint64_t rev = d.revision;
  ASSERT_TRUE(d.add_frames(0, true));
  EXPECT_EQ(d.frames.size(), 4u);
  EXPECT_EQ(d.revision, rev + 1);
}

TEST(Frames, AddAtMostNineHundredNinetyNine) {
  Document d(ScreenMode::PalLores, 0, 0);
  // A request for 5000 is capped and still succeeds: the current frame plus 999 added gives 1000.
  ASSERT_TRUE(d.add_frames(5000, false));
  EXPECT_EQ(d.frames.size(), 1000u);
}

TEST(Frames, AddRefusedBeyondTheMemoryBudget) {
  Document d(ScreenMode::Pc, 16384, 16384);  // 1 GiB a frame: four fit in 4 GiB
  ASSERT_TRUE(d.add_frames(3, true));
  EXPECT_EQ(d.frames.size(), 4u);
  const uint64_t rev = d.revision;
  // A fifth 1 GiB frame would go past the budget, so the call fails with a Message error and
  // changes neither the frames nor the revision.
  const auto refused = d.add_frames(1, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreError::Kind::Message);
  EXPECT_EQ(refused.error().detail, "add_frames : trop d'images pour la mémoire (1 demandées)");
  EXPECT_EQ(d.frames.size(), 4u);
  EXPECT_EQ(d.revision, rev);

  Document e(ScreenMode::Pc, 16384, 16384);
  // The count is checked against the budget before anything is stored, and the refusal happens
  // with copy set to true as well.
  ASSERT_FALSE(e.add_frames(4000000000u, true));
  EXPECT_TRUE(e.frames.empty());  // not even the current frame was stored
  EXPECT_EQ(e.revision, 0u);
}

TEST(Frames, DeleteCases) {
  Document d(ScreenMode::PalLores, 0, 0);
  // With no list, delete_frame stores the page as frame 0 but deletes nothing, and unlike
  // goto_frame it leaves revision at 0.
  d.delete_frame();
  EXPECT_EQ(d.frames.size(), 1u);  // the current frame was stored, nothing deleted
  EXPECT_EQ(d.revision, 0u);

  ASSERT_TRUE(d.add_frames(2, false));
  d.goto_frame(1);
  d.page.put(0, 0, Color::index(7), d.palette);
  const Surface middle = d.page;
  d.goto_frame(2);
  d.delete_frame();  // the last one: the new last becomes current
  ASSERT_EQ(d.frames.size(), 2u);
  EXPECT_EQ(d.frame_index, 1u);
  EXPECT_EQ(d.page, middle);

  // From [frame 0, middle] with the cursor on 0, deleting frame 0 makes middle both the only
  // stored frame and the live page.
  d.goto_frame(0);
  d.delete_frame();  // the next one becomes current
  ASSERT_EQ(d.frames.size(), 1u);
  EXPECT_EQ(d.frame_index, 0u);
  EXPECT_EQ(d.page, middle);
}

TEST(Frames, ListGivesTheLivePageForTheCurrentFrame) {
  Document d(ScreenMode::PalLores, 0, 0);
  {
    auto list = d.frame_list(0, 1);  // no animation: the page is the only picture
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(&list->at(0).get(), &d.page);
  }
  ASSERT_TRUE(d.add_frames(2, false));
  d.goto_frame(1);
  d.page.put(0, 0, Color::index(3), d.palette);  // not stored yet
  auto list = d.frame_list(0, 3);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  // Only the current index maps to d.page, so the unsaved pixel on frame 1 is visible; the other
  // entries point into the stored vector.
  EXPECT_EQ(&list->at(0).get(), &d.frames[0]);
  EXPECT_EQ(&list->at(1).get(), &d.page);
  EXPECT_EQ(&list->at(2).get(), &d.frames[2]);
  // Ranges are half-open: start equal to end, and start after end, both give an empty list rather
  // than an error.
  EXPECT_EQ(d.frame_list(2, 2)->size(), 0u);
  EXPECT_EQ(d.frame_list(3, 1)->size(), 0u);

  // Any end past the three frames is refused, even when start is in range or is itself close to
  // UINT64_MAX.
  for (auto [start, end] : {std::pair<uint64_t, uint64_t>{0, 4},
                            {3, 4},
                            {2, UINT64_MAX},
                            {UINT64_MAX - 1, UINT64_MAX}}) {
    const auto bad = d.frame_list(start, end);
    ASSERT_FALSE(bad) << start << ".." << end;
    EXPECT_EQ(bad.error().kind, CoreError::Kind::Message);
  }
  // The message names the first missing index, 3, not the requested end of 9.
  EXPECT_EQ(d.frame_list(0, 9).error().detail, "frame_list : l'image 3 n'existe pas (3 images)");
}

// A palette whose register k is (k, 0, 0): a register's colour names where it came from.
Palette marked_palette() {
  Palette p{};
  // Only the red byte at offset 3k is set; green and blue stay 0.
  for (int k = 0; k < 256; ++k) p[3 * k] = uint8_t(k);
  return p;
}

// Reads back the red byte, which names the original register whose colour landed at reg.
uint8_t source(const Palette& p, int reg) { return p[3 * reg]; }

TEST(PaletteAt, ForwardRange) {
  const Palette p = marked_palette();
  // Range 16..31 at 8 steps per second, forward and active, so the 16 registers rotate one place
  // every 0.125 s.
  const std::vector<CycleRange> r = {{16, 31, 8.0f, false, true}};
  EXPECT_EQ(frames::palette_at(p, r, 0.0), p);
  const Palette one = frames::palette_at(p, r, 0.125);
  // After one step each register holds its lower neighbour's colour and 16 wraps round to take
  // 31's; 15 and 32 lie outside the range and keep their own.
  EXPECT_EQ(source(one, 17), 16);
  EXPECT_EQ(source(one, 16), 31);
  EXPECT_EQ(source(one, 31), 30);
  EXPECT_EQ(source(one, 15), 15);
  EXPECT_EQ(source(one, 32), 32);
  EXPECT_EQ(frames::palette_at(p, r, 2.0), p);  // 16 steps: a full turn
  // 2.125 s is 17 steps, and 17 mod 16 is 1, so the result is the same as one step.
  EXPECT_EQ(frames::palette_at(p, r, 2.125), one);
  EXPECT_EQ(frames::palette_at(p, r, 0.124), p);  // whole steps only
}

TEST(PaletteAt, ReverseRangeMovesDownwards) {
  const Palette p = marked_palette();
  const std::vector<CycleRange> r = {{16, 31, 8.0f, true, true}};
  const Palette one = frames::palette_at(p, r, 0.125);
  // Reverse runs the other way: after one step 16 holds 17's colour and 31 wraps to 16's; after
  // three steps 16 holds 19's and 29 holds 16's.
  EXPECT_EQ(source(one, 16), 17);
  EXPECT_EQ(source(one, 31), 16);
  const Palette three = frames::palette_at(p, r, 0.375);
  EXPECT_EQ(source(three, 16), 19);
  EXPECT_EQ(source(three, 29), 16);
}

TEST(PaletteAt, RangesThatDoNotAct) {
  const Palette p = marked_palette();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    CycleRange range;
    double t;
  } cases[] = {
      {{16, 31, 8.0f, false, false}, 1.3},  // inactive
      {{20, 20, 8.0f, false, true}, 1.3},   // high == low
      {{31, 16, 8.0f, false, true}, 1.3},   // high < low
      {{16, 31, 0.0f, false, true}, 1.3},   // rate 0
      {{16, 31, -4.0f, false, true}, 1.3},  // negative rate
      {{16, 31, 8.0f, false, true}, -1.3},  // negative time
      {{16, 31, 8.0f, false, true}, nan},
      {{16, 31, std::numeric_limits<float>::quiet_NaN(), false, true}, 1.0},
  };
  for (const auto& c : cases) {
    const std::vector<CycleRange> r = {c.range};
    // Every case must give back the palette unchanged.
    EXPECT_EQ(frames::palette_at(p, r, c.t), p) << int(c.range.low) << " " << c.t;
  }
  // Steps beyond the 64-bit range saturate instead of overflowing.
  EXPECT_EQ(frames::whole_steps(8.0f, inf), UINT64_MAX);
  EXPECT_EQ(frames::whole_steps(8.0f, 1e300), UINT64_MAX);
  // 0.375 s at 8 steps per second is exactly 3 steps.
  EXPECT_EQ(frames::whole_steps(8.0f, 0.375), 3u);
  const std::vector<CycleRange> full = {{0, 255, 1.0f, false, true}};
  const Palette far = frames::palette_at(p, full, inf);
  // A 256-register range turned UINT64_MAX steps moves by UINT64_MAX mod 256 = 255, so register 0
  // takes the colour of (0 - 255) mod 256 = 1.
  EXPECT_EQ(source(far, 0), uint8_t((256 - UINT64_MAX % 256) % 256));
}

TEST(PaletteAt, LaterRangesReadTheOriginalPalette) {
  const Palette p = marked_palette();
  const std::vector<CycleRange> r = {{16, 31, 8.0f, false, true}, {24, 39, 8.0f, true, true}};
  // Both ranges read p, not the first range's output; on the overlap 24..31 the later range
  // decides.
  const Palette out = frames::palette_at(p, r, 0.125);
  EXPECT_EQ(source(out, 17), 16);  // the first range alone
  EXPECT_EQ(source(out, 24), 25);  // the second decides, reading the original register 25
  EXPECT_EQ(source(out, 39), 24);

  Document d(ScreenMode::PalLores, 0, 0);
  d.palette = p;
  d.cycles = r;
  // Document::palette_at applies d.cycles to d.palette and returns the result without writing it
  // back.
  EXPECT_EQ(d.palette_at(0.125), out);
  EXPECT_EQ(d.palette, p);
}

}  // namespace
}  // namespace pixoria
