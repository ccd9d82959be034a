/*
 * Tests the text engine from font lookup to pixels. Windows font stems map to fontconfig patterns,
 * and font_candidates lists the paths that load_font_from tries in order until one file parses.
 * read_font_file accepts only regular files up to kMaxFontBytes. layout gives scale, line height
 * and mask size, draw_text renders a coverage mask (whole or a window of it), write_mask composes
 * a mask onto indexed or RGBA pages, and paint_text and the Text operation run the whole chain.
 * The fonts must be installed at system paths, and the metric constants are those of DejaVu Sans
 * and Liberation Sans.
 */
#include "core/engine/text.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/document/document.hpp"
#include "core/engine/fonts.hpp"
#include "core/ops/op.hpp"
#include "support/files.hpp"
#include "support/palettes.hpp"

namespace pixoria::text {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The test face, which is also the last candidate in every candidate list.
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

Font dejavu() {
  // A list with just this one candidate, so a failure points at the DejaVu file alone.
  auto f = load_font_from(std::vector<Candidate>{{kDejaVu}}, "dejavu");
  EXPECT_TRUE(f.has_value());
  return std::move(*f);
}

// ---- the resolver ----

TEST(FontResolver, MapsWindowsStemsToFontconfigPatterns) {
  const std::pair<const char*, const char*> table[] = {
      {"arial", "Liberation Sans"},
      {"arialbd", "Liberation Sans:bold"},
      {"times", "Liberation Serif"},
      {"consola", "monospace"},
      {"segoeui", "sans-serif"},
      {"seguisb", "sans-serif:semibold"},
      {"georgia", "serif"},
      {"verdana", "DejaVu Sans"},
      {"impact", "sans-serif:bold"},
      {"comic", "sans-serif"},
      {"trebuc", "sans-serif"},
      {"Arial", "Liberation Sans"},
      {"ARIALBD.TTF", "Liberation Sans:bold"},
  };
  for (const auto& [stem, pattern] : table) {
    EXPECT_EQ(fonts::pattern_for_stem(stem), std::optional<std::string_view>(pattern)) << stem;
  }
  // The empty name, other extensions, paths, near-misses such as arialx and unknown faces all get
  // no pattern.
  for (const char* other : {"", "helvetica", "arial.otf", ".ttf", "/tmp/arial", "arialx"}) {
    EXPECT_FALSE(fonts::pattern_for_stem(other).has_value()) << other;
  }
}

TEST(FontResolver, ArialReachesLiberationSansThroughFontconfig) {
  const auto regular = fonts::resolve("arial");
  ASSERT_TRUE(regular.has_value());
  EXPECT_NE(regular->find("LiberationSans-Regular"), std::string::npos) << *regular;
  const auto bold = fonts::resolve("arialbd");
  ASSERT_TRUE(bold.has_value());
  EXPECT_NE(bold->find("LiberationSans-Bold"), std::string::npos) << *bold;
  // An unknown face resolves to nothing rather than to some fallback.
  EXPECT_FALSE(fonts::resolve("nosuchface").has_value());

  // The text operation's "arial" is then a face with Arial's metrics.
  auto font = load_font(std::string("arial"));
  ASSERT_TRUE(font.has_value());
  // Liberation Sans's ascender, descender and line gap in font units, which the table maps arial
  // to.
  EXPECT_EQ(font->ascender(), 1854);
  EXPECT_EQ(font->descender(), -434);
  EXPECT_EQ(font->line_gap(), 67);
}

// ---- finding the font ----

TEST(FontCandidates, NamedFileThenFoldersThenFallbacks) {
  // The name as given comes first, then the Windows folder, the WSL mount and the DejaVu folder,
  // each with and without .ttf. Then come the Arial files, the bare stems marked true, and DejaVu
  // last.
  const std::vector<Candidate> georgia = {
      {"georgia"},
      {"C:\\Windows\\Fonts\\georgia.ttf"},
      {"C:\\Windows\\Fonts\\georgia"},
      {"/mnt/c/Windows/Fonts/georgia.ttf"},
      {"/mnt/c/Windows/Fonts/georgia"},
      {"/usr/share/fonts/truetype/dejavu/georgia.ttf"},
      {"/usr/share/fonts/truetype/dejavu/georgia"},
      {"C:\\Windows\\Fonts\\arial.ttf"},
      {"/mnt/c/Windows/Fonts/arial.ttf"},
      {"georgia", true},
      {"arial", true},
      {kDejaVu},
  };
  EXPECT_EQ(font_candidates(std::string("georgia")), georgia);

  const std::vector<Candidate> fallbacks = {{"C:\\Windows\\Fonts\\arial.ttf"},
                                            {"/mnt/c/Windows/Fonts/arial.ttf"},
                                            {"arial", true},
                                            {kDejaVu}};
  // With no name, only the four fallbacks remain.
  EXPECT_EQ(font_candidates(std::nullopt), fallbacks);
  // A name outside the table, and arial itself, go to the fallbacks unresolved.
  auto unknown = font_candidates(std::string("nosuch"));
  // The last four entries of each list must be the fallbacks.
  EXPECT_EQ(std::vector<Candidate>(unknown.end() - 4, unknown.end()), fallbacks);
  auto arial = font_candidates(std::string("arial"));
  EXPECT_EQ(std::vector<Candidate>(arial.end() - 4, arial.end()), fallbacks);
}

TEST(LoadFont, PassesOverWhatIsNotAFontAndNamesTheMissingOne) {
  TempDir dir;
  const std::string junk = dir.file("junk.ttf");
  std::ofstream(junk) << "not a font at all";
  auto font =
      load_font_from(std::vector<Candidate>{{dir.file("missing")}, {junk}, {kDejaVu}}, "junk");
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font->ascender(), 1901);
  EXPECT_EQ(font->descender(), -483);

