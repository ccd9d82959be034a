// The palette window: register bytes, the range gradient, cycle ranges from the range, and the
// window drawn in a headless ImGui context.
#include "app/gui/windows/palette.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/gui/headless.hpp"

namespace {

using namespace pixoria;

// The palette is flat, three bytes per register: register 23 sits at bytes 69 to 71.
std::array<uint8_t, 3> rgb(const Document& d, uint8_t r) {
  return {d.palette[3 * r], d.palette[3 * r + 1], d.palette[3 * r + 2]};
}

TEST(PaletteWindow, GradientAcrossTheRangeInEitherOrder) {
  // Both orders must give the same result, the gradient running from the lower register to the
  // higher.
  for (const auto& [low, high] : {std::pair<uint8_t, uint8_t>{16, 31}, {31, 16}}) {
    Document doc(ScreenMode::PalLores, 32, 32);
    gui::set_register_rgb(doc, 16, 0, 0, 0);
    gui::set_register_rgb(doc, 31, 255, 255, 255);
    doc.range_low = low;
    doc.range_high = high;
    const uint64_t r0 = doc.revision;
    gui::range_gradient(doc);
    // One gradient moves the revision once, not once per register.
    EXPECT_EQ(doc.revision, r0 + 1);
    // Sixteen registers give fifteen steps of 17 from 0 to 255, so register 23 is 7 × 17 = 119 and
    // register 24 is 8 × 17 = 136.
    EXPECT_EQ(rgb(doc, 23), (std::array<uint8_t, 3>{119, 119, 119}));
    EXPECT_EQ(rgb(doc, 24), (std::array<uint8_t, 3>{136, 136, 136}));
    EXPECT_EQ(rgb(doc, 16), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(rgb(doc, 31), (std::array<uint8_t, 3>{255, 255, 255}));
    // The cycle takes the range with low and high put in order, and a rate of 10.
    EXPECT_EQ(gui::cycle_from_range(doc), (CycleRange{16, 31, 10.0f, false, true}));
  }
}

TEST(PaletteWindow, OneRegisterRangeChangesNothing) {
  Document doc(ScreenMode::PalLores, 32, 32);
  // A range of one register has nothing to blend between.
  doc.range_low = doc.range_high = 40;
  const Palette before = doc.palette;
  gui::range_gradient(doc);
  EXPECT_EQ(doc.palette, before);
  EXPECT_EQ(gui::cycle_from_range(doc), (CycleRange{40, 40, 10.0f, false, true}));
}

TEST(PaletteWindow, SetRegisterMovesTheRevisionOnce) {
  Document doc(ScreenMode::PalLores, 32, 32);
  const uint64_t r0 = doc.revision;
  gui::set_register_rgb(doc, 12, 58, 75, 92);
  EXPECT_EQ(rgb(doc, 12), (std::array<uint8_t, 3>{58, 75, 92}));
  EXPECT_EQ(doc.revision, r0 + 1);
}

// Draws the palette window in one complete ImGui frame, 600 by 700 at the origin, with no input.
struct Drawn {
  pixoria::testing::Headless h;
  void draw() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 700));
    ImGui::Begin("Palette", nullptr, ImGuiWindowFlags_NoDecoration);
    gui::palette_window(*h.shared, h.app->palette_window.register_index);
    ImGui::End();
    ImGui::Render();
  }
};

TEST(PaletteWindow, AFrameWithoutChangeLeavesTheDocumentAlone) {
  Drawn d;
  // A cycle is set so that the frame draws a range row that could change it.
  d.h.shared->document.lock()->cycles = {CycleRange{1, 2, 3.0f, false, true}};
  const uint64_t r0 = d.h.shared->document.lock()->revision;
  d.draw();
  d.draw();
  auto doc = d.h.shared->document.lock();
  // Two frames with no input leave the revision, the cycles and the undo stack untouched.
  EXPECT_EQ(doc->revision, r0);
  EXPECT_EQ(doc->cycles.size(), 1u);
  EXPECT_TRUE(doc->undo_stack.empty());
}

TEST(PaletteWindow, RemovingTheSecondOfThreeRangesKeepsTheOrder) {
  Drawn d;
  const CycleRange a{1, 2, 1.0f, false, true}, b{3, 4, 2.0f, false, true},
      c{5, 6, 3.0f, true, false};
  d.h.shared->document.lock()->cycles = {a, b, c};
  d.draw();
  auto doc = d.h.shared->document.lock();
  // Removing index 1 keeps a before c.
  gui::remove_cycle_range(*doc, 1);
  EXPECT_EQ(doc->cycles, (std::vector<CycleRange>{a, c}));
  gui::remove_cycle_range(*doc, 5);  // past the end: nothing
  EXPECT_EQ(doc->cycles.size(), 2u);
}

}  // namespace
