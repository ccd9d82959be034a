// The command families, one stateful table each: lines in; replies, failure codes and facts of
// the document out. Commands that paint are held against the operation they must build, applied
// to a twin document.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/dpcmd/dpcmd.hpp"
#include "core/ops/op.hpp"
#include "support/dpcmd.hpp"

namespace pixoria {
namespace {

using test::Session;
using Facts = std::function<void(const Session&)>;

// One row of a stateful table: the lines run as one script, the expected report (one reply per
// line, failures as "rc N · line : message"), and an optional check of the session afterwards.
struct Step {
  const char* script;
  const char* report;
  Facts facts = nullptr;
};

// The steps in order on one interpreter and one document.
void run_table(Session& s, std::initializer_list<Step> steps) {
  // Every step runs on the same session, so each row sees the registers, ranges, brush and frames
  // that the rows before it left behind; reordering rows changes what they expect.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.script);
    EXPECT_EQ(s.run(step.script), step.report);
    // Facts run even when the report differs, because EXPECT_EQ does not stop the step.
    if (step.facts) step.facts(s);
  }
}

// Same table on a fresh session, for families that need no set-up beforehand.
void run_table(std::initializer_list<Step> steps) {
  Session s;
  run_table(s, steps);
}

// A line and the operations it stands for, after the same set-up on both documents.
struct Same {
  // Lines run on both documents first; only their effect matters, their report is not checked.
  const char* setup;
  // The line under test, run on the script document only.
  const char* line;
  // Operations applied in order to the twin; an empty list means the line must change none of the
  // compared facts.
  std::vector<op::Op> ops;
};

// Both sessions share the screen mode, PalLores unless given, so any difference comes from the
// line alone.
void expect_same(const Same& row, ScreenMode mode = ScreenMode::PalLores) {
  SCOPED_TRACE(row.line);
  Session script(mode), twin(mode);
  script.run(row.setup);
  twin.run(row.setup);
  const std::string out = script.run(row.line);
  // Any "rc " in the output means some line failed, and the row fails before the documents are
  // compared.
  EXPECT_EQ(out.find("rc "), std::string::npos) << out;
  // ASSERT stops the row at the first operation the twin refuses and prints it, since later
  // comparisons would be meaningless.
  for (const op::Op& o : row.ops) ASSERT_TRUE(twin.doc.apply(o)) << op::debug_text(o);
  EXPECT_EQ(script.doc.page, twin.doc.page);
  EXPECT_EQ(script.doc.brush, twin.doc.brush);
  EXPECT_EQ(script.doc.palette, twin.doc.palette);
  // Only the stencil's presence is compared, and of the frames only their count, not their pixels.
  EXPECT_EQ(script.doc.stencil.has_value(), twin.doc.stencil.has_value());
  EXPECT_EQ(script.doc.symmetry, twin.doc.symmetry);
  EXPECT_EQ(script.doc.frames.size(), twin.doc.frames.size());
}

// Shorthand for a palette-register colour, as SETFGCOLOR and SETBGCOLOR produce.
ColorSpec reg(uint8_t r) { return ColorSpec::index(r); }

// Extremes of int32, used where a coordinate or size must survive arithmetic at the ends of the
// range.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(DpcmdShapes, DrawModesFillStyleAndPen) {
  Session fresh;
  // Emptying the cycles makes the later CYCLERANGE 32 47 the first range, so it reports 1 and
  // SETFILL RANGE has only one range to choose from.
  fresh.doc.cycles.clear();
  // Later words override earlier ones (HORIZ VERT gives Vertical, TINT…SMOOTH gives Smooth); a
  // failed MOVETO 5 still leaves x at 5 because the first number is taken before the missing
  // second is noticed; POLY needs at least three full pairs, an odd trailing number is an error.
  run_table(
      fresh,
      {
          {"MATTE\nREPLACE x", "MATTE\nREPLACE x",
           [](const Session& s) { EXPECT_EQ(s.doc.draw_mode, DrawMode::Replace); }},
          {"SMEAR", "SMEAR", [](const Session& s) { EXPECT_EQ(s.doc.draw_mode, DrawMode::Blend); }},
          {"TINT\nCYCLE\nSHADE\nSMOOTH", "TINT\nCYCLE\nSHADE\nSMOOTH",
           [](const Session& s) { EXPECT_EQ(s.doc.draw_mode, DrawMode::Smooth); }},
          {"COLOR", "COLOR", [](const Session& s) { EXPECT_EQ(s.doc.draw_mode, DrawMode::Color); }},
          {"SETFILL HORIZ VERT", "SETFILL HORIZ VERT",
           [](const Session& s) { EXPECT_EQ(s.doc.fill_kind, FillKind::Vertical); }},
          {"SETFILL hline", "SETFILL hline",
           [](const Session& s) { EXPECT_EQ(s.doc.fill_kind, FillKind::Horizontal); }},
          {"SETFILL CONT", "SETFILL CONT",
           [](const Session& s) { EXPECT_EQ(s.doc.fill_kind, FillKind::Radial); }},
          {"SETFILL BRUSH DITHER 20", "SETFILL BRUSH DITHER 20",
           [](const Session& s) {
             // A dither of 20 is expected to come back as 8.
             EXPECT_EQ(s.doc.fill_kind, FillKind::Pattern);
             EXPECT_EQ(s.doc.fill_dither, 8);
           }},
          {"SETFILL", "SETFILL",
           [](const Session& s) { EXPECT_EQ(s.doc.fill_kind, FillKind::Solid); }},
          {"CYCLERANGE 32 47\nSETFILL VERT RANGE 2", "CYCLERANGE 32 47 → 1\nSETFILL VERT RANGE 2",
           [](const Session& s) {
             EXPECT_EQ(s.doc.fill_kind, FillKind::Vertical);
             EXPECT_EQ(s.doc.range_low, 16);  // only one range: unchanged
           }},
          {"SETFILL RANGE -1\nSETFILL RANGE 0", "SETFILL RANGE -1\nSETFILL RANGE 0",
           [](const Session& s) {
             // After RANGE -1 and RANGE 0, low and high are 32 and 47, the bounds of the range
             // CYCLERANGE added in the row before.
             EXPECT_EQ(s.doc.range_low, 32);
             EXPECT_EQ(s.doc.range_high, 47);
           }},
          {"GETCOORD\nGETCOORD y", "GETCOORD → 0\nGETCOORD y → 0"},
          {"MOVETO 5", "rc 17 · MOVETO 5 : argument numérique 2 manquant"},
          {"GETCOORD\nGETCOORD Y", "GETCOORD → 5\nGETCOORD Y → 0"},
          {"POLY 0 0 10 0", "rc 17 · POLY 0 0 10 0 : POLY : au moins 3 sommets x y"},
          {"POLY 0 0 10 0 5 8 9", "rc 17 · POLY 0 0 10 0 5 8 9 : POLY : au moins 3 sommets x y"},
          {"CURVE 0 0 1 1 2", "rc 17 · CURVE 0 0 1 1 2 : argument numérique 6 manquant"},
          {"LEFTMOUSE UP", "LEFTMOUSE UP",
           [](const Session& s) { EXPECT_EQ(s.doc.page, Session().doc.page); }},
          {"AIRBRUSH", "AIRBRUSH", [](const Session& s) { EXPECT_TRUE(s.state.airbrush); }},
          {"DOTTED", "DOTTED", [](const Session& s) { EXPECT_FALSE(s.state.airbrush); }},
      });
}