  auto none = load_font_from(std::vector<Candidate>{{dir.file("missing")}, {junk}}, "georgia");
  ASSERT_FALSE(none.has_value());
  // The error names the requested font, not the last path tried.
  EXPECT_EQ(none.error(), CoreError::message("police introuvable : georgia"));
  EXPECT_EQ(none.error().text(), "police introuvable : georgia");

  // A full path loads that file; an unknown name falls back.
  EXPECT_EQ(load_font(kDejaVu)->ascender(), 1901);
  // An unknown name still loads a font through the fallbacks.
  EXPECT_TRUE(load_font(std::string("nosuchface")).has_value());
  EXPECT_TRUE(load_font(std::nullopt).has_value());
}

TEST(LoadFont, ReadsOnlyRegularFilesUpToTheCap) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO, device files, the folder itself and a missing path are all refused.
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null"),
                                  dir.file(""), dir.file("missing")}) {
    EXPECT_FALSE(read_font_file(path).has_value()) << path;
  }
  // Passed over like any other unreadable candidate, without waiting for a writer.
  auto font = load_font_from(std::vector<Candidate>{{fifo}, {"/dev/zero"}, {kDejaVu}}, "x");
  ASSERT_TRUE(font.has_value());

  // A real font padded up to the cap is read; one byte more is refused unread.
  const auto real = test::read_bytes(kDejaVu);
  ASSERT_FALSE(real.empty());
  const std::string padded = dir.file("padded.ttf");
  std::ofstream(padded, std::ios::binary)
      .write(reinterpret_cast<const char*>(real.data()), std::streamsize(real.size()));
  // Zero padding up to exactly kMaxFontBytes still reads, and the face still parses from it.
  fs::resize_file(padded, kMaxFontBytes);
  auto at_cap = read_font_file(padded);
  ASSERT_TRUE(at_cap.has_value());
  EXPECT_EQ(at_cap->size(), kMaxFontBytes);
  EXPECT_TRUE(Font::from_bytes(std::move(*at_cap)).has_value());
  fs::resize_file(padded, kMaxFontBytes + 1);
  // kMaxFontBytes + 1 bytes is refused, and load_font_from then finds no font.
  EXPECT_FALSE(read_font_file(padded).has_value());
  EXPECT_FALSE(load_font_from(std::vector<Candidate>{{padded}}, "x").has_value());

  // A symbolic link to a regular file is followed.
  const std::string link = dir.file("link.ttf");
  fs::create_symlink(kDejaVu, link);
  EXPECT_EQ(read_font_file(link), real);
}

