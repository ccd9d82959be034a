#include <gtest/gtest.h>

#include <random>

#include "app/amiga/fake_receiver.hpp"
#include "app/amiga/serie.hpp"
#include "core/document/document.hpp"
#include "core/formats/iff.hpp"
#include "core/ops/op.hpp"

namespace pixoria::serie {
namespace {

using testing::FakeReceiver;
using Wire = FakeReceiver::Wire;

const std::string kOk("OK\n", 3), kKo("KO\0", 3), kNo("NO\0", 3);

// A picture of `w` x `h` registers, all 0, on the default palette.
SentPicture blank(uint32_t w, uint32_t h) {
  return SentPicture{Bytes(size_t(w) * h, 0), w, h, document::default_palette(), {}};
}

using testing::parse_update;

TEST(LiveUpdate, ChangedTilesMergeIntoRunsAndPaletteSpans) {
  struct Case {
    const char* what;
    uint32_t width;
    std::vector<std::pair<uint32_t, uint32_t>> pixels;
    std::vector<uint8_t> registers;                 // palette registers changed
    std::vector<std::array<uint32_t, 5>> expected;  // tag and the four fields
  };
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
  for (const Case c :
       {Case{320, 256, {320, 256}}, Case{640, 512, {320, 256}}, Case{1281, 512, {320, 128}},
        Case{3840, 2160, {320, 180}}, Case{16384, 1, {320, 1}}, Case{100, 1000, {26, 256}}}) {
    EXPECT_EQ(fit_size(c.w, c.h), c.fit) << c.w << "x" << c.h;
  }
  // Each output pixel is the mean of its 2x2 block.
  Surface page = Surface::new_rgba(640, 512, color::rgba(0, 0, 0));
  page.set_rgba(0, 0, color::rgba(100, 40, 8));
  page.set_rgba(1, 1, color::rgba(100, 0, 0));
  const auto px = reduce_pixels(page, Palette{}, {320, 256});
  ASSERT_EQ(px.size(), 320u * 256u);
  EXPECT_EQ(px[0], (FloatRgb{50.0f, 10.0f, 2.0f}));
  EXPECT_EQ(px[1], (FloatRgb{0.0f, 0.0f, 0.0f}));
}

TEST(LiveDither, OrderedPatternAndNearestRegister) {
  Palette palette{};
  palette[3] = palette[4] = palette[5] = 100;  // register 1: grey 100
  palette[6] = palette[7] = palette[8] = 110;  // register 2: grey 110
  // Grey 105 moves by (B - 7.5) * 1.6 and is truncated; 105 itself (at B = 8) lies as near to
  // both registers, and the first one wins.
  const std::vector<FloatRgb> grey(16, FloatRgb{105.0f, 105.0f, 105.0f});
  const Bytes regs = dither_to_registers(grey, 4, palette);
  EXPECT_EQ(regs, (Bytes{1, 1, 1, 2, 2, 1, 2, 1, 1, 2, 1, 2, 2, 1, 2, 1}));
  // Exactly on register 1 every third pixel: no error; 10 off on each channel: 10.
  EXPECT_EQ(palette_error(std::vector<FloatRgb>(9, {100, 100, 100}), palette), 0.0f);
  EXPECT_EQ(palette_error(std::vector<FloatRgb>(9, {90, 90, 90}), palette), 10.0f);
  EXPECT_EQ(collect_changed_registers(palette, Palette{}), (std::vector<uint8_t>{1, 2}));
  const std::vector<CycleRange> cycles{{1, 2, 1.0f, false, false}, {3, 9, 2.0f, true, true}};
  EXPECT_EQ(active_cycle_ranges(cycles), (std::vector<CycleRange>{cycles[1]}));
}

TEST(LiveStatusText, CountersAndError) {
  LiveStats s;
  s.running = true;
  s.width = 320;
  s.height = 256;
  s.updates = 3;
  s.full_pictures = 1;
  s.palettes = 2;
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
  auto doc = state.document.lock();
  ++doc->revision;
  return doc->apply(o).has_value();
}

class LiveLinkTest : public ::testing::TestWithParam<Wire> {};

// After random painting, with refused updates on the way, the Amiga's picture is the page.
TEST_P(LiveLinkTest, MirrorFollowsRandomPainting) {
  auto state = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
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
      doc->palette[(rng() % 256) * 3] ^= 0x80;
      ++doc->revision;
    }
    ASSERT_TRUE(notify_change(*state));
  }
  {
    auto doc = state->document.lock();
    const auto mirror = amiga.mirror();
    EXPECT_EQ(mirror.registers, doc->page.indices());
    EXPECT_EQ(mirror.palette, doc->palette);
  }
  const auto text = stop_live(*state);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("Amiga arrêté : 320x256, ")) << *text;
  for (const auto& f : amiga.frames()) {
    EXPECT_TRUE(f.intact);
    if (f.magic == "PXRA") {
      EXPECT_TRUE(iff::read_ilbm(f.payload));
    }
  }
  EXPECT_EQ(state->last_message(), *text);
}

INSTANTIATE_TEST_SUITE_P(Wires, LiveLinkTest, ::testing::Values(Wire::Tcp, Wire::Pty));

TEST(LiveLink, StillPageOneDotAndStop) {
  auto state = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
  FakeReceiver amiga(Wire::Tcp);
  auto started = start_live(*state, amiga.target(), 38400);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, "Amiga en direct vers " + amiga.target() +
                          " : la page est suivie, seules les zones modifiées voyagent");
  ASSERT_TRUE(amiga.wait_for([](const auto& f) { return f.size() == 1; }));
  ASSERT_TRUE(paint(*state, op::Op{op::Pixel{100, 200, ColorSpec::index(9)}}));
  ASSERT_TRUE(notify_change(*state));
  stop_live(*state);
  const auto frames = amiga.frames();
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
  EXPECT_FALSE(stop_live(*state));
  EXPECT_FALSE(live_status(*state));
}

TEST(LiveLink, RefusedUpdateResendsWholeAndUnchangedRegistersReleaseWaiters) {
  auto state = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
  FakeReceiver amiga(Wire::Tcp, {kOk, kNo});
  ASSERT_TRUE(start_live(*state, amiga.target(), 38400));
  ASSERT_TRUE(amiga.wait_for([](const auto& f) { return f.size() == 1; }));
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
    revision = ++doc->revision;
  }
  ASSERT_TRUE(notify_change(*state));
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
    EXPECT_EQ(first.frames().size(), 2u);
    ASSERT_TRUE(second.wait_for([](const auto& f) { return !f.empty(); }));
    const auto mirror = second.mirror();
    EXPECT_EQ(mirror.width, c.sent_w);
    EXPECT_EQ(mirror.height, c.sent_h);
    stop_live(*state);
  }
}

}  // namespace
}  // namespace pixoria::serie