TEST(DpcmdShapes, ShapesBuildTheirOperations) {
  // RECT gives width and height, and the operation takes one more of each: 10 10 0 0 becomes a 1×1
  // rectangle, 30 40 becomes 31 41, a stray word like "x" is skipped, a negative size builds
  // nothing, and 2147483647 plus one is expected to come out as kMin.
  const ColorSpec fg = reg(20);
  // ELLIPSE takes a centre and a corner, its radii being the distances: 200−160 = 40 and 160−128 =
  // 32, and 120 96 gives the same 40 32; CURVE puts its third pair in the middle and ignores the
  // extra 7 7; a FILL number replaces the pen's x and keeps its y.
  const Same rows[] = {
      {"SETFGCOLOR 20", "RECT 10 10 0 0 FILL", {op::Rect{10, 10, 1, 1, fg, true, {}}}},
      {"SETFGCOLOR 20", "RECT 10 x 20 30 40", {op::Rect{10, 20, 31, 41, fg, false, {}}}},
      {"SETFGCOLOR 20", "RECT 10 10 -1 5", {}},
      {"SETFGCOLOR 20", "RECT 0 0 2147483647 0 FILL", {op::Rect{0, 0, kMin, 1, fg, true, {}}}},
      {"SETFGCOLOR 20",
       "ELLIPSE 160 128 200 160 FILL",
       {op::Ellipse{160, 128, 40, 32, fg, true, {}}}},
      {"SETFGCOLOR 20", "ELLIPSE 160 128 120 96", {op::Ellipse{160, 128, 40, 32, fg, false, {}}}},
      {"SETFGCOLOR 20", "ELLIPSE 0 0 -2147483648 0", {op::Ellipse{0, 0, kMin, 0, fg, false, {}}}},
      {"SETFGCOLOR 20", "CIRCLE 50 60 20 FILL", {op::Circle{50, 60, 20, fg, true, {}}}},
      {"SETFGCOLOR 20", "LINE 0 0 319 255", {op::Line{0, 0, 319, 255, fg, {}}}},
      {"SETFGCOLOR 20",
       "POLY 0 0 10 0 5 8 FILL",
       {op::Polygon{{{0, 0}, {10, 0}, {5, 8}}, fg, true, {}}}},
      {"SETFGCOLOR 20",
       "CURVE 0 0 100 0 50 80 7 7",
       {op::Curve{{{0, 0}, {50, 80}, {100, 0}}, fg, {}}}},
      {"SETFGCOLOR 20\nRECT 0 0 40 40\nMOVETO 10 10", "FILL", {op::Fill{10, 10, fg, 0}}},
      {"SETFGCOLOR 20\nRECT 0 0 40 40\nMOVETO 10 10", "FILL 5", {op::Fill{5, 10, fg, 0}}},
      {"SETBGCOLOR 3\nRECT 0 0 40 40", "FILL 3 4 TOBGCOLOR", {op::Fill{3, 4, reg(3), 0}}},
      {"SETPENSIZE 3\nSETFGCOLOR 20\nMOVETO 10 10",
       "LEFTMOUSE DOWN\nMOVETO 50 50\nMOVETO 90 10\nLEFTMOUSE UP\nMOVETO 200 200",
       {op::Polyline{{{10, 10}, {50, 50}, {90, 10}}, fg, {}, false}}},
      {"SETBGCOLOR 9\nMOVETO 10 10",
       "LEFTMOUSE DOWN\nMOVETO 60 20\nRIGHTMOUSE UP",
       {op::Polyline{{{10, 10}, {60, 20}}, reg(9), {}, false}}},
      {"SETFGCOLOR 20\nMOVETO 7 8", "LEFTMOUSE", {op::Polyline{{{7, 8}}, fg, {}, false}}},
      {"SETFGCOLOR 20\nAIRBRUSH\nMOVETO 3 4", "LEFTMOUSE", {op::Airbrush{3, 4, 6, 24, fg, 23761}}},
      {"SETFGCOLOR 20\nAIRBRUSH\nMOVETO -7 2", "LEFTMOUSE DOWN\nMOVETO 2 2\nLEFTMOUSE UP",
       [] {
         // The points that cannot reach the page send nothing: x from -6 on.
         std::vector<op::Op> ops;
         // Each point of the stroke from -6 to 2 gets its own airbrush operation, seeded from its
         // coordinates by airbrush_seed.
         for (int32_t x = -6; x <= 2; ++x)
           ops.emplace_back(op::Airbrush{x, 2, 6, 24, reg(20), dpcmd::airbrush_seed(x, 2)});
         return ops;
       }()},
  };
  // In the stroke rows, LEFTMOUSE DOWN … UP gathers pen positions into one polyline and the MOVETO
  // after UP adds nothing; RIGHTMOUSE UP also ends it, painting in the background register; a lone
  // LEFTMOUSE gives a one-point polyline.
  for (const Same& row : rows) expect_same(row);
}

