/*
 * Tests apply_ops, which runs a list of ops as one batch. A batch that succeeds is one undo step
 * and one revision, and it drops any redo step. At the first failing op, it restores the page,
 * palette, colours, brush, frames and the layers it opened, and reports how many ops succeeded.
 * Layers that were open before the call and the symmetry setting are left as they are.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/document/document.hpp"
#include "core/ops/op.hpp"
#include "support/ops.hpp"

namespace pixoria {
namespace {

using test::pixel;

TEST(Batch, SuccessIsOneStepAndOneRevision) {
  Document d(ScreenMode::PalLores, 0, 0);
  d.checkpoint();
  // The checkpoint followed by undo leaves one redo step, which the batch must discard.
  ASSERT_TRUE(d.undo());  // leaves a redo step for the batch to drop
  const uint64_t rev = d.revision;
  const std::vector<Op> ops = {pixel(1, 1, ColorSpec::index(3)), pixel(2, 2, ColorSpec::index(4)),
                               pixel(3, 3, ColorSpec::index(5))};
  const BatchOutcome out = d.apply_ops(ops);
  EXPECT_EQ(out.count, 3u);
  EXPECT_FALSE(out.error.has_value());
  EXPECT_EQ(d.revision, rev + 1);
  EXPECT_EQ(d.undo_stack.size(), 1u);
  EXPECT_TRUE(d.redo_stack.empty());
  EXPECT_EQ(d.page.index_at(3, 3), 5);

  // Even an empty batch pushes an undo step and bumps the revision.
  const BatchOutcome empty = d.apply_ops({});
  EXPECT_EQ(empty.count, 0u);
  EXPECT_EQ(d.undo_stack.size(), 2u);
  EXPECT_EQ(d.revision, rev + 2);
}

TEST(Batch, FirstErrorRollsBack) {
  Document d(ScreenMode::PalLores, 0, 0);
  d.checkpoint();
  const Surface page = d.page;
  const Palette palette = d.palette;
  const uint64_t rev = d.revision;
  const std::vector<Op> ops = {
      pixel(1, 1, ColorSpec::index(3)),
      op::SetColors{ColorSpec::index(7), ColorSpec::index(8)},
      op::BuiltinBrush{9, true},
      op::SetSymmetry{6, false, std::nullopt, std::nullopt},
      pixel(2, 2, ColorSpec::text("pas une couleur")),
      pixel(3, 3, ColorSpec::index(5)),
  };
  const BatchOutcome out = d.apply_ops(ops);
  // The first four ops succeed, and the text colour of the fifth fails to parse.
  EXPECT_EQ(out.count, 4u);
  ASSERT_TRUE(out.error.has_value());
  EXPECT_EQ(out.error->kind, CoreError::Kind::InvalidColor);
  EXPECT_EQ(d.page, page);
  EXPECT_EQ(d.palette, palette);
  EXPECT_EQ(d.fg, Color::index(1));
  EXPECT_EQ(d.bg, Color::index(0));
  EXPECT_EQ(d.brush, Brush::builtin(1, true));
  EXPECT_TRUE(d.symmetry.has_value());  // not covered by the rollback, on purpose
  // The failed batch adds no undo step, so only the checkpoint remains, yet the revision still
  // moves by one.
  EXPECT_EQ(d.undo_stack.size(), 1u);
  EXPECT_TRUE(d.redo_stack.empty());
  EXPECT_EQ(d.revision, rev + 1);
}

TEST(Batch, FailedBatchWithAddFramesRestoresTheFrameList) {
  Document d(ScreenMode::PalLores, 0, 0);
  // One frame is added before the batch, so the restored list must equal this one and not be
  // empty.
  ASSERT_TRUE(d.add_frames(1, false));
  const std::vector<Surface> frames = d.frames;
  const std::vector<Op> ops = {op::AddFrames{3, true}, op::GotoFrame{2},
                               pixel(0, 0, ColorSpec::index(9)),
                               pixel(0, 0, ColorSpec::text("zz"))};
  const BatchOutcome out = d.apply_ops(ops);
  // AddFrames, GotoFrame and the first pixel succeed before "zz" fails; the frame list and the
  // index 0 come back.
  EXPECT_EQ(out.count, 3u);
  EXPECT_EQ(d.frames, frames);
  EXPECT_EQ(d.frame_index, 0u);
}

TEST(Batch, FailureKeepsALayerOpenedEarlier) {
  Document d(ScreenMode::PalLores, 0, 0);
  ASSERT_FALSE(d.apply_ops(std::vector<Op>{pixel(5, 5, ColorSpec::index(40))}).error);
  const Surface picture = d.page;
  // A layer left open by an earlier call, as layer_begin leaves it.
  d.layers.push_back(d.page);
  // The earlier picture is pushed as a layer and a transparent RGBA page stands in as the layer
  // being drawn.
  d.page = Surface::new_rgba(d.page.width(), d.page.height(), 0);
  ASSERT_FALSE(d.apply_ops(std::vector<Op>{pixel(2, 2, ColorSpec::text("#ff0000"))}).error);
  const Surface layer = d.page;
  const BatchOutcome out = d.apply_ops(
      std::vector<Op>{pixel(1, 1, ColorSpec::text("#00ff00")), pixel(0, 0, ColorSpec::text("?"))});
  // Only the green pixel succeeded. The rollback restores the layer page as it was before this
  // call and keeps the outer picture in layers.
  EXPECT_EQ(out.count, 1u);
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.layers[0], picture);
  EXPECT_EQ(d.page, layer);
}

TEST(Batch, FailureDiscardsTheLayersItOpened) {
  Document d(ScreenMode::PalLores, 0, 0);
  const Surface page = d.page;
  const BatchOutcome out = d.apply_ops(std::vector<Op>{
      pixel(1, 1, ColorSpec::index(3)), op::LayerBegin{}, op::LayerBegin{},
      pixel(2, 2, ColorSpec::text("#00ff00")), pixel(0, 0, ColorSpec::text("?"))});
  // The pixel and both LayerBegin ops succeed, then the green pixel, and "?" fails. Both layers
  // opened inside the batch are dropped, and the page returns to blank.
  EXPECT_EQ(out.count, 4u);
  ASSERT_TRUE(out.error.has_value());
  EXPECT_TRUE(d.layers.empty());
  EXPECT_EQ(d.page, page);
}

}  // namespace
}  // namespace pixoria
