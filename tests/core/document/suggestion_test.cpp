/*
 * Checks the suggestion layer: a proposed page kept beside the document with a per-pixel mask of
 * what it would change, which can be accepted whole or one disc at a time. apply_suggestion runs
 * an op list, keeps the resulting page as the proposal, then restores the page, the drawing
 * settings and the undo and redo stacks; set_suggestion builds the mask by comparing a page with
 * the current one; accept_suggestion copies marked pixels into the page. compose_rgba,
 * compose_tiles and marked_count render and count the proposed pixels for display. The tests also
 * cover which ops a suggestion refuses, how the serial counts, and when a suggestion is dropped as
 * stale.
 */
#include "core/document/suggestion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/document/document.hpp"
#include "core/ops/op.hpp"
#include "support/ops.hpp"

namespace pixoria {
namespace {

using color::rgba;

std::string message_of(const BatchOutcome& out) {
  // Returns the detail only for Message errors, so every other kind compares as an empty string.
  return out.error && out.error->kind == CoreError::Kind::Message ? out.error->detail : "";
}

uint64_t ones(const std::vector<uint8_t>& mask) {
  uint64_t n = 0;
  // Counts mask entries equal to 1, which are the marked pixels.
  for (uint8_t m : mask) n += m == 1;
  return n;
}

using test::pixel;

// A small RGBA page, all black.
Document rgba_doc(uint32_t w = 40, uint32_t h = 30) {
  Document d(ScreenMode::Pc, w, h);
  d.page.fill(Color::from_rgba(rgba(0, 0, 0)), d.palette);
  return d;
}

// ---- apply_suggestion ----

TEST(ApplySuggestion, PaletteAndCyclesAreRefusedBeforeAnythingRuns) {
  // Each forbidden op sits third in the list: the two before it run, which gives count 2, and
  // everything they did is then rolled back.
  for (const Op& forbidden : {Op(op::SetCycles{{CycleRange{1, 4, 2.0f, false, true}}}),
                              Op(op::SetPalette{3, "#ff0000"})}) {
    Document d(ScreenMode::PalLores, 0, 0);
    d.set_suggestion(d.page, "avant");
    const Surface page = d.page;
    const uint64_t rev = d.revision;
    const std::vector<Op> ops = {pixel(1, 1, ColorSpec::index(3)), op::BuiltinBrush{7, true},
                                 forbidden, pixel(2, 2, ColorSpec::index(4))};
    const BatchOutcome out = d.apply_suggestion(ops, "note");
    EXPECT_EQ(out.count, 2u);
    EXPECT_EQ(message_of(out), suggestion::kPaletteMessage);
    EXPECT_EQ(d.page, page);
    // The brush set by the second op is undone as well, back to builtin(1, true).
    EXPECT_EQ(d.brush, Brush::builtin(1, true));
    EXPECT_TRUE(d.undo_stack.empty());
    EXPECT_EQ(d.revision, rev);
    // A refused list leaves any earlier suggestion in place rather than clearing it.
    ASSERT_TRUE(d.suggestion);  // the previous one is kept
    EXPECT_EQ(d.suggestion->note, "avant");
  }
}

TEST(ApplySuggestion, LineMarksMovedPixelsAndLeavesPageAndStacks) {
  Document d = rgba_doc();
  // Two checkpoints and one undo leave one undo step and one redo step, and apply_suggestion must
  // leave both stacks as they are.
  d.checkpoint();
  d.checkpoint();
  ASSERT_TRUE(d.undo());  // one redo step to keep
  const Surface page = d.page;
  const Color fg = d.fg, bg = d.bg;
  const std::vector<Op> ops = {
      op::SetColors{ColorSpec::text("#ffffff"), ColorSpec::text("#102030")},
      op::SetDrawMode{DrawMode::Replace},
      op::SetFill{FillKind::Pattern, 3},
      op::SetRange{40, 50},
      op::BuiltinBrush{3, true},
      op::Line{0, 5, 39, 5, ColorSpec::text("fg"), std::nullopt},
      // Black on black moves nothing: drawn but not marked.
      op::Line{0, 9, 39, 9, ColorSpec::text("#000000"), std::nullopt},
      op::SetSymmetry{4, true, std::nullopt, std::nullopt},
  };
  const uint64_t rev = d.revision;
  const BatchOutcome out = d.apply_suggestion(ops, "une ligne");
  // out.error is dereferenced only in the failure message, which gtest evaluates only when the
  // assertion fails.
  ASSERT_FALSE(out.error) << out.error->text();

  // The proposal holds the three-pixel-high white line; the page does not.
  ASSERT_TRUE(d.suggestion);
  const Suggestion& s = *d.suggestion;
  EXPECT_EQ(out.count, ones(s.mask));
  // The size-3 brush draws a line three pixels high across all 40 columns, 120 marks; the black
  // line at y 9 adds none.
  EXPECT_EQ(out.count, 40u * 3u);
  EXPECT_EQ(s.page.rgba_at(7, 5), rgba(255, 255, 255));
  EXPECT_EQ(s.note, "une ligne");
  EXPECT_EQ(s.frame, 0u);
  // A first suggestion starts with serial 0 on the current frame 0.
  EXPECT_EQ(s.serial, 0u);
  EXPECT_EQ(d.page, page);
  EXPECT_EQ(d.undo_stack.size(), 1u);
  EXPECT_EQ(d.redo_stack.size(), 1u);
  // Revision rises even though the page itself is unchanged.
  EXPECT_GT(d.revision, rev);

  // The drawing state is as before; the settings outside the saved list keep their new values.
  EXPECT_EQ(d.fg, fg);
  EXPECT_EQ(d.bg, bg);
  EXPECT_EQ(d.draw_mode, DrawMode::Color);
  EXPECT_EQ(d.fill_kind, FillKind::Solid);
  // fill_dither 2 and the range 16..31 are the values from before the batch set 3 and 40..50.
  EXPECT_EQ(d.fill_dither, 2);
  EXPECT_EQ(d.range_low, 16);
  EXPECT_EQ(d.range_high, 31);
  EXPECT_EQ(d.brush, Brush::builtin(1, true));
  ASSERT_TRUE(d.symmetry);
  EXPECT_EQ(d.symmetry->order, 4u);
}

TEST(ApplySuggestion, ColoursAndFullUndoStackComeBackAsTheyWere) {
  Document d(ScreenMode::PalLores, 0, 0);
  // Sixty-four checkpoints with fg 0 to 63 give an undo stack whose steps can be told apart, so
  // front() still holding fg 0 afterwards shows that no step was lost.
  for (uint8_t k = 0; k < 64; ++k) {
    d.fg = Color::index(k);
    d.checkpoint();
  }
  d.fg = Color::index(9);
  d.bg = Color::index(2);
  // A redo step is pushed by hand so the test can see that it survives the batch.
  d.redo_stack.push_back(d.snapshot(false));
  const std::vector<Op> ops = {op::SetColors{ColorSpec::index(30), ColorSpec::index(31)},
                               op::Rect{2, 2, 5, 5, ColorSpec::text("fg"), true, std::nullopt}};
  const BatchOutcome out = d.apply_suggestion(ops, "");
  ASSERT_FALSE(out.error);
  // The filled 5x5 rectangle at 2,2 differs from the page at 25 pixels.
  EXPECT_EQ(out.count, 25u);
  ASSERT_EQ(d.undo_stack.size(), 64u);
  EXPECT_EQ(d.undo_stack.front().fg, Color::index(0));  // the oldest step is still there
  EXPECT_EQ(d.undo_stack.back().fg, Color::index(63));
  EXPECT_EQ(d.redo_stack.size(), 1u);
  EXPECT_EQ(d.fg, Color::index(9));
  EXPECT_EQ(d.bg, Color::index(2));
}

TEST(ApplySuggestion, FrameChangesAreRefusedAndLeaveNoTrace) {
  Document d(ScreenMode::PalLores, 0, 0);
  ASSERT_TRUE(d.add_frames(1, false));
  d.goto_frame(1);
  d.page.set_index(0, 0, 7);  // the live frame, not yet stored
  d.set_suggestion(d.page, "gardée");
  // Copies are taken after set_suggestion so each refused list can be compared against them.
  const std::vector<Surface> frames = d.frames;
  const Surface page = d.page;
  const std::vector<std::vector<Op>> lists = {
      {pixel(1, 1, ColorSpec::index(3)), op::GotoFrame{0}, pixel(2, 2, ColorSpec::index(3))},
      {op::AddFrames{3, true}, op::GotoFrame{4}},
      {op::DeleteFrame{}},
  };
  for (const auto& ops : lists) {
    const BatchOutcome out = d.apply_suggestion(ops, "autre");
    // Every op of a refused list runs before the frame check, so count is the list size, and then
    // everything is rolled back.
    EXPECT_EQ(out.count, ops.size());
    EXPECT_EQ(message_of(out), suggestion::kFrameMessage);
    EXPECT_EQ(d.frame_index, 1u);
    EXPECT_EQ(d.frames, frames);
    EXPECT_EQ(d.page, page);
    ASSERT_TRUE(d.suggestion);
    EXPECT_EQ(d.suggestion->note, "gardée");
    EXPECT_TRUE(d.undo_stack.empty());
  }
  // Adding frames and coming back to the same one proposes the page, the frame list untouched.
  const std::vector<Op> back = {op::AddFrames{2, true}, op::GotoFrame{1},
                                pixel(5, 5, ColorSpec::index(200))};
  // Adding two frames and coming back to frame 1 is accepted: only the pixel at 5,5 differs, the
  // stored frames are restored, and serial 1 shows the earlier suggestion was replaced.
  const BatchOutcome out = d.apply_suggestion(back, "ici");
  ASSERT_FALSE(out.error) << out.error->text();
  EXPECT_EQ(out.count, 1u);
  EXPECT_EQ(d.frames, frames);
  EXPECT_EQ(d.suggestion->serial, 1u);
}

TEST(ApplySuggestion, LayersMustCloseWithinTheList) {
  Document d(ScreenMode::PalLores, 0, 0);
  const std::vector<Op> left_open = {
      op::LayerBegin{}, op::Paint{paint::Shape{paint::Rect{0, 0, 10, 10}}, "#ff0000", std::nullopt,
                                  std::nullopt, paint::Blend::Normal}};
  // A layer left open at the end of the list is refused after both ops ran; no layer remains, and
  // no suggestion is made where none existed.
  BatchOutcome out = d.apply_suggestion(left_open, "");
  EXPECT_EQ(out.count, 2u);
  EXPECT_EQ(message_of(out), suggestion::kLayerMessage);
  EXPECT_TRUE(d.layers.empty());
  EXPECT_TRUE(d.page.is_indexed());
  EXPECT_FALSE(d.suggestion);

  // Opened and merged inside the list: the merged page is the proposal.
  std::vector<Op> closed = left_open;
  closed.push_back(op::LayerEnd{});
  out = d.apply_suggestion(closed, "");
  ASSERT_FALSE(out.error) << out.error->text();
  // The 10x10 red rectangle merges into the indexed page and differs from it at 100 pixels.
  EXPECT_EQ(out.count, 100u);

  // A layer open before the call stays open, with the page under it, whatever the list does.
  Document e(ScreenMode::PalLores, 0, 0);
  const std::vector<Op> begin = {op::LayerBegin{}};
  // apply_ops opens a layer outside any suggestion, and the copies taken next are what each
  // refused list must leave unchanged.
  ASSERT_FALSE(e.apply_ops(begin).error);
  const std::vector<Surface> layers = e.layers;
  const Surface layer = e.page;
  for (const std::vector<Op>& ops :
       {std::vector<Op>{op::LayerEnd{}}, std::vector<Op>{op::LayerEnd{}, op::LayerBegin{}}}) {
    // Closing that outer layer, even when another is opened after it, is refused and leaves layers
    // and the layer page as they were.
    out = e.apply_suggestion(ops, "");
    EXPECT_EQ(out.count, ops.size());
    EXPECT_EQ(message_of(out), suggestion::kLayerMessage);
    EXPECT_EQ(e.layers, layers);
    EXPECT_EQ(e.page, layer);
  }
  // Painting on the open layer is a proposal for that layer.
  const std::vector<Op> on_layer = {op::Paint{paint::Shape{paint::Rect{0, 0, 2, 3}}, "#00ff00",
                                              std::nullopt, std::nullopt, paint::Blend::Normal}};
  out = e.apply_suggestion(on_layer, "");
  ASSERT_FALSE(out.error) << out.error->text();
  // The 2x3 rectangle gives 6 marks on the layer page, and the layers beneath stay untouched.
  EXPECT_EQ(out.count, 6u);
  EXPECT_EQ(e.layers, layers);
}

TEST(ApplySuggestion, FailureInsideTheBatchRollsBackAndDropsTheSuggestion) {
  Document d(ScreenMode::PalLores, 0, 0);
  ASSERT_TRUE(d.add_frames(1, true));
  d.set_suggestion(d.page, "avant");
  for (uint8_t k = 0; k < 64; ++k) {
    d.fg = Color::index(k);
    d.checkpoint();
  }
  d.redo_stack.push_back(d.snapshot(false));
  const Surface page = d.page;
  const std::vector<Surface> frames = d.frames;
  const std::vector<Op> ops = {op::AddFrames{2, false}, op::LayerBegin{},
                               op::BuiltinBrush{5, false}, op::SetFps{25},
                               pixel(0, 0, ColorSpec::text("pas une couleur"))};
  // Four ops run before the bad colour text fails, hence count 4 and an InvalidColor error.
  const BatchOutcome out = d.apply_suggestion(ops, "");
  EXPECT_EQ(out.count, 4u);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind, CoreError::Kind::InvalidColor);
  // Frames, layer and brush are rolled back and the earlier suggestion is dropped, yet fps keeps
  // 25 because it is not among the restored settings.
  EXPECT_FALSE(d.suggestion);
  EXPECT_EQ(d.page, page);
  EXPECT_EQ(d.frames, frames);
  EXPECT_TRUE(d.layers.empty());
  EXPECT_EQ(d.brush, Brush::builtin(1, true));
  EXPECT_EQ(d.fps, 25.0f);
  ASSERT_EQ(d.undo_stack.size(), 64u);
  EXPECT_EQ(d.undo_stack.front().fg, Color::index(0));
  EXPECT_EQ(d.redo_stack.size(), 1u);
}

// ---- set_suggestion and the difference test ----

TEST(SetSuggestion, DifferenceThresholdIsEighteen) {
  struct Case {
    uint32_t proposed;
    bool marked;
  };
  const uint32_t base = rgba(100, 100, 100);
  const Case cases[] = {
      {rgba(106, 106, 106), false},      // 18
      {rgba(94, 94, 94), false},         // 18 downwards
      {rgba(107, 106, 106), true},       // 19
      {rgba(107, 94, 106), true},        // 7 + 6 + 6 across signs
      {rgba(100, 100, 100, 0), false},   // alpha alone
      {rgba(100, 119, 100), true},       // one channel
      {rgba(82, 100, 100, 200), false},  // 18, other alpha
  };
  // A pixel is marked when the absolute differences of R, G and B add up to more than 18, whatever
  // the alpha: 6+6+6 = 18 is not marked, one more to 19 is.
  for (const Case& c : cases) {
    Document d = rgba_doc(3, 2);
    d.page.fill(Color::from_rgba(base), d.palette);
    Surface proposal = d.page;
    proposal.set_rgba(2, 1, c.proposed);
    EXPECT_EQ(d.set_suggestion(proposal, ""), c.marked ? 1u : 0u) << std::hex << c.proposed;
    // Pixel 2,1 of a page 3 wide is mask index 1*3+2 = 5.
    EXPECT_EQ(d.suggestion->mask[5], c.marked ? 1 : 0);
  }
  // Registers are compared through the palette: two registers of equal colour do not differ.
  Document d(ScreenMode::PalLores, 0, 0);
  // Register 40 is given register 0's colour, so the index change at 1,0 is not marked, while
  // register 200's colour differs from it.
  d.palette[3 * 40] = d.palette[3 * 0];
  d.palette[3 * 40 + 1] = d.palette[1];
  d.palette[3 * 40 + 2] = d.palette[2];
  Surface proposal = d.page;
  proposal.set_index(1, 0, 40);
  proposal.set_index(2, 0, 200);
  EXPECT_EQ(d.set_suggestion(proposal, ""), 1u);
  EXPECT_EQ(d.suggestion->mask[1], 0);
  EXPECT_EQ(d.suggestion->mask[2], 1);
}

TEST(SetSuggestion, SerialAndMaskOfAProposalOfAnotherSize) {
  Document d = rgba_doc(10, 8);
  const uint64_t rev = d.revision;
  // Larger on one side, smaller on the other: only the overlap is compared.
  Surface other = Surface::new_rgba(12, 4, rgba(255, 0, 0));
  EXPECT_EQ(d.set_suggestion(other, "a"), 40u);
  EXPECT_EQ(d.suggestion->mask.size(), 80u);
  EXPECT_EQ(d.suggestion->serial, 0u);
  EXPECT_EQ(d.revision, rev + 1);
  EXPECT_FALSE(d.compose_rgba());  // of another size: stale

  Surface proposal = d.page;
  proposal.set_rgba(0, 0, rgba(255, 255, 255));
  d.set_suggestion(proposal, "b");
  EXPECT_EQ(d.suggestion->serial, 1u);
  EXPECT_EQ(d.accept_suggestion(AcceptDisc{9, 7, 1}), 0u);  // partial accept, nothing marked there
  // A partial accept raises the serial even when it copied nothing.
  EXPECT_EQ(d.suggestion->serial, 2u);
  d.set_suggestion(proposal, "c");
  EXPECT_EQ(d.suggestion->serial, 3u);
  d.suggestion.reset();  // refused
  // After a reset the next suggestion starts again at serial 0.
  d.set_suggestion(proposal, "d");
  EXPECT_EQ(d.suggestion->serial, 0u);
}

// ---- accept_suggestion ----

TEST(AcceptSuggestion, WholeCopiesMarkedPixelsOverLaterPainting) {
  Document d(ScreenMode::PalLores, 0, 0);
  Surface proposal = d.page;
  proposal.set_index(3, 4, 200);
  proposal.set_index(5, 6, 201);
  proposal.set_index(300, 200, 202);  // in the second tile column
  ASSERT_EQ(d.set_suggestion(proposal, ""), 3u);
  d.page.set_index(3, 4, 17);  // painted meanwhile: the mask is not recomputed
  d.page.set_index(8, 8, 18);
  const uint64_t rev = d.revision;
  // A whole accept copies all 3 marked pixels, even 3,4 repainted since, and leaves the unmarked
  // 8,8 alone; the suggestion is removed and revision rises once.
  EXPECT_EQ(d.accept_suggestion(), 3u);
  EXPECT_EQ(d.page.index_at(300, 200), 202);
  EXPECT_EQ(d.page.index_at(3, 4), 200);
  EXPECT_EQ(d.page.index_at(5, 6), 201);
  EXPECT_EQ(d.page.index_at(8, 8), 18);
  EXPECT_FALSE(d.suggestion);
  EXPECT_EQ(d.revision, rev + 1);
  EXPECT_EQ(d.accept_suggestion(), 0u);  // none left
  EXPECT_EQ(d.revision, rev + 1);
}

TEST(AcceptSuggestion, RgbaWordsAreCopiedUnchanged) {
  Document d = rgba_doc(4, 4);
  Surface proposal = d.page;
  proposal.set_rgba(1, 1, rgba(200, 10, 10, 60));
  ASSERT_EQ(d.set_suggestion(proposal, ""), 1u);
  EXPECT_EQ(d.accept_suggestion(), 1u);
  // Alpha 60 survives: the word is copied, not blended onto the black page.
  EXPECT_EQ(d.page.rgba_at(1, 1), rgba(200, 10, 10, 60));
}

// The pixels of a w x h page inside disc (x, y, r), computed without any shortcut.
std::vector<uint8_t> reference_disc(int64_t w, int64_t h, int64_t x, int64_t y, int64_t r) {
  std::vector<uint8_t> in(size_t(w * h), 0);
  // The loops are clamped to the page first, so only pixels on the page are tested, however large
  // the radius.
  for (int64_t l = std::max<int64_t>(y - r, 0); l <= std::min<int64_t>(h - 1, y + r); ++l) {
    for (int64_t c = std::max<int64_t>(x - r, 0); c <= std::min<int64_t>(w - 1, x + r); ++c) {
      // __int128 keeps the squares of the INT32 extremes exact, so the reference never overflows.
      const __int128 dx = c - x, dy = l - y;
      if (dx * dx + dy * dy <= __int128(r) * r) in[size_t(l * w + c)] = 1;
    }
  }
  return in;
}

TEST(AcceptSuggestion, DiscsAtEdgesAndWithHugeNumbers) {
  const int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  // Discs with zero and negative radii, centres off the page and INT32_MIN or INT32_MAX values; a
  // negative radius gives an empty loop and covers nothing.
  const AcceptDisc discs[] = {
      {5, 5, 0},          {0, 0, 3},          {19, 13, 4},     {-2, 7, 3},
      {25, 7, 6},         {10, -3, 5},        {5, 5, -1},      {10, 7, 1000},
      {kMax, kMax, kMax}, {kMin, kMin, kMax}, {kMax, 0, kMax}, {0, 0, kMin},
      {kMin, 5, kMax},    {kMax, kMin, kMin}, {3, kMax, kMax}, {10, 7, kMax},
  };
  for (const AcceptDisc& disc : discs) {
    Document d = rgba_doc(20, 14);
    const Surface before = d.page;
    Surface proposal = Surface::new_rgba(20, 14, rgba(255, 255, 255));
    // A white proposal over a black page marks all 280 pixels, so every pixel in the disc counts.
    ASSERT_EQ(d.set_suggestion(proposal, ""), 280u);
    const auto in = reference_disc(20, 14, disc.x, disc.y, disc.r);
    uint64_t expected = 0;
    for (uint8_t v : in) expected += v;
    const uint64_t rev = d.revision;
    const std::string label =
        std::to_string(disc.x) + "," + std::to_string(disc.y) + "," + std::to_string(disc.r);
    EXPECT_EQ(d.accept_suggestion(disc), expected) << label;
    for (uint32_t y = 0; y < 14; ++y) {
      for (uint32_t x = 0; x < 20; ++x) {
        const bool copied = in[y * 20 + x] == 1;
        ASSERT_EQ(d.page.rgba_at(x, y), copied ? rgba(255, 255, 255) : before.rgba_at(x, y))
            << label << " at " << x << "," << y;
      }
    }
    // Revision rises only when the disc copied something.
    EXPECT_EQ(d.revision, rev + (expected > 0 ? 1 : 0)) << label;
    // Removed exactly when the disc took every marked pixel.
    EXPECT_EQ(d.suggestion.has_value(), expected < 280u) << label;
    if (d.suggestion) {
      // The mask loses exactly the accepted marks.
      EXPECT_EQ(ones(d.suggestion->mask), 280u - expected) << label;
    }
  }
}

TEST(AcceptSuggestion, RadiusZeroAndDiscsUntilNothingIsLeft) {
  Document d = rgba_doc(8, 8);
  Surface proposal = d.page;
  proposal.set_rgba(2, 2, rgba(255, 0, 0));
  proposal.set_rgba(6, 6, rgba(0, 255, 0));
  ASSERT_EQ(d.set_suggestion(proposal, ""), 2u);
  // Radius 0 covers only its centre: the disc at 2,3 misses the mark at 2,2, which the disc at 2,2
  // then takes.
  EXPECT_EQ(d.accept_suggestion(AcceptDisc{2, 3, 0}), 0u);
  EXPECT_EQ(d.accept_suggestion(AcceptDisc{2, 2, 0}), 1u);
  EXPECT_EQ(d.page.rgba_at(2, 2), rgba(255, 0, 0));
  ASSERT_TRUE(d.suggestion);
  // Serial 2 shows that the first accept counted even though it copied nothing.
  EXPECT_EQ(d.suggestion->serial, 2u);
  const uint64_t rev = d.revision;
  // Radius 1 from 6,7 reaches 6,6 at distance 1; taking the last mark removes the suggestion.
  EXPECT_EQ(d.accept_suggestion(AcceptDisc{6, 7, 1}), 1u);
  EXPECT_FALSE(d.suggestion);
  EXPECT_EQ(d.revision, rev + 1);
}

TEST(AcceptSuggestion, StaleSuggestionsAreDropped) {
  // Another frame.
  Document d(ScreenMode::PalLores, 0, 0);
  ASSERT_TRUE(d.add_frames(1, true));
  Surface proposal = d.page;
  proposal.set_index(0, 0, 99);
  d.set_suggestion(proposal, "");
  ASSERT_TRUE(d.compose_rgba());
  // Moving to another frame makes the suggestion stale: compose_rgba returns nothing, and accept
  // drops the suggestion, copies nothing and still raises revision once.
  d.goto_frame(1);
  EXPECT_FALSE(d.compose_rgba());
  uint64_t rev = d.revision;
  EXPECT_EQ(d.accept_suggestion(), 0u);
  EXPECT_FALSE(d.suggestion);
  EXPECT_EQ(d.revision, rev + 1);
  EXPECT_EQ(d.page.index_at(0, 0), 0);

  // Another size, then another kind (same size).
  Document e(ScreenMode::Pc, 320, 256);
  // A 100x100 proposal on a 320x256 page is stale, so even a disc accept drops it.
  e.set_suggestion(e.page.crop(0, 0, 100, 100), "");
  rev = e.revision;
  EXPECT_EQ(e.accept_suggestion(AcceptDisc{5, 5, 10}), 0u);
  EXPECT_FALSE(e.suggestion);
  EXPECT_EQ(e.revision, rev + 1);
  // converted(true, ...) gives a page of the same size but the other kind, which is also stale.
  e.set_suggestion(e.page.converted(true, e.palette), "");
  EXPECT_FALSE(e.compose_rgba());
  EXPECT_EQ(e.accept_suggestion(), 0u);
  EXPECT_FALSE(e.suggestion);
}

// ---- compose_rgba ----

TEST(ComposeRgba, ShowsOnlyProposedPixelsOpaque) {
  Document d(ScreenMode::PalLores, 0, 0);
  EXPECT_FALSE(d.compose_rgba());
  Surface proposal = d.page;
  proposal.set_index(4, 1, 50);
  proposal.set_index(0, 0, 0);  // unchanged
  d.set_suggestion(proposal, "");
  const auto overlay = d.compose_rgba();
  ASSERT_TRUE(overlay);
  // The overlay has one word per page pixel, 320x256 here.
  ASSERT_EQ(overlay->size(), size_t(320) * 256);
  // Pixel 4,1 is word 320+4, holding register 50's colour read through the palette; the loop below
  // shows every other word is 0.
  EXPECT_EQ((*overlay)[320 + 4], color::register_rgba(d.palette, 50));
  uint64_t shown = 0;
  for (uint32_t w : *overlay) shown += w != 0;
  EXPECT_EQ(shown, 1u);

  Document e = rgba_doc(4, 2);
  Surface p = e.page;
  p.set_rgba(3, 1, rgba(10, 200, 30, 5));
  e.set_suggestion(p, "");
  const auto o = e.compose_rgba();
  ASSERT_TRUE(o);
  // An RGBA proposal is shown with its alpha set to 255, here at word 7 of the 4x2 page.
  EXPECT_EQ(*o, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, rgba(10, 200, 30, 255)}));
}

