// The canvas tools as a state machine: pointer events and page pixels in, document changes and
// operation lists out, without a window.
#include "app/gui/canvas_tools.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/document.hpp"

namespace {

using namespace pixoria;
using gui::PointerEvents;
using gui::Tool;
using gui::ToolState;

// Each helper sets only the flags of one gesture and leaves every other field at its default.
PointerEvents click() {
  PointerEvents e;
  e.primary_click = true;
  return e;
}
PointerEvents right_click() {
  PointerEvents e;
  e.secondary_click = true;
  return e;
}
// A double click also carries primary_click, matching what derive_pointer_events reports on the
// second release.
PointerEvents double_click() {
  PointerEvents e = click();
  e.double_click = true;
  return e;
}
// drag_started and dragging are both set on the first drag frame. The held button picks the
// colour: secondary alone means the background.
PointerEvents drag_begin(bool secondary = false) {
  PointerEvents e;
  e.drag_started = e.dragging = true;
  e.primary_held = !secondary;
  e.secondary_held = secondary;
  return e;
}
PointerEvents drag_move(bool secondary = false) {
  PointerEvents e;
  e.dragging = true;
  e.primary_held = !secondary;
  e.secondary_held = secondary;
  return e;
}
// The stop frame holds no button; tools must take the colour from the drag start.
PointerEvents drag_end() {
  PointerEvents e;
  e.drag_stopped = true;
  return e;
}

// A 320x256 indexed page (or a pc RGBA one), the tool state and the operations handed over.
struct Bench {
  // On indexed pages fg is index 5 and bg is index 9, so checks can tell which colour a tool used.
  // Pc pages keep the colours Document gives them.
  explicit Bench(Tool tool, ScreenMode mode = ScreenMode::PalLores)
      : shared(SharedState::create(Document(mode, 320, 256))) {
    state.tool = tool;
    auto doc = shared->document.lock();
    if (doc->page.is_indexed()) {
      doc->fg = Color::index(5);
      doc->bg = Color::index(9);
    }
  }
  // Runs one tool frame at page pixel (x, y). With origin (100, 50) and scale 2, a pixel centre x
  // maps to screen 100 + (x + 0.5) * 2. Operation lists are recorded in ran and then applied;
  // their error texts go into failed. Tools that paint directly therefore leave ran empty.
  std::vector<gui::Preview> at(PointerEvents ev, int32_t x, int32_t y, bool ghost = false,
                               std::optional<raster::Point> press = std::nullopt) {
    gui::ToolFrame f;
    f.events = ev;
    f.pixel = f.raw_pixel = {x, y};
    f.press_pixel = press;
    f.origin = ImVec2(100.0f, 50.0f);
    f.scale_x = f.scale_y = 2.0f;
    f.ghost_shown = ghost;
    return gui::run_canvas_tool(state, text_anchor, *shared, f, [this](std::vector<Op> ops) {
      ran.insert(ran.end(), ops.begin(), ops.end());
      auto doc = shared->document.lock();
      const auto outcome = doc->apply_ops(ops);
      if (outcome.error) failed.push_back(outcome.error->text());
    });
  }
  // Each helper takes the document lock only for its own read.
  uint8_t index(uint32_t x, uint32_t y) { return shared->document.lock()->page.index_at(x, y); }
  size_t undo_steps() { return shared->document.lock()->undo_stack.size(); }
  uint64_t revision() { return shared->document.lock()->revision; }

