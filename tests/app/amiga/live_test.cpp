/*
 * Tests the live link that mirrors the page on an Amiga. The pure steps are tested first: the
 * update payload built from changed tiles and palette registers, the reduction of a page to a fit
 * size, the ordered dither onto registers, and the colour error. The fast versions are compared
 * with plain versions written below, using random pages and fixed seeds, and must match exactly.
 * The link tests change the shared document under its lock, raise its revision, call
 * notify_change, and then compare the FakeReceiver's mirror and frames with the page, over TCP or
 * a pseudo-terminal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "app/amiga/fake_receiver.hpp"
#include "app/amiga/serie.hpp"
#include "core/document/document.hpp"
#include "core/formats/iff.hpp"
#include "core/ops/op.hpp"
#include "core/retro/quantize.hpp"

namespace pixoria::serie {
namespace {

using testing::FakeReceiver;
using Wire = FakeReceiver::Wire;

using testing::kKo;
using testing::kNo;
using testing::kOk;

// A picture of `w` x `h` registers, all 0, on the default palette.
SentPicture blank(uint32_t w, uint32_t h) {
  // Width and height come after the register bytes; the last field is left empty.
  return SentPicture{Bytes(size_t(w) * h, 0), w, h, document::default_palette(), {}};
}

using testing::parse_update;

// The expected records show 16x16 tiles. Pixel (37, 50) falls in the tile at (32, 48). Changed
// tiles next to each other in a row merge into one wider run. A gap of one unchanged tile splits a
// row into two runs.
TEST(LiveUpdate, ChangedTilesMergeIntoRunsAndPaletteSpans) {
  struct Case {
    const char* what;
    uint32_t width;
    std::vector<std::pair<uint32_t, uint32_t>> pixels;
    std::vector<uint8_t> registers;                 // palette registers changed
    std::vector<std::array<uint32_t, 5>> expected;  // tag and the four fields
  };
  // On a 330-wide page the last tile holds only 330 - 320 = 10 columns. Registers 5 and 9 become a
  // single 'P' span from 5 with count 5, which also covers the unchanged registers 6 to 8.
  const std::vector<Case> cases = {
      {"one pixel", 320, {{37, 50}}, {}, {{'R', 32, 48, 16, 16}}},
      {"two adjacent tiles", 320, {{15, 3}, {16, 3}}, {}, {{'R', 0, 0, 32, 16}}},
      {"two runs in a row",
       320,
       {{0, 0}, {40, 0}},
       {},
       {{'R', 0, 0, 16, 16}, {'R', 32, 0, 16, 16}}},
      {"last narrow tile", 330, {{325, 255}}, {}, {{'R', 320, 240, 10, 16}}},
      {"palette 5 and 9", 320, {}, {5, 9}, {{'P', 5, 5, 0, 0}}},
      {"nothing", 320, {}, {}, {}},
  };
  for (const Case& c : cases) {
    const SentPicture sent = blank(c.width, 256);
    SentPicture next = sent;
    for (auto [x, y] : c.pixels) next.registers[size_t(y) * c.width + x] = 7;
    // XOR with 0x55 always alters the red byte, so each listed register counts as changed.
    for (uint8_t r : c.registers) next.palette[r * 3] ^= 0x55;
    std::vector<std::array<uint32_t, 5>> got;
    for (const auto& r : parse_update(update_payload(sent, next))) {
      got.push_back({uint32_t(r.tag), r.a, r.b, r.c, r.d});
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(LiveReduce, FitSizesAndBlockAverages) {
  struct Case {
    uint32_t w, h;
    FitSize fit;
  };
  // The page is fitted inside 320x256 with its shape kept, and the other side is rounded to
  // nearest. For 100x1000, 100 * 256 / 1000 = 25.6 gives 26. For 1281x512, 512 * 320 / 1281 =
  // 127.9 gives 128.
  for (const Case c :
       {Case{320, 256, {320, 256}}, Case{640, 512, {320, 256}}, Case{1281, 512, {320, 128}},
        Case{3840, 2160, {320, 180}}, Case{16384, 1, {320, 1}}, Case{100, 1000, {26, 256}}}) {
    EXPECT_EQ(fit_size(c.w, c.h), c.fit) << c.w << "x" << c.h;
  }
  // Each output pixel is the mean of its 2x2 block.
  Surface page = Surface::new_rgba(640, 512, color::rgba(0, 0, 0));
  // Output pixel 0 averages source pixels (0,0), (1,0), (0,1) and (1,1). That is (100+100, 40, 8)
  // / 4 = (50, 10, 2).
  page.set_rgba(0, 0, color::rgba(100, 40, 8));
  page.set_rgba(1, 1, color::rgba(100, 0, 0));
  const auto px = reduce_pixels(page, Palette{}, {320, 256});
  ASSERT_EQ(px.size(), 320u * 256u);
  EXPECT_EQ(px[0], (FloatRgb{50.0f, 10.0f, 2.0f}));
  // Output pixel 1 covers source columns 2 and 3, which were left black.
  EXPECT_EQ(px[1], (FloatRgb{0.0f, 0.0f, 0.0f}));
}

// Registers 1 and 2 are the only non-black ones, so a grey near 105 picks one of them.
TEST(LiveDither, OrderedPatternAndNearestRegister) {
  Palette palette{};
  palette[3] = palette[4] = palette[5] = 100;  // register 1: grey 100
  palette[6] = palette[7] = palette[8] = 110;  // register 2: grey 110
  // Grey 105 moves by (B - 7.5) * 1.6 and is truncated; 105 itself (at B = 8) lies as near to
  // both registers, and the first one wins.
  const std::vector<FloatRgb> grey(16, FloatRgb{105.0f, 105.0f, 105.0f});
  const Bytes regs = dither_to_registers(grey, 4, palette);
  // Width 4 lays the 16 pixels on the 4x4 pattern. At B=0, 105 - 12 = 93 gives register 1. At
  // B=10, 105 + 4 = 109 gives register 2. At B=8, 105.8 truncates to 105, which is equally near
  // both, so register 1 wins.
  EXPECT_EQ(regs, (Bytes{1, 1, 1, 2, 2, 1, 2, 1, 1, 2, 1, 2, 2, 1, 2, 1}));
  // Colours half-way between two registers, on 32-level boundaries of each channel, whichever
  // of the two lies below: the lower register wins. The first pixel moves by -12.
  for (int channel = 0; channel < 3; ++channel) {
    // The two registers always get 31 and 33 on the tested channel. The pair order decides whether
    // the lower index holds the lower value; either way the lower index must win.
    for (const auto& [low, high] : {std::pair{3, 7}, std::pair{7, 3}}) {
      Palette p;
      p.fill(255);
      p[low * 3] = p[low * 3 + 1] = p[low * 3 + 2] = 0;
      p[high * 3] = p[high * 3 + 1] = p[high * 3 + 2] = 0;
      p[low * 3 + channel] = 31;
      p[high * 3 + channel] = 33;
      FloatRgb at{12.0f, 12.0f, 12.0f};
      // At B=0 the shift is -12, so the tested channel becomes 32 and the others become 0. That is
      // exactly one step from both registers, while every other register is 255 on every channel.
      at[channel] = 44.0f;
      EXPECT_EQ(dither_to_registers(std::vector{at}, 1, p), Bytes{uint8_t(std::min(low, high))})
          << "channel " << channel << ", " << low << " below";
    }
  }
  // Exactly on register 1 every third pixel: no error; 10 off on each channel: 10.
  EXPECT_EQ(palette_error(std::vector<FloatRgb>(9, {100, 100, 100}), palette), 0.0f);
  // Only every third pixel is measured. Here that is 3 of 9, each off by (10 + 10 + 10) / 3 = 10,
  // so the mean is 10.
  EXPECT_EQ(palette_error(std::vector<FloatRgb>(9, {90, 90, 90}), palette), 10.0f);
  // Only registers 1 and 2 differ from an all-zero palette.
  EXPECT_EQ(collect_changed_registers(palette, Palette{}), (std::vector<uint8_t>{1, 2}));
  const std::vector<CycleRange> cycles{{1, 2, 1.0f, false, false}, {3, 9, 2.0f, true, true}};
  // Of the two ranges, only the second comes back.
  EXPECT_EQ(active_cycle_ranges(cycles), (std::vector<CycleRange>{cycles[1]}));
}

// The reduction, dither and colour error written plainly from their rules: each output pixel
// averaged over its block, each colour's register found by a scan of all 256 registers.
uint8_t plain_nearest(const Palette& p, uint8_t r, uint8_t g, uint8_t b) {
  // The distance is squared and weighted 3, 4, 2 for red, green, blue. The strict < keeps the
  // first register found on a tie, so the lowest index wins. The largest possible distance, 9 *
  // 255², fits in 32 bits.
  uint32_t best = ~0u;
  uint8_t chosen = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    const int dr = r - p[i * 3], dg = g - p[i * 3 + 1], db = b - p[i * 3 + 2];
    const uint32_t d = uint32_t(3 * dr * dr + 4 * dg * dg + 2 * db * db);
    if (d < best) {
      best = d;
      chosen = uint8_t(i);
    }
  }
  return chosen;
}

// The value is clamped to 0..255 and then truncated, so 105.8 becomes 105. The fast dither has to
// truncate the same way.
uint8_t to_byte(float c) { return uint8_t(std::clamp(c, 0.0f, 255.0f)); }

// Block edges are floor(i * source / target), computed in 64 bits so large pages do not overflow.
// For 1000 columns onto 320, the edges run 0, 3, 6, 9, 12, giving blocks 3 or 4 columns wide.
std::vector<FloatRgb> plain_reduce(const Surface& page, const Palette& palette, FitSize size) {
  const uint32_t W = page.width(), H = page.height();
  const auto start = [](uint32_t i, uint32_t source, uint32_t target) {
    return uint32_t(uint64_t(i) * source / target);
  };
  std::vector<FloatRgb> out;
  for (uint32_t Y = 0; Y < size.height; ++Y) {
    const uint32_t y0 = start(Y, H, size.height);
    // The max keeps at least one row or column in a block when the source side is no larger than
    // the target, as with the 1-pixel-tall page.
    const uint32_t y1 = std::max(start(Y + 1, H, size.height), y0 + 1);
    for (uint32_t X = 0; X < size.width; ++X) {
      const uint32_t x0 = start(X, W, size.width);
      const uint32_t x1 = std::max(start(X + 1, W, size.width), x0 + 1);
      double sum[3] = {0, 0, 0};
      for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
          // An indexed page is read through the palette. Red sits in the low byte, which is what
          // the shifts by 8 * c take apart.
          const uint32_t v = page.rgba_of(x, y, palette);
          for (int c = 0; c < 3; ++c) sum[c] += (v >> (8 * c)) & 0xff;
        }
      }
      const double n = double(x1 - x0) * double(y1 - y0);
      out.push_back({float(sum[0] / n), float(sum[1] / n), float(sum[2] / n)});
    }
  }
  return out;
}

// The pattern cell comes from the pixel's row (i / width) and column (i % width), each taken
// modulo 4. The shift t runs from -12 at B=0 to +12 at B=15.
Bytes plain_dither(std::span<const FloatRgb> pixels, uint32_t width, const Palette& palette) {
  static constexpr int kB[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  Bytes out;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const float t = (float(kB[(i / width) % 4][(i % width) % 4]) - 7.5f) * 1.6f;
    const FloatRgb& p = pixels[i];
    out.push_back(plain_nearest(palette, to_byte(p[0] + t), to_byte(p[1] + t), to_byte(p[2] + t)));
  }
  return out;
}

float plain_error(std::span<const FloatRgb> pixels, const Palette& palette) {
  float sum = 0.0f;
  // Every third pixel is sampled; its nearest register is found on the truncated colour, and its
  // error is the mean absolute channel difference.
  for (size_t i = 0; i < pixels.size(); i += 3) {
    const FloatRgb& p = pixels[i];
    const uint8_t reg = plain_nearest(palette, to_byte(p[0]), to_byte(p[1]), to_byte(p[2]));
    sum += (std::fabs(p[0] - palette[reg * 3]) + std::fabs(p[1] - palette[reg * 3 + 1]) +
            std::fabs(p[2] - palette[reg * 3 + 2])) /
           3.0f;
  }
  // The max with 1 makes empty input give 0 rather than a division by zero.
  return sum / float(std::max<size_t>(1, pixels.size() / 3));
}

TEST(LiveReduce, FastPathsMatchThePlainRules) {
  // A fixed seed makes every page and palette the same from run to run, so a mismatch can be
  // repeated.
  std::mt19937 rng(1985);
  const auto byte = [&] { return uint32_t(rng() % 256); };
  struct Page {
    const char* what;
    Surface surface;
    Palette palette{};  // of an indexed page
  };
  std::vector<Page> pages;
  {
    Surface s = Surface::new_rgba(1000, 700, 0);
    for (uint32_t y = 0; y < 700; ++y) {
      for (uint32_t x = 0; x < 1000; ++x) {
        s.set_rgba(x, y, color::rgba(x * 255 / 999, y * 255 / 699, (x ^ y) & 255));
      }
    }
    pages.push_back({"gradient", s});
  }
  {
    Surface s = Surface::new_rgba(700, 600, 0);
    for (uint32_t y = 0; y < 600; ++y) {
      for (uint32_t x = 0; x < 700; ++x) s.set_rgba(x, y, color::rgba(byte(), byte(), byte()));
    }
    pages.push_back({"noise", s});
  }
  {
    // Flat areas on a background, then the same with every alpha value.
    Surface s = Surface::new_rgba(900, 520, color::rgba(20, 30, 90));
    for (int i = 0; i < 40; ++i) {
      const uint32_t x0 = rng() % 900, y0 = rng() % 520, w = 1 + rng() % 300, h = 1 + rng() % 200;
      const uint32_t c = color::rgba(byte() & 0xf0, byte() & 0xf0, byte() & 0xf0);
      for (uint32_t y = y0; y < std::min(520u, y0 + h); ++y) {
        for (uint32_t x = x0; x < std::min(900u, x0 + w); ++x) s.set_rgba(x, y, c);
      }
    }
    pages.push_back({"flat art", s});
    for (uint32_t y = 0; y < 520; ++y) {
      for (uint32_t x = 0; x < 900; ++x) {
        // Only the top byte is replaced, by a random alpha value; the colour stays as it was.
        s.set_rgba(x, y, (s.rgba_at(x, y) & 0x00ffffff) | byte() << 24);
      }
    }
    pages.push_back({"flat art with alpha", s});
  }
  {
    // Too large to go unconverted: read through its palette, whose registers repeat.
    Palette p{};
    // The first 96 bytes, registers 0 to 31, are random. The rest repeat with a period of 48
    // bytes, so many registers share a colour.
    for (uint32_t i = 0; i < 768; ++i) p[i] = uint8_t(i < 96 ? byte() : i % 48);
    Surface s = Surface::new_indexed(1400, 600, 0);
    for (uint32_t y = 0; y < 600; ++y) {
      for (uint32_t x = 0; x < 1400; ++x) s.set_index(x, y, uint8_t((x / 7 + y / 5) % 256));
    }
    pages.push_back({"large indexed", s, p});
  }
  {
    Surface s = Surface::new_rgba(331, 11, 0);
    for (uint32_t y = 0; y < 11; ++y) {
      for (uint32_t x = 0; x < 331; ++x) s.set_rgba(x, y, color::rgba(x % 256, y * 20, 255 - x % 256));
    }
    pages.push_back({"narrow odd size", s});
  }
  for (const Page& page : pages) {
    const FitSize fit = fit_size(page.surface.width(), page.surface.height());
    const auto pixels = reduce_pixels(page.surface, page.palette, fit);
    // Float vectors are compared exactly, so the fast reduction must add its sums in a way that
    // gives bit-identical results.
    ASSERT_EQ(pixels, plain_reduce(page.surface, page.palette, fit)) << page.what;
    // The loop's palette, one whose registers sit on a grid of 16 (many colours half-way
    // between two registers), and one of a few greys with the rest black.
    std::vector<quantize::Pixel> source(pixels.begin(), pixels.end());
    const auto cut = quantize::median_cut(source, 256);
    Palette median{}, grid{}, greys{};
    for (size_t i = 0; i < cut.size(); ++i) std::copy(cut[i].begin(), cut[i].end(), &median[i * 3]);
    for (uint32_t i = 0; i < 768; ++i) grid[i] = uint8_t(byte() & 0xf0);
    // Registers 0 to 7 are greys 255, 223, …, 31. Every other register stays black.
    for (uint32_t i = 0; i < 8 * 3; ++i) greys[i] = uint8_t(255 - (i / 3) * 32);
    // Every fifth row keeps the colours' spread at a fifth of the plain scans' time.
    std::vector<FloatRgb> rows;
    // Only every fifth output row is taken, and each row is copied whole so the pattern stays
    // aligned to its columns.
    for (size_t at = 0; at < pixels.size(); at += size_t(fit.width) * 5) {
      rows.insert(rows.end(), pixels.begin() + at, pixels.begin() + at + fit.width);
    }
    for (const Palette& palette : {median, grid, greys}) {
      EXPECT_EQ(dither_to_registers(rows, fit.width, palette), plain_dither(rows, fit.width, palette))
          << page.what;
      EXPECT_EQ(palette_error(rows, palette), plain_error(rows, palette)) << page.what;
    }
  }
}

// Between calls the page is painted in places, replaced, or read through a new palette; the
// reducer that averages only what changed gives what a whole reduction gives.
TEST(LiveReduce, ReducerRedoesOnlyChangedTilesAndMatchesWholeReduction) {
  std::mt19937 rng(42);
  Palette palette{};
  for (auto& c : palette) c = uint8_t(rng());
  Surface rgba = Surface::new_rgba(1100, 700, color::rgba(9, 9, 9));
  Surface indexed = Surface::new_indexed(1500, 530, 3);
  PageReducer reducer;
  const auto check = [&](const Surface& page, const char* what) {
    const FitSize fit = fit_size(page.width(), page.height());
    // The incremental reducer is kept across every check, so each call builds on the previous page
    // it saw.
    ASSERT_EQ(reducer.reduce(page, palette, fit), reduce_pixels(page, palette, fit)) << what;
  };
  const auto dot = [&](Surface& page, uint32_t x, uint32_t y) {
    if (page.is_indexed()) {
      page.set_index(x, y, uint8_t(rng()));
    } else {
      page.set_rgba(x, y, color::rgba(rng() % 256, rng() % 256, rng() % 256));
    }
  };
  for (Surface* page : {&rgba, &indexed}) {
    check(*page, "first call");
    check(*page, "unchanged");
    // Dots on tile edges, where output blocks straddle two tiles.
    for (uint32_t x : {0u, 255u, 256u, 511u, 512u, page->width() - 1}) {
      dot(*page, x, 255);
      dot(*page, x, 256);
      check(*page, "dots on tile edges");
    }
    for (int i = 0; i < 20; ++i) {
      const uint32_t x0 = rng() % page->width(), y0 = rng() % page->height();
      const uint32_t x1 = std::min<uint32_t>(page->width(), x0 + 1 + rng() % 300);
      const uint32_t y1 = std::min<uint32_t>(page->height(), y0 + 1 + rng() % 300);
      for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) dot(*page, x, y);
      }
      check(*page, "painted area");
    }
    const Surface before = *page;
    dot(*page, 600, 300);
    check(*page, "one more dot");
    // After the extra dot, the earlier copy must reduce correctly again, since the reducer last
    // saw a different page.
    check(before, "back to the earlier page");
  }
  // Register 3 changes while the indexed page's indices stay the same, so its colours change
  // anyway.
  palette[3 * 3] ^= 0xff;
  check(indexed, "indexed page, new palette");
  check(Surface::new_rgba(1100, 700, color::rgba(200, 0, 0)), "another page of the same size");
  // A page of another width changes the fit size as well as the content.
  check(Surface::new_rgba(900, 700, color::rgba(0, 200, 0)), "another size");
}

TEST(LiveStatusText, CountersAndError) {
  LiveStats s;
  s.running = true;
  s.width = 320;
  s.height = 256;
  s.updates = 3;
  s.full_pictures = 1;
  s.palettes = 2;
  // 46080 bytes / 1024 = 45.0 Ko, shown with one decimal.
  s.bytes = 46080;
  EXPECT_EQ(live_status_text(s),
            "Amiga en direct : 320x256, 3 mise(s) à jour, 1 image(s) entière(s), 2 palette(s), "
            "45.0 Ko envoyés");
  s.running = false;
  s.error = "pas de réponse";
  EXPECT_TRUE(live_status_text(s).starts_with("Amiga arrêté : "));
  EXPECT_TRUE(live_status_text(s).ends_with("45.0 Ko envoyés ; erreur : pas de réponse"));
}

// One operation on the page, the revision raised as the drawing tools do.
bool paint(SharedState& state, const op::Op& o) {
  // The lock guard lives to the end of the function, so the revision and the operation change
  // together under one lock.
  auto doc = state.document.lock();
  ++doc->revision;
  return doc->apply(o).has_value();
}

class LiveLinkTest : public ::testing::TestWithParam<Wire> {};

// After random painting, with refused updates on the way, the Amiga's picture is the page.
TEST_P(LiveLinkTest, MirrorFollowsRandomPainting) {
  auto state = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
  // The script refuses the third frame by its sum (KO) and the fifth outright (NO). Once the eight
  // replies are used up, the receiver answers OK to everything.
  FakeReceiver amiga(GetParam(), {kOk, kOk, kKo, kOk, kNo, kOk, kOk, kKo});
  ASSERT_TRUE(start_live(*state, amiga.target(), 115200));
  std::mt19937 rng(7);
  for (int round = 0; round < 12; ++round) {
    for (int i = 0; i < 4; ++i) {
      const int32_t x = int32_t(rng() % 320), y = int32_t(rng() % 256);
      const uint8_t reg = uint8_t(rng() % 256);
      ASSERT_TRUE(
          paint(*state, op::Op{op::Rect{x, y, int32_t(1 + rng() % 60), int32_t(1 + rng() % 40),
                                        ColorSpec::index(reg), true, std::nullopt}}));
    }
    if (round % 4 == 3) {
      auto doc = state->document.lock();
      // Every fourth round flips the high bit of one register's red byte and raises the revision
      // by hand, as paint does.
      doc->palette[(rng() % 256) * 3] ^= 0x80;
      ++doc->revision;
    }
    ASSERT_TRUE(notify_change(*state));
  }
  {
    // There is no wait_for here. The mirror is compared directly after the last notify_change,
    // even though frames were refused along the way.
    auto doc = state->document.lock();
    const auto mirror = amiga.mirror();
    // A 320x256 PalLores page needs no reduction, so the mirror must equal the page's indices
    // register for register.
    EXPECT_EQ(mirror.registers, doc->page.indices());
    EXPECT_EQ(mirror.palette, doc->palette);
  }
  const auto text = stop_live(*state);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("Amiga arrêté : 320x256, ")) << *text;
  for (const auto& f : amiga.frames()) {
    // Every frame sent must have matched its announced length and sum, even the refused ones.
    EXPECT_TRUE(f.intact);
    if (f.magic == "PXRA") {
      EXPECT_TRUE(iff::read_ilbm(f.payload));
    }
  }
  EXPECT_EQ(state->last_message(), *text);
}

INSTANTIATE_TEST_SUITE_P(Wires, LiveLinkTest, ::testing::Values(Wire::Tcp, Wire::Pty));

TEST(LiveLink, StillPageOneDotAndStop) {
  // The receiver has no script, so every frame is answered OK.
  auto state = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
  FakeReceiver amiga(Wire::Tcp);
  auto started = start_live(*state, amiga.target(), 38400);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, "Amiga en direct vers " + amiga.target() +
                          " : la page est suivie, seules les zones modifiées voyagent");
  // Waiting for the first whole picture makes sure the one-dot change travels as an update.
  ASSERT_TRUE(amiga.wait_for([](const auto& f) { return f.size() == 1; }));
  ASSERT_TRUE(paint(*state, op::Op{op::Pixel{100, 200, ColorSpec::index(9)}}));
  ASSERT_TRUE(notify_change(*state));
  stop_live(*state);
  const auto frames = amiga.frames();
  // Three frames arrive: the whole picture at start, the update for the dot, and a final whole
  // picture at stop.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].magic, "PXRA");
  EXPECT_EQ(frames[1].magic, "PXRU");
  EXPECT_EQ(frames[2].magic, "PXRA");
  const auto records = parse_update(frames[1].payload);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ((std::array{uint32_t(records[0].tag), records[0].a, records[0].b, records[0].c,
                        records[0].d}),
            (std::array<uint32_t, 5>{'R', 96, 192, 16, 16}));
  EXPECT_EQ(amiga.mirror().registers[200 * 320 + 100], 9);
  // A second stop finds no link, and the status is empty.
  EXPECT_FALSE(stop_live(*state));
  EXPECT_FALSE(live_status(*state));
}

TEST(LiveLink, RefusedUpdateResendsWholeAndUnchangedRegistersReleaseWaiters) {
  auto state = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
  // The first frame is accepted and the second, the update, is refused with NO.
  FakeReceiver amiga(Wire::Tcp, {kOk, kNo});
  ASSERT_TRUE(start_live(*state, amiga.target(), 38400));
  ASSERT_TRUE(amiga.wait_for([](const auto& f) { return f.size() == 1; }));
  // No notify_change is called after this paint, yet the wait below expects two more frames.
  ASSERT_TRUE(paint(*state, op::Op{op::Pixel{3, 3, ColorSpec::index(5)}}));
  // "NO" to the update: the next frame is whole, though the page did not change again.
  ASSERT_TRUE(amiga.wait_for([](const auto& f) { return f.size() == 3; }));
  auto frames = amiga.frames();
  EXPECT_EQ(frames[1].magic, "PXRU");
  EXPECT_EQ(frames[2].magic, "PXRA");
  ASSERT_TRUE(notify_change(*state));
  // A change that alters no register: nothing travels, and the receiver counts as up to date.
  uint64_t revision = 0;
  {
    auto doc = state->document.lock();
    // Only the revision is raised, so no register differs from what was last sent.
    revision = ++doc->revision;
  }
  ASSERT_TRUE(notify_change(*state));
  // The sent revision catches up to the raised one even though the frame count below stays at 3.
  EXPECT_EQ(live_status(*state)->sent_revision, revision);
  EXPECT_EQ(amiga.frames().size(), 3u);
  stop_live(*state);
}

TEST(LiveLink, ReducedPagesAndRestart) {
  struct Case {
    ScreenMode mode;
    uint32_t w, h;
    uint32_t sent_w, sent_h;
  };
  for (const Case c :
       {Case{ScreenMode::Pc, 640, 512, 320, 256}, Case{ScreenMode::Pc, 1281, 512, 320, 128}}) {
    auto state = SharedState::create(Document(c.mode, c.w, c.h));
    FakeReceiver first(Wire::Tcp), second(Wire::Tcp);
    ASSERT_TRUE(start_live(*state, first.target(), 38400));
    ASSERT_TRUE(first.wait_for([](const auto& f) { return !f.empty(); }));
    // Starting again replaces the link: the first one gets its final picture.
    ASSERT_TRUE(start_live(*state, second.target(), 38400));
    // This is checked right after the second start_live returns, with no wait. The first receiver
    // already holds its opening picture and the final one sent when the link was replaced.
    EXPECT_EQ(first.frames().size(), 2u);
    ASSERT_TRUE(second.wait_for([](const auto& f) { return !f.empty(); }));
    const auto mirror = second.mirror();
    // The mirror size comes from the ILBM that reached the second receiver, so it shows the
    // reduced size that was actually sent.
    EXPECT_EQ(mirror.width, c.sent_w);
    EXPECT_EQ(mirror.height, c.sent_h);
    stop_live(*state);
  }
}

}  // namespace
}  // namespace pixoria::serie
