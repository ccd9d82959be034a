// The canvas: grid snapping, the grid threshold, the symmetry guide, and the canvas view driven
// in a headless context.
#include "app/gui/canvas.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>

#include "app/gui/headless.hpp"

namespace {

using namespace pixoria;

TEST(GridSnapping, NearestNodeWithHalvesAwayFromZero) {
  const std::pair<raster::Point, raster::Point> step8[] = {
      {{3, 3}, {0, 0}},    {{13, 12}, {16, 16}}, {{4, 11}, {8, 8}},
      {{-4, -3}, {-8, 0}}, {{12, 20}, {16, 24}}, {{2147483647, 0}, {2147483647, 0}}};
  for (const auto& [in, out] : step8) {
    EXPECT_EQ(gui::snap_to_grid(in, {8, 8}), out) << in.first << "," << in.second;
  }
  EXPECT_EQ(gui::snap_to_grid({7, 7}, {10, 4}), (raster::Point{10, 8}));
  EXPECT_EQ(gui::snap_to_grid({7, 7}, {0, 4}), (raster::Point{7, 8}));  // no step, no snap
}

TEST(GridLines, DrawnOnlyFromSixPointsACell) {
  EXPECT_FALSE(gui::grid_visible({8, 8}, 0.5f, 0.5f));
  EXPECT_TRUE(gui::grid_visible({8, 8}, 0.75f, 0.75f));
  EXPECT_FALSE(gui::grid_visible({8, 2}, 3.0f, 2.0f));
  const auto xs = gui::grid_offsets(6.0f, 20.0f, -1e9f, 1e9f);
  ASSERT_EQ(xs.size(), 4u);
  EXPECT_FLOAT_EQ(xs[3], 18.0f);
  EXPECT_EQ(gui::grid_offsets(6.0f, 18.0f, -1e9f, 1e9f).size(), 4u);  // the far edge included
  // Only the visible part is kept.
  const auto part = gui::grid_offsets(10.0f, 1000.0f, 95.0f, 130.0f);
  ASSERT_EQ(part.size(), 4u);  // 100, 110, 120, 130
  EXPECT_FLOAT_EQ(part[0], 100.0f);
  EXPECT_TRUE(gui::grid_offsets(0.0f, 100.0f, 0, 100).empty());
}

TEST(SymmetryGuide, RaysFromTheCentreClockwise) {
  const auto one = gui::symmetry_rays(ImVec2(10, 10), 0, 100);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NEAR(one[0].second.x, 110, 1e-3);
  EXPECT_NEAR(one[0].second.y, 10, 1e-3);
  const auto four = gui::symmetry_rays(ImVec2(0, 0), 4, 10);
  ASSERT_EQ(four.size(), 4u);
  const std::pair<float, float> ends[] = {{10, 0}, {0, 10}, {-10, 0}, {0, -10}};  // right, down..
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(four[i].second.x, ends[i].first, 1e-4) << i;
    EXPECT_NEAR(four[i].second.y, ends[i].second, 1e-4) << i;
  }
  EXPECT_EQ(gui::symmetry_rays(ImVec2(0, 0), 1000000000u, 10).size(), gui::kMaxGuideRays);
  const ImVec2 c = gui::symmetry_centre(160, 128, ImVec2(10, 20), 2, 3);
  EXPECT_FLOAT_EQ(c.x, 331);
  EXPECT_FLOAT_EQ(c.y, 405.5f);
}

// The whole window in a headless context: the page is fitted, the pointer maps to page pixels and
// a drag on the canvas paints through the tools as one undo step.
struct HeadlessCanvas : pixoria::testing::Headless {
  void at(ImVec2 p, bool down, int frames = 2) {
    ImGui::GetIO().MousePos = p;
    ImGui::GetIO().MouseDown[0] = down;
    for (int i = 0; i < frames; ++i) frame();
  }
  raster::Point pixel_at(ImVec2 p) {
    at(p, false);
    EXPECT_TRUE(app->canvas.hover_pixel.has_value()) << p.x << "," << p.y;
    return app->canvas.hover_pixel.value_or(raster::Point{-1, -1});
  }
};