// At the int32 extremes, lines and rectangles are expected to be clipped to the 320-wide page,
// while a symmetric freehand stroke keeps its raw end points and is clipped only when applied.
TEST(DpcmdShapes, ShapesAtTheEdgesOfTheNumbersPaintThePagesShare) {
  const Same rows[] = {
      {"SETPENSIZE 1",
       "LINE -2147483648 -2147483648 2147483647 2147483647",
       {op::Line{0, 0, 319, 319, reg(1), {}}}},
      {"SETPENSIZE 1",
       "RECT -1000000 -1000000 2000000000 2000000000 FILL",
       {op::Rect{0, 0, 320, 256, reg(1), true, {}}}},
      {"SETPENSIZE 1\nSYMMETRY",
       "MOVETO -2147483648 5\nLEFTMOUSE DOWN\nMOVETO 2147483647 5\n"
       "LEFTMOUSE UP",
       {op::Polyline{{{kMin, 5}, {kMax, 5}}, reg(1), {}, false}}},
      {"SETPENSIZE 1\nAIRBRUSH",
       "MOVETO -2147483648 5\nLEFTMOUSE DOWN\n"
       "MOVETO 2147483647 5\nLEFTMOUSE UP",
       [] {
         std::vector<op::Op> ops;
         // The airbrush points are expected from -6 to 325: the page's 320 columns plus six more
         // on each side.
         for (int32_t x = -6; x <= 325; ++x)
           ops.emplace_back(op::Airbrush{x, 5, 6, 24, reg(1), dpcmd::airbrush_seed(x, 5)});
         return ops;
       }()},
  };
  for (const Same& row : rows) expect_same(row);
}

// Too much work for the engine is the one way a stroke fails: code 16, the stroke then gone.
TEST(DpcmdShapes, AStrokeTooLongForTheEngineFailsWithCode16) {
  // A 4096×4096 free-colour page, a pen of 255 and 40-fold symmetry over the whole int32 range
  // make the stroke too much work.
  Session s(ScreenMode::Pc, 4096, 4096);
  const Surface blank = s.doc.page;
  const std::string out = s.run(
      "SETPENSIZE 255\nSETSYMMETRY ORDER 40\nMOVETO -2147483648 100\nLEFTMOUSE DOWN\n"
      "MOVETO 2147483647 100\nLEFTMOUSE UP\nLEFTMOUSE UP");
  // The failure is reported on the first LEFTMOUSE UP; the second one is answered plainly, since
  // no stroke is open any more.
  EXPECT_NE(out.find("\nrc 16 · LEFTMOUSE UP : polyline : trop de points à dessiner\nLEFTMOUSE UP"),
            std::string::npos)
      << out;
  // The failed stroke leaves the page untouched.
  EXPECT_EQ(s.doc.page, blank);
}

TEST(DpcmdShapes, ClearIgnoresTheStencil) {
  Session s;
  // The rectangle is painted before the stencil is set; CLEAR is still expected to cover it.
  s.run("SETFGCOLOR 4\nRECT 0 0 9 9 FILL\nSETSTENCIL\nSETBGCOLOR 7\nCLEAR");
  // The whole 320×256 page, rectangle included, is expected to be register 7.
  EXPECT_EQ(s.doc.page, Surface::new_indexed(320, 256, 7));
}