// ---- layout ----

TEST(Layout, SizeIsClampedAndSpansDescenderToAscender) {
  const Font font = dejavu();
  // DejaVu's ascender minus its descender, 2384 units, is the height the size is scaled to.
  const float units = 1901 + 483;
  // Sizes are clamped to 4..4096, and NaN becomes 4. At size 32, scale = 32/2384 and
  // first_baseline = 32/2384 × 1901 + 1 ≈ 26.5, the + 1 being the top margin.
  const std::pair<float, float> cases[] = {
      {2.0f, 4.0f},    {-5.0f, 4.0f},       {NAN, 4.0f},        {32.0f, 32.0f},
      {1e6f, 4096.0f}, {INFINITY, 4096.0f}, {4096.0f, 4096.0f},
  };
  for (const auto& [size, px] : cases) {
    const Layout l = layout(font, "x", size);
    EXPECT_EQ(l.scale, px / units) << size;
    EXPECT_EQ(l.line_height, std::ceil(px / units * units)) << size;
    EXPECT_EQ(l.first_baseline, px / units * 1901.0f + 1.0f) << size;
  }
  // size 2 draws exactly as size 4
  const TextMask two = draw_text(font, "Ag", 2.0f), four = draw_text(font, "Ag", 4.0f);
  EXPECT_EQ(two.width, four.width);
  EXPECT_EQ(two.coverage, four.coverage);
}

TEST(Layout, LinesBreakOnlyAtLineFeeds) {
  const Font font = dejavu();
  const Layout one = layout(font, "A", 20.0f);
  const Layout two = layout(font, "A\nB", 20.0f);
  EXPECT_EQ(one.lines, 1u);
  EXPECT_EQ(two.lines, 2u);
  // Height is the rounded-up line heights plus a margin of 1 above and below.
  EXPECT_EQ(two.height, uint32_t(std::ceil(2 * two.line_height)) + 2);
  EXPECT_EQ(one.height, uint32_t(one.line_height) + 2);

  const Layout empty = layout(font, "", 20.0f);
  EXPECT_EQ(empty.lines, 1u);
  // Empty text still makes one line, and its width is the two margins alone.
  EXPECT_EQ(empty.width, 2u);
  EXPECT_EQ(empty.height, uint32_t(empty.line_height) + 2);
  // Two line feeds give three lines.
  EXPECT_EQ(layout(font, "\n\n", 20.0f).lines, 3u);

  // Width is the sum of scaled advances, kerning aside.
  const float s = one.scale;
  const uint32_t a = font.glyph(U'A'), v = font.glyph(U'V');
  EXPECT_EQ(layout(font, "AV", 20.0f).width,
            uint32_t(std::ceil(s * float(font.advance(a)) + s * float(font.advance(v)))) + 2);
  // The carriage return of a CR LF line end stays on its line as a glyph of its own.
  const uint32_t cr = font.glyph(U'\r');
  EXPECT_EQ(layout(font, "A\r\nB", 20.0f).lines, 2u);
  EXPECT_EQ(layout(font, "A\r\nB", 20.0f).width,
            uint32_t(std::ceil(s * float(font.advance(a)) + s * float(font.advance(cr)))) + 2);
}

// First and last row holding ink.
std::pair<int, int> ink_rows(const TextMask& m) {
  int first = -1, last = -1;
  for (uint32_t y = 0; y < m.height; ++y) {
    for (uint32_t x = 0; x < m.width; ++x) {
      if (m.at(x, y) > 0.0f) {
        if (first < 0) first = int(y);
        last = int(y);
      }
    }
  }
  return {first, last};
}

