// Operations and pages as Deluxe Paint V command lines.
#include "app/amiga/arexx_lines.hpp"

#include <gtest/gtest.h>

#include "core/document/document.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"

namespace pixoria::amiga {
namespace {

using Ls = std::vector<std::string>;
const Ls kPreamble = {"PANEL OFF", "TITLE OFF", "SETFILL SOLID"};

ColorSpec reg(uint8_t n) { return ColorSpec::index(n); }
ColorSpec text(std::string t) { return ColorSpec::text(std::move(t)); }

// Fails the test and returns nothing when the conversion is refused; otherwise it checks that the
// first three lines are the preamble and returns only what follows, so each case lists just the
// lines its own operations produce.
Ls after_preamble(const std::vector<op::Op>& ops) {
  auto lines = draw_to_arexx(ops);
  EXPECT_TRUE(lines) << lines.error();
  if (!lines) return {};
  EXPECT_EQ(Ls(lines->begin(), lines->begin() + 3), kPreamble);
  return Ls(lines->begin() + 3, lines->end());
}

// The RECT arguments are a corner and offsets to the far corner, so a one-pixel dot is "x y 0 0"
// and a 5×4 outline has edges "4 0" and "0 3". Further cases: a cleared page spans 0..1999; text
// colours are trimmed, and a number above the register range goes through CLOSESTCOLOR; a line
// without a size and a polyline of size 9 both fall back to one-pixel runs; the INT_MAX/INT_MIN
// rectangle shows the offset is computed past 32 bits.
TEST(DrawToArexx, OperationsBecomeTheirLines) {
  struct Case {
    std::vector<op::Op> ops;
    Ls lines;
  };
  const Case cases[] = {
      {{}, {}},
      {{op::Clear{reg(3)}}, {"SETFGCOLOR 3", "RECT 0 0 1999 1999 FILL"}},
      {{op::Pixel{5, 6, text(" p+12 ")}}, {"SETFGCOLOR 12", "RECT 5 6 0 0 FILL"}},
      {{op::Pixel{0, 0, text("42")}}, {"SETFGCOLOR 42", "RECT 0 0 0 0 FILL"}},
      {{op::Pixel{0, 0, text("300")}},
       {"CLOSESTCOLOR 51 0 0", "=ia_c = RESULT; SETFGCOLOR ia_c", "RECT 0 0 0 0 FILL"}},
      {{op::Pixel{-1, 2, text("#ff8000")}},
       {"CLOSESTCOLOR 255 128 0", "=ia_c = RESULT; SETFGCOLOR ia_c", "RECT -1 2 0 0 FILL"}},
      {{op::Line{0, 0, 3, 0, reg(1), 1}}, {"SETFGCOLOR 1", "RECT 0 0 3 0 FILL"}},
      {{op::Line{0, 0, 2, 2, reg(1), std::nullopt}},
       {"SETFGCOLOR 1", "RECT 0 0 0 0 FILL", "RECT 1 1 0 0 FILL", "RECT 2 2 0 0 FILL"}},
      {{op::Rect{10, 20, 5, 4, reg(2), false, std::nullopt}},
       {"SETFGCOLOR 2", "RECT 10 20 4 0 FILL", "RECT 10 23 4 0 FILL", "RECT 10 20 0 3 FILL",
        "RECT 14 20 0 3 FILL"}},
      {{op::Rect{2147483647, 0, -2147483647 - 1, 1, reg(2), true, std::nullopt}},
       {"SETFGCOLOR 2", "RECT 2147483647 0 -2147483649 0 FILL"}},
      {{op::Ellipse{100, 50, 30, 20, reg(4), true, std::nullopt}},
       {"SETFGCOLOR 4", "ELLIPSE 100 50 130 70 FILL"}},
      {{op::Circle{10, 10, 4, reg(4), false, std::nullopt}},
       {"SETFGCOLOR 4", "CIRCLE 10 10 4 OUTLINE"}},
      {{op::Polygon{{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, reg(5), true, std::nullopt}},
       {"SETFGCOLOR 5", "RECT 0 0 3 0 FILL", "RECT 0 1 3 0 FILL", "RECT 0 2 3 0 FILL",
        "RECT 0 3 3 0 FILL"}},
      {{op::Polyline{{{0, 0}, {2, 0}, {2, 1}}, reg(6), 9, false}},
       {"SETFGCOLOR 6", "RECT 0 0 2 0 FILL", "RECT 2 0 0 0 FILL", "RECT 2 1 0 0 FILL"}},
      {{op::Polyline{{{7, 7}}, reg(6), std::nullopt, true}}, {"SETFGCOLOR 6", "RECT 7 7 0 0 FILL"}},
      {{op::SetPalette{7, "#102030"}}, {"SETRGB 7 16 32 48"}},
  };
  // Streams the last expected line so a failing case can be told apart in the output.
  for (const Case& c : cases) {
    EXPECT_EQ(after_preamble(c.ops), c.lines) << (c.lines.empty() ? "" : c.lines.back());
  }
}

// Every case puts a drawable rectangle before the refused operation, so an error here shows one
// refusal rejects the whole list rather than dropping just that item.
TEST(DrawToArexx, FirstOperationThatCannotGoRefusesTheWholeList) {
  const op::Rect rect{0, 0, 4, 4, reg(1), true, std::nullopt};
  struct Case {
    op::Op refused;
    std::string message;
  };
  const std::string not_yet =
      "curve, fill, gradient et airbrush ne sont pas encore disponibles côté Amiga : dessinez sur "
      "la page PC puis amiga_push";
  const Case cases[] = {
      {op::Stamp{10, 20},
       "Stamp { x: 10, y: 20 } : opération d'état propre à l'atelier PC, non transmise à l'Amiga"},
      {op::Line{0, 0, 1, 1, reg(1), 2}, "line épaisse non gérée sur Amiga (size = 1)"},
      {op::Fill{0, 0, reg(1), 0}, not_yet},
      {op::Airbrush{0, 0, 1, 1, reg(1), 0}, not_yet},
      {op::Pixel{0, 0, text(" p300 ")}, "couleur invalide : p300"},
      {op::Pixel{0, 0, text("fg")}, "couleur invalide : fg"},
      {op::SetPalette{1, " nope"}, "couleur invalide :  nope"},
  };
  for (const Case& c : cases) {
    const auto lines = draw_to_arexx(std::vector<op::Op>{rect, c.refused});
    ASSERT_FALSE(lines) << c.message;
    EXPECT_EQ(lines.error(), c.message);
  }
}

// A line or a polygon across the whole 32-bit plane costs only what lies on a Deluxe Paint page.
TEST(DrawToArexx, RunsAreCutToTheLargestPage) {
  // Runs are clipped to 0..1999 on both axes: the 2e9 diagonal keeps 2000 one-pixel runs ending at
  // (1999,1999), the flat line from -2e9 to 2e9 becomes one run of 2000 from x = 0, and the tall
  // triangle keeps 2000 rows starting at x = 0 and ending no further right than 10.
  const std::vector<RunSpan> diagonal = shape_spans(0, 0, 2000000000, 2000000000);
  ASSERT_EQ(diagonal.size(), 2000u);
  EXPECT_EQ(diagonal.back(), (RunSpan{1999, 1999, 1}));
  const std::vector<RunSpan> flat = shape_spans(-2000000000, 5, 2000000000, 5);
  EXPECT_EQ(flat, (std::vector<RunSpan>{{0, 5, 2000}}));
  const std::vector<RunSpan> tall = polygon_fill_spans(
      std::vector<op::Point>{{-5, -2000000000}, {10, 2000000000}, {-5, 2000000000}});
  ASSERT_EQ(tall.size(), 2000u);
  EXPECT_EQ(tall.front().x, 0);
  EXPECT_LE(tall.back().x + tall.back().length - 1, 10);
}

// The page is an indexed surface filled with one register, so every pixel starts at that register.
Document page_of(uint32_t w, uint32_t h, uint8_t fill) {
  Document doc(ScreenMode::Pc, w, h);
  doc.page = Surface::new_indexed(w, h, fill);
  return doc;
}

void put(Document& doc, uint32_t x, uint32_t y, uint8_t r) { doc.page.set_index(x, y, r); }

// Drops the 259 header lines (PANEL OFF first, 256 SETRGB lines from index 2 on, SETFILL SOLID at
// 258) and returns only the drawing that covers the page.
Ls cover_of(const Document& doc, uint32_t w = 320, uint32_t h = 256) {
  const Ls all = page_to_arexx(doc, w, h);
  EXPECT_EQ(all[0], "PANEL OFF");
  EXPECT_EQ(all[258], "SETFILL SOLID");
  return Ls(all.begin() + 259, all.end());
}

TEST(PageToArexx, BackgroundThenGreedyRectangles) {
  Document flat = page_of(320, 256, 9);
  // A one-register page gives 259 header lines plus one SETFGCOLOR and one full RECT, 261 in all.
  EXPECT_EQ(page_to_arexx(flat, 320, 256).size(), 261u);
  // The palette holds three bytes per register, so register 7 is bytes 21, 22 and 23, and its
  // SETRGB line sits at index 2 + 7.
  EXPECT_EQ(page_to_arexx(flat, 320, 256)[2 + 7], "SETRGB 7 " + std::to_string(flat.palette[21]) +
                                                      " " + std::to_string(flat.palette[22]) + " " +
                                                      std::to_string(flat.palette[23]));

  // The background fills the whole 320×256 page first; only pixels that differ are drawn after it.
  Document dot = page_of(320, 256, 0);
  put(dot, 10, 20, 5);
  EXPECT_EQ(cover_of(dot),
            (Ls{"SETFGCOLOR 0", "RECT 0 0 319 255 FILL", "SETFGCOLOR 5", "RECT 10 20 0 0 FILL"}));

  // Equal counts: the higher register is the background.
  Document halves = page_of(4, 2, 3);
  // Row 1 becomes register 8, leaving four pixels each of 3 and 8: the tie goes to 8, and only row
  // 0 is redrawn in 3.
  for (uint32_t x = 0; x < 4; ++x) put(halves, x, 1, 8);
  EXPECT_EQ(cover_of(halves),
            (Ls{"SETFGCOLOR 8", "RECT 0 0 3 1 FILL", "SETFGCOLOR 3", "RECT 0 0 3 0 FILL"}));

  // A 3×2 block is one rectangle; an L gives its wider top first, then the rest below.
  Document shapes = page_of(20, 10, 0);
  for (uint32_t y = 1; y < 3; ++y)
    for (uint32_t x = 2; x < 5; ++x) put(shapes, x, y, 4);
  for (uint32_t x = 10; x < 14; ++x) put(shapes, x, 5, 6);
  for (uint32_t y = 6; y < 8; ++y) put(shapes, 10, y, 6);
  EXPECT_EQ(cover_of(shapes),
            (Ls{"SETFGCOLOR 0", "RECT 0 0 19 9 FILL", "SETFGCOLOR 4", "RECT 2 1 2 1 FILL",
                "SETFGCOLOR 6", "RECT 10 5 3 0 FILL", "RECT 10 6 0 1 FILL"}));
}

TEST(PageToArexx, CropAndFreeColourPages) {
  // A 640×512 page is cut to the requested 320×256, so the pixel at (400,300) produces no line.
  Document big = page_of(640, 512, 1);
  put(big, 400, 300, 2);  // outside the crop
  EXPECT_EQ(cover_of(big), (Ls{"SETFGCOLOR 1", "RECT 0 0 319 255 FILL"}));
  Document small = page_of(100, 50, 1);
  EXPECT_EQ(cover_of(small), (Ls{"SETFGCOLOR 1", "RECT 0 0 99 49 FILL"}));

  // An RGBA colour equal to a palette entry takes the first register that holds it.
  Document pc(ScreenMode::Pc, 3, 1);
  // Registers 40 and 41 hold the same colour 1,2,3; the expected 40 for both ends shows the lower
  // register wins.
  pc.palette[3 * 40] = 1, pc.palette[3 * 40 + 1] = 2, pc.palette[3 * 40 + 2] = 3;
  pc.palette[3 * 41] = 1, pc.palette[3 * 41 + 1] = 2, pc.palette[3 * 41 + 2] = 3;
  pc.page = Surface::new_rgba(3, 1, color::rgba(1, 2, 3));
  pc.palette[3 * 200] = 250, pc.palette[3 * 200 + 1] = 1, pc.palette[3 * 200 + 2] = 250;
  pc.page.set_rgba(1, 0, color::rgba(250, 1, 250));
  EXPECT_EQ(collect_registers(pc.page, pc.palette, 3, 1), (std::vector<uint8_t>{40, 200, 40}));
}

// Regina, a REXX of its own, runs the statement that follows CLOSESTCOLOR: the command it sends
// is the one the quoted form would send.
TEST(DrawToArexx, StatementSendsTheClosestRegisterToDeluxePaint) {
  // Converting a hex colour gives a CLOSESTCOLOR line and then a statement line marked by a
  // leading '='.
  Lines lines;
  ASSERT_TRUE(color_to_arexx(ColorSpec::text("#ff8000"), lines));
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_TRUE(lines[1].starts_with('='));
  test::TempDir dir;
  // Writes a script that sets RESULT to 12, as CLOSESTCOLOR would answer, turns tracing on, runs
  // the statement under regina, and gathers each trace line from ">O>" to its newline as the
  // command sent to TESTHOST.
  const auto sent = [&](const std::string& statement) {
    const std::string file = dir.file("job.rexx");
    const std::string text = "address TESTHOST\nRESULT = 12\ntrace i\n" + statement + "\n";
    test::write_bytes(file, std::vector<uint8_t>(text.begin(), text.end()));
    auto run = platform::process::run({"regina", file});
    EXPECT_TRUE(run) << run.error();
    std::vector<std::string> commands;
    if (!run) return commands;
    const std::string trace = run->out + run->err;
    for (size_t at = trace.find(">O>"); at != std::string::npos; at = trace.find(">O>", at + 1)) {
      commands.push_back(trace.substr(at, trace.find('\n', at) - at));
    }
    return commands;
  };
  // The leading '=' is stripped so regina runs the bare statement.
  const std::vector<std::string> ours = sent(lines[1].substr(1));
  EXPECT_EQ(ours, (std::vector<std::string>{">O>   \"SETFGCOLOR 12\""}));
  // The unquoted statement must send exactly what the quoted 'SETFGCOLOR' form sends.
  EXPECT_EQ(ours, sent("ia_c = RESULT; 'SETFGCOLOR' ia_c"));
}

}  // namespace
}  // namespace pixoria::amiga
