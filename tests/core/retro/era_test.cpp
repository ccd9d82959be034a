/*
 * Tests the conversion of pictures between eras, meaning colour budgets (Today, Ocs1985, Aga1993):
 * 12-bit rounding, target sizes, the choice of palette and the Document calls built on them.
 * analyse_era gives an EraAnalysis (pixels, used registers, era) that is cached per revision.
 * convert_picture and era_palette turn such an analysis into an indexed page and palette. set_era
 * applies a conversion to a Document and records an undo step, or refuses to raise the era once
 * the page has been painted since it was lowered.
 */
#include "core/retro/era.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/document/document.hpp"

namespace pixoria::era {
namespace {

using quantize::Pixel;
using quantize::Rgb;

// Reads register k as three bytes at 3k, 3k+1 and 3k+2 of the flat palette.
Rgb reg(const Palette& p, size_t k) { return {p[3 * k], p[3 * k + 1], p[3 * k + 2]}; }

EraAnalysis analysis_of(uint32_t w, uint32_t h, std::vector<Pixel> pixels,
                        std::vector<UsedRegister> used = {}, Era era = Era::Today) {
  EraAnalysis a;
  a.width = w;
  a.height = h;
  a.pixels = std::move(pixels);
  a.used = std::move(used);
  a.era = era;
  return a;
}

// A page of 40 x 30 using registers 0..n-1 in stripes, under a palette of distinct colours.
Document striped_page(int n) {
  Document d(ScreenMode::PalLores, 0, 0);
  d.page = Surface::new_indexed(40, 30, 0);
  for (uint32_t y = 0; y < 30; ++y) {
    for (uint32_t x = 0; x < 40; ++x) d.page.set_index(x, y, uint8_t((x + 40 * y) % uint32_t(n)));
  }
  std::mt19937 rng(1);
  for (uint8_t& c : d.palette) c = uint8_t(rng());
  ++d.revision;
  return d;
}

// The result is the nearest multiple of 17, with the midpoints at 8.5 + 17k. For example 8 gives
// 0, 9 gives 17, 25 gives 17, 26 gives 34, 246 gives 238 and 247 gives 255.
TEST(Round12, NearestMultipleOf17) {
  const std::pair<int, int> cases[] = {{0, 0},     {8, 0},     {9, 17},    {25, 17},   {26, 34},
                                       {128, 136}, {246, 238}, {247, 255}, {255, 255}, {42, 34}};
  for (auto [in, out] : cases) EXPECT_EQ(round12(uint8_t(in)), out) << in;
}

// For Aga1993 the picture is scaled to fit 320 x 256, keeping aspect and never enlarging. 400 x
// 1000 gives 102.4, rounded down to 102 by 256. 10000 x 1 keeps a height of 1 rather than going to
// 0.
TEST(ConvertPicture, TargetSizes) {
  struct Case {
    uint32_t w, h, nw, nh;
  } cases[] = {{640, 512, 320, 256}, {1000, 100, 320, 32}, {400, 1000, 102, 256},
               {320, 256, 320, 256}, {100, 50, 100, 50},   {10000, 1, 320, 1},
               {1, 3000, 1, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const EraAnalysis a =
        analysis_of(c.w, c.h, std::vector<Pixel>(size_t(c.w) * c.h, Pixel{90, 120, 200}));
    const EraPicture p = convert_picture(a, Era::Aga1993, 0.35f);
    EXPECT_TRUE(p.page.is_indexed());
    EXPECT_EQ(p.page.width(), c.nw);
    EXPECT_EQ(p.page.height(), c.nh);
  }
}

// The first 32 pixels carry the kept colour and the rest the new one. The new colour (100, 50, 3)
// rounds to (102, 51, 0) and takes register 1, and every higher register stays black.
TEST(ConvertPicture, KeptRegistersAndTheirRounding) {
  // For ocs1985 the kept (8, 9, 255) becomes (0, 17, 255); the new colour is rounded as well.
  std::vector<Pixel> px(64, Pixel{8, 9, 255});
  for (size_t i = 32; i < 64; ++i) px[i] = {100, 50, 3};
  const EraAnalysis a = analysis_of(8, 8, px, {{0, {8, 9, 255}}}, Era::Aga1993);
  const EraPicture ocs = convert_picture(a, Era::Ocs1985, 0.0f);
  EXPECT_EQ(reg(ocs.palette, 0), (Rgb{0, 17, 255}));
  EXPECT_EQ(reg(ocs.palette, 1), (Rgb{102, 51, 0}));
  for (size_t k = 2; k < 256; ++k) EXPECT_EQ(reg(ocs.palette, k), (Rgb{0, 0, 0})) << k;
  const std::vector<uint8_t> idx = ocs.page.indices();
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[63], 1);
  // aga1993 keeps the colour as it is.
  EXPECT_EQ(reg(convert_picture(a, Era::Aga1993, 0.0f).palette, 0), (Rgb{8, 9, 255}));
}

// With 32 registers used, the Ocs palette is the picture's own palette rounded to 12 bits, and
// registers 32 and up are black.
TEST(ConvertPicture, AllRegistersUsedKeepsThePicturesOwnPalette) {
  Document d = striped_page(32);
  const auto a = d.analyse_era();
  ASSERT_EQ(a->used.size(), 32u);
  const EraPicture p = convert_picture(*a, Era::Ocs1985, 0.35f);
  for (size_t k = 0; k < 32; ++k) {
    const Rgb c = reg(d.palette, k);
    EXPECT_EQ(reg(p.palette, k), (Rgb{round12(c[0]), round12(c[1]), round12(c[2])})) << k;
  }
  for (size_t k = 32; k < 256; ++k) EXPECT_EQ(reg(p.palette, k), (Rgb{0, 0, 0})) << k;
}

// Register 0 is black and register 1 white. 10 and 250 lie within 24 of them, so no pixel is new
// and the cut runs on all pixels into the free registers 2 onward.
TEST(EraPalette, NovelPixelsAndTheFallbackToAll) {
  const std::vector<UsedRegister> kept{{0, {0, 0, 0}}, {1, {255, 255, 255}}};
  // Every pixel within 24 of a kept colour: the median cut runs on all of them.
  std::vector<Pixel> covered(100, Pixel{10, 10, 10});
  for (size_t i = 50; i < 100; ++i) covered[i] = {250, 250, 250};
  const EraPalette all = era_palette(kept, covered, 12, false);
  EXPECT_EQ(all.count, 12u);
  EXPECT_EQ(reg(all.colors, 2), (Rgb{10, 10, 10}));
  EXPECT_EQ(reg(all.colors, 3), (Rgb{250, 250, 250}));
  EXPECT_EQ(reg(all.colors, 4), (Rgb{0, 0, 0}));

  // Far pixels are enough for the free registers: only they are cut.
  std::vector<Pixel> mixed(1000, Pixel{5, 5, 5});
  for (size_t i = 0; i < 20; ++i) mixed[i] = {200, 0, 0};
  for (size_t i = 20; i < 40; ++i) mixed[i] = {0, 0, 200};
  const EraPalette novel = era_palette(kept, mixed, 4, false);
  EXPECT_EQ(reg(novel.colors, 2), (Rgb{0, 0, 200}));
  EXPECT_EQ(reg(novel.colors, 3), (Rgb{200, 0, 0}));

  // A kept register at or above the count is not kept.
  const EraPalette cut = era_palette({{{5, {1, 2, 3}}}}, mixed, 4, false);
  EXPECT_EQ(reg(cut.colors, 5), (Rgb{0, 0, 0}));
}

// Strength is clamped to 0..1. The last check shows strength changes the result on this random
// picture.
TEST(ConvertPicture, StrengthIsClampedToZeroOne) {
  std::mt19937 rng(4);
  std::vector<Pixel> px(50 * 40);
  for (Pixel& p : px) p = {float(rng() % 256), float(rng() % 256), float(rng() % 256)};
  const EraAnalysis a = analysis_of(50, 40, px);
  const auto page = [&](float s) { return convert_picture(a, Era::Ocs1985, s).page; };
  EXPECT_EQ(page(-1.0f), page(0.0f));
  EXPECT_EQ(page(5.0f), page(1.0f));
  EXPECT_NE(page(0.0f), page(1.0f));
}

// ---- the document's era ----

TEST(AnalyseEra, EraOfThePage) {
  // 32 registers fit Ocs1985, and using register 32 moves the page to Aga1993. used is ordered by
  // register, and each pixel is its register's colour as floats.
  Document d = striped_page(32);
  EXPECT_EQ(d.analyse_era()->era, Era::Ocs1985);
  d.page.set_index(3, 3, 32);
  ++d.revision;
  const auto a = d.analyse_era();
  EXPECT_EQ(a->era, Era::Aga1993);
  EXPECT_EQ(a->used.size(), 33u);
  EXPECT_EQ(a->used.back(), (UsedRegister{32, reg(d.palette, 32)}));
  EXPECT_EQ(a->revision, d.revision);
  ASSERT_EQ(a->pixels.size(), 40u * 30u);
  const Rgb c = reg(d.palette, 32);
  EXPECT_EQ(a->pixels[3 * 40 + 3], (Pixel{float(c[0]), float(c[1]), float(c[2])}));
  // The cache is shared, not copied, while the revision stands.
  EXPECT_EQ(d.analyse_era().get(), a.get());

  // An RGBA page analyses as Today with no used registers. Pixels keep RGB and drop alpha, so
  // (1,1) at width 5 is index 6.
  Document rgba(ScreenMode::Pc, 5, 4);
  rgba.page.set_rgba(1, 1, color::rgba(10, 20, 30, 0));
  const auto t = rgba.analyse_era();
  EXPECT_EQ(t->era, Era::Today);
  EXPECT_TRUE(t->used.empty());
  EXPECT_EQ(t->pixels[5 + 1], (Pixel{10, 20, 30}));
}

// The page has 16 registers, so it analyses as Ocs1985. Raising it is refused, and the page,
// revision and undo stack are unchanged.
TEST(SetEra, RefusesToGoUp) {
  Document d = striped_page(16);
  const Surface before = d.page;
  const uint64_t revision = d.revision;
  const auto r = d.set_era(Era::Aga1993, 0.35f);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "monter de 1985 · OCS 32 couleurs à 1993 · AGA 256 couleurs demande l'IA "
            "(remastériser)");
  EXPECT_EQ(d.page, before);
  EXPECT_EQ(d.revision, revision);
  EXPECT_TRUE(d.undo_stack.empty());
}

// Lowering sets PalLores, fg 31 and bg 0. Raising back to Today rebuilds from the cached source
// analysis, so only alpha is lost.
TEST(SetEra, DownAndBackUpWithoutPaintingIsLossless) {
  // An RGBA picture to ocs1985 and back to today gives the picture again, opaque.
  Document d(ScreenMode::Pc, 90, 70);
  std::mt19937 rng(8);
  for (uint32_t y = 0; y < 70; ++y) {
    for (uint32_t x = 0; x < 90; ++x) d.page.set_rgba(x, y, color::rgba(rng(), rng(), rng(), 255));
  }
  d.page.set_rgba(0, 0, color::rgba(1, 2, 3, 0));
  const Surface original = d.page;
  ASSERT_TRUE(d.set_era(Era::Ocs1985, 0.35f));
  EXPECT_TRUE(d.page.is_indexed());
  EXPECT_EQ(d.mode, ScreenMode::PalLores);
  EXPECT_EQ(d.fg, Color::index(31));
  EXPECT_EQ(d.bg, Color::index(0));
  EXPECT_EQ(d.analyse_era()->era, Era::Today);  // the cache still describes the source
  ASSERT_TRUE(d.set_era(Era::Today, 0.35f));
  ASSERT_TRUE(d.page.is_rgba());
  EXPECT_EQ(d.mode, ScreenMode::Pc);
  EXPECT_EQ(d.fg, Color::from_rgba(0xFFFFFFFFu));
  EXPECT_EQ(d.bg, Color::from_rgba(0xFF000000u));
  Surface opaque = original;
  opaque.set_rgba(0, 0, color::rgba(1, 2, 3, 255));
  EXPECT_EQ(d.page, opaque);

  // today to today rebuilds the page from the analysed pixels: transparent becomes opaque.
  Document t(ScreenMode::Pc, 3, 2);
  t.page.set_rgba(2, 1, color::rgba(40, 50, 60, 0));
  ++t.revision;
  ASSERT_TRUE(t.set_era(Era::Today, 0.35f));
  EXPECT_EQ(t.page.rgba_at(2, 1), color::rgba(40, 50, 60, 255));
  EXPECT_EQ(t.page.rgba_at(0, 0), color::rgba(0, 0, 0, 255));
}

// 200 registers make the first analysis Aga1993. Lowering and then raising without painting gives
// exactly convert_picture of that first analysis.
TEST(SetEra, AgaDownAndUpStartsFromTheFirstPageUntilPainted) {
  Document d = striped_page(200);
  const auto first = d.analyse_era();
  ASSERT_EQ(first->era, Era::Aga1993);
  const EraPicture want = convert_picture(*first, Era::Aga1993, 0.35f);
  ASSERT_TRUE(d.set_era(Era::Ocs1985, 0.35f));
  // The cache still holds the first page, now valid for the converted one.
  const auto cached = d.analyse_era();
  EXPECT_EQ(cached->pixels, first->pixels);
  EXPECT_EQ(cached->used, first->used);
  EXPECT_EQ(cached->era, Era::Aga1993);
  EXPECT_EQ(cached->revision, d.revision);
  // Registers 32 and up lose their colours; every pixel is re-chosen among the 32.
  for (uint8_t v : d.page.indices()) ASSERT_LT(v, 32);
  for (size_t k = 32; k < 256; ++k) EXPECT_EQ(reg(d.palette, k), (Rgb{0, 0, 0})) << k;
  ASSERT_TRUE(d.set_era(Era::Aga1993, 0.35f));
  EXPECT_EQ(d.page, want.page);
  EXPECT_EQ(d.palette, want.palette);

  // One stroke in between: the page is now what it shows, and going up is refused.
  ASSERT_TRUE(d.set_era(Era::Ocs1985, 0.35f));
  d.page.set_index(0, 0, 5);
  ++d.revision;
  const auto r = d.set_era(Era::Aga1993, 0.35f);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("monter de 1985"), std::string::npos);
}