TEST(DrawText, SecondLineLiesOneLineHeightLower) {
  const Font font = dejavu();
  const TextMask m = draw_text(font, "H\nH", 40.0f);
  const Layout l = layout(font, "H\nH", 40.0f);
  ASSERT_EQ(m.width, l.width);
  ASSERT_EQ(m.height, l.height);
  // Split the mask between the lines: each H sits on its baseline, one line height apart.
  const uint32_t lh = uint32_t(l.line_height);
  TextMask top{m.width, lh, {m.coverage.begin(), m.coverage.begin() + size_t(lh) * m.width}};
  TextMask bottom{
      m.width, m.height - lh, {m.coverage.begin() + size_t(lh) * m.width, m.coverage.end()}};
  const auto [t0, t1] = ink_rows(top);
  const auto [b0, b1] = ink_rows(bottom);
  ASSERT_GE(t0, 0);
  EXPECT_EQ(t0, b0);
  EXPECT_EQ(t1, b1);
  // An H ends on its baseline.
  EXPECT_NEAR(float(t1) + 1.0f, l.first_baseline, 1.0f);
}

TEST(DrawText, MaskKeepsItsMarginAndMaxima) {
  const Font font = dejavu();
  const TextMask m = draw_text(font, "Hello, world", 24.0f);
  float peak = 0.0f;
  for (float v : m.coverage) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);  // overlaps keep the larger value, they never add up
    peak = std::max(peak, v);
  }
  EXPECT_GT(peak, 0.99f);
  // Row 0 and column 0 are the blank margin.
  for (uint32_t x = 0; x < m.width; ++x) EXPECT_EQ(m.at(x, 0), 0.0f) << x;
  for (uint32_t y = 0; y < m.height; ++y) EXPECT_EQ(m.at(0, y), 0.0f) << y;
  // Spaces alone ink nothing.
  for (float v : draw_text(font, "   ", 24.0f).coverage) EXPECT_EQ(v, 0.0f);
}

TEST(DrawText, WindowIsExactlyThatPartOfTheWholeMask) {
  const Font font = dejavu();
  const std::string text = "Wavy text,\nkerned AVAV";
  const TextMask whole = draw_text(font, text, 30.0f);
  // Windows cover the whole mask, an inner part, one running past the right edge, one whose sizes
  // would overflow if added, and one starting exactly at the right edge (width 0).
  const MaskWindow windows[] = {{0, 0, whole.width, whole.height},
                                {7, 5, 40, 20},
                                {whole.width - 3, 10, 100, 100},
                                {0, whole.height - 1, UINT32_MAX, UINT32_MAX},
                                {whole.width, 0, 5, 5}};
  for (const MaskWindow& w : windows) {
    const TextMask part = draw_text(font, text, 30.0f, w);
    // The expected size is the window clipped to the mask, with no unsigned wrap when x exceeds
    // the width.
    const uint32_t ew = std::min(w.width, whole.width - std::min(w.x, whole.width));
    const uint32_t eh = std::min(w.height, whole.height - std::min(w.y, whole.height));
    ASSERT_EQ(part.width, ew);
    ASSERT_EQ(part.height, eh);
    for (uint32_t y = 0; y < eh; ++y) {
      for (uint32_t x = 0; x < ew; ++x) {
        ASSERT_EQ(part.at(x, y), whole.at(w.x + x, w.y + y)) << x << "," << y;
      }
    }
  }
}

// ---- onto the page ----

using test::grey_palette;

