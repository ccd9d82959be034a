/*
 * Tests how a Document is created and how it resolves colour specs. Amiga screen modes give fixed
 * sizes on indexed pages, while the Pc mode takes the requested size on an RGBA page. The drawing
 * state starts at fixed defaults, and the default palette has greys and sixteen-shade ramps.
 * resolve_color turns register numbers, p<n>, hex text and fg or bg into a Color suited to the
 * page type, or returns an invalid-colour error carrying the raw text.
 */
#include "core/document/document.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace pixoria {
namespace {

// Reads register k, whose three bytes start at 3 * k in the flat palette.
std::array<uint8_t, 3> reg(const Palette& p, int k) {
  return {p[3 * k], p[3 * k + 1], p[3 * k + 2]};
}

// Amiga modes ignore the requested size. Pc clamps each side to 1..16384, so 0 becomes 1 and 20000
// becomes 16384. Amiga pages are filled with register 0 and draw with 1 on 0, while Pc pages are
// opaque black with a white foreground.
TEST(DocumentCreation, EveryScreenMode) {
  struct Case {
    ScreenMode mode;
    uint32_t ask_w, ask_h;
    uint32_t w, h;
  } cases[] = {
      {ScreenMode::PalLores, 10, 10, 320, 256},  {ScreenMode::PalLoresLaced, 0, 0, 320, 512},
      {ScreenMode::PalHires, 10, 10, 640, 256},  {ScreenMode::PalHiresLaced, 99999, 1, 640, 512},
      {ScreenMode::NtscLores, 1, 1, 320, 200},   {ScreenMode::NtscHiresLaced, 1, 1, 640, 400},
      {ScreenMode::SuperHires, 1, 1, 1280, 256}, {ScreenMode::Pc, 0, 0, 1, 1},
      {ScreenMode::Pc, 20000, 5, 16384, 5},      {ScreenMode::Pc, 800, 600, 800, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    const Document d(c.mode, c.ask_w, c.ask_h);
    EXPECT_EQ(d.page.width(), c.w);
    EXPECT_EQ(d.page.height(), c.h);
    EXPECT_EQ(screen_mode_size(c.mode, c.ask_w, c.ask_h), std::pair(c.w, c.h));
    EXPECT_EQ(d.mode, c.mode);
    EXPECT_EQ(d.spare, d.page);
    const bool amiga = c.mode != ScreenMode::Pc;
    EXPECT_EQ(is_amiga(c.mode), amiga);
    EXPECT_EQ(d.page.is_indexed(), amiga);
    if (amiga) {
      EXPECT_EQ(d.page, Surface::new_indexed(c.w, c.h, 0));
      EXPECT_EQ(d.fg, Color::index(1));
      EXPECT_EQ(d.bg, Color::index(0));
    } else {
      EXPECT_EQ(d.page, Surface::new_rgba(c.w, c.h, 0xFF000000u));
      EXPECT_EQ(d.fg, Color::from_rgba(0xFFFFFFFFu));
      EXPECT_EQ(d.bg, Color::from_rgba(0xFF000000u));
    }
  }
}

TEST(DocumentCreation, DrawingStateStartsAtItsDefaults) {
  const Document d(ScreenMode::PalLores, 0, 0);
  EXPECT_EQ(d.brush, Brush::builtin(1, true));
  EXPECT_EQ(d.palette, document::default_palette());
  EXPECT_EQ(d.draw_mode, DrawMode::Color);
  EXPECT_EQ(d.fill_kind, FillKind::Solid);
  EXPECT_EQ(d.fill_dither, 2);
  EXPECT_EQ(d.range_low, 16);
  EXPECT_EQ(d.range_high, 31);
  ASSERT_EQ(d.cycles.size(), 1u);
  EXPECT_EQ(d.cycles[0], (CycleRange{16, 31, 8.0f, false, true}));
  EXPECT_FALSE(d.stencil);
  EXPECT_FALSE(d.symmetry);
  EXPECT_FALSE(d.grid);
  EXPECT_EQ(d.translucency, 0.0f);
  EXPECT_EQ(d.fps, 12.0f);
  EXPECT_TRUE(d.frames.empty());
  EXPECT_EQ(d.frame_index, 0u);
  EXPECT_TRUE(d.layers.empty());
  EXPECT_TRUE(d.undo_stack.empty());
  EXPECT_TRUE(d.redo_stack.empty());
  EXPECT_FALSE(d.suggestion);
  EXPECT_FALSE(d.era_cache);
  EXPECT_EQ(d.revision, 0u);
  EXPECT_FALSE(d.play_cycling);
  EXPECT_FALSE(d.play_animation);
}

// Registers 0 to 15 are greys from black to white. From 16 on, each ramp holds 16 shades, with its
// base colour at shade 9. Register 25 is the base of the red ramp 16..31, and 41 is the base of
// the orange ramp starting at 32.
TEST(DefaultPalette, GreysAndRamps) {
  const Palette p = document::default_palette();
  struct Case {
    int k;
    std::array<uint8_t, 3> rgb;
  } cases[] = {
      {0, {0, 0, 0}},      {1, {17, 17, 17}},  {15, {255, 255, 255}},  {16, {38, 0, 0}},
      {24, {231, 0, 0}},   {25, {255, 0, 0}},  {31, {255, 204, 204}},  {32, {38, 19, 0}},
      {41, {255, 128, 0}}, {130, {0, 41, 86}}, {255, {224, 228, 232}},
  };
  for (const auto& c : cases) EXPECT_EQ(reg(p, c.k), c.rgb) << c.k;
  // Shade 9 of every ramp is its base colour.
  EXPECT_EQ(reg(p, 16 + 16 * 12 + 9), (std::array<uint8_t, 3>{140, 90, 50}));
  EXPECT_EQ(reg(p, 16 + 16 * 6 + 9), (std::array<uint8_t, 3>{0, 220, 255}));
}

// On an indexed page an RGB colour maps to the nearest register, dropping any alpha, while on an
// RGBA page registers expand through the palette. p<n> takes decimal 0..255, in either case, with
// an optional plus sign and leading zeros. Bare decimals up to 255 are registers. "256" is read as
// hex and expanded to #225566, while "1234", with four digits, fails. Unicode spaces are trimmed,
// but a zero-width space, a cut sequence or an overlong form makes the text invalid.
TEST(ResolveColor, Table) {
  const Document indexed(ScreenMode::PalLores, 0, 0);
  Document rgba(ScreenMode::Pc, 4, 4);
  const Palette& p = indexed.palette;
  const auto reg_rgba = [&](uint8_t n) { return Color::from_rgba(color::register_rgba(p, n)); };
  struct Case {
    ColorSpec spec;
    std::optional<Color> on_indexed;  // nothing: an invalid colour
    std::optional<Color> on_rgba;
  } cases[] = {
      {ColorSpec::index(7), Color::index(7), reg_rgba(7)},
      {ColorSpec::index(255), Color::index(255), reg_rgba(255)},
      {ColorSpec::text("p12"), Color::index(12), reg_rgba(12)},
      {ColorSpec::text("P12"), Color::index(12), reg_rgba(12)},
      {ColorSpec::text("p+12"), Color::index(12), reg_rgba(12)},
      {ColorSpec::text("p012"), Color::index(12), reg_rgba(12)},
      {ColorSpec::text("  p0 \t"), Color::index(0), reg_rgba(0)},
      {ColorSpec::text("p"), std::nullopt, std::nullopt},
      {ColorSpec::text("p-1"), std::nullopt, std::nullopt},
      {ColorSpec::text("p256"), std::nullopt, std::nullopt},
      {ColorSpec::text("px"), std::nullopt, std::nullopt},
      {ColorSpec::text("p++1"), std::nullopt, std::nullopt},
      {ColorSpec::text("pabcdef"), std::nullopt, std::nullopt},  // never read as hexadecimal
      {ColorSpec::text("255"), Color::index(255), reg_rgba(255)},
      {ColorSpec::text("+7"), Color::index(7), reg_rgba(7)},
      {ColorSpec::text("0000000012"), Color::index(12), reg_rgba(12)},
      {ColorSpec::text("12"), Color::index(12), reg_rgba(12)},
      {ColorSpec::text("256"), Color::index(color::nearest_register(p, color::rgba(34, 85, 102))),
       Color::from_rgba(color::rgba(34, 85, 102))},
      {ColorSpec::text("1234"), std::nullopt, std::nullopt},
      {ColorSpec::text("123456"), Color::index(130), Color::from_rgba(color::rgba(18, 52, 86))},
      {ColorSpec::text(" #FF8000 "), Color::index(41), Color::from_rgba(color::rgba(255, 128, 0))},
      {ColorSpec::text("#ff000080"), Color::index(25),
       Color::from_rgba(color::rgba(255, 0, 0, 128))},
      {ColorSpec::text("#ff000000"), Color::index(25), Color::from_rgba(color::rgba(255, 0, 0, 0))},
      // Unicode white space: no-break space, en quad, ideographic space, line separator.
      {ColorSpec::text("\u00A0#f00\u2000"), Color::index(25),
       Color::from_rgba(color::rgba(255, 0, 0))},
      {ColorSpec::text("\u3000p3\u2028"), Color::index(3), reg_rgba(3)},
      {ColorSpec::text("\u200B#f00"), std::nullopt, std::nullopt},  // zero width space is no space
      {ColorSpec::text("\xC2"), std::nullopt, std::nullopt},        // a cut UTF-8 sequence
      // Overlong forms of a space and of a no-break space are no white space.
      {ColorSpec::text("\xC0\xA0p3"), std::nullopt, std::nullopt},
      {ColorSpec::text("#f00\xE0\x82\xA0"), std::nullopt, std::nullopt},
      {ColorSpec::text("FG"), std::nullopt, std::nullopt},
      {ColorSpec::text("rouge"), std::nullopt, std::nullopt},
      {ColorSpec::text(""), std::nullopt, std::nullopt},
      {ColorSpec::text("   "), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The text used in failure messages and expected in the error; index specs are shown as their
    // number.
    const std::string shown = c.spec.is_index() ? std::to_string(std::get<uint8_t>(c.spec.value))
                                                : std::get<std::string>(c.spec.value);
    // The cast gives the braced list one element type, since one pointer is const and the other is
    // not.
    for (const Document* d : {&indexed, static_cast<const Document*>(&rgba)}) {
      const auto want = d == &indexed ? c.on_indexed : c.on_rgba;
      const CoreResult<Color> got = d->resolve_color(c.spec);
      if (want) {
        EXPECT_EQ(got, *want) << "'" << shown << "' rgba page: " << d->page.is_rgba();
      } else {
        ASSERT_FALSE(got) << "'" << shown << "'";
        // The error carries the text exactly as sent, white space included.
        EXPECT_EQ(got.error(), CoreError::invalid_color(shown));
      }
    }
  }
}

// fg and bg come back unchanged even when their kind does not match the page, as with an RGBA
// colour on an indexed page.
TEST(ResolveColor, ForegroundAndBackgroundAreReturnedAsStored) {
  Document d(ScreenMode::PalLores, 0, 0);
  d.fg = Color::from_rgba(0x80112233u);  // an RGBA colour on an indexed page stays as it is
  d.bg = Color::index(9);
  EXPECT_EQ(d.resolve_color(ColorSpec::text("fg")), d.fg);
  EXPECT_EQ(d.resolve_color(ColorSpec::text(" bg\n")), d.bg);
  Document pc(ScreenMode::Pc, 2, 2);
  pc.bg = Color::index(4);
  EXPECT_EQ(pc.resolve_color(ColorSpec::text("bg")), Color::index(4));
}

// Registers are read from the current palette at call time and come back fully opaque.
TEST(ResolveColor, RegistersFollowThePalette) {
  Document d(ScreenMode::Pc, 2, 2);
  d.palette[3 * 7] = 1;
  d.palette[3 * 7 + 1] = 2;
  d.palette[3 * 7 + 2] = 3;
  EXPECT_EQ(d.resolve_color(ColorSpec::index(7)), Color::from_rgba(color::rgba(1, 2, 3, 255)));
  EXPECT_EQ(d.resolve_color(ColorSpec::text("p7")), Color::from_rgba(color::rgba(1, 2, 3, 255)));
  EXPECT_EQ(CoreError::invalid_color("rouge").text(),
            "couleur invalide : rouge (attendu #rrggbb, #rrggbbaa, p<n> ou un registre 0-255)");
}

}  // namespace
}  // namespace pixoria