// Ocs1985 drops the cycle range 20..40 because it reaches past register 31, and keeps 0..31.
// Aga1993 keeps both. Frames and suggestion are cleared, the revision rises by one, and one undo
// step restores all of it.
TEST(ConvertToEra, CycleRangesFramesAndUndo) {
  for (Era target : {Era::Ocs1985, Era::Aga1993}) {
    SCOPED_TRACE(int(target));
    Document d = striped_page(200);
    d.cycles = {{20, 40, 4.0f, false, true}, {0, 31, 8.0f, false, true}};
    d.frames = {d.page, d.page};
    d.frame_index = 1;
    d.suggestion = document::Suggestion{};
    const Surface page = d.page;
    const Palette palette = d.palette;
    const auto cycles = d.cycles;
    const uint64_t revision = d.revision;
    ASSERT_TRUE(d.set_era(target, 0.35f));
    if (target == Era::Ocs1985) {
      EXPECT_EQ(d.cycles, (std::vector<CycleRange>{cycles[1]}));
    } else {
      EXPECT_EQ(d.cycles, cycles);
    }
    EXPECT_TRUE(d.frames.empty());
    EXPECT_EQ(d.frame_index, 0u);
    EXPECT_FALSE(d.suggestion);
    EXPECT_EQ(d.revision, revision + 1);
    EXPECT_EQ(d.era_cache->revision, d.revision);
    EXPECT_EQ(d.analyse_era()->revision, d.revision);  // the record a job compares with the page
    EXPECT_EQ(d.undo_stack.size(), 1u);

    ASSERT_TRUE(d.undo());
    EXPECT_EQ(d.page, page);
    EXPECT_EQ(d.palette, palette);
    EXPECT_EQ(d.mode, ScreenMode::PalLores);
    EXPECT_EQ(d.cycles, cycles);
    EXPECT_EQ(d.frames.size(), 2u);
    EXPECT_EQ(d.fg, Color::index(1));
  }
}

}  // namespace
}  // namespace pixoria::era