// ---- marked_count and compose_tiles ----

// What the window reads by tiles agrees with the whole mask and with compose_rgba: on an indexed
// and an RGBA page of 3 x 2 tiles (edge tiles cut), with marks on both sides of the tile borders,
// a tile written without a change, and discs accepted across the borders until none is left.
TEST(GhostTiles, AgreeWithTheMaskAndComposeRgbaAcrossTileBorders) {
  for (const bool indexed : {true, false}) {
    Document d = indexed ? Document(ScreenMode::PalHiresLaced, 0, 0) : rgba_doc(600, 270);
    const uint32_t w = d.page.width(), h = d.page.height();
    const std::string label = indexed ? "indexed" : "rgba";
    const Color mark = indexed ? Color::index(9) : Color::from_rgba(rgba(255, 40, 0));
    Surface proposal = d.page;
    // Marks sit on both sides of the 256 borders at 255 and 256 in each axis, plus 3,4, the far
    // corner and 100,256: seven marks in five tiles.
    const std::vector<std::pair<int32_t, int32_t>> marked_at = {
        {255, 255}, {256, 255}, {255, 256}, {256, 256}, {3, 4}, {int32_t(w) - 1, int32_t(h) - 1},
        {100, 256}};
    for (const auto& [x, y] : marked_at) proposal.put(x, y, mark, d.palette);
    proposal.put(int(w) - 1, 0, d.page.get(w - 1, 0), d.palette);  // written, not changed
    const uint64_t made = d.set_suggestion(proposal, "");

    const auto check = [&](const std::string& step) {
      SCOPED_TRACE(label + ", " + step);
      const uint64_t marks = d.suggestion ? ones(d.suggestion->mask) : 0;
      // marked_count must agree with counting the mask directly.
      EXPECT_EQ(suggestion::marked_count(d), marks);
      const auto whole = d.compose_rgba();
      const std::vector<suggestion::GhostTile> tiles = suggestion::compose_tiles(d);
      uint64_t shown = 0;
      for (const auto& t : tiles) {
        ASSERT_EQ(t.words.size(), size_t(t.w) * t.h);
        // Tiles start on multiples of 256 and are cut at the right and bottom edges of the page.
        EXPECT_EQ(t.x % 256, 0u);
        EXPECT_EQ(t.y % 256, 0u);
        EXPECT_EQ(t.w, std::min(256u, w - t.x));
        EXPECT_EQ(t.h, std::min(256u, h - t.y));
        ASSERT_TRUE(whole);
        for (uint32_t y = 0; y < t.h; ++y) {
          for (uint32_t x = 0; x < t.w; ++x) {
            const uint32_t word = t.words[size_t(y) * t.w + x];
            // Each tile word must equal the same pixel of the whole overlay.
            EXPECT_EQ(word, (*whole)[size_t(t.y + y) * w + t.x + x]);
            shown += word != 0;
          }
        }
      }
      // A tile without a mark is left out.
      EXPECT_EQ(shown, marks);
      if (whole) {
        uint64_t all = 0;
        for (const uint32_t word : *whole) all += word != 0;
        EXPECT_EQ(all, marks);
      }
      for (const auto& t : tiles) {
        uint64_t in_tile = 0;
        for (const uint32_t word : t.words) in_tile += word != 0;
        EXPECT_GT(in_tile, 0u);
      }
    };
    // The corner pixel written with its own colour is not among the seven marks.
    ASSERT_EQ(made, 7u);
    check("proposed");
    EXPECT_EQ(suggestion::compose_tiles(d).size(), 5u);
    // A cross of radius 1 around the corner of four tiles: three marks in three tiles.
    EXPECT_EQ(d.accept_suggestion(AcceptDisc{256, 256, 1}), 3u);
    check("a disc across the corner of four tiles");
    EXPECT_EQ(d.accept_suggestion(AcceptDisc{3, 4, 0}), 1u);
    EXPECT_EQ(d.accept_suggestion(AcceptDisc{100, 256, 0}), 1u);
    EXPECT_EQ(d.accept_suggestion(AcceptDisc{255, 255, 0}), 1u);
    // Only the far-corner mark is left after these accepts.
    check("one mark left, in the last tile");
    ASSERT_TRUE(d.suggestion);
    EXPECT_EQ(suggestion::compose_tiles(d).size(), 1u);
    EXPECT_EQ(d.accept_suggestion(AcceptDisc{int32_t(w) - 1, int32_t(h) - 1, 0}), 1u);
    EXPECT_FALSE(d.suggestion);  // the last mark taken closes the layer
    check("none left");
  }
}

