#include "core/anim/cycling.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "core/document/document.hpp"
#include "core/formats/netpbm_tools.hpp"
#include "support/shell.hpp"

namespace pixoria::cycling {
namespace {

using quantize::Pixel;

std::vector<Pixel> solid(uint32_t w, uint32_t h, Pixel c) {
  return std::vector<Pixel>(size_t(w) * h, c);
}

Zone zone(Effect e, std::optional<Detect> d = std::nullopt,
          std::optional<paint::Shape> s = std::nullopt) {
  Zone z;
  z.effect = e;
  z.detect = d;
  z.shape = s;
  return z;
}

paint::Shape rect(float x, float y, float w, float h) { return {paint::Rect{x, y, w, h}}; }

using test::capture;

size_t count_of(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

TEST(DetectMask, SinglePixelColours) {
  struct Case {
    Pixel c;
    bool fire, water;
  };
  const Case cases[] = {
      {{255, 0, 0}, true, false},      {{255, 200, 0}, true, false},
      {{200, 90, 90}, true, false},    {{128, 128, 128}, false, false},
      {{255, 255, 255}, false, false}, {{0, 0, 0}, false, false},
      {{0, 128, 255}, false, true},    {{0, 255, 255}, false, true},
      {{0, 0, 255}, false, false},     {{255, 0, 40}, true, false},
      {{40, 40, 160}, false, false},
  };
  for (const Case& k : cases) {
    const std::vector<Pixel> one{k.c};
    SCOPED_TRACE(::testing::Message() << k.c[0] << "," << k.c[1] << "," << k.c[2]);
    EXPECT_EQ(detect_mask(one, 1, 1, Detect::Fire), std::vector<uint8_t>{k.fire});
    EXPECT_EQ(detect_mask(one, 1, 1, Detect::Water), std::vector<uint8_t>{k.water});
  }
  // A list of the wrong length gives no mask rather than reading past it.
  EXPECT_TRUE(detect_mask(std::vector<Pixel>(3), 2, 2, Detect::Fire).empty());
}

TEST(DetectMask, CleanUpRemovesSpecksAndFillsHoles) {
  const Pixel red{255, 0, 0}, grey{90, 90, 90};
  auto speck = solid(5, 5, grey);
  speck[2 * 5 + 2] = red;
  EXPECT_EQ(detect_mask(speck, 5, 5, Detect::Fire), std::vector<uint8_t>(25, 0));

  auto hole = solid(5, 5, red);
  hole[2 * 5 + 2] = grey;
  EXPECT_EQ(detect_mask(hole, 5, 5, Detect::Fire), std::vector<uint8_t>(25, 1));

  // Border pixels keep their first pass; a picture 2 wide is not cleaned at all.
  auto corner = solid(5, 5, grey);
  corner[0] = red;
  EXPECT_EQ(detect_mask(corner, 5, 5, Detect::Fire)[0], 1);
  auto narrow = solid(2, 5, grey);
  narrow[2 * 2] = red;
  EXPECT_EQ(detect_mask(narrow, 2, 5, Detect::Fire)[4], 1);
}

TEST(DetectMask, LightsAgainstTheirSurroundings) {
  auto dark = solid(7, 7, {0, 0, 0});
  dark[3 * 7 + 3] = {255, 255, 255};
  auto m = detect_mask(dark, 7, 7, Detect::Lights);
  EXPECT_EQ(m[3 * 7 + 3], 1);
  EXPECT_EQ(std::count(m.begin(), m.end(), 1), 1);

  EXPECT_EQ(detect_mask(solid(7, 7, {255, 255, 255}), 7, 7, Detect::Lights),
            std::vector<uint8_t>(49, 0));

  // A corner has two neighbours three pixels away: their mean is the surrounding.
  auto corner = solid(4, 4, {0, 0, 0});
  corner[0] = {255, 255, 255};
  corner[3] = {200, 200, 200};                                 // (3, 0)
  corner[12] = {200, 200, 200};                                // (0, 3)
  EXPECT_EQ(detect_mask(corner, 4, 4, Detect::Lights)[0], 0);  // 255 is not above 200 + 60
  corner[12] = {60, 60, 60};                                   // mean 130
  EXPECT_EQ(detect_mask(corner, 4, 4, Detect::Lights)[0], 1);
}

TEST(FbmNoise, RepeatableBoundedAndSeeded) {
  int differ = 0;
  for (int i = 0; i < 200; ++i) {
    const float x = float(i) * 0.37f - 20.0f, y = float(i % 17) * 1.9f;
    const float a = fbm_noise(x, y, 7);
    EXPECT_EQ(a, fbm_noise(x, y, 7));
    EXPECT_GE(a, 0.0f);
    EXPECT_LE(a, 1.0f);
    differ += a != fbm_noise(x, y, 8);
  }
  EXPECT_GT(differ, 190);
  const float far = fbm_noise(3e38f, -3e38f, 1);  // beyond every lattice index: no trap
  (void)far;
}

TEST(AutoCycle, OneFlowZoneTakesThirtyTwoRegisters) {
  // Left half blue water, right half a grey ramp.
  std::vector<Pixel> px;
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x)
      px.push_back(x < 32 ? Pixel{0, float(100 + 4 * y), 255}
                          : Pixel{float(4 * x), float(4 * x), float(4 * x)});
  const std::vector<Zone> zones{zone(Effect::Flow, Detect::Water)};
  auto b = auto_cycle(px, 64, 32, zones, 256, 0.5f);
  ASSERT_TRUE(b) << b.error();
  ASSERT_EQ(b->report.size(), 1u);
  ASSERT_EQ(b->cycles.size(), 4u);
  const uint32_t k = b->cycles[0].low;
  EXPECT_GT(k, 0u);
  EXPECT_LE(k, 224u);
  EXPECT_EQ(b->report[0], fmt::format("zone 0 (Flow) : 1024 pixels, 4 niveaux x 8 phases, "
                                      "registres {}-{}",
                                      k, k + 31));
  for (uint32_t l = 0; l < 4; ++l) {
    EXPECT_EQ(b->cycles[l].low, k + 8 * l);
    EXPECT_EQ(b->cycles[l].high, k + 8 * l + 7);
    EXPECT_EQ(b->cycles[l].rate, 10.0f);
    EXPECT_TRUE(b->cycles[l].active);
    EXPECT_FALSE(b->cycles[l].reverse);
  }
  // Owned pixels take the zone's registers, the others only still colours; unused are black.
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const uint8_t r = b->page.index_at(x, y);
      if (x < 32)
        EXPECT_TRUE(r >= k && r <= k + 31) << x << "," << y;
      else
        EXPECT_LT(r, k) << x << "," << y;
    }
  for (uint32_t r = k + 32; r < 256; ++r)
    EXPECT_EQ(color::register_rgba(b->palette, uint8_t(r)), color::rgba(0, 0, 0));
}

TEST(AutoCycle, Budget) {
  const auto px = solid(8, 8, {255, 0, 0});
  auto run = [&](std::vector<Zone> zones, uint64_t colors) {
    return auto_cycle(px, 8, 8, zones, colors, 0.0f);
  };
  const std::string full = "trop de zones animées pour la palette : réduisez levels/phases";
  Zone small = zone(Effect::Pulse, Detect::Fire);
  small.levels = 2, small.phases = 4;
  EXPECT_TRUE(run({small}, 8));  // 8 counts as 16, leaving 8
  small.phases = 5;
  EXPECT_EQ(run({small}, 8).error(), full);
  Zone big = zone(Effect::Fire, Detect::Fire);
  big.levels = 8, big.phases = 16;
  EXPECT_EQ(run({big, big}, 256).error(), full);
  // Given values are held: 9 levels count as 8, 1 phase as 4; colors above 256 as 256.
  Zone held = zone(Effect::Fire, Detect::Fire);
  held.levels = 9, held.phases = 1;
  auto b = run({held, held, held, held, held, held, held}, 100000);
  ASSERT_TRUE(b) << b.error();      // 7 x 32 = 224 leaves 32
  EXPECT_EQ(b->cycles.size(), 8u);  // the first zone owns every pixel, the others are empty
  EXPECT_EQ(b->report[6], "zone 6 (Fire) : vide");
}

TEST(AutoCycle, ZoneWithoutShapeOrDetectIsRefusedFirst) {
  const auto px = solid(4, 4, {0, 0, 0});
  Zone big = zone(Effect::Fire, Detect::Fire);
  big.levels = 8, big.phases = 16;
  const std::vector<Zone> zones{big, big, zone(Effect::Pulse), zone(Effect::Flow)};
  EXPECT_EQ(auto_cycle(px, 4, 4, zones, 256, 0).error(), "zone 2 : `shape` ou `detect` requis");
  EXPECT_FALSE(auto_cycle(px, 4, 3, {}, 256, 0));  // the list does not fill the page
  EXPECT_FALSE(auto_cycle({}, 0, 0, {}, 256, 0));
}

TEST(AutoCycle, OwnershipEmptyZonesAndCoverage) {
  const auto px = solid(20, 10, {120, 60, 30});
  const std::vector<Zone> zones{
      zone(Effect::Flow, std::nullopt, rect(0, 0, 5, 10)),
      zone(Effect::Fire, std::nullopt, rect(0, 0, 10, 10)),        // loses its left half to zone 0
      zone(Effect::Pulse, Detect::Water),                          // nothing blue: empty
      zone(Effect::Twinkle, std::nullopt, rect(10.5f, 0, 1, 1)),   // half of two pixels
      zone(Effect::Twinkle, std::nullopt, rect(12.51f, 0, 1, 1)),  // 0.49 and 0.51
  };
  auto b = auto_cycle(px, 20, 10, zones, 256, 0.0f);
  ASSERT_TRUE(b) << b.error();
  ASSERT_EQ(b->report.size(), 5u);
  EXPECT_NE(b->report[0].find(": 50 pixels"), std::string::npos) << b->report[0];
  EXPECT_NE(b->report[1].find(": 50 pixels"), std::string::npos) << b->report[1];
  EXPECT_EQ(b->report[2], "zone 2 (Pulse) : vide");
  EXPECT_NE(b->report[3].find(": 2 pixels"), std::string::npos) << b->report[3];
  EXPECT_NE(b->report[4].find(": 1 pixels"), std::string::npos) << b->report[4];
  EXPECT_EQ(b->cycles.size(), 4u + 4u + 4u + 4u);
  // The empty zone takes no registers: zone 3 starts where zone 1 ended.
  EXPECT_EQ(b->cycles[8].low, b->cycles[7].high + 1);
  EXPECT_GE(b->page.index_at(13, 0), b->cycles[12].low);
  EXPECT_LT(b->page.index_at(12, 0), b->cycles[0].low);
}

TEST(AutoCycle, UniformZoneFillsTheTopLevelAndLowerLevelsAreBlack) {
  const auto px = solid(6, 6, {200, 100, 50});
  Zone z = zone(Effect::Pulse, std::nullopt, rect(0, 0, 6, 6));
  z.speed = 0.0f;
  z.strength = 0.0f;  // registers equal the mean colour
  auto b = auto_cycle(px, 6, 6, std::vector<Zone>{z}, 256, 0.0f);
  ASSERT_TRUE(b) << b.error();
  ASSERT_EQ(b->cycles.size(), 4u);
  EXPECT_EQ(b->cycles[0].rate, 0.0f);  // passed on unchanged
  const uint32_t base = b->cycles[0].low;
  // Every pixel owned: the still colours come from the whole picture.
  EXPECT_GE(base, 1u);
  EXPECT_EQ(color::register_rgba(b->palette, 0), color::rgba(200, 100, 50));
  for (uint32_t r = base; r < base + 24; ++r)
    EXPECT_EQ(color::register_rgba(b->palette, uint8_t(r)), color::rgba(0, 0, 0)) << r;
  for (uint32_t r = base + 24; r < base + 32; ++r)
    EXPECT_EQ(color::register_rgba(b->palette, uint8_t(r)), color::rgba(200, 100, 50)) << r;
  // Pulse: the whole zone sits at phase 0 of the top level.
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(b->page.index_at(x, y), base + 24);
}

TEST(AutoCycle, WaveColoursOfTheEffects) {
  const auto px = solid(4, 4, {100, 100, 100});
  auto registers = [&](Zone z) {
    z.shape = rect(0, 0, 4, 4);
    z.levels = 2;
    auto b = auto_cycle(px, 4, 4, std::vector<Zone>{z}, 256, 0.0f);
    EXPECT_TRUE(b);
    std::vector<uint32_t> out;
    const uint32_t top = b->cycles[1].low;
    for (uint32_t r = top; r <= b->cycles[1].high; ++r)
      out.push_back(color::register_rgba(b->palette, uint8_t(r)));
    return out;
  };
  Zone tw = zone(Effect::Twinkle);
  tw.phases = 4;
  tw.strength = 1.0f;
  // a = w: 1 gives white, 0.35 gives 100 + 155 x 0.35 = 154.25, 0 keeps 100.
  EXPECT_EQ(registers(tw),
            (std::vector<uint32_t>{color::rgba(255, 255, 255), color::rgba(154, 154, 154),
                                   color::rgba(100, 100, 100), color::rgba(154, 154, 154)}));
  Zone pulse = zone(Effect::Pulse);
  pulse.phases = 4;
  pulse.strength = 1.0f;
  // j 0: w 1, f 1.3, h 70: 200; j 2: w 0, f 0.7: 70.
  const auto p = registers(pulse);
  EXPECT_EQ(p[0], color::rgba(200, 200, 200));
  EXPECT_EQ(p[2], color::rgba(70, 70, 70));
  Zone fire = zone(Effect::Fire);
  fire.phases = 10;
  fire.strength = 1.0f;
  // j 3: q 0.3, w 1: pulled all the way to (255, 236, 150).
  EXPECT_EQ(registers(fire)[3], color::rgba(255, 236, 150));
}

TEST(AutoCycle, PhaseTravelsAlongTheDirection) {
  // Walking 255 pixels one way, the wave adds 8 phases every 10 pixels (band 10, P 8) while the
  // noise along the walk moves slowly; summing the wrapped steps gives the phase's travel.
  struct Case {
    Effect effect;
    std::optional<float> direction;
    bool horizontal;  // walk along a row, else down a column
    int sign;
  };
  const Case cases[] = {
      {Effect::Flow, 0.0f, true, 1},
      {Effect::Flow, 180.0f, true, -1},
      {Effect::Flow, std::nullopt, false, 1},   // 90: downwards
      {Effect::Fire, std::nullopt, false, -1},  // -90: decreases downwards
  };
  for (const Case& k : cases) {
    const uint32_t w = k.horizontal ? 256 : 8, h = k.horizontal ? 8 : 256;
    const auto px = solid(w, h, {0, 80, 255});
    Zone z = zone(k.effect, std::nullopt, rect(0, 0, float(w), float(h)));
    z.direction = k.direction;
    auto b = auto_cycle(px, w, h, std::vector<Zone>{z}, 256, 0.0f);
    ASSERT_TRUE(b);
    const int base = b->cycles[0].low, P = 8;
    auto phase = [&](uint32_t i) {
      return (int(k.horizontal ? b->page.index_at(i, 4) : b->page.index_at(4, i)) - base) % P;
    };
    int travel = 0;
    for (uint32_t i = 0; i + 1 < 256; ++i) {
      int d = ((phase(i + 1) - phase(i)) % P + P) % P;
      if (d >= P / 2) d -= P;
      travel += d;
    }
    EXPECT_NEAR(travel, k.sign * 204, 40) << int(k.effect) << " " << k.horizontal;
  }
}

// --- Import with colour cycling ---

class ImportCycling : public ::testing::Test {
 protected:
  netpbm_tools::TempDir dir;
  // A grey plasma picture (seeded) with a red-orange band at the bottom and a blue one at the top.
  std::string picture(uint32_t w, uint32_t h) {
    const std::string out = dir.file("in.png");
    const std::string cmd = fmt::format(
        "convert-im6.q16 -seed 4 -size {0}x{1} plasma:grey50-grey50 -colorspace Gray "
        "-colorspace sRGB -fill '#ff5000' -draw 'rectangle 0,{2} {0},{1}' -fill '#0080ff' "
        "-draw 'rectangle 0,0 {0},{3}' {4}",
        w, h, h * 7 / 10, h / 5, out);
    EXPECT_TRUE(netpbm_tools::run(cmd)) << cmd;
    return out;
  }
};

TEST_F(ImportCycling, DefaultZonesAnimateAndOneUndoBringsThePageBack) {
  ASSERT_TRUE(dir.ok());
  const std::string path = picture(400, 300);
  Document doc(ScreenMode::PalLores, 320, 256);
  doc.cycles = {CycleRange{1, 5, 3.0f, false, true}};
  doc.frames = {doc.page, doc.page};
  const Document before = doc;
  const std::vector<Zone> zones{zone(Effect::Fire, Detect::Fire), zone(Effect::Flow, Detect::Water),
                                zone(Effect::Twinkle, Detect::Lights)};
  auto report = doc.import_image_cycling(path, ScreenMode::PalLores, zones, 256, 0.4f);
  ASSERT_TRUE(report) << report.error().text();
  ASSERT_EQ(report->size(), 3u);
  EXPECT_EQ((*report)[0].rfind("zone 0 (Fire) : ", 0), 0u) << (*report)[0];
  EXPECT_NE((*report)[0].find("4 niveaux x 8 phases"), std::string::npos) << (*report)[0];
  EXPECT_EQ((*report)[1].rfind("zone 1 (Flow) : ", 0), 0u) << (*report)[1];
  EXPECT_EQ((*report)[2].rfind("zone 2 (Twinkle) : ", 0), 0u) << (*report)[2];
  EXPECT_TRUE(doc.page.is_indexed());
  EXPECT_EQ(doc.page.width(), 320u);
  EXPECT_EQ(doc.page.height(), 256u);
  EXPECT_TRUE(doc.play_cycling);
  EXPECT_GE(doc.cycles.size(), 8u);  // fire and water found; the old range is gone
  for (const CycleRange& c : doc.cycles) EXPECT_NE(c, before.cycles[0]);
  EXPECT_TRUE(doc.frames.empty());
  EXPECT_EQ(doc.spare, doc.page);
  EXPECT_EQ(doc.fg, Color::index(1));
  EXPECT_EQ(doc.revision, before.revision + 1);
  EXPECT_EQ(doc.undo_stack.size(), before.undo_stack.size() + 1);
  // Fire sits at the bottom, water at the top: the page's registers there are cycled ones.
  auto cycled = [&](uint8_t r) {
    for (const CycleRange& c : doc.cycles)
      if (r >= c.low && r <= c.high) return true;
    return false;
  };
  EXPECT_TRUE(cycled(doc.page.index_at(160, 240)));
  EXPECT_TRUE(cycled(doc.page.index_at(160, 20)));
  EXPECT_FALSE(cycled(doc.page.index_at(160, 128)));

  // The cycling GIF of the page: gifsicle counts 2 s x 25 frames of 0.04 s at 3 x the page.
  const std::string gif = dir.file("cycle.gif");
  ASSERT_TRUE(doc.export_cycling_gif(gif, 2.0f, 25.0f, 3));
  const std::string info = capture("gifsicle --info " + gif);
  EXPECT_NE(info.find("50 images"), std::string::npos) << info;
  EXPECT_NE(info.find("logical screen 960x768"), std::string::npos) << info;
  EXPECT_EQ(count_of(info, "delay 0.04s"), 50u) << info;

  ASSERT_TRUE(doc.undo());
  EXPECT_EQ(doc.page, before.page);
  EXPECT_EQ(doc.palette, before.palette);
  EXPECT_EQ(doc.cycles, before.cycles);
  EXPECT_EQ(doc.frames.size(), 2u);
}

TEST_F(ImportCycling, FailuresLeaveTheDocumentAlone) {
  ASSERT_TRUE(dir.ok());
  Document doc(ScreenMode::PalLores, 320, 256);
  const Surface page = doc.page;
  Zone big = zone(Effect::Fire, Detect::Fire);
  big.levels = 8, big.phases = 16;
  const std::string path = picture(64, 64);
  auto e =
      doc.import_image_cycling(path, ScreenMode::NtscLores, std::vector<Zone>{big, big}, 256, 0);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(),
            CoreError::message("trop de zones animées pour la palette : réduisez levels/phases"));
  EXPECT_EQ(doc.import_image_cycling(dir.file("missing.png"), ScreenMode::PalLores, {}, 256, 0)
                .error()
                .kind,
            CoreError::Kind::Io);
  const std::vector<uint8_t> junk{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_EQ(doc.import_image_cycling(junk, ScreenMode::PalLores, {}, 256, 0).error().kind,
            CoreError::Kind::Image);
  EXPECT_EQ(doc.page, page);
  EXPECT_TRUE(doc.undo_stack.empty());
  EXPECT_EQ(doc.revision, 0u);
  EXPECT_FALSE(doc.play_cycling);
}

TEST_F(ImportCycling, EmptyZoneListAndThinPictures) {
  ASSERT_TRUE(dir.ok());
  Document doc(ScreenMode::PalLores, 320, 256);
  doc.cycles = {CycleRange{1, 5, 3.0f, false, true}};
  // One pixel high into super_hires (aspect 2.5): the crop keeps one row and one column at least.
  const std::string thin = dir.file("thin.png");
  ASSERT_TRUE(netpbm_tools::run("convert-im6.q16 -size 1x3 gradient:red-blue " + thin));
  auto r = doc.import_image_cycling(thin, ScreenMode::SuperHires, {}, 32, 0.5f);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->empty());
  EXPECT_TRUE(doc.cycles.empty());
  EXPECT_EQ(doc.page.width(), 1280u);
  EXPECT_EQ(doc.page.height(), 256u);
  EXPECT_EQ(doc.mode, ScreenMode::SuperHires);
}

}  // namespace
}  // namespace pixoria::cycling