TEST(DpcmdColours, RegistersPaletteAndRanges) {
  Session fresh;
  // With no cycles, the two CYCLERANGE lines below report 1 and 2.
  fresh.doc.cycles.clear();
  // Register numbers are clamped to 0..255 and trailing words ignored; SETRGB changes only the
  // channels it is given and clamps each to 0..255; GETRGB with a channel name reports the first
  // one named; CLOSESTCOLOR clamps 999 to 255 and finds register 15 for white in the default
  // palette.
  run_table(fresh,
            {
                {"SETFGCOLOR 300\nGETFGCOLOR", "SETFGCOLOR 300\nGETFGCOLOR → 255"},
                {"SETFGCOLOR -4\nGETFGCOLOR\nSETBGCOLOR 9 x\nGETBGCOLOR",
                 "SETFGCOLOR -4\nGETFGCOLOR → 0\nSETBGCOLOR 9 x\nGETBGCOLOR → 9"},
                {"SETFGCOLOR", "rc 17 · SETFGCOLOR : argument numérique 1 manquant"},
                {"SETRGB 7 0 0 0\nSETRGB 7 255\nGETRGB 7",
                 "SETRGB 7 0 0 0\nSETRGB 7 255\nGETRGB 7 → 255 0 0"},
                {"SETRGB 7\nGETRGB 7 green\nGETRGB 7 RED BLUE",
                 "SETRGB 7\nGETRGB 7 green → 0\nGETRGB 7 RED BLUE → 255"},
                {"SETRGB 300 -5 128 999 4\nGETRGB 255",
                 "SETRGB 300 -5 128 999 4\nGETRGB 255 → 0 128 255"},
                {"GETRGB", "rc 17 · GETRGB : argument numérique 1 manquant"},
                {"DEFAULTPALETTE\nGETRGB 7\nCLOSESTCOLOR 255 255 255\nCLOSESTCOLOR 999 999 999",
                 "DEFAULTPALETTE\nGETRGB 7 → 119 119 119\nCLOSESTCOLOR 255 255 255 → 15\n"
                 "CLOSESTCOLOR 999 999 999 → 15"},
                {"CLOSESTCOLOR 1 2", "rc 17 · CLOSESTCOLOR 1 2 : argument numérique 3 manquant"},
                {"SETRANGE 10", "rc 17 · SETRANGE 10 : argument numérique 2 manquant",
                 [](const Session& s) { EXPECT_EQ(s.doc.range_low, 16); }},
                {"SETRANGE 40 -3", "SETRANGE 40 -3",
                 [](const Session& s) {
                   // The bounds are clamped but not reordered: -3 becomes 0 and stays below 40.
                   EXPECT_EQ(s.doc.range_low, 40);
                   EXPECT_EQ(s.doc.range_high, 0);
                 }},
                {"CYCLERANGE 32 47\nCYCLERANGE 47 32 6 REVERSE\nCYCLERANGE 1",
                 "CYCLERANGE 32 47 → 1\nCYCLERANGE 47 32 6 REVERSE → 2\n"
                 "rc 17 · CYCLERANGE 1 : argument numérique 2 manquant",
                 [](const Session& s) {
                   ASSERT_EQ(s.doc.cycles.size(), 2u);
                   // An omitted rate is expected as 10; the given 6 and REVERSE appear in the
                   // second range.
                   EXPECT_EQ(s.doc.cycles[0], (CycleRange{32, 47, 10.0f, false, true}));
                   EXPECT_EQ(s.doc.cycles[1], (CycleRange{47, 32, 6.0f, true, true}));
                 }},
                {"COLORCYCLE ON\nCOLORCYCLE", "COLORCYCLE ON\nCOLORCYCLE"},
            });
}

TEST(DpcmdColours, FreeColourPagesCopyTheRegister) {
  // A Pc page holds free colour, as GETSCREENFORMAT COLORS 16777216 shows below.
  Session s(ScreenMode::Pc, 64, 64);
  EXPECT_EQ(s.run("SETFGCOLOR 20\nGETFGCOLOR\nGETSCREENFORMAT COLORS"),
            "SETFGCOLOR 20\nGETFGCOLOR → 20\nGETSCREENFORMAT COLORS → 16777216");
  // On such a page the foreground keeps the register's RGBA at the moment it was chosen, not the
  // register number.
  const uint32_t chosen = color::register_rgba(s.doc.palette, 20);
  EXPECT_EQ(s.doc.fg, Color::from_rgba(chosen));
  s.run("RECT 0 0 3 3 FILL");
  // The rectangle is painted in that RGBA.
  EXPECT_EQ(s.doc.page.rgba_at(1, 1), chosen);
  // The colour stays what it was when it was chosen: its nearest register is looked for again.
  const std::string out = s.run("SETRGB 20 1 2 3\nGETFGCOLOR");
  EXPECT_EQ(out, "SETRGB 20 1 2 3\nGETFGCOLOR → " +
                     std::to_string(color::nearest_register(s.doc.palette, chosen)));
  // Register 20 no longer holds the chosen colour, so the reply must differ from 20.
  EXPECT_NE(out, "SETRGB 20 1 2 3\nGETFGCOLOR → 20");
  EXPECT_EQ(s.doc.fg, Color::from_rgba(chosen));
}