TEST(CanvasView, FitsThePageAndMapsTheHoveredPixel) {
  HeadlessCanvas h;
  h.frame();
  EXPECT_FALSE(h.app->canvas.zoom_fit_pending);
  EXPECT_GT(h.app->canvas.zoom, 1.0f);
  // 3.5 zooms further right and down is 3 or 4 pixels on, by where in its pixel the pointer was.
  const ImVec2 p(600, 450);
  const raster::Point a = h.pixel_at(p);
  const float z = h.app->canvas.zoom;
  const raster::Point b = h.pixel_at(ImVec2(p.x + 3.5f * z, p.y + 3.5f * z));
  for (int32_t d : {b.first - a.first, b.second - a.second}) {
    EXPECT_GE(d, 3);
    EXPECT_LE(d, 4);
  }
  h.at(ImVec2(5, 5), false);  // over the toolbox: no page pixel
  EXPECT_FALSE(h.app->canvas.hover_pixel.has_value());
}

TEST(CanvasView, ARectangleDragDrawsItsOutlineAsOneUndoStep) {
  HeadlessCanvas h;
  h.frame();
  h.app->tools.tool = gui::Tool::Rect;
  const ImVec2 press(500, 400), start(508, 400), end(620, 480);
  const raster::Point s = h.pixel_at(press), e = h.pixel_at(end);
  h.at(press, true);
  h.at(start, true);  // past the drag threshold: the drag is known here, from the press on
  ASSERT_TRUE(h.app->tools.drag_start.has_value());
  h.at(end, true);
  h.at(end, false);
  EXPECT_FALSE(h.app->tools.drag_start.has_value());
  auto doc = h.shared->document.lock();
  EXPECT_EQ(doc->undo_stack.size(), 1u);
  const auto on = [&](int32_t x, int32_t y) { return doc->page.index_at(x, y) == 1; };
  EXPECT_TRUE(on(s.first, s.second));
  EXPECT_TRUE(on(e.first, e.second));
  EXPECT_TRUE(on(e.first, s.second));
  EXPECT_TRUE(on((s.first + e.first) / 2, e.second));
  EXPECT_FALSE(on((s.first + e.first) / 2, (s.second + e.second) / 2));  // outline only
  EXPECT_FALSE(on(s.first - 1, s.second));
  EXPECT_TRUE(doc->undo());
  EXPECT_FALSE(on(s.first, s.second));
}

TEST(CanvasView, AFreehandDragPaintsAlongThePointer) {
  HeadlessCanvas h;
  h.frame();
  ASSERT_EQ(h.app->tools.tool, gui::Tool::Freehand);
  const ImVec2 a(500, 400), b(508, 400), c(640, 400);
  const raster::Point pa = h.pixel_at(a), pb = h.pixel_at(b), pc = h.pixel_at(c);
  h.at(a, true);
  h.at(b, true);
  h.at(c, true);
  h.at(c, false);
  EXPECT_FALSE(h.app->tools.stroke_last.has_value());
  auto doc = h.shared->document.lock();
  EXPECT_EQ(doc->undo_stack.size(), 1u);
  ASSERT_NE(pa, pb);
  for (int32_t x = pa.first; x <= pc.first; ++x) {
    EXPECT_EQ(doc->page.index_at(x, pb.second), 1) << x;
  }
}

// The window loop draws a frame for each input and one more after it, then sleeps until a frame
// asks for the next. The text tool's press sets the anchor after the floating windows were drawn,
// and the new "Texte" window is measured unseen on its first frame: without more input it must
// still show, with its button.
TEST(CanvasView, TheTextToolsClickShowsTheTextWindowWithoutMoreInput) {
  HeadlessCanvas h;
  h.frame();
  h.app->tools.tool = gui::Tool::Text;
  const ImVec2 p(600, 450);
  gui::FrameResult last;
  for (const bool down : {false, true, false}) {
    ImGui::GetIO().MousePos = p;
    ImGui::GetIO().MouseDown[0] = down;
    h.frame();
    last = h.frame();
  }
  for (int i = 0; i < 40 && last.repaint_after == std::optional<double>(0.0); ++i) last = h.frame();
  ASSERT_TRUE(h.app->text_window.anchor);
  const ImGuiWindow* w = ImGui::FindWindowByName("Texte");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->Active && !w->Hidden);
  bool button = false;
  for (const gui::DrawnItem& i : gui::drawn_items())
    button = button || (i.label == "Poser le texte" && i.window == "Texte");
  EXPECT_TRUE(button);
}

}  // namespace
