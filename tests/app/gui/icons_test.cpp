// The geometry of the tool pictures and the page-to-screen point mapping.
#include "app/gui/icons.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace pixoria;
using gui::CellRect;
using gui::IconShape;
using gui::Tool;

// A 52 × 44 cell at the origin. The expected points below are worked out in it.
const CellRect kCell{ImVec2(0, 0), ImVec2(52, 44)};

// Points are compared with a tolerance of 1e-4, because they come from float arithmetic.
void expect_point(ImVec2 got, float x, float y, const char* what) {
  EXPECT_NEAR(got.x, x, 1e-4f) << what;
  EXPECT_NEAR(got.y, y, 1e-4f) << what;
}

// Split, the outline sits in the upper-left half and the filled shape in the lower-right half. The
// filled rectangle (26, 26)–(44, 38) is centred on anchor B at (35, 32), the anchor the polygon
// offsets below are taken from.
TEST(ToolIcons, SplitPicturesSitInTheTwoHalvesOfTheCell) {
  const auto rect = gui::tool_icon_shapes(kCell, Tool::Rect, true);
  ASSERT_EQ(rect.size(), 2u);
  EXPECT_EQ(rect[0].kind, IconShape::Kind::Rect);
  expect_point(rect[0].points[0], 6, 8, "outline min");
  expect_point(rect[0].points[1], 24, 20, "outline max");
  EXPECT_FLOAT_EQ(rect[0].thickness, 2.0f);
  EXPECT_EQ(rect[1].kind, IconShape::Kind::RectFill);
  expect_point(rect[1].points[0], 26, 26, "filled min");
  expect_point(rect[1].points[1], 44, 38, "filled max");

  // Not split: both anchors at the centre.
  const auto [a, b] = gui::icon_anchors(CellRect{ImVec2(10, 20), ImVec2(62, 64)}, false);
  // Unsplit, both anchors sit at the cell centre: ((10 + 62) / 2, (20 + 64) / 2) = (36, 42).
  expect_point(a, 36, 42, "A");
  expect_point(b, 36, 42, "B");

  const auto poly = gui::tool_icon_shapes(kCell, Tool::Polygon, true);
  ASSERT_EQ(poly.size(), 2u);
  EXPECT_EQ(poly[0].kind, IconShape::Kind::ClosedPath);
  ASSERT_EQ(poly[1].points.size(), 4u);
  expect_point(poly[1].points[0], 26, 37, "B + (-9, 5)");
  expect_point(poly[1].points[3], 44, 38, "B + (9, 6)");
}

TEST(ToolIcons, EveryToolHasAPictureInTheIconColour) {
  // The number of shapes for each of the tools 0 to 12. (t & 12) == 4 holds only for t = 4 to 7,
  // the tools drawn split here.
  const size_t counts[] = {5, 1, 1, 1, 2, 2, 2, 2, 2, 28, 12, 2, 1};
  for (uint8_t t = 0; t < 13; ++t) {
    EXPECT_EQ(gui::tool_icon_shapes(kCell, Tool{t}, (t & 12) == 4).size(), counts[t]) << int(t);
  }
  // A value past the last tool draws nothing.
  EXPECT_TRUE(gui::tool_icon_shapes(kCell, Tool{13}, false).empty());
  const auto text = gui::tool_icon_shapes(kCell, Tool::Text, false);
  EXPECT_EQ(text[0].text, "T");
  EXPECT_FLOAT_EQ(text[0].radius, 28.0f);
  // The icons are drawn in opaque light grey.
  EXPECT_EQ(gui::kIconColour, IM_COL32(235, 235, 235, 255));
}