TEST(GhostTiles, NothingWithoutACurrentSuggestionAndAShortMaskCountsWhatItHas) {
  Document d(ScreenMode::PalLores, 0, 0);
  // Without a suggestion both readers return nothing.
  EXPECT_EQ(suggestion::marked_count(d), 0u);
  EXPECT_TRUE(suggestion::compose_tiles(d).empty());
  Surface proposal = d.page;
  proposal.set_index(5, 0, 3);
  proposal.set_index(5, 1, 3);
  // The mask is built by hand with 326 entries, shorter than the 320x256 page, so counting and
  // tiles must stop at its end.
  d.suggestion = Suggestion{proposal, std::vector<uint8_t>(320 + 6, 0), "", 0, 0};
  d.suggestion->mask[5] = 1;
  d.suggestion->mask[320 + 5] = 1;  // the mask stops at (5, 1)
  EXPECT_EQ(suggestion::marked_count(d), 2u);
  const auto tiles = suggestion::compose_tiles(d);
  ASSERT_EQ(tiles.size(), 1u);
  // Pixel 5,1 sits at word 256+5 because the first tile is 256 wide.
  EXPECT_EQ(tiles[0].words[256 + 5], color::register_rgba(d.palette, 3));
  ASSERT_TRUE(d.add_frames(1, true));
  d.goto_frame(1);  // made for another frame
  EXPECT_EQ(suggestion::marked_count(d), 0u);
  EXPECT_TRUE(suggestion::compose_tiles(d).empty());
}

}  // namespace
}  // namespace pixoria