TEST(WriteMask, IndexedPagesTakeTheColourFromHalfStrength) {
  const Palette pal = grey_palette();
  const TextMask mask{6, 1, {0.49f, 0.5f, 1.0f, 0.02f, 0.0f, 0.75f}};
  struct Case {
    float translucency;
    std::vector<uint8_t> expected;
  };
  // A pixel takes the colour once strength reaches 0.5. At translucency 0.5 only full coverage
  // gets there (1.0 × 0.5), so 0.75 keeps register 3.
  const Case cases[] = {{0.0f, {3, 9, 9, 3, 3, 9}}, {0.5f, {3, 3, 9, 3, 3, 3}}};
  for (const Case& c : cases) {
    Surface page = Surface::new_indexed(8, 1, 3);
    // The mask is placed at x = 1, so page pixels 0 and 7 keep 3.
    write_mask(page, pal, nullptr, c.translucency, Color::index(9), 1, 0, mask);
    std::vector<uint8_t> expected = {3};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    expected.push_back(3);
    EXPECT_EQ(page.indices(), expected) << c.translucency;
  }
}

TEST(WriteMask, RgbaPagesComposeByStrength) {
  const Palette pal = grey_palette();
  Surface page = Surface::new_rgba(4, 1, color::rgba(0, 0, 0, 255));
  const TextMask mask{4, 1, {0.5f, 1.0f, 0.02f, 0.021f}};
  write_mask(page, pal, nullptr, 0.0f, Color::from_rgba(color::rgba(255, 255, 255, 10)), 0, 0,
             mask);
  // Half of 255 over black gives 127.
  EXPECT_EQ(page.rgba_at(0, 0), color::rgba(127, 127, 127, 255));
  EXPECT_EQ(page.rgba_at(1, 0), color::rgba(255, 255, 255, 255));  // the colour's alpha is dropped
  EXPECT_EQ(page.rgba_at(2, 0), color::rgba(0, 0, 0, 255));        // 0.02 and below is skipped
  // 0.021 × 255 = 5.355, which gives 5.
  EXPECT_EQ(page.rgba_at(3, 0), color::rgba(5, 5, 5, 255));

  // A register colour is written in its palette colour.
  Surface other = Surface::new_rgba(1, 1, 0);
  write_mask(other, pal, nullptr, 0.0f, Color::index(200), 0, 0, TextMask{1, 1, {1.0f}});
  EXPECT_EQ(other.rgba_at(0, 0), color::rgba(200, 200, 200, 255));
}

TEST(WriteMask, StencilAndPageEdgesKeepPixels) {
  const Palette pal = grey_palette();
  Surface page = Surface::from_indexed(4, 1, std::vector<uint8_t>{0, 1, 0, 2});
  Stencil st;
  st.registers = {0};
  // Stencil register 0 keeps every pixel holding 0; pixels holding 1 and 2 become 7.
  write_mask(page, pal, &st, 0.0f, Color::index(7), 0, 0, TextMask{4, 1, {1, 1, 1, 1}});
  EXPECT_EQ(page.indices(), (std::vector<uint8_t>{0, 7, 0, 7}));
  // Mask pixels off the page are dropped.
  Surface small = Surface::new_indexed(2, 2, 0);
  // At (-1, 1) the mask's left column and its second row fall off the 2 by 2 page, leaving only
  // row 1, columns 0 and 1.
  write_mask(small, pal, nullptr, 0.0f, Color::index(5), -1, 1, TextMask{3, 2, {1, 1, 1, 1, 1, 1}});
  EXPECT_EQ(small.indices(), (std::vector<uint8_t>{0, 0, 5, 5}));
}

