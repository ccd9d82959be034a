/*
 * Checks the byte image that intro::build_intro makes from an IntroSpec: a header of big-endian
 * words at fixed offsets, a Copper list, the bitplanes of every page, a 28-row text band and an
 * optional module at the end. Build holds a default spec that each test edits before calling run
 * or ok. read_copper walks the list from the offset in header word 4 and records the moves and
 * waits, so tests can check that a header slot offset lands on the value of the right register
 * move. The last test checks which error message comes first when a spec breaks several rules.
 */
#include "core/formats/intro.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/engine/text.hpp"

namespace {

using namespace pixoria;
using Bytes = std::vector<uint8_t>;

// Big-endian read of the 32-bit word at byte offset at; u16 below does the same for 16 bits.
uint32_t u32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint16_t u16(const Bytes& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

Surface page(uint32_t w, uint32_t h, uint8_t reg = 0) { return Surface::new_indexed(w, h, reg); }

struct Build {
  std::vector<Surface> pages{page(320, 256)};
  std::vector<intro::IntroStep> steps;
  std::optional<uint32_t> height;
  uint32_t colors = 16;
  std::string text = "Bonjour";
  std::optional<std::string> font;
  Bytes module;
  uint32_t speed = 2;
  Palette palette{};

  std::expected<Bytes, std::string> run() const {
    intro::IntroSpec s;
    s.height = height;
    s.pages = pages;
    s.steps = steps;
    s.palette = &palette;
    s.text = text;
    s.colors = colors;
    s.font = font;
    s.module = module;
    s.speed = speed;
    return intro::build_intro(s);
  }
  Bytes ok() const {
    auto r = run();
    EXPECT_TRUE(r) << r.error();
    // On failure, 68 zero bytes still cover every header offset up to 64, so later reads stay
    // inside the buffer.
    return r.value_or(Bytes(68, 0));
  }
};

// The Copper list read as a machine would: moves by register, waits in order, the end marker.
struct CopperRead {
  std::map<size_t, uint16_t> register_of_slot;  // value word offset -> register moved
  std::vector<uint32_t> waits;                  // raw first words of the waits
  bool ended = false;
};

CopperRead read_copper(const Bytes& d) {
  CopperRead r;
  // Steps one 4-byte instruction at a time and stops at the end marker or the end of the data.
  for (size_t at = u32(d, 4); at + 4 <= d.size(); at += 4) {
    const uint16_t a = u16(d, at), b = u16(d, at + 2);
    if (a == 0xFFFF && b == 0xFFFE) {
      r.ended = true;
      break;
    }
    // A first word with bit 0 set is taken as a wait; otherwise it names the register that a move
    // writes, and the key is the offset of the move's value word.
    if (a & 1) {
      r.waits.push_back(a);
    } else {
      r.register_of_slot[at + 2] = a;
    }
  }
  return r;
}

TEST(Intro, MagicAndStepFieldsFollowPagesAndSteps) {
  struct Case {
    size_t pages;
    size_t steps;
    const char* magic;
  };
  // ORV2 appears only with two or more pages and at least one step; otherwise the step fields at
  // 56, 60 and 64 are zero.
  for (const Case c : {Case{1, 5, "ORV1"}, Case{2, 0, "ORV1"}, Case{2, 3, "ORV2"}}) {
    Build b;
    b.pages.assign(c.pages, page(320, 256));
    b.steps.assign(c.steps, intro::IntroStep{0, 10, 0});
    const Bytes d = b.ok();
    EXPECT_EQ(std::string(d.begin(), d.begin() + 4), c.magic);
    const bool orv2 = std::string(c.magic) == "ORV2";
    EXPECT_EQ(u32(d, 56), orv2 ? c.steps : 0u);
    // The step table follows the 72 bar colours at offset 44, which take 72 × 2 = 144 bytes.
    EXPECT_EQ(u32(d, 60), orv2 ? u32(d, 44) + 144 : 0u);
    EXPECT_EQ(u32(d, 64), orv2 ? 176u * 42 : 0u);
    // Every page is stored, whatever the magic; the list shows the first.
    const uint32_t slot = u32(d, 68);
    // A plane address is split across two moves whose value words lie 4 bytes apart, the high half
    // first.
    const uint32_t first_plane = uint32_t(u16(d, slot)) << 16 | u16(d, slot + 4);
    // Pages are stored one after another, each with 4 planes (16 colours) of 176 rows × 42 bytes,
    // ending at the offset in header word 28.
    EXPECT_EQ(u32(d, 28) - first_plane, c.pages * 4 * 176 * 42);
  }
}

TEST(Intro, PlanesHeightAndSlots) {
  struct Case {
    uint32_t colors;
    std::optional<uint32_t> height;
    uint32_t page_h;
    uint32_t planes;
    uint32_t h;
  };
  // The plane count is the bits needed for colours (17 → 5), and the height is the page height
  // capped at 200 with a floor of 1; the default of 176 also shrinks to a shorter page (100).
  for (const Case c :
       {Case{2, {}, 256, 1, 176}, Case{16, {}, 256, 4, 176}, Case{17, {}, 256, 5, 176},
        Case{4, 300, 256, 2, 200}, Case{8, {}, 100, 3, 100}, Case{3, 0, 256, 2, 1}}) {
    SCOPED_TRACE(c.colors);
    Build b;
    b.colors = c.colors;
    b.height = c.height;
    b.pages = {page(320, c.page_h)};
    const Bytes d = b.ok();
    EXPECT_EQ(u32(d, 12), c.planes);
    EXPECT_EQ(u32(d, 16), 68u);
    EXPECT_EQ(u32(d, 36), 256 - c.h);
    EXPECT_EQ(u32(d, 40), 68 + 4 * c.planes);
    // The colour slot count at 36 is 256 minus the height; the bars table follows the plane slots
    // and then that many colour slots.
    EXPECT_EQ(u32(d, 44), 68 + 4 * (c.planes + 256 - c.h));
    EXPECT_EQ(u32(d, 48), 72u);
    const auto cop = read_copper(d);
    EXPECT_TRUE(cop.ended);
    // Each colour slot is the value of a COLOR00 move; the plane slots hold their planes.
    for (uint32_t s = 0; s < u32(d, 36); ++s) {
      EXPECT_EQ(cop.register_of_slot.at(u32(d, u32(d, 40) + 4 * s)), 0x0180);
    }
    for (uint32_t m = 0; m < c.planes; ++m) {
      const uint32_t slot = u32(d, 68 + 4 * m);
      EXPECT_EQ(cop.register_of_slot.at(slot), 0x00E0 + 4 * m);
      EXPECT_EQ(cop.register_of_slot.at(slot + 4), 0x00E2 + 4 * m);
      const uint32_t target = uint32_t(u16(d, slot)) << 16 | u16(d, slot + 4);
      // Plane m starts m × h × 42 bytes after the first plane of the stored page.
      EXPECT_EQ(target - m * c.h * 42, u32(d, 28) - c.planes * c.h * 42);
    }
    EXPECT_EQ(cop.register_of_slot.at(u32(d, 20)), 0x00E0);
    EXPECT_EQ(cop.register_of_slot.at(u32(d, 24)), 0x0102);
    // Waits climb line by line (two counters: up to 255, then after the wrap wait).
    for (size_t i = 1; i < cop.waits.size(); ++i) {
      EXPECT_NE(cop.waits[i], cop.waits[i - 1]);
    }
  }
}

TEST(Intro, PixelsLandInTheirBitColumns) {
  struct Case {
    uint32_t width;
    uint32_t first_column;
  };
  // A page narrower than 320 is centred and shifted 16 columns: (320 − 200) / 2 + 16 = 76. A wider
  // page keeps its left edge, so its last pixel is cut off.
  for (const Case c : {Case{200, 76}, Case{320, 16}, Case{400, 16}}) {
    Build b;
    b.colors = 4;
    Surface p = page(c.width, 50);
    p.set_index(0, 0, 3);            // both planes
    p.set_index(c.width - 1, 1, 2);  // plane 1 only
    b.pages = {p};
    const Bytes d = b.ok();
    const uint32_t planes_at = u32(d, 28) - 2 * 50 * 42;
    auto bit = [&](uint32_t plane, uint32_t y, uint32_t x) {
      return (d[planes_at + plane * 50 * 42 + y * 42 + x / 8] >> (7 - x % 8)) & 1;
    };
    EXPECT_EQ(bit(0, 0, c.first_column), 1);
    EXPECT_EQ(bit(1, 0, c.first_column), 1);
    const uint32_t last = c.width <= 320 ? c.first_column + c.width - 1 : 0;
    if (last) {
      EXPECT_EQ(bit(0, 1, last), 0);
      EXPECT_EQ(bit(1, 1, last), 1);
    }
    size_t set = 0;
    for (size_t i = planes_at; i < u32(d, 28); ++i) set += __builtin_popcount(d[i]);
    // Three set bits are pixel (0,0) on both planes and the last pixel on plane 1; at width 400
    // that last pixel is dropped.
    EXPECT_EQ(set, c.width <= 320 ? 3u : 2u);
  }
}

TEST(Intro, ScrollBandSpeedAndModule) {
  Build b;
  b.text = "";
  b.speed = 0;
  b.module = {1, 2, 3, 4, 5};
  Bytes d = b.ok();
  // An empty text still lays out its mask's two-pixel margin.
  EXPECT_EQ(u32(d, 32), 322u);
  // A speed of 0 is stored as 1, and speeds above 8 are stored as 8.
  EXPECT_EQ(u32(d, 52), 1u);
  // The module offset at 8 points just past the band, which is 28 rows of 86 bytes when the text
  // is empty.
  EXPECT_EQ(u32(d, 8), u32(d, 28) + 28 * 86);
  EXPECT_EQ(Bytes(d.end() - 5, d.end()), b.module);
  EXPECT_TRUE(std::all_of(d.begin() + u32(d, 28), d.end() - 5, [](uint8_t x) { return x == 0; }));
  for (auto [speed, stored] : {std::pair{1u, 1u}, {8u, 8u}, {12u, 8u}}) {
    b.speed = speed;
    EXPECT_EQ(u32(b.ok(), 52), stored);
  }
  b.module.clear();
  d = b.ok();
  // With no module, its offset is 0 and the image ends with the band.
  EXPECT_EQ(u32(d, 8), 0u);
  EXPECT_EQ(d.size(), u32(d, 28) + 28 * 86);
}

TEST(Intro, TextSitsCentredAfterABlankScreen) {
  Build b;
  // The newline is expected to become three spaces, drawn in arialbd at 22.
  b.text = "Salut\nla compagnie";
  const Bytes d = b.ok();
  auto font = text::load_font(std::string("arialbd"));
  ASSERT_TRUE(font);
  const std::string line = "Salut   la compagnie";
  const auto mask = text::draw_text(*font, line, 22.0f, text::MaskWindow{});
  ASSERT_GT(mask.width, 0u);
  // A band row holds the mask width plus 672 pixels, rounded up to whole bytes and then down to an
  // even count: width 2 gives 689 / 8 = 86.
  const uint32_t row = ((mask.width + 687) / 8) & ~1u;
  EXPECT_EQ(u32(d, 32), mask.width + 320);
  ASSERT_EQ(d.size(), u32(d, 28) + 28 * row);
  // The text is centred vertically in the 28 rows and starts at pixel 336; a mask value of 0.5 or
  // more sets a bit.
  const int top = (28 - int(mask.height)) / 2;
  for (int y = 0; y < 28; ++y) {
    for (uint32_t x = 0; x < row * 8; ++x) {
      const int k = y - top;
      const bool want = x >= 336 && x - 336 < mask.width && k >= 0 && k < int(mask.height) &&
                        mask.at(x - 336, uint32_t(k)) >= 0.5f;
      const bool got = (d[u32(d, 28) + y * row + x / 8] >> (7 - x % 8)) & 1;
      ASSERT_EQ(got, want) << x << "," << y;
    }
  }
  // The band's modulo in the list skips what the screen does not fetch.
  const auto cop = read_copper(d);
  bool found = false;
  for (auto [slot, reg] : cop.register_of_slot) {
    // Register 0x0108 takes the row length minus the 42 bytes fetched per screen line.
    if (reg == 0x0108 && u16(d, slot) == row - 42) found = true;
  }
  EXPECT_TRUE(found);
}

TEST(Intro, BarsGradientAndColours) {
  const auto bars = intro::bar_colors();
  ASSERT_EQ(bars.size(), 72u);
  const std::vector<uint16_t> first(bars.begin(), bars.begin() + 18);
  EXPECT_EQ(first, (std::vector<uint16_t>{0x000, 0x100, 0x310, 0x511, 0x821, 0xD32, 0xD32, 0x821,
                                          0x511, 0x310, 0x100, 0x000, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(intro::text_gradient(0), 0x0FFA);
  EXPECT_EQ(intro::text_gradient(27), 0x0F60);
  // Each channel maps to the nearest of 16 levels (value / 17): 128 → 8, 9 → 1, 8 → 0.
  EXPECT_EQ(intro::color12(255, 128, 0), 0x0F80);
  EXPECT_EQ(intro::color12(8, 9, 247), 0x001F);
  Build b;
  const Bytes d = b.ok();
  // The 72 bar colours are stored as big-endian words at the offset in header word 44.
  for (size_t i = 0; i < 72; ++i) EXPECT_EQ(u16(d, u32(d, 44) + 2 * i), bars[i]);
}

TEST(Intro, StepTable) {
  Build b;
  b.pages = {page(320, 100), page(320, 100, 1)};
  b.steps = {{1, 50, 1}, {0, 0, 0}};
  const Bytes d = b.ok();
  const uint32_t table = u32(d, 60);
  const uint32_t planes_at = u32(d, 28) - 2 * 4 * 100 * 42;
  // Each step entry is 8 bytes: the address of its page's first plane, then the frame count and
  // the third step field as 16-bit words.
  EXPECT_EQ(u32(d, table), planes_at + 4 * 100 * 42);
  EXPECT_EQ(u16(d, table + 4), 50);
  EXPECT_EQ(u16(d, table + 6), 1);
  EXPECT_EQ(u32(d, table + 8), planes_at);
  // A step of 0 frames is stored as 1.
  EXPECT_EQ(u16(d, table + 12), 1);  // 0 frames last one
  // The Copper list begins right after the table, rounded up to a multiple of 4.
  EXPECT_EQ(u32(d, 4), (table + 16 + 3) & ~3u);
}

TEST(Intro, RefusalsInTheirOrder) {
  struct Refusal {
    Build build;
    std::string text;
  };
  auto with = [](auto f) {
    Build b;
    b.pages = {page(320, 100), page(320, 100)};
    b.steps = {{0, 1, 0}};
    f(b);
    return b;
  };
  const std::string long_text(20000, 'W');  // some 400,000 pixels
  // Each case breaks two rules where it can, to pin which check comes first: size before the font
  // path, and text length before the step page.
  const std::vector<Refusal> cases = {
      {with([](Build& b) { b.pages.clear(); }), "aucune image"},
      {with([](Build& b) { b.pages[1] = Surface::new_rgba(320, 100, 0); }),
       "les images doivent être des pages indexées (mode Amiga)"},
      {with([](Build& b) { b.pages[1] = page(320, 101); }),
       "toutes les images de la scène doivent avoir la même taille"},
      {with([](Build& b) {
         b.pages[1] = page(321, 100);
         b.font = "/nulle/part.ttf";
       }),
       "toutes les images de la scène doivent avoir la même taille"},
      {with([&](Build& b) {
         b.text = long_text;
         b.steps = {{5, 1, 0}};
       }),
       "texte trop long pour une seule bande (environ 3 000 caractères au plus)"},
      {with([](Build& b) {
         b.steps = {{0, 1, 0}, {2, 1, 0}};
       }),
       "étape 1 : image 2 inexistante"},
  };
  for (const auto& c : cases) {
    auto got = c.build.run();
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.text);
  }
  // One page: the steps are not stored, so not checked.
  Build one;
  one.steps = {{7, 1, 0}};
  // One page gives ORV1, so a step naming page 7 is still accepted.
  EXPECT_TRUE(one.run());
}

}  // namespace
