/*
 * Tests how a paint document carries out drawing, state, brush and frame operations. Each test
 * builds a `Document`, sends ops through `apply` (via `run` or `refused`) and checks the resulting
 * page, fields or error. Golden tests write the page and a hand-drawn picture as PPM files and
 * have ImageMagick's compare count differing pixels. A Python script recomputes the airbrush dots
 * independently. Bounds tests push coordinates to the int32 limits and expect clipped, bounded
 * work; tests whose unbounded work would hang run in a forked child with a CPU-time limit.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/document/document.hpp"
#include "core/document/frames.hpp"
#include "core/engine/raster.hpp"
#include "core/engine/symmetry.hpp"
#include "core/ops/op.hpp"

namespace pixoria {
namespace {

// Corners of the whole int32 plane, used to check that shapes far larger than the page are clipped
// rather than walked point by point.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

ColorSpec reg(uint8_t r) { return ColorSpec::index(r); }
ColorSpec text(const char* t) { return ColorSpec::text(t); }

// ASSERT_TRUE inside a void helper returns only from this helper, not from the calling test. On
// failure the error's text is printed.
void run(Document& d, const Op& o) {
  const CoreResult<void> r = d.apply(o);
  ASSERT_TRUE(r.has_value()) << r.error().text();
}

// Expects the op to fail and returns its error. If the op unexpectedly succeeds, a default
// CoreError is returned after the EXPECT failure, so callers' comparisons also fail.
CoreError refused(Document& d, const Op& o) {
  const CoreResult<void> r = d.apply(o);
  EXPECT_FALSE(r.has_value());
  return r ? CoreError{} : r.error();
}

// An Amiga document whose page is a small indexed one.
Document small_indexed(uint32_t w, uint32_t h) {
  Document d(ScreenMode::PalLores, 0, 0);
  // Replaces the screen-mode page with a w x h indexed surface filled with register 0.
  d.page = Surface::new_indexed(w, h, 0);
  return d;
}

// Collects every pixel whose register is not 0. It reads index_at, so it is only meaningful on
// indexed pages.
std::set<Point> painted(const Surface& s) {
  std::set<Point> out;
  for (uint32_t y = 0; y < s.height(); ++y)
    for (uint32_t x = 0; x < s.width(); ++x)
      if (s.index_at(x, y) != 0) out.insert({int32_t(x), int32_t(y)});
  return out;
}

size_t count_painted(const Surface& s) { return painted(s).size(); }

// ---- pictures judged by ImageMagick ----

bool have_imagemagick() { return std::system("command -v compare-im6.q16 >/dev/null 2>&1") == 0; }

// Writes a binary PPM (P6) header, then only the first three bytes of every four, dropping alpha.
// PPM has no alpha channel, so pictures that differ only in alpha compare equal.
void write_ppm(const std::string& path, uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (size_t i = 0; i < rgba.size(); i += 4) out.write(reinterpret_cast<const char*>(&rgba[i]), 3);
}

// The picture drawn by hand: one character a pixel, each standing for an RGBA colour.
std::vector<uint8_t> drawn(const std::vector<std::string>& rows,
                           const std::map<char, uint32_t>& legend) {
  std::vector<uint8_t> out;
  for (const std::string& row : rows)
    for (char ch : row) {
      // `at` throws on a character missing from the legend, so a typo in a row fails loudly
      // instead of drawing a default colour.
      const uint32_t w = legend.at(ch);
      // Emits the word's bytes low byte first. For compare to report 0, this order must match what
      // surface::to_rgba_bytes produces.
      for (int k = 0; k < 4; ++k) out.push_back(uint8_t(w >> (8 * k)));
    }
  return out;
}

// The number of pixels that differ, as compare-im6.q16 -metric AE counts them.
std::string differing_pixels(const Document& d, const std::vector<std::string>& rows,
                             const std::map<char, uint32_t>& legend, const std::string& name) {
  // Both files share `name` as a prefix, so each test needs its own name to avoid overwriting
  // another's pictures.
  const std::filesystem::path dir = testing::TempDir();
  const std::string ours = (dir / (name + "_ours.ppm")).string();
  const std::string want = (dir / (name + "_want.ppm")).string();
  write_ppm(ours, d.page.width(), d.page.height(), surface::to_rgba_bytes(d.page, d.palette));
  // The expected picture's size comes from the rows: width is the length of row 0, height is the
  // row count.
  write_ppm(want, uint32_t(rows.at(0).size()), uint32_t(rows.size()), drawn(rows, legend));
  // With -metric AE, compare prints the count of differing pixels on stderr, hence 2>&1. The
  // `null:` target throws away the difference image. Callers compare the returned text against
  // "0".
  FILE* f = popen(("compare-im6.q16 -metric AE " + ours + " " + want + " null: 2>&1").c_str(), "r");
  if (!f) return "compare-im6.q16 did not start";
  char buf[256] = {};
  // Reads at most 255 bytes and keeps one byte for the zero terminator. Only the bytes actually
  // read become the returned string.
  const size_t n = fread(buf, 1, sizeof buf - 1, f);
  pclose(f);
  return std::string(buf, n);
}

// Renders an indexed page as text for failure messages: '.' for 0, digits for 1 to 9, then letters
// from 10, so register 12 prints as 'c'.
std::string ascii(const Surface& s) {
  std::string out;
  for (uint32_t y = 0; y < s.height(); ++y) {
    for (uint32_t x = 0; x < s.width(); ++x) {
      const uint8_t v = s.index_at(x, y);
      out += v == 0 ? '.' : char(v < 10 ? '0' + v : 'a' + v - 10);
    }
    out += '\n';
  }
  return out;
}

// Maps '.' and the digits 1 to 9 to their registers' palette colours, matching the characters
// ascii() prints for those values.
std::map<char, uint32_t> register_legend(const Palette& p) {
  std::map<char, uint32_t> m{{'.', color::register_rgba(p, 0)}};
  for (uint8_t r = 1; r < 10; ++r) m[char('0' + r)] = color::register_rgba(p, r);
  return m;
}

// Each op is drawn in register 1 to 6, so its digit in `want` shows which op painted the pixel.
// Examples: the 5 x 4 outline at (9,0) covers columns 9 to 13. The filled ellipse with radii 2, 1
// about (10,7) spans columns 8 to 12 on its middle row and 9 to 11 above and below. The two-point
// curve is a straight run along row 9.
TEST(ExecutorGolden, DrawingOperationsOnAnIndexedPage) {
  if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick 6 absent";
  Document d = small_indexed(16, 10);
  const std::vector<Op> ops = {
      op::Line{0, 0, 7, 3, reg(1), std::nullopt},
      op::Rect{9, 0, 5, 4, reg(2), false, std::nullopt},
      op::Rect{1, 6, 3, 2, reg(3), true, std::nullopt},
      op::Ellipse{10, 7, 2, 1, reg(4), true, std::nullopt},
      op::Pixel{15, 9, reg(5)},
      op::Curve{{{0, 9}, {4, 9}}, reg(6), std::nullopt},
  };
  // `run` asserts on failure, so a refused op stops the loop before the picture comparison.
  for (const Op& o : ops) run(d, o);
  const std::vector<std::string> want = {
      "11.......22222..",  //
      "..11.....2...2..",  //
      "....11...2...2..",  //
      "......11.22222..",  //
      "................",  //
      "................",  //
      ".333.....444....",  //
      ".333....44444...",  //
      ".........444....",  //
      "66666..........5",
  };
  // ascii(d.page) is streamed only when the comparison fails, to show what was drawn.
  EXPECT_EQ(differing_pixels(d, want, register_legend(d.palette), "exec_indexed"), "0")
      << ascii(d.page);
}

// The line is drawn before SetSymmetry, so it is not mirrored. Only the pixel and the rectangle
// get mirror copies. The mirror about 5.0 sends x to 10 - x: the rectangle's columns 8 and 9 map
// to 2 and 1, and with each copy's right-hand neighbour they cover 1 to 3.
TEST(ExecutorGolden, MirrorAndBrushOnAnRgbaPage) {
  if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick 6 absent";
  Document d(ScreenMode::Pc, 12, 8);
  const std::vector<Op> ops = {
      op::Clear{text("#102030")},
      // Size 3 is a full 3 x 3 square centred on each point.
      op::Line{2, 2, 8, 2, text("#ff0000"), 3u},
      op::SetSymmetry{1, true, 5.0f, std::nullopt},
      // Mirrored in the line through the middle of column 5: x 7 goes to x 3.
      op::Pixel{7, 6, text("#00ff00")},
      // A filled copy paints every mapped pixel with its right-hand neighbour: 8..9 gives 1..3.
      op::Rect{8, 5, 2, 1, text("#0000ff"), true, std::nullopt},
  };
  for (const Op& o : ops) run(d, o);
  const std::vector<std::string> want = {
      "............",  //
      ".RRRRRRRRR..",  //
      ".RRRRRRRRR..",  //
      ".RRRRRRRRR..",  //
      "............",  //
      ".BBB....BB..",  //
      "...G...G....",  //
      "............",
  };
  // On an RGBA page the legend gives literal colours rather than registers, matching the hex texts
  // used by the ops.
  const std::map<char, uint32_t> legend = {{'.', color::rgba(0x10, 0x20, 0x30)},
                                           {'R', color::rgba(255, 0, 0)},
                                           {'G', color::rgba(0, 255, 0)},
                                           {'B', color::rgba(0, 0, 255)}};
  EXPECT_EQ(differing_pixels(d, want, legend, "exec_rgba"), "0");
}

// ---- the airbrush generator against a separate computation ----

// The first dots of a spray, worked out by Python from the generator's definition.
std::vector<Point> python_dots(uint64_t seed, int32_t x, int32_t y, uint32_t radius, int n) {
  const std::filesystem::path script = std::filesystem::path(testing::TempDir()) / "spray.py";
  std::ofstream(script)
      << "import math\n"
         "M = (1 << 64) - 1\n"
         "seed, x, y, radius, n = "
      << seed << ", " << x << ", " << y << ", " << radius << ", " << n
      << "\n"
         "s = ((seed * 6364136223846793005 + 1442695040888963407) & M) | 1\n"
         "def step():\n"
         "    global s\n"
         "    s ^= (s << 13) & M\n"
         "    s ^= s >> 7\n"
         "    s ^= (s << 17) & M\n"
         "    return s\n"
         "def away(v):\n"
         "    a = abs(v)\n"
         "    r = math.floor(a)\n"
         "    if a - r >= 0.5:\n"
         "        r += 1\n"
         "    return r if v >= 0 else -r\n"
         "for _ in range(n):\n"
         "    u1 = step()\n"
         "    u2 = step()\n"
         "    angle = (u1 >> 11) * 2.0 ** -53 * (2 * math.pi)\n"
         "    dist = math.sqrt((u2 >> 11) * 2.0 ** -53) * radius\n"
         "    print(x + away(math.cos(angle) * dist), y + away(math.sin(angle) * dist))\n";
  // If python3 fails to start or prints nothing, the result is short, and the caller's size
  // assertion fails instead of comparing against partial data.
  FILE* f = popen(("python3 " + script.string() + " 2>/dev/null").c_str(), "r");
  std::vector<Point> out;
  if (!f) return out;
  int px, py;
  while (fscanf(f, "%d %d", &px, &py) == 2) out.push_back({px, py});
  pclose(f);
  return out;
}

TEST(ExecutorAirbrush, DotsFollowTheGenerator) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 absent";
  const uint64_t seed = 12345;
  // Spray of 400 dots, radius 60, centred on (100, 90).
  const std::vector<Point> want = python_dots(seed, 100, 90, 60, 400);
  ASSERT_EQ(want.size(), 400u);
  // Each new dot, one spray at a time.
  std::set<Point> before;
  // A spray of n dots must be the spray of n - 1 plus exactly the n-th reference dot. This checks
  // both the generator's order and that each dot is its own pixel, for the first six dots.
  for (uint32_t n = 1; n <= 6; ++n) {
    Document d(ScreenMode::PalLores, 0, 0);
    run(d, op::Airbrush{100, 90, 60, n, reg(7), seed});
    std::set<Point> now = painted(d.page);
    std::set<Point> added;
    for (const Point& p : now)
      if (!before.count(p)) added.insert(p);
    EXPECT_EQ(added, std::set<Point>{want[n - 1]}) << "dot " << n;
    // Keeps this spray's pixels so the next, larger spray can be diffed against it.
    before = std::move(now);
  }
  // The whole spray.
  Document d(ScreenMode::PalLores, 0, 0);
  run(d, op::Airbrush{100, 90, 60, 400, reg(7), seed});
  EXPECT_EQ(painted(d.page), std::set<Point>(want.begin(), want.end()));

  // Seed 0 and the largest seed wrap in 64 bits; dots off the page are dropped.
  for (uint64_t s : {uint64_t{0}, ~uint64_t{0}}) {
    // The reference is computed with radius 4096, while the op below asks for 50000. The
    // comparison therefore holds only if the executor caps the radius at 4096.
    const std::vector<Point> ref = python_dots(s, 3, 250, 4096, 300);
    ASSERT_EQ(ref.size(), 300u);
    std::set<Point> on_page;
    for (const Point& p : ref)
      if (p.first >= 0 && p.first < 320 && p.second >= 0 && p.second < 256) on_page.insert(p);
    Document e(ScreenMode::PalLores, 0, 0);
    run(e, op::Airbrush{3, 250, 50000, 300, reg(7), s});  // radius capped at 4096
    EXPECT_EQ(painted(e.page), on_page) << "seed " << s;
  }
}

// Two identical ops must give identical pages, so the spray depends only on its inputs. More than
// 300 distinct pixels out of 500 dots shows the dots spread out rather than repeat.
TEST(ExecutorAirbrush, SameSeedSameDotsAndCaps) {
  Document a(ScreenMode::PalLores, 0, 0), b(ScreenMode::PalLores, 0, 0);
  run(a, op::Airbrush{160, 128, 40, 500, reg(3), 99});
  run(b, op::Airbrush{160, 128, 40, 500, reg(3), 99});
  EXPECT_EQ(a.page, b.page);
  EXPECT_GT(count_painted(a.page), 300u);

  Document none(ScreenMode::PalLores, 0, 0);
  run(none, op::Airbrush{160, 128, 40, 0, reg(3), 99});
  EXPECT_EQ(count_painted(none.page), 0u);

  // More dots than the cap paint what the cap paints.
  Document capped(ScreenMode::PalLores, 0, 0), full(ScreenMode::PalLores, 0, 0);
  // kMax and a million dots must give the same page, so both are cut to the same cap before any
  // dot is drawn.
  run(capped, op::Airbrush{160, 128, 300, kMax, reg(3), 5});
  run(full, op::Airbrush{160, 128, 300, 1000000, reg(3), 5});
  EXPECT_EQ(capped.page, full.page);
}

// ---- common rules ----

TEST(ExecutorRules, ColourFirstAndNothingDrawnOnError) {
  Document d(ScreenMode::PalLores, 0, 0);
  const Surface page = d.page;
  const std::vector<Op> bad = {
      op::Clear{text("zz")},
      op::Pixel{1, 1, text("zz")},
      op::Line{0, 0, 9, 9, text("zz"), std::nullopt},
      op::Polyline{{{0, 0}, {5, 5}}, text("zz"), std::nullopt, false},
      op::Rect{0, 0, 0, 5, text("zz"), true, std::nullopt},  // empty, still refused
      op::Ellipse{5, 5, 3, 3, text("zz"), false, std::nullopt},
      op::Circle{5, 5, 3, text("zz"), true, std::nullopt},
      op::Polygon{{{0, 0}, {5, 0}, {0, 5}}, text("zz"), true, std::nullopt},
      op::Curve{{{0, 0}, {9, 9}}, text("zz"), std::nullopt},
      op::Fill{5, 5, text("zz"), 0},
      op::Gradient{0,
                   0,
                   50,
                   50,
                   {text("#ffffff"), text("zz"), text("yy")},
                   GradientKind::Vertical,
                   false,
                   std::nullopt},
      op::Airbrush{5, 5, 5, 50, text("zz"), 0},
  };
  for (const Op& o : bad) {
    const CoreError e = refused(d, o);
    EXPECT_EQ(e.kind, CoreError::Kind::InvalidColor) << op::debug_text(o);
    EXPECT_EQ(e.detail, "zz") << op::debug_text(o);
    EXPECT_EQ(d.page, page) << op::debug_text(o);
  }
  // No refused op may change the foreground colour, which stays register 1.
  EXPECT_EQ(d.fg, Color::index(1));
}

// With an unreadable colour and a wrong point count, the count error must win. The message
// requires 2 to 4 points, so 0, 1 and 5 are refused.
TEST(ExecutorRules, CurveCountCheckedBeforeColour) {
  Document d(ScreenMode::PalLores, 0, 0);
  for (size_t n : {0, 1, 5}) {
    std::vector<op::Point> pts(n, op::Point{3, 3});
    const CoreError e = refused(d, op::Curve{pts, text("zz"), std::nullopt});
    EXPECT_EQ(e, CoreError::message("curve : 2 à 4 points")) << n;
  }
  for (size_t n : {2, 3, 4}) {
    std::vector<op::Point> pts;
    // Points spaced 10 apart in x and 5 in y, so each curve has visible length.
    for (size_t i = 0; i < n; ++i) pts.push_back({int32_t(10 * i), int32_t(5 * i)});
    run(d, op::Curve{pts, reg(2), std::nullopt});
  }
  EXPECT_GT(count_painted(d.page), 20u);
}

TEST(ExecutorRules, LineBrushIsTemporaryOrTheCurrentOne) {
  Document d(ScreenMode::PalLores, 0, 0);
  // Changes the document's current brush to a built-in of size 5. The first line below, with no
  // size, is stamped with it.
  run(d, op::BuiltinBrush{5, true});
  const Brush current = d.brush;
  run(d, op::Line{20, 20, 60, 20, reg(4), std::nullopt});
  // A size on the line uses a built-in brush for this stroke only. The check below shows d.brush
  // is left as it was.
  run(d, op::Line{20, 50, 60, 50, reg(4), 3u});
  EXPECT_EQ(d.brush, current);

  // Rebuilds the expected page by stamping the line points directly with each brush, bypassing the
  // executor.
  Document want(ScreenMode::PalLores, 0, 0);
  want.stamp_points(Color::index(4), current, raster::line_points(20, 20, 60, 20));
  want.stamp_points(Color::index(4), Brush::builtin(3, true), raster::line_points(20, 50, 60, 50));
  EXPECT_EQ(d.page, want.page);
  EXPECT_EQ(d.page.index_at(40, 22), 4);  // the 5-pixel brush reaches two rows below
  EXPECT_EQ(d.page.index_at(40, 52), 0);  // the 3-pixel one only one
  EXPECT_EQ(d.page.index_at(40, 51), 4);
}

TEST(ExecutorRules, RectEmptyAndCircleAsEllipse) {
  Document d(ScreenMode::PalLores, 0, 0);
  // Zero or negative width or height paints nothing, including the kMin pair that would overflow
  // if negated.
  for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-3, 4}, {kMin, kMin}})
    run(d, op::Rect{10, 10, w, h, reg(3), true, std::nullopt});
  EXPECT_EQ(count_painted(d.page), 0u);

  // A circle must equal an ellipse with both radii equal, whether outlined or filled.
  for (bool fill : {false, true}) {
    Document a(ScreenMode::PalLores, 0, 0), b(ScreenMode::PalLores, 0, 0);
    run(a, op::Circle{100, 90, 37, reg(6), fill, 2u});
    run(b, op::Ellipse{100, 90, 37, 37, reg(6), fill, 2u});
    EXPECT_EQ(a.page, b.page);
    EXPECT_GT(count_painted(a.page), 200u);
  }
}

TEST(ExecutorRules, ClearConvertsAndHonoursTheStencil) {
  Document d(ScreenMode::PalLores, 0, 0);
  run(d, op::Rect{0, 0, 100, 100, reg(5), true, std::nullopt});
  // The stencil lists protected colours. Register 0 is protected, so clearing to 9 repaints only
  // the 100 x 100 square of register 5.
  run(d, op::SetStencil{{reg(0)}});
  run(d, op::Clear{reg(9)});
  // Samples every seventh pixel to keep the check quick.
  for (uint32_t y = 0; y < 256; y += 7)
    for (uint32_t x = 0; x < 320; x += 7)
      EXPECT_EQ(d.page.index_at(x, y), x < 100 && y < 100 ? 9 : 0) << x << "," << y;
  // An RGBA colour on an indexed page becomes its nearest register, stencil or not.
  d.fg = Color::from_rgba(color::rgba(255, 255, 255));
  run(d, op::Clear{text("fg")});
  // White's nearest register here is 15. With the stencil still on, only the non-zero square takes
  // it: (0,0) is 15, and (200,200), still 0, keeps 0.
  EXPECT_EQ(d.page.index_at(0, 0), 15);
  EXPECT_EQ(d.page.index_at(200, 200), 0);
  run(d, op::SetStencil{{}});
  run(d, op::Clear{text("fg")});
  EXPECT_EQ(d.page.index_at(200, 200), 15);

  // RGBA page: a register becomes its palette colour; the stencil allows 2 per channel.
  Document p(ScreenMode::Pc, 40, 30);
  run(p, op::Rect{0, 0, 10, 30, text("#646464"), true, std::nullopt});
  // #656565 is one away per channel from the #646464 strip. A tolerance of 2 per channel makes the
  // whole strip protected.
  run(p, op::SetStencil{{text("#656565")}});
  run(p, op::Clear{reg(17)});
  // The protected strip keeps its original 100,100,100, while column 20 takes register 17's
  // palette colour.
  EXPECT_EQ(p.page.rgba_at(5, 5), color::rgba(100, 100, 100));
  EXPECT_EQ(p.page.rgba_at(20, 5), color::register_rgba(p.palette, 17));
}

TEST(ExecutorRules, PixelAndStampGoThroughTheSymmetry) {
  Document d(ScreenMode::PalLores, 0, 0);
  // Four-fold rotation about (160,128). The point 10 to the right appears 10 below, 10 left and 10
  // above the centre.
  run(d, op::SetSymmetry{4, false, 160.0f, 128.0f});
  run(d, op::Pixel{170, 128, reg(3)});
  EXPECT_EQ(painted(d.page), (std::set<Point>{{170, 128}, {160, 138}, {150, 128}, {160, 118}}));

  Document s(ScreenMode::PalLores, 0, 0);
  run(s, op::BuiltinBrush{3, true});
  run(s, op::SetColors{reg(7), std::nullopt});
  // Order 2 with no centre uses the page centre, as the half-turn check below shows. The 3 x 3
  // stamp at (10,10) covers 9 to 11 in x and y and gives 9 pixels, its copy 9 more: 18 in all.
  run(s, op::SetSymmetry{2, false, std::nullopt, std::nullopt});
  run(s, op::Stamp{10, 10});
  EXPECT_EQ(count_painted(s.page), 18u);
  EXPECT_EQ(s.page.index_at(9, 9), 7);
  EXPECT_EQ(s.page.index_at(310, 246), 7);  // the half turn about (160, 128)
}

TEST(ExecutorRules, GradientColoursInOrderAndLevels) {
  Document d(ScreenMode::Pc, 64, 16);
  // With an empty colour list, the page is painted with register 0's colour.
  run(d, op::Gradient{0, 0, 64, 16, {}, GradientKind::Horizontal, false, std::nullopt});
  EXPECT_EQ(d.page.rgba_at(0, 0), color::register_rgba(d.palette, 0));
  // A register is its palette colour with alpha 255.
  run(d, op::Gradient{0, 0, 64, 16, {reg(20)}, GradientKind::Horizontal, false, std::nullopt});
  EXPECT_EQ(d.page.rgba_at(33, 7), color::register_rgba(d.palette, 20));

  // Without levels the dither uses 16 steps.
  Document a(ScreenMode::Pc, 64, 16), b(ScreenMode::Pc, 64, 16), c(ScreenMode::Pc, 64, 16);
  const std::vector<ColorSpec> bw = {text("#000000"), text("#ffffff")};
  run(a, op::Gradient{0, 0, 64, 16, bw, GradientKind::Horizontal, true, std::nullopt});
  run(b, op::Gradient{0, 0, 64, 16, bw, GradientKind::Horizontal, true, 16u});
  run(c, op::Gradient{0, 0, 64, 16, bw, GradientKind::Horizontal, true, 2u});
  EXPECT_EQ(a.page, b.page);
  EXPECT_NE(a.page, c.page);
  // Huge rectangles reach no further than the page.
  run(c, op::Gradient{kMin, kMin, kMax, kMax, bw, GradientKind::Radial, false, std::nullopt});
}

TEST(ExecutorRules, FloodFillsTheRegionThroughTheSymmetry) {
  Document d(ScreenMode::PalLores, 0, 0);
  // The 20 x 20 outline covers columns and rows 10 to 29 and is drawn before the symmetry, so it
  // has no mirror image.
  run(d, op::Rect{10, 10, 20, 20, reg(2), false, std::nullopt});
  run(d, op::SetSymmetry{1, true, 160.0f, std::nullopt});
  // The fill starts inside the outline and fills the 18 x 18 interior (11 to 28). Its mirror about
  // 160.0 sends x to 320 - x, so columns 11 to 28 land on 292 to 309. With each mapped pixel's
  // right-hand neighbour they cover 292 to 310: 19 columns. That region is empty page, so the copy
  // needs no boundary.
  run(d, op::Fill{15, 15, reg(4), 0});
  // Inside of the square, 18 x 18, and its mirror image, one pixel wider.
  size_t fours = 0;
  // The outline pixels are register 2, so only the fill's register-4 pixels are counted.
  for (const Point& p : painted(d.page)) fours += d.page.index_at(p.first, p.second) == 4;
  EXPECT_EQ(fours, 18u * 18 + 19u * 18);
  EXPECT_EQ(d.page.index_at(320 - 1 - 15, 15), 4);
  // Outside the page: nothing.
  run(d, op::Fill{-1, 5, reg(4), 0});
}

// ---- huge coordinates: bounded work, and the pixels of the unclipped computation ----

TEST(ExecutorBounds, PlaneWideShapesPaintOnlyThePage) {
  Document d(ScreenMode::PalLores, 0, 0);
  // The plane-wide diagonal passes through (k,k). Only k from 0 to 255 lies on the 320 x 256 page.
  run(d, op::Line{kMin, kMin, kMax, kMax, reg(1), std::nullopt});
  std::set<Point> diagonal;
  for (int32_t k = 0; k < 256; ++k) diagonal.insert({k, k});
  EXPECT_EQ(painted(d.page), diagonal);

  Document e(ScreenMode::PalLores, 0, 0);
  // Outlines with radii at the int limits lie entirely off the page, so nothing is painted. The
  // filled ellipse with kMin radii below is expected to cover the whole page.
  run(e, op::Ellipse{160, 128, kMin, kMin, reg(1), false, 7u});
  run(e, op::Circle{160, 128, kMax, reg(1), false, std::nullopt});
  EXPECT_EQ(count_painted(e.page), 0u);
  run(e, op::Ellipse{160, 128, kMin, kMin, reg(1), true, std::nullopt});
  EXPECT_EQ(count_painted(e.page), 320u * 256);

  // The corner sums saturate: x + w - 1 would wrap.
  Document r(ScreenMode::PalLores, 0, 0);
  run(r, op::Rect{kMax, kMax, kMax, kMax, reg(1), true, std::nullopt});
  run(r, op::Rect{kMax - 5, 0, kMax, kMax, reg(1), false, std::nullopt});
  EXPECT_EQ(count_painted(r.page), 0u);
  // Only the top row (320 pixels) and the left column below it (255 more) are on the page. The
  // right and bottom edges saturate far off the page.
  run(r, op::Rect{0, 0, kMax, kMax, reg(1), false, std::nullopt});
  EXPECT_EQ(count_painted(r.page), 320u + 255);

  // The triangle above the plane's diagonal: on row y, the pixels from x = y on.
  Document t(ScreenMode::PalLores, 0, 0);
  run(t, op::Polygon{{{kMin, kMin}, {kMax, kMin}, {kMax, kMax}}, reg(2), true, std::nullopt});
  // The region where x >= y. Row y loses its first y pixels, and 0 + 1 + ... + 255 = 255 * 256 / 2
  // = 32640 pixels are left out of 81920.
  EXPECT_EQ(count_painted(t.page), 320u * 256 - 255u * 256 / 2);
  EXPECT_EQ(t.page.index_at(100, 100), 2);
  EXPECT_EQ(t.page.index_at(99, 100), 0);

  Document p(ScreenMode::PalLores, 0, 0);
  // A closed loop whose vertical sides are off the page. Only rows 0 and 255 are painted, each 320
  // wide.
  run(p, op::Polyline{{{kMin, 0}, {kMax, 0}, {kMax, 255}, {kMin, 255}}, reg(3), 1u, true});
  EXPECT_EQ(count_painted(p.page), 2u * 320);
  // Completion only: a four-point curve across the whole plane, stamped with size 9.
  run(p, op::Curve{{{kMin, kMin}, {kMax, kMin}, {kMin, kMax}, {kMax, kMax}}, reg(3), 9u});
}

// The same shapes through the executor and as whole lists through the document: equal pages.
TEST(ExecutorBounds, ClippedEqualsUnclipped) {
  // One symmetry setting to test. When `gradients` is false, only solid and pattern fills are run.
  struct Sym {
    uint32_t order;
    bool mirror;
    float cx, cy;
    bool gradients;  // the copies' fill positions are exact in these cases
  };
  const std::vector<Sym> syms = {{1, false, 0, 0, true},     {2, false, 160, 128, true},
                                 {4, false, 150, 100, true}, {1, true, 300.0f, 50, true},
                                 {2, true, 40, 200, true},   {3, false, 160, 128, false},
                                 {7, true, -50, 300, false}};
  const std::vector<FillKind> kinds = {FillKind::Solid, FillKind::Vertical, FillKind::Horizontal,
                                       FillKind::Radial, FillKind::Pattern};
  const std::vector<raster::Point> poly = {{-300, -40}, {500, 60}, {120, 700}, {30, 100}};
  const std::vector<op::Point> poly_op = {{-300, -40}, {500, 60}, {120, 700}, {30, 100}};
  for (const Sym& s : syms) {
    for (FillKind kind : kinds) {
      // Gradient fills are skipped for the orders 3 and 7, whose turned copies have inexact fill
      // positions.
      if (!s.gradients && kind != FillKind::Solid && kind != FillKind::Pattern) continue;
      Document a(ScreenMode::PalLores, 0, 0);
      // Order 1 without mirror means no symmetry, so SetSymmetry is skipped.
      if (s.order > 1 || s.mirror) run(a, op::SetSymmetry{s.order, s.mirror, s.cx, s.cy});
      run(a, op::BuiltinBrush{4, false});
      run(a, op::SetFill{kind, 4});
      // Copied after setup, so `b` shares the symmetry, brush and fill, and differs only in how
      // the shapes reach the page.
      Document b = a;
      const Color c = Color::index(21);
      // The executor's x, y, w, h becomes the corner form for rect_spans: -200 + 700 - 1 = 499 and
      // 100 + 90 - 1 = 189.
      run(a, op::Rect{-200, 100, 700, 90, reg(21), true, std::nullopt});
      b.fill_spans(c, raster::rect_spans(-200, 100, 499, 189));
      run(a, op::Ellipse{250, -30, 180, 140, reg(21), true, std::nullopt});
      b.fill_spans(c, raster::ellipse_spans(250, -30, 180, 140));
      run(a, op::Polygon{poly_op, reg(21), true, std::nullopt});
      b.fill_spans(c, raster::polygon_spans(poly));
      run(a, op::Line{-900, 40, 1200, 300, reg(22), std::nullopt});
      b.stamp_points(Color::index(22), b.brush, raster::line_points(-900, 40, 1200, 300));
      run(a, op::Ellipse{100, 300, 400, 120, reg(23), false, 3u});
      // An outline with a size goes through a temporary built-in brush, so `b` stamps with
      // Brush::builtin(3, true) rather than its own brush.
      b.stamp_points(Color::index(23), Brush::builtin(3, true),
                     raster::ellipse_outline(100, 300, 400, 120));
      run(a, op::Curve{{{-500, 0}, {160, 900}, {800, -200}}, reg(24), std::nullopt});
      b.stamp_points(
          Color::index(24), b.brush,
          raster::bezier_points(std::vector<raster::Point>{{-500, 0}, {160, 900}, {800, -200}}));
      EXPECT_EQ(a.page, b.page) << "order " << s.order << " mirror " << s.mirror << " kind "
                                << int(kind);
    }
  }
}

TEST(ExecutorBounds, HugeSymmetryOrdersAndCentres) {
  Document d(ScreenMode::PalLores, 0, 0);
  // An order of four billion is clamped to symmetry::kMaxCopies. With a mirror the order is
  // halved, since each rotation then has a mirrored twin.
  run(d, op::SetSymmetry{4000000000u, false, std::nullopt, std::nullopt});
  ASSERT_TRUE(d.symmetry);
  EXPECT_EQ(d.symmetry->order, symmetry::kMaxCopies);
  run(d, op::SetSymmetry{4000000000u, true, std::nullopt, std::nullopt});
  EXPECT_EQ(d.symmetry->order, symmetry::kMaxCopies / 2);
  run(d, op::Line{kMin, kMin, kMax, kMax, reg(1), std::nullopt});
  run(d, op::Ellipse{160, 128, kMin, kMax, reg(2), false, std::nullopt});
  // 1024 copies of the diagonal through the centre: a disc's worth of spokes.
  EXPECT_GT(count_painted(d.page), 20000u);

  // Centres far away or not finite: bounded work, and the stroke itself is painted.
  for (float centre : {1e9f, 1e30f, std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN()}) {
    Document f(ScreenMode::PalLores, 0, 0);
    run(f, op::SetSymmetry{1024, false, centre, -centre});
    run(f, op::Line{kMin, kMin, kMax, kMax, reg(1), std::nullopt});
    run(f, op::Rect{kMin, kMin, kMax, kMax, reg(2), false, 2u});
    run(f, op::Polygon{{{kMin, 0}, {kMax, 10}, {0, kMax}}, reg(3), true, std::nullopt});
    // The polygon, drawn last in register 3, covers the diagonal from (10,10) down to (255,255).
    // Every one of those pixels must be 3 for every centre.
    for (int32_t k = 10; k < 256; ++k) EXPECT_EQ(f.page.index_at(k, k), 3) << centre << " " << k;
  }
}

TEST(ExecutorBounds, StrokesThatMustBeStampedWholeAreBounded) {
  // Back and forth over every row, 30000 times: about 9.6 million points.
  std::vector<op::Point> zigzag;
  // x alternates 0, 319, 319, 0, 0, 319 and so on, while y climbs one row every two points. That
  // gives horizontal runs with one-pixel steps down, wrapping to row 0 after 255.
  for (int32_t i = 0; i < 60000; ++i) zigzag.push_back({(i + 1) / 2 % 2 ? 319 : 0, i / 2 % 256});
  Document d(ScreenMode::PalLores, 0, 0);
  // Plain drawing stamps each segment as it goes, so the stroke's length is no obstacle and every
  // pixel ends up painted.
  run(d, op::Polyline{zigzag, reg(3), std::nullopt, false});  // stamped piece by piece
  EXPECT_EQ(count_painted(d.page), 320u * 256);
  // Shading treats every pixel once per stroke, so the stroke is held whole: too long.
  run(d, op::SetDrawMode{DrawMode::Shade});
  const Surface page = d.page;
  // In Shade mode the whole stroke is held at once, so the point total exceeds the budget. The op
  // is refused with the budget message and the page is untouched.
  EXPECT_EQ(refused(d, op::Polyline{zigzag, reg(3), std::nullopt, false}),
            CoreError::message("polyline : trop de points à dessiner"));
  EXPECT_EQ(d.page, page);
}

// Runs `body` in a child process limited to `seconds` of processor time; true when it ran to the
// end and returned true (work that is not bounded gets the child killed instead).
template <class F>
bool in_child_within(int seconds, F body) {
  // Flushes stdio buffers before fork so the child cannot write out a second copy of pending
  // output.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Soft and hard CPU limits are the same. Once the time is used up the kernel signals the
    // child, so runaway work ends in a kill rather than a hung test.
    const rlimit cpu{rlim_t(seconds), rlim_t(seconds)};
    ::setrlimit(RLIMIT_CPU, &cpu);
    // _Exit skips atexit handlers and stdio flushing, so the child does not run test-framework
    // teardown meant for the parent.
    std::_Exit(body() ? 0 : 1);
  }
  int status = 0;
  // True only for a forked child that exited normally with status 0. A fork failure, a signal
  // death or a false body all give false.
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST(ExecutorBounds, WorkBeyondTheBudgetIsRefusedBeforeItStarts) {
  // One over-budget case: `make` builds the document, `setup` ops must succeed, then `op` must
  // fail with exactly `refusal`.
  struct Case {
    const char* what;
    Document (*make)();
    std::vector<Op> setup;
    Op op;
    const char* refusal;
  };
  std::vector<op::Point> corner_to_corner;
  // Alternates the two opposite corners, so each of the 99999 segments crosses the whole page
  // diagonally.
  for (int32_t i = 0; i < 100000; ++i)
    corner_to_corner.push_back({i % 2 ? 319 : 0, i % 2 ? 255 : 0});
  const Case cases[] = {
      // Fifteen copies of an outline stamped with a brush far larger than the page.
      {"huge brush",
       [] { return Document(ScreenMode::PalLores, 0, 0); },
       {op::SetSymmetry{15, false, std::nullopt, std::nullopt},
        op::CutBrush{-2000, -2000, 2000, 2000, false}},
       op::Ellipse{160, 128, 2000, 1500, reg(2), false, std::nullopt},
       "ellipse : trop de points à dessiner"},
      {"huge brush, one stamp",
       [] { return Document(ScreenMode::Pc, 4000, 4000); },
       {op::SetSymmetry{1000000, false, std::nullopt, std::nullopt},
        op::CutBrush{0, 0, 3999, 3999, false}},
       op::Stamp{2000, 2000},
       "stamp : trop de points à dessiner"},
      // The largest order: 1024 copies of a filled page.
      {"filled rect",
       [] { return Document(ScreenMode::Pc, 2000, 2000); },
       {op::SetSymmetry{1000000, false, std::nullopt, std::nullopt}},
       op::Rect{0, 0, 2000, 2000, text("#ff0000"), true, std::nullopt},
       "rect : trop de points à dessiner"},
      {"flood fill",
       [] { return Document(ScreenMode::Pc, 2000, 2000); },
       {op::SetSymmetry{1000000, false, std::nullopt, std::nullopt}},
       op::Fill{5, 5, text("#00ff00"), 0},
       "fill : trop de points à dessiner"},
      // Corner to corner a hundred thousand times with a big brush, no symmetry.
      {"long stroke",
       [] { return Document(ScreenMode::PalLores, 0, 0); },
       {op::BuiltinBrush{64, true}},
       op::Polyline{corner_to_corner, reg(3), std::nullopt, false},
       "polyline : trop de points à dessiner"},
  };
  for (const Case& c : cases) {
    // Each case gets 60 CPU seconds. Passing requires the refusal text to match and the page to be
    // unchanged, so the budget check must run before any pixel is written.
    EXPECT_TRUE(in_child_within(60, [&] {
      Document d = c.make();
      for (const Op& o : c.setup)
        if (!d.apply(o)) return false;
      const Surface before = d.page;
      const CoreResult<void> r = d.apply(c.op);
      return !r && r.error() == CoreError::message(c.refusal) && d.page == before;
    })) << c.what;
  }
}

// The turned copies of a fill cost far more than its own pixels: 1024 copies of a filled
// 1000 x 1000 rectangle are refused at once, with the budget's text, while 64 are painted.
TEST(ExecutorBounds, AHugeOrderOverALargeFillIsRefusedWhereOrder64IsPainted) {
  const Op rect = op::Rect{0, 0, 1000, 1000, text("#ff0000"), true, std::nullopt};
  Document d(ScreenMode::PalLores, 0, 0);
  // Order 64 over a rectangle larger than the page is within budget, and the copies cover every
  // pixel.
  run(d, op::SetSymmetry{64, false, std::nullopt, std::nullopt});
  run(d, rect);
  EXPECT_EQ(count_painted(d.page), 320u * 256);
  // The same rectangle at the clamped maximum order must be refused within 10 CPU seconds, so the
  // cost is estimated up front rather than discovered while painting.
  EXPECT_TRUE(in_child_within(10, [&] {
    Document e(ScreenMode::PalLores, 0, 0);
    if (!e.apply(op::SetSymmetry{1000000, false, std::nullopt, std::nullopt})) return false;
    const Surface before = e.page;
    const CoreResult<void> r = e.apply(rect);
    return !r && r.error() == CoreError::message("rect : trop de points à dessiner") &&
           e.page == before;
  }));
}

// ---- state, brush and frame operations ----

TEST(ExecutorState, PaletteAndColours) {
  Document d(ScreenMode::PalLores, 0, 0);
  // A palette entry accepts only a literal colour. Register references, bare numbers, "fg" and a
  // two-digit hex are each refused as invalid colours naming the text.
  for (const char* t : {"p3", "3", "fg", "#12"}) {
    const CoreError e = refused(d, op::SetPalette{4, t});
    EXPECT_EQ(e, CoreError::invalid_color(t));
  }
  run(d, op::SetPalette{4, "#abc"});
  // Three-digit hex doubles each digit: a, b, c become aa, bb, cc, that is 170, 187, 204.
  EXPECT_EQ(color::register_rgba(d.palette, 4), color::rgba(170, 187, 204));
  run(d, op::SetPalette{255, "#01020380"});
  // The register reads back as color::rgba(1, 2, 3), so the fourth hex pair of the eight-digit
  // form does not reach it.
  EXPECT_EQ(color::register_rgba(d.palette, 255), color::rgba(1, 2, 3));

  // A missing fg leaves the current foreground, register 1, in place.
  run(d, op::SetColors{std::nullopt, reg(9)});
  EXPECT_EQ(d.fg, Color::index(1));
  EXPECT_EQ(d.bg, Color::index(9));
  // An invalid bg comes after fg has been stored.
  EXPECT_EQ(refused(d, op::SetColors{reg(4), text("nope")}).kind, CoreError::Kind::InvalidColor);
  EXPECT_EQ(d.fg, Color::index(4));
  EXPECT_EQ(d.bg, Color::index(9));

  // Ranges are stored as given, including a low end above the high end and a negative rate.
  const std::vector<CycleRange> ranges = {{0, 31, 10.0f, false, true},
                                          {40, 32, -1.0f, true, false}};
  run(d, op::SetCycles{ranges});
  EXPECT_EQ(d.cycles, ranges);
  run(d, op::SetCycles{{}});
  EXPECT_TRUE(d.cycles.empty());
}

TEST(ExecutorState, ModesFillsRangesAndClamps) {
  Document d(ScreenMode::PalLores, 0, 0);
  run(d, op::SetDrawMode{DrawMode::Blend});
  EXPECT_EQ(d.draw_mode, DrawMode::Blend);
  // A dither of 20 is clamped to 8. A missing dither later keeps the previous value, 3.
  run(d, op::SetFill{FillKind::Radial, 20});
  EXPECT_EQ(d.fill_kind, FillKind::Radial);
  EXPECT_EQ(d.fill_dither, 8);
  run(d, op::SetFill{FillKind::Vertical, 3});
  run(d, op::SetFill{FillKind::Pattern, std::nullopt});
  EXPECT_EQ(d.fill_dither, 3);
  // The range bounds are kept in the order given, not sorted.
  run(d, op::SetRange{40, 20});
  EXPECT_EQ(d.range_low, 40);
  EXPECT_EQ(d.range_high, 20);

  // Translucency is a percentage scaled to 0..1. 250 is clamped to 100%, giving 1.0.
  for (auto [percent, want] : {std::pair<uint8_t, float>{250, 1.0f}, {50, 0.5f}, {0, 0.0f}}) {
    run(d, op::SetTranslucency{percent});
    EXPECT_EQ(d.translucency, want);
  }
  run(d, op::SetGrid{8, 8});
  EXPECT_EQ(d.grid, (std::pair<uint32_t, uint32_t>{8, 8}));
  // A zero grid step turns the grid off.
  run(d, op::SetGrid{8, 0});
  EXPECT_FALSE(d.grid);
  // Frame rates are clamped to 0.5..60. NaN falls to the 0.5 floor.
  for (auto [fps, want] : {std::pair{0.0f, 0.5f},
                           {120.0f, 60.0f},
                           {25.0f, 25.0f},
                           {std::numeric_limits<float>::quiet_NaN(), 0.5f}}) {
    run(d, op::SetFps{fps});
    EXPECT_EQ(d.fps, want);
  }
}

TEST(ExecutorState, SymmetryAndStencil) {
  Document d(ScreenMode::PalLores, 0, 0);
  run(d, op::SetSymmetry{6, false, std::nullopt, std::nullopt});
  // With no centre given, the page centre (160, 128) of the 320 x 256 page is used.
  EXPECT_EQ(d.symmetry, (Symmetry{6, 160.0f, 128.0f, false}));
  run(d, op::SetSymmetry{1, false, 3.0f, 4.0f});
  // Order 1 without a mirror is no symmetry at all, so the field is cleared.
  EXPECT_FALSE(d.symmetry);
  run(d, op::SetSymmetry{0, true, 3.0f, std::nullopt});
  // Order 0 is raised to 1. The missing cy takes the page-centre 128, while the given cx of 3 is
  // kept.
  EXPECT_EQ(d.symmetry, (Symmetry{1, 3.0f, 128.0f, true}));
  // Identity plus one mirrored copy.
  EXPECT_EQ(d.symmetry_transforms().size(), 2u);

  Document p(ScreenMode::Pc, 100, 50);
  // On an RGBA page every stencil colour is resolved to an RGBA word: a register becomes its
  // palette colour and "bg" becomes the background colour.
  run(p, op::SetStencil{{reg(3), text("#ff0000"), text("bg")}});
  ASSERT_TRUE(p.stencil);
  EXPECT_TRUE(p.stencil->registers.empty());
  EXPECT_EQ(p.stencil->colors, (std::vector<uint32_t>{color::register_rgba(p.palette, 3),
                                                      color::rgba(255, 0, 0), 0xFF000000u}));
  const Stencil kept = *p.stencil;
  // A bad entry refuses the whole list and leaves the earlier stencil in place.
  EXPECT_EQ(refused(p, op::SetStencil{{reg(1), text("x")}}).detail, "x");
  EXPECT_EQ(p.stencil, kept);

  // On an indexed page the stencil holds registers. "p200" names register 200 and "fg" the
  // foreground register 1.
  run(d, op::SetStencil{{reg(3), text("p200"), text("fg")}});
  EXPECT_EQ(d.stencil->registers, (std::vector<uint8_t>{3, 200, 1}));
  run(d, op::SetStencil{{}});
  EXPECT_FALSE(d.stencil);
}

TEST(ExecutorState, BrushOperations) {
  Document d(ScreenMode::PalLores, 0, 0);
  // Size 0 is raised to 1.
  run(d, op::BuiltinBrush{0, false});
  EXPECT_EQ(d.brush, Brush::builtin(1, true));
  run(d, op::BuiltinBrush{6, true});
  EXPECT_EQ(d.brush, Brush::builtin(6, false));

  d.brush.surface = Surface::new_indexed(1, 3, 1);
  // Halving 1 x 3 gives 1 x 1: 3 / 2 = 1 and the width stays at least 1.
  run(d, op::BrushTransform{BrushTransform::Half});
  EXPECT_EQ(d.brush.surface.width(), 1u);
  EXPECT_EQ(d.brush.surface.height(), 1u);
  d.brush.surface = Surface::new_indexed(1500, 10, 1);
  run(d, op::BrushTransform{BrushTransform::Double});
  // Doubling 1500 would give 3000, but the width stops at 2048. The height of 10 doubles normally
  // to 20.
  EXPECT_EQ(d.brush.surface.width(), 2048u);
  EXPECT_EQ(d.brush.surface.height(), 20u);

  d.brush.surface = Surface::new_indexed(5, 2, 1);
  d.brush.handle_x = 1;
  d.brush.handle_y = 0;
  run(d, op::BrushTransform{BrushTransform::FlipX});
  // Flipping a 5-wide brush moves handle x from 1 to 5 - 1 - 1 = 3. The flip in y on height 2
  // moves handle y from 0 to 1.
  EXPECT_EQ(d.brush.handle_x, 3);
  run(d, op::BrushTransform{BrushTransform::FlipY});
  EXPECT_EQ(d.brush.handle_y, 1);
  run(d, op::BrushTransform{BrushTransform::Rot90});
  EXPECT_EQ(d.brush.surface.width(), 2u);
  EXPECT_EQ(d.brush.surface.height(), 5u);

  // The ops must match calling rotate and shear directly on a copy of the brush.
  Brush turned = d.brush;
  turned.rotate(30.0f);
  run(d, op::BrushRotate{30.0f});
  EXPECT_EQ(d.brush, turned);
  Brush sheared = d.brush;
  sheared.shear(-0.5f);
  run(d, op::BrushShear{-0.5f});
  EXPECT_EQ(d.brush, sheared);
}

TEST(ExecutorState, CutBrush) {
  Document d(ScreenMode::PalLores, 0, 0);
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 320; ++x) d.page.set_index(x, y, uint8_t((x + 3 * y) % 7 + 1));
  const Surface before = d.page;
  run(d, op::SetColors{std::nullopt, reg(6)});
  // Corners given in either order are normalised: x 5..10 and y 10..20 give a 6 x 11 crop. The
  // handle lands at the middle, 6 / 2 = 3 and 11 / 2 = 5.
  run(d, op::CutBrush{10, 10, 5, 20, false});
  EXPECT_EQ(d.brush.surface, before.crop(5, 10, 6, 11));
  EXPECT_EQ(d.brush.handle_x, 3);
  EXPECT_EQ(d.brush.handle_y, 5);
  EXPECT_TRUE(d.brush.transparent);
  // The cut brush is transparent, keyed on the background register 6 set just before.
  EXPECT_EQ(d.brush.key, 6);
  EXPECT_FALSE(d.brush.is_shape);
  EXPECT_EQ(d.page, before);

  // The erase is plain background whatever the draw mode, stencil and symmetry.
  run(d, op::SetDrawMode{DrawMode::Shade});
  run(d, op::SetStencil{{reg(1), reg(2), reg(3), reg(4), reg(5), reg(6), reg(7)}});
  run(d, op::SetTranslucency{60});
  run(d, op::SetSymmetry{4, true, std::nullopt, std::nullopt});
  // With erase set, the cut area is filled with the background 6, while every pixel outside it
  // must keep its old value.
  run(d, op::CutBrush{10, 10, 5, 20, true});
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 320; ++x) {
      const bool inside = x >= 5 && x <= 10 && y >= 10 && y <= 20;
      ASSERT_EQ(d.page.index_at(x, y), inside ? 6 : before.index_at(x, y)) << x << "," << y;
    }

  // Off the page the brush holds zero pixels; a huge rectangle is cut to the largest side.
  Document p(ScreenMode::Pc, 30, 20);
  // A rectangle wholly off the page yields an opaque brush whose pixels read as 0.
  run(p, op::CutBrush{-5, -5, -1, -1, true});
  EXPECT_FALSE(p.brush.transparent);
  EXPECT_EQ(p.brush.surface.rgba_at(2, 2), 0u);
  // The huge span is cut to Surface::kMaxSide on both sides. The handles are still half the
  // requested span: (3 - kMin + 1) / 2 for y, worked in 64 bits, and kMax for x.
  run(p, op::CutBrush{kMin, kMin, kMax, 3, true});
  EXPECT_EQ(p.brush.surface.width(), Surface::kMaxSide);
  EXPECT_EQ(p.brush.surface.height(), Surface::kMaxSide);
  EXPECT_EQ(p.brush.handle_x, kMax);
  EXPECT_EQ(p.brush.handle_y, int32_t((3 - int64_t(kMin) + 1) / 2));
  // The erase still reaches the page: column 29 of row 3, inside the clipped rectangle, takes the
  // background colour.
  EXPECT_EQ(p.page.rgba_at(29, 3), 0xFF000000u);
}

TEST(ExecutorState, FrameOperations) {
  Document d(ScreenMode::PalLores, 0, 0);
  const uint64_t rev = d.revision;
  // Going to frame 5 when only one frame exists leaves the index at 0, yet the revision still
  // advances by one.
  run(d, op::GotoFrame{5});
  EXPECT_EQ(d.frames.size(), 1u);
  EXPECT_EQ(d.frame_index, 0u);
  EXPECT_EQ(d.revision, rev + 1);
  run(d, op::AddFrames{3, false});
  EXPECT_EQ(d.frames.size(), 4u);
  run(d, op::GotoFrame{3});
  // Deleting the last of four frames while on index 3 leaves three frames and moves the index to
  // 2.
  run(d, op::DeleteFrame{});
  EXPECT_EQ(d.frames.size(), 3u);
  EXPECT_EQ(d.frame_index, 2u);

  // The frame budget's refusal is passed on unchanged.
  Document big(ScreenMode::Pc, 16384, 16384);
  const CoreError e = refused(big, op::AddFrames{10, true});
  EXPECT_EQ(e.kind, CoreError::Kind::Message);
  EXPECT_NE(e.detail.find("add_frames"), std::string::npos);
  EXPECT_TRUE(big.frames.empty());
}

}  // namespace
}  // namespace pixoria