  std::shared_ptr<SharedState> shared;
  ToolState state;
  std::optional<raster::Point> text_anchor;
  std::vector<Op> ran;
  std::vector<std::string> failed;
};

// A click stamps (10, 20) only; its neighbour stays 0. The click counts as one revision and one
// undo step, and it leaves no open stroke.
TEST(FreehandTools, AClickStampsOnceAsOneUndoStepAndEndsTheStroke) {
  Bench b(Tool::Freehand);
  const uint64_t rev = b.revision();
  b.at(click(), 10, 20);
  EXPECT_EQ(b.undo_steps(), 1u);
  EXPECT_EQ(b.index(10, 20), 5);
  EXPECT_EQ(b.index(11, 20), 0);
  EXPECT_EQ(b.revision(), rev + 1);
  EXPECT_FALSE(b.state.stroke_last);
  EXPECT_TRUE(b.ran.empty());  // painted directly, not through an operation list
}

// Each painting frame (begin, two moves) bumps the revision, yet all of them form one undo step.
// Freehand joins 10 to 20 to 30, so 15 and 25 are painted; Dots paints only the three pointer
// positions.
TEST(FreehandTools, ContinuousStrokeJoinsFramesDottedLeavesGaps) {
  for (Tool tool : {Tool::Dots, Tool::Freehand}) {
    Bench b(tool);
    const uint64_t rev = b.revision();
    b.at(drag_begin(), 10, 10);
    EXPECT_EQ(b.state.stroke_last, (raster::Point{10, 10}));
    b.at(drag_move(), 20, 10);
    b.at(drag_move(), 30, 10);
    b.at(drag_end(), 30, 10);
    EXPECT_FALSE(b.state.stroke_last);
    EXPECT_EQ(b.undo_steps(), 1u) << int(tool);
    EXPECT_EQ(b.revision(), rev + 3) << int(tool);  // once per painting frame
    for (int32_t x : {10, 20, 30}) EXPECT_EQ(b.index(x, 10), 5) << int(tool) << " " << x;
    EXPECT_EQ(b.index(15, 10), tool == Tool::Freehand ? 5 : 0) << int(tool);
    EXPECT_EQ(b.index(25, 10), tool == Tool::Freehand ? 5 : 0) << int(tool);
    // The whole stroke is one step back.
    EXPECT_TRUE(b.shared->document.lock()->undo());
    // After the single undo, even the middle stamp is gone.
    EXPECT_EQ(b.index(20, 10), 0);
  }
}

// The secondary button alone paints bg index 9. When both buttons are held the primary wins,
// giving fg index 5.
TEST(FreehandTools, TheSecondaryButtonAlonePaintsInTheBackgroundColour) {
  Bench b(Tool::Freehand);
  b.at(drag_begin(true), 4, 4);
  b.at(drag_move(true), 6, 4);
  b.at(drag_end(), 6, 4);
  EXPECT_EQ(b.index(4, 4), 9);
  EXPECT_EQ(b.index(6, 4), 9);
  // Both buttons held: the foreground.
  PointerEvents both = drag_begin();
  both.secondary_held = true;
  b.at(both, 50, 50);
  EXPECT_EQ(b.index(50, 50), 5);
}

// Coordinates far off the page, up to 2000000000, must still close the stroke as one undo step.
TEST(FreehandTools, AStrokeOutsideThePageIsClippedAndStillOneStep) {
  Bench b(Tool::Freehand);
  b.at(drag_begin(), -500, -500);
  b.at(drag_move(), 2000000000, 1000);
  b.at(drag_end(), 2000000000, 1000);
  EXPECT_EQ(b.undo_steps(), 1u);
  EXPECT_FALSE(b.state.stroke_last);
}

// The seed starts at 1 in a fresh app and is 2 after the first spray. The spray must paint between
// 1 and 18 pixels inside the 40x40 square around (100, 100).
TEST(Airbrush, FirstSprayUsesSeedTwoAndPaintsAroundThePointer) {
  Bench b(Tool::Airbrush);
  b.at(click(), 100, 100);
  EXPECT_EQ(b.state.airbrush_seed, 2u);
  EXPECT_EQ(b.undo_steps(), 1u);
  auto doc = b.shared->document.lock();
  uint32_t painted = 0;
  for (uint32_t y = 80; y < 120; ++y)
    for (uint32_t x = 80; x < 120; ++x) painted += doc->page.index_at(x, y) == 5;
  EXPECT_GT(painted, 0u);
  EXPECT_LE(painted, 18u);
}

// The drag start sprays once. Applying the same Airbrush operation by hand must give an identical
// page; that operation uses 2*3+8 = 14 from the 3 passed to Brush::builtin, and the last value is
// seed 2.
TEST(Airbrush, BuildsTheSprayOfTheTable) {
  // The same spray applied by hand to a second document gives the same page.
  Bench b(Tool::Airbrush);
  b.shared->document.lock()->brush = Brush::builtin(3, true);
  b.at(drag_begin(), 40, 40);
  Document expect(ScreenMode::PalLores, 320, 256);
  expect.brush = Brush::builtin(3, true);
  ASSERT_TRUE(expect.apply(op::Airbrush{40, 40, 2 * 3 + 8, 18, ColorSpec::index(5), 2}));
  EXPECT_TRUE(b.shared->document.lock()->page == expect.page);
}

// During the move each shape shows one preview and runs nothing; the operation runs only on
// drag_end. A Rect from (10,10) to (5,20) is normalised to x 5, y 10, width |10-5|+1 = 6 and
// height |20-10|+1 = 11; a zero-size drag gives 1x1. The Circle radius from (0,0) to (3,4) is 5,
// and from (50,50) to (51,51) it is 1. The Ellipse radii are |90-100| = 10 and |95-80| = 15, while
// CutBrush keeps the raw corners.
TEST(ShapeTools, DragsBuildTheirOperations) {
  struct Case {
    Tool tool;
    bool filled;
    raster::Point from, to;
    Op expect;
  };
  const ColorSpec fg = ColorSpec::index(5);
  const Case cases[] = {
      {Tool::Line, false, {1, 2}, {30, 40}, op::Line{1, 2, 30, 40, fg, std::nullopt}},
      {Tool::Rect, false, {10, 10}, {5, 20}, op::Rect{5, 10, 6, 11, fg, false, std::nullopt}},
      {Tool::Rect, true, {3, 3}, {3, 3}, op::Rect{3, 3, 1, 1, fg, true, std::nullopt}},
      {Tool::Circle, false, {0, 0}, {3, 4}, op::Circle{0, 0, 5, fg, false, std::nullopt}},
      {Tool::Circle, true, {50, 50}, {51, 51}, op::Circle{50, 50, 1, fg, true, std::nullopt}},
      {Tool::Ellipse,
       true,
       {100, 80},
       {90, 95},
       op::Ellipse{100, 80, 10, 15, fg, true, std::nullopt}},
      {Tool::BrushCut, false, {20, 30}, {10, 35}, op::CutBrush{20, 30, 10, 35, false}},
  };
  for (const Case& c : cases) {
    Bench b(c.tool);
    b.state.filled = c.filled;
    b.at(drag_begin(), c.from.first, c.from.second);
    const auto previews = b.at(drag_move(), c.to.first, c.to.second);
    ASSERT_EQ(previews.size(), 1u) << int(c.tool);
    EXPECT_TRUE(b.ran.empty());
    b.at(drag_end(), c.to.first, c.to.second);
    ASSERT_EQ(b.ran.size(), 1u) << int(c.tool);
    EXPECT_EQ(b.ran[0], c.expect) << op::debug_text(b.ran[0]);
    // gtest builds the streamed message only when the check fails, so failed[0] exists whenever it
    // is read.
    EXPECT_TRUE(b.failed.empty()) << b.failed[0];
    EXPECT_FALSE(b.state.drag_start);
  }
}

// A drag is known only once the pointer has left the press: a fast drag (a pen, a slow
// frame) first shows up far from where the button went down, and must start there.
TEST(DragTools, StartWhereTheButtonWentDown) {
  // The drag first shows up at (40, 30), but the press pixel is (10, 10), so every operation
  // starts there. The Rect then spans 10..60 and 10..50, which gives width 51 and height 41.
  const raster::Point press{10, 10};
  for (Tool tool : {Tool::Line, Tool::Rect, Tool::BrushCut}) {
    Bench b(tool);
    b.at(drag_begin(), 40, 30, false, press);
    b.at(drag_end(), 60, 50);
    ASSERT_EQ(b.ran.size(), 1u) << int(tool);
    const Op expect = tool == Tool::Line
                          ? Op(op::Line{10, 10, 60, 50, ColorSpec::index(5), std::nullopt})
                      : tool == Tool::Rect
                          ? Op(op::Rect{10, 10, 51, 41, ColorSpec::index(5), false, std::nullopt})
                          : Op(op::CutBrush{10, 10, 60, 50, false});
    EXPECT_EQ(b.ran[0], expect) << op::debug_text(b.ran[0]);
  }
  for (Tool tool : {Tool::Dots, Tool::Freehand}) {
    Bench b(tool);
    b.at(drag_begin(), 40, 10, false, press);
    b.at(drag_end(), 40, 10);
    EXPECT_EQ(b.undo_steps(), 1u);
    // For painting tools the press pixel is stamped as well as the first drag position.
    EXPECT_EQ(b.index(10, 10), 5) << int(tool);  // the press itself is painted
    EXPECT_EQ(b.index(40, 10), 5) << int(tool);
    EXPECT_EQ(b.index(25, 10), tool == Tool::Freehand ? 5 : 0)
        << int(tool);  // joined, or a dot per frame
  }
}

// The colour is taken from the buttons held at drag_begin (secondary, so bg 9). A 10..20 drag
// gives an 11x11 Rect.
TEST(ShapeTools, TheColourIsFixedByTheButtonsAtTheDragStart) {
  Bench b(Tool::Rect);
  b.at(drag_begin(true), 10, 10);
  b.at(drag_move(), 20, 20);  // primary held later: no matter
  b.at(drag_end(), 20, 20);
  ASSERT_EQ(b.ran.size(), 1u);
  EXPECT_EQ(b.ran[0], Op(op::Rect{10, 10, 11, 11, ColorSpec::index(9), false, std::nullopt}));
}

TEST(ShapeTools, AStopWithoutAStartDoesNothing) {
  Bench b(Tool::Line);
  // A drag_end with no drag_start returns no previews and runs no operation.
  EXPECT_TRUE(b.at(drag_end(), 5, 5).empty());
  EXPECT_TRUE(b.ran.empty());
}

// Pc colours travel as hex text: an opaque colour drops its alpha ("#12abef"), while a translucent
// one keeps all four bytes ("#01020304").
TEST(ShapeTools, RgbaColoursTravelAsHexText) {
  Bench b(Tool::Line, ScreenMode::Pc);
  b.shared->document.lock()->fg = Color::from_rgba(color::rgba(0x12, 0xab, 0xef, 255));
  b.shared->document.lock()->bg = Color::from_rgba(color::rgba(1, 2, 3, 4));
  b.at(drag_begin(), 0, 0);
  b.at(drag_end(), 5, 5);
  b.at(drag_begin(true), 0, 0);
  b.at(drag_end(), 5, 5);
  ASSERT_EQ(b.ran.size(), 2u);
  EXPECT_EQ(b.ran[0], Op(op::Line{0, 0, 5, 5, ColorSpec::text("#12abef"), std::nullopt}));
  EXPECT_EQ(b.ran[1], Op(op::Line{0, 0, 5, 5, ColorSpec::text("#01020304"), std::nullopt}));
}

// The page is filled with index 7 first. Cutting from (20,30) to (10,35) records the zone x 10, y
// 30, width 11, height 6. The cut brush gets the same size, the tool switches to Freehand and the
// draw mode to Matte. With the secondary button the cut area is refilled with bg 9; otherwise it
// stays 7.
TEST(BrushCut, SwitchesToFreehandInMatteAndRecordsTheZone) {
  for (bool erase : {false, true}) {
    Bench b(Tool::BrushCut);
    {
      auto doc = b.shared->document.lock();
      doc->page.fill(Color::index(7), doc->palette);
    }
    b.at(drag_begin(erase), 20, 30);
    b.at(drag_end(), 10, 35);
    ASSERT_EQ(b.ran.size(), 1u);
    EXPECT_EQ(b.ran[0], Op(op::CutBrush{20, 30, 10, 35, erase}));
    EXPECT_EQ(b.state.tool, Tool::Freehand);
    EXPECT_EQ(b.state.cut_zone, (ZoneRect{10, 30, 11, 6}));
    auto doc = b.shared->document.lock();
    EXPECT_EQ(doc->draw_mode, DrawMode::Matte);
    EXPECT_EQ(doc->brush.surface.width(), 11u);
    EXPECT_EQ(doc->brush.surface.height(), 6u);
    EXPECT_EQ(doc->page.index_at(15, 32), erase ? 9 : 7) << erase;  // erased with the background
  }
}

// The chord drag only stores curve_chord. Hovering then previews a path, and a click places the
// control point and runs the Curve. Its points are ordered start, control, end, and since the
// click is secondary it uses bg 9.
TEST(CurveTool, TheChordDragWaitsForTheControlPointClick) {
  Bench b(Tool::Curve);
  b.at(drag_begin(), 10, 100);
  b.at(drag_end(), 110, 100);
  EXPECT_TRUE(b.ran.empty());
  ASSERT_TRUE(b.state.curve_chord);
  const auto previews = b.at(PointerEvents{}, 60, 20);  // hovering shows the curve
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_EQ(previews[0].kind, gui::Preview::Kind::Path);
  // The path starts at the chord start's pixel centre: origin (100, 50) + 10.5 * 2.
  EXPECT_FLOAT_EQ(previews[0].points.front().x, 121.0f);
  // The y value is likewise 50 + 100.5 * 2 = 251.
  EXPECT_FLOAT_EQ(previews[0].points.front().y, 251.0f);
  b.at(right_click(), 60, 20);
  ASSERT_EQ(b.ran.size(), 1u);
  EXPECT_EQ(b.ran[0],
            Op(op::Curve{{{10, 100}, {60, 20}, {110, 100}}, ColorSpec::index(9), std::nullopt}));
  EXPECT_FALSE(b.state.curve_chord);
}

// A closing right click with only two vertices runs nothing and keeps them. The preview adds the
// pointer as a third point. After the third vertex, a right click closes the polygon in bg 9,
// unfilled, and clears the vertices.
TEST(PolygonTool, ClosesOnlyWithThreeVertices) {
  Bench b(Tool::Polygon);
  b.at(click(), 10, 10);
  b.at(click(), 50, 10);
  b.at(right_click(), 0, 0);
  EXPECT_TRUE(b.ran.empty());
  EXPECT_EQ(b.state.polygon_points.size(), 2u);
  const auto previews = b.at(PointerEvents{}, 30, 40);
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_EQ(previews[0].points.size(), 3u);  // the vertices and the pointer
  b.at(click(), 30, 40);
  b.at(right_click(), 0, 0);
  ASSERT_EQ(b.ran.size(), 1u);
  EXPECT_EQ(
      b.ran[0],
      Op(op::Polygon{{{10, 10}, {50, 10}, {30, 40}}, ColorSpec::index(9), false, std::nullopt}));
  EXPECT_TRUE(b.state.polygon_points.empty());
}

// The double click adds (30, 40) before closing. Because it is a primary click the polygon uses fg
// 5, filled, so (30, 20) inside the triangle is painted.
TEST(PolygonTool, ADoubleClickAddsItsVertexThenCloses) {
  Bench b(Tool::Polygon);
  b.state.filled = true;
  b.at(click(), 10, 10);
  b.at(click(), 50, 10);
  b.at(double_click(), 30, 40);
  ASSERT_EQ(b.ran.size(), 1u);
  EXPECT_EQ(
      b.ran[0],
      Op(op::Polygon{{{10, 10}, {50, 10}, {30, 40}}, ColorSpec::index(5), true, std::nullopt}));
  EXPECT_EQ(b.index(30, 20), 5);
}

// The first fill turns the blank page to 5; the right click at (4, 4) then refills that same
// region with 9, reaching (200, 200). Each fill is its own undo step.
TEST(FillTool, ClicksFillWithTheFrameColour) {
  Bench b(Tool::Fill);
  b.at(click(), 3, 3);
  b.at(right_click(), 4, 4);
  ASSERT_EQ(b.ran.size(), 2u);
  EXPECT_EQ(b.ran[0], Op(op::Fill{3, 3, ColorSpec::index(5), 0}));
  EXPECT_EQ(b.ran[1], Op(op::Fill{4, 4, ColorSpec::index(9), 0}));
  EXPECT_EQ(b.index(200, 200), 9);
  EXPECT_EQ(b.undo_steps(), 2u);
}

TEST(ColourPick, ReadsThePixelIntoTheColoursWithoutAnUndoStep) {
  Bench b(Tool::Picker, ScreenMode::Pc);
  // The pixel is stored at 7 + 8 * 320 because rows are 320 words wide.
  const uint32_t word = color::rgba(10, 20, 30, 40);
  {
    std::vector<uint32_t> words(320 * 256, color::rgba(0, 0, 0));
    words[7 + 8 * 320] = word;  // translucent: the pick keeps its alpha
    b.shared->document.lock()->page = Surface::from_rgba(320, 256, words);
  }
  const uint64_t rev = b.revision();
  b.at(click(), 7, 8);
  EXPECT_EQ(b.shared->document.lock()->fg, Color::from_rgba(word));
  b.at(right_click(), 7, 8);
  EXPECT_EQ(b.shared->document.lock()->bg, Color::from_rgba(word));
  const Color fg = b.shared->document.lock()->fg;
  // Clicks just outside each edge must leave fg unchanged.
  for (raster::Point out : {raster::Point{-1, 0}, raster::Point{320, 0}, raster::Point{0, 256}}) {
    b.at(click(), out.first, out.second);
    EXPECT_EQ(b.shared->document.lock()->fg, fg);
  }
  // Picking changes only fg and bg: no revision and no undo step.
  EXPECT_EQ(b.revision(), rev);
  EXPECT_EQ(b.undo_steps(), 0u);

  Bench indexed(Tool::Picker);
  {
    auto doc = indexed.shared->document.lock();
    doc->page.put(1, 1, Color::index(42), doc->palette);
  }
  indexed.at(click(), 1, 1);
  EXPECT_EQ(indexed.shared->document.lock()->fg, Color::index(42));
}

TEST(TextTool, AClickPlacesTheAnchor) {
  Bench b(Tool::Text);
  // Hovering without a click returns no preview.
  EXPECT_TRUE(b.at(PointerEvents{}, 5, 5).empty());
  const auto previews = b.at(click(), 5, 6);
  EXPECT_EQ(b.text_anchor, (raster::Point{5, 6}));
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_FLOAT_EQ(previews[0].rx, 4.0f);
  // The anchor marker sits at the centre of pixel (5, 6): 100 + 5.5 * 2 = 111, and y is 50 + 6.5 *
  // 2 = 63.
  EXPECT_FLOAT_EQ(previews[0].points[0].x, 111.0f);
  EXPECT_FLOAT_EQ(previews[0].points[0].y, 63.0f);
}

// With the ghost shown, painting copies suggestion index 12 under a disc of accept_brush_size 3 at
// each frame. (60, 53) is inside the disc and (50, 54) is not. Frames are not joined, so (55, 50)
// stays 0.
TEST(AcceptBrush, PaintingAcceptsTheGhostInsideTheDisc) {
  Bench b(Tool::Freehand);
  b.state.accept_brush_mode = true;
  b.state.accept_brush_size = 3;
  {
    auto doc = b.shared->document.lock();
    doc->set_suggestion(Surface::new_indexed(320, 256, 12), "essai");
  }
  b.at(drag_begin(), 50, 50, true);
  b.at(drag_move(), 60, 50, true);
  b.at(drag_end(), 60, 50, true);
  EXPECT_EQ(b.undo_steps(), 1u);
  EXPECT_EQ(b.index(50, 50), 12);
  EXPECT_EQ(b.index(60, 53), 12);
  EXPECT_EQ(b.index(55, 50), 0);  // between the two frames: not under the disc
  EXPECT_EQ(b.index(50, 54), 0);
  // A single click accepts under the disc too.
  b.at(click(), 200, 200, true);
  EXPECT_EQ(b.index(200, 200), 12);
  EXPECT_EQ(b.undo_steps(), 2u);
  // Without a ghost texture the tool paints as usual.
  b.at(click(), 300, 10, false);
  EXPECT_EQ(b.index(300, 10), 5);
}

TEST(PointerEventsFromToolkit, ClicksDragsAndDoubleClicks) {
  // PointerMemory carries state between frames, so each call below depends on the ones before it.
  gui::PointerMemory m;
  auto frame = [&](gui::RawPointer r) { return gui::derive_pointer_events(m, r); };
  gui::RawPointer press;
  press.active = true;
  press.down[0] = true;
  // The press frame alone reports no press; the release with activated set yields a plain primary
  // click.
  EXPECT_FALSE(frame(press).press());
  gui::RawPointer release;
  release.activated = true;
  release.released[0] = true;
  auto ev = frame(release);
  EXPECT_TRUE(ev.primary_click);
  EXPECT_FALSE(ev.simulated_click || ev.drag_started || ev.drag_stopped || ev.double_click);

  // A drag: started, in progress, stopped; its release is no click.
  gui::RawPointer drag = press;
  // The press must come first. Crossing the threshold then starts the drag, the next frame only
  // continues it, and the release stops it without a click.
  drag.past_drag_threshold[0] = true;
  ev = frame(press);
  ev = frame(drag);
  EXPECT_TRUE(ev.drag_started && ev.dragging && ev.primary_held);
  ev = frame(drag);
  EXPECT_TRUE(ev.dragging && !ev.drag_started);
  ev = frame(release);
  EXPECT_TRUE(ev.drag_stopped);
  EXPECT_FALSE(ev.primary_click || ev.dragging);

  // A double click is reported with the release of its second click.
  frame(press);
  frame(release);
  // double_pressed on the second press is reported only with its release. A later single click is
  // not a double click.
  gui::RawPointer second = press;
  second.double_pressed = true;
  EXPECT_FALSE(frame(second).double_click);
  ev = frame(release);
  EXPECT_TRUE(ev.primary_click && ev.double_click);
  frame(press);
  EXPECT_FALSE(frame(release).double_click);

  // Secondary clicks, drags with the secondary button, keyboard activation.
  gui::RawPointer rpress;
  // Index 1 of down, released and past_drag_threshold is the secondary button.
  rpress.active = true;
  rpress.down[1] = true;
  frame(rpress);
  gui::RawPointer rrelease;
  rrelease.activated = true;
  rrelease.released[1] = true;
  ev = frame(rrelease);
  EXPECT_TRUE(ev.secondary_click && !ev.primary_click);
  rpress.past_drag_threshold[1] = true;
  ev = frame(rpress);
  EXPECT_TRUE(ev.drag_started && ev.secondary_held && !ev.primary_held);
  EXPECT_TRUE(frame(rrelease).drag_stopped);
  gui::RawPointer key;
  // Activation with no button gives a primary click marked simulated.
  key.activated = true;
  ev = frame(key);
  EXPECT_TRUE(ev.primary_click && ev.simulated_click);
}

TEST(ToolSnapping, OnlyTheGeometricToolsSnap) {
  const std::string snapping = "vqrcewbt";
  // Each tool number t indexes one letter of the literal string; the tool must snap exactly when
  // that letter appears in snapping.
  for (uint8_t t = 0; t < 13; ++t) {
    EXPECT_EQ(gui::tool_snaps(Tool{t}), snapping.find("dsvqrcewfab,t"[t]) != std::string::npos)
        << int(t);
  }
}

}  // namespace