TEST(DpcmdBrush, BrushCommands) {
  // SETPENSIZE clamps to 1..255; a failed STRETCHBRUSH 40 keeps the 255-wide pen; stretching
  // clamps each side to 1..2048, so 1500 3000 and a doubled width both end at 2048; a failed
  // PLACEHANDLE 5 still sets handle_x to 5; a failed BRUSH leaves the brush unchanged.
  run_table({
      {"SETPENSIZE 0", "SETPENSIZE 0",
       [](const Session& s) { EXPECT_EQ(s.doc.brush, Brush::builtin(1, true)); }},
      {"SETPENSIZE -3", "SETPENSIZE -3",
       [](const Session& s) { EXPECT_EQ(s.doc.brush, Brush::builtin(1, true)); }},
      {"SETPENSIZE 1000", "SETPENSIZE 1000",
       [](const Session& s) { EXPECT_EQ(s.doc.brush, Brush::builtin(255, true)); }},
      {"SETPENSIZE", "rc 17 · SETPENSIZE : argument numérique 1 manquant"},
      {"STRETCHBRUSH 40", "rc 17 · STRETCHBRUSH 40 : argument numérique 2 manquant",
       [](const Session& s) { EXPECT_EQ(s.doc.brush.surface.width(), 255u); }},
      {"STRETCHBRUSH 0 -5", "STRETCHBRUSH 0 -5",
       [](const Session& s) {
         EXPECT_EQ(s.doc.brush.surface.width(), 1u);
         EXPECT_EQ(s.doc.brush.surface.height(), 1u);
       }},
      {"STRETCHBRUSH 1500 3000\nDOUBLEBRUSHX", "STRETCHBRUSH 1500 3000\nDOUBLEBRUSHX",
       [](const Session& s) {
         EXPECT_EQ(s.doc.brush.surface.width(), 2048u);
         EXPECT_EQ(s.doc.brush.surface.height(), 2048u);
       }},
      {"STRETCHBRUSH 3 5\nDOUBLEBRUSHY", "STRETCHBRUSH 3 5\nDOUBLEBRUSHY",
       [](const Session& s) {
         EXPECT_EQ(s.doc.brush.surface.width(), 3u);
         EXPECT_EQ(s.doc.brush.surface.height(), 10u);
       }},
      {"PLACEHANDLE 5", "rc 17 · PLACEHANDLE 5 : argument numérique 2 manquant",
       [](const Session& s) { EXPECT_EQ(s.doc.brush.handle_x, 5); }},
      {"PLACEHANDLE -2 99", "PLACEHANDLE -2 99",
       [](const Session& s) { EXPECT_EQ(s.doc.brush.handle_y, 99); }},
      {"FREEBRUSH\nRESTOREBRUSH", "FREEBRUSH\nRESTOREBRUSH",
       [](const Session& s) { EXPECT_EQ(s.doc.brush, Brush::builtin(1, true)); }},
      {"BRUSH 1 2 3", "rc 17 · BRUSH 1 2 3 : argument numérique 4 manquant",
       [](const Session& s) { EXPECT_EQ(s.doc.brush, Brush::builtin(1, true)); }},
  });
}

TEST(DpcmdBrush, BrushCommandsBuildTheirOperations) {
  // Set-up shared by the transform rows: a filled rectangle, then a brush cut from it.
  const char* cut = "SETFGCOLOR 20\nRECT 10 10 20 12 FILL\nBRUSH 10 10 15 15";
  // BRUSH gives a corner plus width and height (10+15 = 25); a trailing "cut" sets the last flag;
  // PASTEBRUSH stamps at the pen's position and ignores its numbers; the angle is 45 when omitted;
  // SHEARBRUSH 4 gives 1.0 and no argument 0.25; SETPERSP without a named axis changes nothing.
  const Same rows[] = {
      {"SETFGCOLOR 20\nRECT 10 10 20 12 FILL",
       "BRUSH 10 10 15 15",
       {op::CutBrush{10, 10, 25, 25, false}}},
      {"SETFGCOLOR 20\nRECT 10 10 20 12 FILL",
       "BRUSH 10 10 15 15 cut",
       {op::CutBrush{10, 10, 25, 25, true}}},
      {cut, "MOVETO 100 50\nPASTEBRUSH 1 2", {op::Stamp{100, 50}}},
      {cut,
       "FLIPBRUSHX\nFLIPBRUSHY\nROTATEBRUSH90\nHALFBRUSH\nDOUBLEBRUSH",
       {op::BrushTransform{BrushTransform::FlipX}, op::BrushTransform{BrushTransform::FlipY},
        op::BrushTransform{BrushTransform::Rot90}, op::BrushTransform{BrushTransform::Half},
        op::BrushTransform{BrushTransform::Double}}},
      {cut, "ROTATEBRUSHANYANGLE", {op::BrushRotate{45.0f}}},
      {cut, "ROTATEBRUSHANYANGLE -90", {op::BrushRotate{-90.0f}}},
      {cut, "SHEARBRUSH 4", {op::BrushShear{1.0f}}},
      {cut, "SHEARBRUSH", {op::BrushShear{0.25f}}},
      {cut, "SETPERSP AY 30", {op::BrushPerspective{0.0f, 30.0f, 0.0f}}},
      {cut, "SETPERSP 30", {op::BrushPerspective{0.0f, 0.0f, 0.0f}}},
      {cut, "PERSPFILLSCREEN",
       [] {
         // The expected default horizon is 128; the other floor fields keep their defaults.
         op::PerspectiveFloor f;
         f.horizon = 128;
         return std::vector<op::Op>{f};
       }()},
      {cut, "PERSPFILLSCREEN HORIZON 40 ANGLE 15 CHECKER",
       [] {
         op::PerspectiveFloor f;
         f.horizon = 40;
         f.angle = 15.0f;
         f.checker = true;
         return std::vector<op::Op>{f};
       }()},
  };
  for (const Same& row : rows) expect_same(row);
}