TEST(ToolIcons, FreehandAndCurvePathsStartAndEndWhereTheyShould) {
  const CellRect cell{ImVec2(100, 200), ImVec2(152, 244)};
  const auto wave = gui::freehand_points(cell);
  // The wave runs from 15% to 85% of the width. It starts at mid-height and ends offset by 0.108 ·
  // sin(9) of the height.
  expect_point(wave.front(), 100 + 0.15f * 52, 200 + 0.5f * 44, "wave start");
  expect_point(wave.back(), 100 + 0.85f * 52, 200 + 44 * (0.5f + 0.108f * std::sin(9.0f)),
               "wave end");
  const auto curve = gui::curve_points(cell);
  // The curve is a quadratic Bézier from (0.15, 0.80) to (0.85, 0.75) in cell fractions.
  expect_point(curve.front(), 100 + 0.15f * 52, 200 + 0.80f * 44, "curve start");
  expect_point(curve.back(), 100 + 0.85f * 52, 200 + 0.75f * 44, "curve end");
  // Halfway: B(0.5) = P0/4 + P1/2 + P2/4.
  expect_point(curve[10], 100 + 52 * (0.15f / 4 + 0.45f / 2 + 0.85f / 4),
               200 + 44 * (0.80f / 4 + 0.75f / 4), "curve middle");
}

TEST(ToolIcons, AirbrushDotsAreFixedAndInsideTheirDisc) {
  const ImVec2 c(26, 22);
  const auto dots = gui::airbrush_dots(c);
  // Repeated calls must give the same 28 dots, each within radius 14 of the centre.
  EXPECT_EQ(dots.size(), 28u);
  const auto again = gui::airbrush_dots(c);
  for (size_t i = 0; i < dots.size(); ++i) {
    EXPECT_EQ(dots[i].x, again[i].x);
    EXPECT_EQ(dots[i].y, again[i].y);
    EXPECT_LE(std::hypot(dots[i].x - c.x, dots[i].y - c.y), 14.0f + 1e-4f);
  }
  // The first dot by hand: s = 7 * 1103515245 + 12345 and the next state.
  uint32_t s = 7u * 1103515245u + 12345u;
  const float angle = static_cast<float>(s >> 8) / 16777216.0f * 6.28318530717958647692f;
  s = s * 1103515245u + 12345u;
  // The square root of the second fraction spreads the dots evenly over the disc's area instead of
  // crowding the centre.
  const float r = 14.0f * std::sqrt(static_cast<float>(s >> 8) / 16777216.0f);
  expect_point(dots[0], c.x + r * std::cos(angle), c.y + r * std::sin(angle), "first dot");
}

TEST(ToolIcons, TheBrushCutDashesAreThreeSixthsOfEachSide) {
  // The dashed rectangle is inset to (12, 11)–(40, 33). Each side is cut into sixths and dashed on
  // the first, third and fifth. That makes three dashes per side and twelve in all, in the order
  // top, right, bottom, left.
  const auto dashes = gui::dashed_rect_segments(kCell);
  // TL (12, 11) to TR (40, 11): 28 points in sixths.
  expect_point(dashes[0].first, 12, 11, "first dash start");
  expect_point(dashes[0].second, 12 + 28.0f / 6, 11, "first dash end");
  expect_point(dashes[2].first, 12 + 28.0f * 2 / 3, 11, "third dash start");
  // TR to BR (40, 33), then BR to BL, then BL back up to TL.
  expect_point(dashes[3].first, 40, 11, "right side");
  expect_point(dashes[6].first, 40, 33, "bottom side");
  // The left side is walked upwards, so its last dash ends 5/6 of 22 above the bottom.
  expect_point(dashes[11].second, 12, 33 - 22.0f * 5 / 6, "last dash end");
}

TEST(EllipsePath, StartsRightOfTheCentreAndGoesDown) {
  // Four points around centre (10, 10) with radii 4 and 2. The first is at angle 0, and the next
  // is a quarter turn on, towards larger y.
  const auto pts = gui::ellipse_path(ImVec2(10, 10), 4.0f, 2.0f, 4);
  ASSERT_EQ(pts.size(), 4u);
  expect_point(pts[0], 14, 10, "right");
  EXPECT_NEAR(pts[1].y, 12.0f, 1e-4f);
  // Zero segments give an empty path.
  EXPECT_TRUE(gui::ellipse_path(ImVec2(0, 0), 1, 1, 0).empty());
}

}  // namespace
