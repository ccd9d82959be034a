// One draw list that uses every kind of operation of the language, run as a batch.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/document/document.hpp"
#include "core/ops/op.hpp"

namespace pixoria {
namespace {

// The test needs this font on the machine and stops at once if it is absent.
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Each op is placed after whatever it uses. CutBrush comes before the brush transforms and stamps,
// SetDrawMode Cycle before SetRange and the cycling rect, and LayerBegin before Paint, Noise and
// Blur, with LayerEnd closing the layer. The frame ops run last.
std::vector<Op> every_kind() {
  using paint::Blend;
  using paint::Shape;
  // Builds a palette register colour spec from a register number.
  const auto c = [](uint8_t r) { return ColorSpec::index(r); };
  // SetPalette sets register 40 to #336699, whose red byte 0x33 is checked after the batch.
  return {
      op::Clear{c(2)},
      op::Pixel{1, 1, c(3)},
      op::Line{0, 0, 60, 40, c(4), 3u},
      op::Polyline{{{5, 5}, {40, 10}, {20, 30}}, c(5), std::nullopt, true},
      op::Rect{10, 10, 30, 20, c(6), true, std::nullopt},
      op::Ellipse{80, 60, 20, 10, c(7), false, 2u},
      op::Circle{120, 60, 15, c(8), true, std::nullopt},
      op::Polygon{{{150, 10}, {190, 20}, {170, 50}}, c(9), true, std::nullopt},
      op::Curve{{{10, 100}, {50, 60}, {90, 140}, {130, 100}}, c(10), std::nullopt},
      op::Fill{5, 200, c(11), 0},
      op::Gradient{200, 100, 60, 40, {c(16), c(31)}, GradientKind::Horizontal, true, 8u},
      op::Airbrush{100, 180, 12, 40, c(12), 7},
      op::SetPalette{40, "#336699"},
      op::CutBrush{10, 10, 25, 20, false},
      op::Stamp{250, 200},
      op::BrushTransform{brush::BrushTransform::FlipX},
      op::BrushRotate{30.0f},
      op::BrushShear{0.3f},
      op::BrushPerspective{0.2f, 0.3f, 0.1f},
      op::Stamp{200, 220},
      op::BuiltinBrush{3, false},
      op::SetDrawMode{DrawMode::Cycle},
      op::SetRange{16, 31},
      op::SetFill{FillKind::Vertical, 3},
      op::Rect{260, 10, 40, 40, c(17), true, std::nullopt},
      op::SetDrawMode{DrawMode::Color},
      op::SetColors{c(13), c(1)},
      op::SetCycles{{CycleRange{16, 31, 4.0f, false, true}}},
      op::SetSymmetry{4, true, std::nullopt, std::nullopt},
      op::Pixel{30, 220, ColorSpec::text("fg")},
      op::SetSymmetry{1, false, std::nullopt, std::nullopt},
      op::SetStencil{{c(2)}},
      op::SetTranslucency{25},
      op::SetGrid{8, 8},
      op::Text{20, 150, "Orvanel", 24.0f, c(14), kDejaVu},
      op::PerspectiveFloor{200, 0, 200, 320, 56, 16.0f, 10.0f, true},
      op::SetStencil{{}},
      op::SetTranslucency{0},
      op::LayerBegin{},
      op::Paint{Shape{paint::Ellipse{60, 60, 30, 20}}, "#ff8000", std::nullopt, 0.8f,
                Blend::Normal},
      op::Noise{0, 0, 100, 100, 8.0f, 0.5f, 3, std::nullopt, Blend::Normal},
      op::Blur{20, 20, 60, 60, 2.0f},
      op::LayerEnd{1.0f, 0.9f, Blend::Normal, std::nullopt},
      op::SetFps{20},
      op::AddFrames{2, true},
      op::GotoFrame{1},
      op::Rect{0, 0, 10, 10, c(15), true, std::nullopt},
      op::DeleteFrame{},
  };
}

TEST(AllOps, ListOfEveryKindPaints) {
  ASSERT_TRUE(std::filesystem::exists(kDejaVu));
  const std::vector<Op> ops = every_kind();
  std::set<size_t> kinds;
  // Adding an op kind to the variant fails this test until the list uses it, because the count of
  // distinct variant indices must equal the variant size.
  for (const Op& o : ops) kinds.insert(o.value.index());
  EXPECT_EQ(kinds.size(), std::variant_size_v<op::Variant>);

  // A zero size in a PAL low-res mode gives that mode's own page size.
  Document d(ScreenMode::PalLores, 0, 0);
  const Surface blank = d.page;
  const BatchOutcome out = d.apply_ops(ops);
  // out.count is the number of ops applied before the failure, so ops[out.count] is the op that
  // failed.
  ASSERT_FALSE(out.error) << out.count << ": " << debug_text(ops[out.count]) << ": "
                          << out.error->text();
  EXPECT_EQ(out.count, ops.size());
  EXPECT_NE(d.page, blank);
  EXPECT_TRUE(d.layers.empty());
  EXPECT_EQ(d.frames.size(), 2u);
  EXPECT_EQ(d.palette[3 * 40], 0x33);
  // The whole batch is one undo step, so a single undo brings back the blank page.
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.page, blank);
}

}  // namespace
}  // namespace pixoria
