// Where the page sits on screen: fit and display sizes, layout, the pointer's page
// pixel, pixel centres and the brush cursor.
#include "app/gui/view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace pixoria;

// Both coordinates are compared within 1e-4 rather than exactly, so that sums such as 100 + 2.5 ×
// 3 may round in the last bit; `what` names the point that failed.
void expect_point(ImVec2 got, float x, float y, const char* what) {
  EXPECT_NEAR(got.x, x, 1e-4f) << what;
  EXPECT_NEAR(got.y, y, 1e-4f) << what;
}

TEST(FitZoom, TheSmallerAxisWinsAndNeverBelowAFloor) {
  EXPECT_FLOAT_EQ(gui::fit_zoom(ImVec2(1048, 816), 320, 256, 1, 1), 3.0f);
  EXPECT_FLOAT_EQ(gui::fit_zoom(ImVec2(1048, 2000), 320, 256, 1, 1), 3.125f);
  EXPECT_FLOAT_EQ(gui::fit_zoom(ImVec2(40, 40), 320, 256, 1, 1), 0.05f);
  EXPECT_FLOAT_EQ(gui::fit_zoom(ImVec2(0, 0), 320, 256, 1, 1), 0.05f);
  // Aspect counts: a pal_hires page of 640x256 shows 512 points high at zoom 1.
  EXPECT_FLOAT_EQ(gui::fit_zoom(ImVec2(688, 560), 640, 256, 1, 2), 1.0f);
  // A NaN on one axis gives the other.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FLOAT_EQ(gui::fit_zoom(ImVec2(nan, 304), 320, 256, 1, 1), 1.0f);
  EXPECT_FLOAT_EQ(gui::fit_zoom(ImVec2(nan, nan), 320, 256, 1, 1), 0.05f);
}

// Each display axis is the page size times the zoom times that axis's factor: 256 × 1 × 2 = 512
// for hires, and 320 × 2 = 640 for laced.
TEST(DisplaySize, ZoomTimesAspect) {
  const auto hires = gui::view_scales(1.0f, 1, 2, 640, 256);
  EXPECT_FLOAT_EQ(hires.disp.x, 640);
  EXPECT_FLOAT_EQ(hires.disp.y, 512);
  const auto laced = gui::view_scales(1.0f, 2, 1, 320, 512);
  EXPECT_FLOAT_EQ(laced.disp.x, 640);
  EXPECT_FLOAT_EQ(laced.disp.y, 512);
  const auto lores = gui::view_scales(3.0f, 1, 1, 320, 256);
  EXPECT_FLOAT_EQ(lores.scale_x, 3.0f);
  EXPECT_FLOAT_EQ(lores.disp.x, 960);
}

// A page that fits gets the view floored less one point (1000.7 → 999). A larger page gets its own
// size plus 48 on each axis (3000 → 3048), even where only one axis overflows.
TEST(CanvasLayout, SmallPagesFillTheViewLargeOnesKeepAMargin) {
  const ImVec2 small = gui::canvas_size(ImVec2(1000.7f, 800.2f), ImVec2(320, 256));
  EXPECT_FLOAT_EQ(small.x, 999);
  EXPECT_FLOAT_EQ(small.y, 799);
  const ImVec2 large = gui::canvas_size(ImVec2(1000, 800), ImVec2(3000, 900));
  EXPECT_FLOAT_EQ(large.x, 3048);
  EXPECT_FLOAT_EQ(large.y, 948);
  // Centred, rounded to whole points with halves away from zero.
  const ImVec2 o = gui::page_origin(ImVec2(0, 0), ImVec2(999, 799), ImVec2(320, 256));
  EXPECT_FLOAT_EQ(o.x, 340);  // 499.5 - 160 = 339.5
  EXPECT_FLOAT_EQ(o.y, 272);  // 399.5 - 128 = 271.5
  // Here the expected corner is 24 points in from the canvas corner (10 + 24, 20 + 24), not
  // centred in the 3058 × 968 canvas.
  const ImVec2 big = gui::page_origin(ImVec2(10, 20), ImVec2(3058, 968), ImVec2(3000, 900));
  EXPECT_FLOAT_EQ(big.x, 34);
  EXPECT_FLOAT_EQ(big.y, 44);
}

TEST(PointerMapping, FloorsAndSaturates) {
  const ImVec2 origin(100, 50);
  const std::pair<ImVec2, raster::Point> cases[] = {
      {ImVec2(100, 50), {0, 0}},
      {ImVec2(102.9f, 52.9f), {0, 0}},
      {ImVec2(103, 53), {1, 1}},
      {ImVec2(99.9f, 49.9f), {-1, -1}},
      {ImVec2(70, 20), {-10, -10}},
      {ImVec2(1e30f, -1e30f), {2147483647, -2147483647 - 1}},
      {ImVec2(std::numeric_limits<float>::quiet_NaN(), 53), {0, 1}}};
  for (const auto& [p, pixel] : cases) {
    EXPECT_EQ(gui::screen_to_page(p, origin, 3.0f, 3.0f), pixel) << p.x << "," << p.y;
  }
  // The origin plus (pixel + 0.5) × scale: 100 + 2.5 × 3 = 107.5 and 50 + 1.5 × 6 = 59.
  const ImVec2 c = gui::pixel_centre({2, 1}, origin, 3.0f, 6.0f);
  EXPECT_FLOAT_EQ(c.x, 107.5f);
  EXPECT_FLOAT_EQ(c.y, 59.0f);
}

TEST(BrushCursor, CoversTheBrushAroundItsHandle) {
  // lo is the origin plus (pixel − 2, pixel − 3) × scale: 100 + 8 × 3 = 124 and 50 + 17 × 2 = 84.
  // hi adds 5 and 7 pixels more: 100 + 13 × 3 = 139 and 50 + 24 × 2 = 98.
  const auto [lo, hi] = gui::brush_cursor({10, 20}, 2, 3, 5, 7, ImVec2(100, 50), 3, 2);
  EXPECT_FLOAT_EQ(lo.x, 124);
  EXPECT_FLOAT_EQ(lo.y, 84);
  EXPECT_FLOAT_EQ(hi.x, 139);
  EXPECT_FLOAT_EQ(hi.y, 98);
  // Both corners count as inside, so the test is inclusive on every edge.
  EXPECT_TRUE(gui::inside_rect(ImVec2(10, 10), ImVec2(10, 10), ImVec2(20, 20)));
  EXPECT_TRUE(gui::inside_rect(ImVec2(20, 20), ImVec2(10, 10), ImVec2(20, 20)));
  EXPECT_FALSE(gui::inside_rect(ImVec2(20.01f, 15), ImVec2(10, 10), ImVec2(20, 20)));
}

TEST(PagePointsToScreen, MapsPixelCentres) {
  const raster::Point pixels[] = {{0, 0}, {-1, 2}, {10, 3}};
  // Each pixel maps to its centre, negative pixels too: −1 gives 100 + (−0.5) × 3 = 98.5. An empty
  // span gives an empty result.
  const auto pts = gui::page_points_to_screen(pixels, ImVec2(100, 50), 3.0f, 2.0f);
  ASSERT_EQ(pts.size(), 3u);
  expect_point(pts[0], 101.5f, 51.0f, "origin pixel");
  expect_point(pts[1], 98.5f, 55.0f, "negative pixel");
  expect_point(pts[2], 131.5f, 57.0f, "far pixel");
  EXPECT_TRUE(gui::page_points_to_screen({}, ImVec2(0, 0), 3.0f, 3.0f).empty());
}

}  // namespace