TEST(PaintText, DrawsOnlyWhatLandsOnThePage) {
  const Palette pal = grey_palette();
  // Huge size and a long text far off the page's left: only the visible part is laid down.
  Surface page = Surface::new_indexed(64, 64, 0);
  std::string text;
  // The loop appends the full block character U+2588 (█) 20000 times.
  for (int k = 0; k < 20000; ++k) text += "\u2588";  // full blocks: ink wherever they fall
  ASSERT_TRUE(
      paint_text(page, pal, nullptr, 0.0f, Color::index(1), -100000, -100, text, 1e6f, kDejaVu)
          .has_value());
  size_t inked = 0;
  for (uint8_t v : page.indices()) inked += v == 1;
  // All 64 × 64 pixels take register 1.
  EXPECT_EQ(inked, 64u * 64u);

  // The same picture whether drawn whole or through the page's window.
  const Font font = dejavu();
  const TextMask whole = draw_text(font, "Ink", 20.0f);
  Surface a = Surface::new_rgba(30, 20, color::rgba(0, 0, 0, 255));
  Surface b = a;
  write_mask(a, pal, nullptr, 0.0f, Color::index(255), -7, -4, whole);
  ASSERT_TRUE(paint_text(b, pal, nullptr, 0.0f, Color::index(255), -7, -4, "Ink", 20.0f, kDejaVu));
  // Drawing the whole mask and letting write_mask clip it must match paint_text, which draws only
  // the page's window.
  EXPECT_EQ(a, b);

  // Wholly off the page: nothing, and no error.
  Surface c = Surface::new_indexed(8, 8, 0);
  EXPECT_TRUE(paint_text(c, pal, nullptr, 0.0f, Color::index(1), 100, 100, "x", 10.0f, kDejaVu));
  EXPECT_EQ(c, Surface::new_indexed(8, 8, 0));
}

TEST(TextOperation, ColourFirstThenHardEdgesUnderTheStencil) {
  Document d(ScreenMode::PalLores, 0, 0);
  const Surface blank = d.page;
  const auto bad = d.apply(op::Op(
      op::Text{10, 10, "Hi", 20.0f, ColorSpec::text("nope"), std::string("/no/such/font.ttf")}));
  ASSERT_FALSE(bad.has_value());
  // The colour is checked before the font: the font path is also bad, yet the error is the
  // colour's, and the page is untouched.
  EXPECT_EQ(bad.error(), CoreError::invalid_color("nope"));
  EXPECT_EQ(d.page, blank);

  ASSERT_TRUE(d.apply(op::Op(op::Text{10, 10, "Hi", 20.0f, ColorSpec::index(3), kDejaVu})));
  size_t inked = 0;
  for (uint8_t v : d.page.indices()) {
    // Hard edges: on an indexed page each pixel is either left at 0 or set to 3, never blended.
    EXPECT_TRUE(v == 0 || v == 3);
    inked += v == 3;
  }
  EXPECT_GT(inked, 20u);

  // A stencil on register 0 keeps the text off every pixel still holding 0.
  const Surface before = d.page;
  // From here on, pixels holding register 0 are protected.
  ASSERT_TRUE(d.apply(op::Op(op::SetStencil{{ColorSpec::index(0)}})));
  ASSERT_TRUE(d.apply(op::Op(op::Text{5, 5, "Hi there", 30.0f, ColorSpec::index(7), kDejaVu})));
  size_t repainted = 0;
  for (uint32_t y = 0; y < 256; ++y) {
    for (uint32_t x = 0; x < 320; ++x) {
      if (before.index_at(x, y) == 0) {
        EXPECT_EQ(d.page.index_at(x, y), 0) << x << "," << y;
      }
      repainted += d.page.index_at(x, y) == 7;
    }
  }
  EXPECT_GT(repainted, 0u);  // where the old text lay under the new one
}

TEST(TextOperation, RgbaPagesTakeTheTranslucency) {
  Document d(ScreenMode::Pc, 64, 32);
  // Translucency 50 lays the colour at half strength.
  ASSERT_TRUE(d.apply(op::Op(op::SetTranslucency{50})));
  ASSERT_TRUE(
      d.apply(op::Op(op::Text{0, 0, "\u2588", 30.0f, ColorSpec::text("#ffffff"), kDejaVu})));
  // Inside the full block the white is laid at half strength over the page's register 0 (black).
  EXPECT_EQ(d.page.rgba_at(8, 15), color::rgba(127, 127, 127, 255));
}

}  // namespace
}  // namespace pixoria::text