TEST(DpcmdAids, StencilTranslucencySymmetryGrid) {
  // TRANSLUCENCY toggles between 50 and 0, and GETTRANSLUCENCY reports 0 while it is off even
  // after SETTRANSLUCENCY 150 has stored 100; SYMMETRY ON OFF follows its first word; ORDER is
  // capped at 40, and ORDER 1 reads as OFF, with ON then giving 2; grid sizes below 1 become 1 and
  // are capped at 4294967295; GRID OFF keeps the sizes but removes the grid.
  run_table({
      {"TRANSLUCENCY\nGETTRANSLUCENCY", "TRANSLUCENCY\nGETTRANSLUCENCY → 50"},
      {"TRANSLUCENCY\nGETTRANSLUCENCY", "TRANSLUCENCY\nGETTRANSLUCENCY → 0"},
      {"SETTRANSLUCENCY 150\nGETTRANSLUCENCY", "SETTRANSLUCENCY 150\nGETTRANSLUCENCY → 0",
       [](const Session& s) { EXPECT_EQ(s.state.translucency_percent, 100); }},
      {"TRANSLUCENCY ON\nGETTRANSLUCENCY", "TRANSLUCENCY ON\nGETTRANSLUCENCY → 100"},
      {"SETTRANSLUCENCY 30\nGETTRANSLUCENCY\nSETTRANSLUCENCY",
       "SETTRANSLUCENCY 30\nGETTRANSLUCENCY → 30\n"
       "rc 17 · SETTRANSLUCENCY : argument numérique 1 manquant"},
      {"TRANSLUCENCY OFF\nGETSYMMETRY", "TRANSLUCENCY OFF\nGETSYMMETRY → OFF"},
      {"SYMMETRY\nGETSYMMETRY", "SYMMETRY\nGETSYMMETRY → POINT 6  160 128"},
      {"SYMMETRY OFF\nGETSYMMETRY\nSYMMETRY ON OFF\nGETSYMMETRY",
       "SYMMETRY OFF\nGETSYMMETRY → OFF\nSYMMETRY ON OFF\nGETSYMMETRY → POINT 6  160 128"},
      {"SETSYMMETRY ORDER 99 MIRROR\nGETSYMMETRY",
       "SETSYMMETRY ORDER 99 MIRROR\nGETSYMMETRY → POINT 40 MIRROR 160 128"},
      {"SETSYMMETRY CENTERX 100 CENTERY -3\nGETSYMMETRY",
       "SETSYMMETRY CENTERX 100 CENTERY -3\nGETSYMMETRY → POINT 40  100 -3"},
      {"SETSYMMETRY ORDER 1\nGETSYMMETRY\nSYMMETRY ON\nGETSYMMETRY",
       "SETSYMMETRY ORDER 1\nGETSYMMETRY → OFF\nSYMMETRY ON\nGETSYMMETRY → POINT 2  100 -3"},
      {"SYMMETRY OFF\nGRID\nGETGRID", "SYMMETRY OFF\nGRID\nGETGRID → 16 16",
       [](const Session& s) {
         EXPECT_EQ(s.doc.grid, (std::pair<uint32_t, uint32_t>{16, 16}));
       }},
      {"SETGRID 8", "SETGRID 8",
       [](const Session& s) {
         EXPECT_EQ(s.doc.grid, (std::pair<uint32_t, uint32_t>{8, 16}));
       }},
      {"SETGRID X 4 Y 0\nGETGRID", "SETGRID X 4 Y 0\nGETGRID → 4 1"},
      {"SETGRID X 99999999999 Y -5\nGETGRID", "SETGRID X 99999999999 Y -5\nGETGRID → 4294967295 1"},
      {"GRID OFF\nSETGRID 8 8\nGETGRID", "GRID OFF\nSETGRID 8 8\nGETGRID → 8 8",
       [](const Session& s) { EXPECT_FALSE(s.doc.grid.has_value()); }},
      {"SETSTENCIL 3 5 300", "SETSTENCIL 3 5 300",
       [](const Session& s) {
         ASSERT_TRUE(s.doc.stencil.has_value());
         // The registers come back sorted, with 1 included and 300 clamped to 255.
         EXPECT_EQ(s.doc.stencil->registers, (std::vector<uint8_t>{1, 3, 5, 255}));
       }},
      {"STENCIL off", "STENCIL off",
       [](const Session& s) { EXPECT_FALSE(s.doc.stencil.has_value()); }},
      {"REMAKESTENCIL\nREVERSESTENCIL", "REMAKESTENCIL\nREVERSESTENCIL",
       [](const Session& s) { EXPECT_FALSE(s.doc.stencil.has_value()); }},
      {"STENCIL 9", "STENCIL 9",
       [](const Session& s) {
         // STENCIL 9 also builds a stencil holding 1.
         EXPECT_EQ(s.doc.stencil->registers, (std::vector<uint8_t>{1, 9}));
       }},
      {"FREESTENCIL", "FREESTENCIL",
       [](const Session& s) { EXPECT_FALSE(s.doc.stencil.has_value()); }},
  });
}

TEST(DpcmdPage, ScreenPagePicturesTextAndRequesters) {
  // The default mode reports 320×256; MODEID must be written with a lowercase 0x prefix, or it
  // reads as 0; MODEID 0 with PAGEW and PAGEH gives a free-colour page; ".font" is stripped from
  // font names, sizes below 4 become 4, a bare number is not a size; requesters answer at once
  // without asking.
  run_table({
      {"GETSCREENFORMAT\nGETPAGESIZE WIDTH\nGETSCREENFORMAT HEIGHT COLORS\n"
       "GETSCREENFORMAT COLORS\nGETSCREENFORMAT MODEID\nGETPAGESIZE screenw",
       "GETSCREENFORMAT → 320 256\nGETPAGESIZE WIDTH → 320\nGETSCREENFORMAT HEIGHT COLORS → 256\n"
       "GETSCREENFORMAT COLORS → 256\nGETSCREENFORMAT MODEID → 21000 \nGETPAGESIZE screenw → 320"},
      {"SETSCREENFORMAT MODEID 0x29004\nGETSCREENFORMAT MODEID\nGETSCREENFORMAT",
       "SETSCREENFORMAT MODEID 0x29004\nGETSCREENFORMAT MODEID → 29004 \n"
       "GETSCREENFORMAT → 640 512"},
      {"SETPAGESIZE MODEID 0x0x11000\nGETSCREENFORMAT",
       "SETPAGESIZE MODEID 0x0x11000\nGETSCREENFORMAT → 320 200"},
      {"SETPAGESIZE PAGEW 640\nGETSCREENFORMAT MODEID\nGETSCREENFORMAT",
       "SETPAGESIZE PAGEW 640\nGETSCREENFORMAT MODEID → 11000 \nGETSCREENFORMAT → 320 200"},
      {"SETSCREENFORMAT MODEID 0X29004\nGETSCREENFORMAT MODEID",
       "SETSCREENFORMAT MODEID 0X29004\nGETSCREENFORMAT MODEID → 0 "},
      {"SETSCREENFORMAT MODEID 0 PAGEW 800 PAGEH 600\nGETSCREENFORMAT\nGETSCREENFORMAT COLORS",
       "SETSCREENFORMAT MODEID 0 PAGEW 800 PAGEH 600\nGETSCREENFORMAT → 800 600\n"
       "GETSCREENFORMAT COLORS → 16777216"},
      {"SETPAGESIZE WIDTH 64 HEIGHT 32 MODEID\nGETPAGESIZE",
       "SETPAGESIZE WIDTH 64 HEIGHT 32 MODEID\nGETPAGESIZE → 64 32"},
      {"SETSCREENFORMAT MODEID 29000\nGETSCREENFORMAT",
       "SETSCREENFORMAT MODEID 29000\nGETSCREENFORMAT → 640 256"},
      {"SETFONT NAME topaz.font SIZE 8\nGETFONT",
       "SETFONT NAME topaz.font SIZE 8\nGETFONT → topaz 8"},
      {"SETFONT NAME \"times.font\"\nGETFONT", "SETFONT NAME \"times.font\"\nGETFONT → times 8"},
      {"SETFONT georgia.font.font 30\nGETFONT",
       "SETFONT georgia.font.font 30\nGETFONT → georgia 8"},
      {"SETFONT SIZE 2\nGETFONT", "SETFONT SIZE 2\nGETFONT → georgia 4"},
      {"SETFONT NAME\nGETFONT\nSETFONT 12\nGETFONT",
       "SETFONT NAME\nGETFONT → arial 4\nSETFONT 12\nGETFONT → arial 4"},
      {"TEXT 10", "rc 17 · TEXT 10 : argument numérique 2 manquant"},
      {"REQUESTOK \"Sur ?\"\nREQUESTYESNO\nREQUESTNUMBER \"Combien ?\" NUMBER 12\nREQUESTNUMBER",
       "REQUESTOK \"Sur ?\" → 1\nREQUESTYESNO → 1\nREQUESTNUMBER \"Combien ?\" NUMBER 12 → 12\n"
       "REQUESTNUMBER → 0"},
      {"VERSION", "VERSION → Pixoria 0.1.0 (DPaint 5.2)"},
      {"SAVEPIC", "rc 16 · SAVEPIC : format non géré : "},
      {"SAVEPIC x.unknown", "rc 16 · SAVEPIC x.unknown : format non géré : unknown"},
  });
}

TEST(DpcmdPage, TextSpareUndoAndFlips) {
  // Runs of spaces in the text collapse to one; without SETFONT the size is 16 and no font is
  // named; the number before "Paris" is taken as an argument, not as text.
  const Same rows[] = {
      {"SETFGCOLOR 2",
       "TEXT 10 20 Bonjour  le monde",
       {op::Text{10, 20, "Bonjour le monde", 16.0f, reg(2), std::nullopt}}},
      {"SETFGCOLOR 2\nSETFONT times SIZE 30",
       "TEXT 10 20 2024 Paris",
       {op::Text{10, 20, "Paris", 30.0f, reg(2), "times"}}},
  };
  for (const Same& row : rows) expect_same(row);

  Session s;
  const Surface blank = s.doc.page;
  s.run("SETFGCOLOR 3\nRECT 0 0 9 4 FILL");
  const Surface drawn = s.doc.page;
  // UNDO inside a script goes back to the page before it; the lines after it draw on.
  s.run("RECT 50 50 5 5 FILL\nUNDO\nRECT 100 0 0 0 FILL");
  // The undone rectangle is gone and only the 1×1 rectangle at (100, 0) remains.
  Surface want = drawn;
  want.put(100, 0, Color::index(3), s.doc.palette);
  EXPECT_EQ(s.doc.page, want);

  // The spare holds a copy of the drawing, CLEAR blanks the page, and the swap brings the drawing
  // back while the blank page becomes the spare.
  s.run("COPYPICTOSPARE\nCLEAR\nSWAPPICTOSPARE");
  EXPECT_EQ(s.doc.page, want);
  EXPECT_EQ(s.doc.spare, blank);
  s.run("FLIPPICX\nFLIPPICY");
  Surface flipped = want;
  flipped.flip_x();
  flipped.flip_y();
  EXPECT_EQ(s.doc.page, flipped);
}

TEST(DpcmdFrames, FrameCommands) {
  // One frame to start, and PREVFRAME and NEXTFRAME wrap between the ends; ADDFRAMES adds one when
  // given nothing or a negative number, so 2+5+5+1 gives 13; SETFRAMES 0 keeps one frame;
  // GOTOFRAME clamps to 1..count; ADDFRAMES 5000 from 3 frames gives 1002; the frame rate is
  // clamped to 0.5..60.
  run_table({
      {"GETFRAMES\nGETCURFRAME\nNEXTFRAME\nPREVFRAME\nGETCURFRAME",
       "GETFRAMES → 1\nGETCURFRAME → 1\nNEXTFRAME\nPREVFRAME\nGETCURFRAME → 1"},
      {"ADDFRAMES\nGETFRAMES", "ADDFRAMES\nGETFRAMES → 2"},
      {"ADDFRAMES 5\nADDFRAMES NUMBER 5\nADDFRAMES -3\nGETFRAMES",
       "ADDFRAMES 5\nADDFRAMES NUMBER 5\nADDFRAMES -3\nGETFRAMES → 13"},
      {"SETFRAMES 2\nGETFRAMES", "SETFRAMES 2\nGETFRAMES → 2"},
      {"SETFRAMES 0\nGETFRAMES\nGETCURFRAME", "SETFRAMES 0\nGETFRAMES → 1\nGETCURFRAME → 1"},
      {"SETFRAMES 4\nGOTOFRAME START\nPREVFRAME\nGETCURFRAME\nNEXTFRAME\nGETCURFRAME",
       "SETFRAMES 4\nGOTOFRAME START\nPREVFRAME\nGETCURFRAME → 4\nNEXTFRAME\nGETCURFRAME → 1"},
      {"GOTOFRAME 3\nGETCURFRAME\nGOTOFRAME 0\nGETCURFRAME\nGOTOFRAME 99\nGETCURFRAME",
       "GOTOFRAME 3\nGETCURFRAME → 3\nGOTOFRAME 0\nGETCURFRAME → 1\nGOTOFRAME 99\n"
       "GETCURFRAME → 4"},
      {"GOTOFRAME -2\nGETCURFRAME\nGOTOFRAME END\nGETCURFRAME\nGOTOFRAME NUMBER 2 7\nGETCURFRAME",
       "GOTOFRAME -2\nGETCURFRAME → 1\nGOTOFRAME END\nGETCURFRAME → 4\nGOTOFRAME NUMBER 2 7\n"
       "GETCURFRAME → 2"},
      {"DELETEFRAMES 3\nGETFRAMES", "DELETEFRAMES 3\nGETFRAMES → 3"},
      {"ADDFRAMES 5000\nGETFRAMES", "ADDFRAMES 5000\nGETFRAMES → 1002"},
      {"GETFRAMERATE\nSETFRAMERATE FPS 25\nGETFRAMERATE\nSETFRAMERATE 25\nGETFRAMERATE",
       "GETFRAMERATE → 12\nSETFRAMERATE FPS 25\nGETFRAMERATE → 25\nSETFRAMERATE 25\n"
       "GETFRAMERATE → 12"},
      {"SETFRAMERATE FPS 200\nGETFRAMERATE\nSETFRAMERATE FPS 0\nGETFRAMERATE",
       "SETFRAMERATE FPS 200\nGETFRAMERATE → 60\nSETFRAMERATE FPS 0\nGETFRAMERATE → 0.5"},
  });
}

TEST(DpcmdFrames, SetFramesCopiesTheLastFrameAndRemovesFromTheEnd) {
  Session s;
  // The filled pixel is painted before SETFRAMES, so every new frame copies a page already holding
  // it.
  s.run("SETFGCOLOR 6\nRECT 0 0 0 0 FILL\nSETFRAMES 4");
  ASSERT_EQ(s.doc.frames.size(), 4u);
  for (const Surface& f : s.doc.frames) EXPECT_EQ(f.index_at(0, 0), 6);
  // Frame 2 is changed, then SETFRAMES 2 drops frames 3 and 4, and the GOTOFRAME shows whether
  // frame 2 survived.
  s.run("GOTOFRAME 2\nRECT 1 0 0 0 FILL\nSETFRAMES 2\nGOTOFRAME 2");
  ASSERT_EQ(s.doc.frames.size(), 2u);
  EXPECT_EQ(s.doc.page.index_at(1, 0), 6);  // the second frame was kept
}

TEST(DpcmdFrames, AddingBeyondTheFrameMemoryIsRefusedWithNothingAdded) {
  // Frames of 16384×16384 pixels are too large for 999 of them.
  Session s(ScreenMode::Pc, 16384, 16384);
  const std::string out = s.run("SETFRAMES 999\nGETFRAMES");
  // rfind from position 0 checks that the output starts with the refusal.
  EXPECT_EQ(out.rfind("rc 16 · SETFRAMES 999 : add_frames : trop d'images", 0), 0u) << out;
  EXPECT_NE(out.find("GETFRAMES → 1"), std::string::npos) << out;
}

}  // namespace
}  // namespace pixoria
