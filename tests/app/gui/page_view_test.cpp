// The document's textures and the timed repaint: keys, requests, ghost layer, light table,
// dirty-tile uploads and the delays.
#include "app/gui/page_view.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "app/gui/headless.hpp"
#include "app/gui/textures.hpp"

namespace {

using pixoria::CycleRange;
using pixoria::Palette;
using pixoria::Surface;
using pixoria::gui::repaint_delay;
using pixoria::gui::RepaintInput;
using pixoria::testing::Headless;

TEST(Textures, PaletteHashIsFnvOverTwentyFourBitWords) {
  Palette p{};
  // Reference: the same loop written out over the words.
  uint64_t h = 14695981039346656037ull;
  for (int r = 0; r < 256; ++r) {
    p[r * 3] = uint8_t(r);
    p[r * 3 + 1] = uint8_t(255 - r);
    p[r * 3 + 2] = uint8_t(r * 7);
    h ^= uint64_t(r) + 256ull * uint64_t(255 - r) + 65536ull * uint64_t(uint8_t(r * 7));
    h *= 1099511628211ull;
  }
  EXPECT_EQ(pixoria::gui::palette_hash(p), h);
  Palette q = p;
  std::swap(q[0], q[1]);  // R and G of register 0 exchanged: a different word
  EXPECT_NE(pixoria::gui::palette_hash(q), h);
}

TEST(Textures, FramesAndTicks) {
  using pixoria::gui::animated_frame;
  EXPECT_FALSE(animated_frame(false, 4, 1.0f, 2.0f));
  EXPECT_FALSE(animated_frame(true, 1, 1.0f, 2.0f));  // one frame: the page itself
  EXPECT_EQ(animated_frame(true, 4, 1.6f, 2.0f), 3u);
  EXPECT_EQ(animated_frame(true, 4, 2.1f, 2.0f), 0u);
  EXPECT_EQ(animated_frame(true, 4, -3.0f, 2.0f), 0u);
  EXPECT_EQ(animated_frame(true, 3, NAN, 2.0f), 0u);
  EXPECT_EQ(pixoria::gui::cycle_ticks(false, 10.0), 0u);
  EXPECT_EQ(pixoria::gui::cycle_ticks(true, 0.5), 30u);
  EXPECT_EQ(pixoria::gui::previous_frame(0, 3), 2u);
  EXPECT_EQ(pixoria::gui::previous_frame(2, 3), 1u);
}

TEST(Textures, TimeKeyComparesTheTickAndTheFrameApart) {
  // Tick 1 with frame 0 and tick 0 with frame 1 would add up to the same sum.
  EXPECT_NE((pixoria::gui::TimeKey{1, 0}), (pixoria::gui::TimeKey{0, 1}));
}

TEST(Textures, RepaintDelays) {
  std::vector<CycleRange> none = {
      {16, 31, 0.0f, false, true}, {5, 5, 10.0f, false, true}, {0, 10, 5.0f, false, false}};
  std::vector<CycleRange> slow = {{16, 31, 0.25f, false, true}};
  std::vector<CycleRange> fast = {{16, 31, 10.0f, false, true}};
  struct Case {
    const char* what;
    RepaintInput in;
    std::optional<double> want;
  } cases[] = {
      {"nothing runs", {}, std::nullopt},
      {"cycling without a usable range", {false, 0, 12, 0, true, 0.3, &none}, std::nullopt},
      {"playing one frame", {true, 1, 12, 0.2, false, 0, nullptr}, std::nullopt},
      {"2 fps, just after a frame", {true, 4, 2.0f, 0.01, false, 0, nullptr}, 0.49},
      {"2 fps, just before a frame", {true, 4, 2.0f, 0.499, false, 0, nullptr}, 1.0 / 30.0},
      {"slow range capped at one second", {false, 0, 12, 0, true, 0.5, &slow}, 1.0},
      {"fast range", {false, 0, 12, 0, true, 0.02, &fast}, 0.08},
      {"60 fps animation waits one frame", {true, 4, 60.0f, 0.0, false, 0, nullptr}, 1.0 / 60.0},
  };
  for (const auto& c : cases) {
    const auto got = repaint_delay(c.in);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (got) {
      EXPECT_NEAR(*got, *c.want, 1e-6) << c.what;
    }
  }
}

TEST(Textures, CyclingWithoutRangeStillAdvancesThePageKey) {
  Headless h;
  h.shared->document.lock()->cycles = {{16, 31, 0.0f, false, true}, {40, 40, 5.0f, false, true}};
  h.app->cycling.on = true;
  h.app->cycling.clock = pixoria::gui::Clock::now() - std::chrono::seconds(2);
  pixoria::gui::update_textures(*h.app, false);
  EXPECT_GE(h.app->textures.page_key.tick, 120u);
  EXPECT_EQ(h.app->textures.page_key.frame, pixoria::gui::TimeKey::kNoFrame);
  EXPECT_FALSE(pixoria::gui::repaint_timer_delay(*h.app).has_value());
}

TEST(Textures, StillPageUploadsNothingAndDirtyTilesOnly) {
  Headless h;
  {
    auto doc = h.shared->document.lock();
    doc->page = Surface::new_indexed(1280, 256, 0);
    ++doc->revision;
  }
  pixoria::gui::update_textures(*h.app, false);
  const auto& tex = *h.app->textures.page;
  EXPECT_EQ(tex.last_upload_bytes(), 1280u * 256u + 768u);
  pixoria::gui::update_textures(*h.app, false);
  EXPECT_EQ(tex.last_upload_bytes(), 1280u * 256u + 768u);  // not rebuilt: same key
  {
    auto doc = h.shared->document.lock();
    doc->page.set_index(300, 10, 7);  // tile (1, 0)
    ++doc->revision;
  }
  pixoria::gui::update_textures(*h.app, false);
  EXPECT_EQ(tex.last_upload_bytes(), 256u * 256u);
}

TEST(Textures, CyclingTickUploadsThePaletteAlone) {
  Headless h;
  {
    auto doc = h.shared->document.lock();
    doc->cycles = {{16, 31, 60.0f, false, true}};
  }
  pixoria::gui::update_textures(*h.app, false);
  h.app->cycling.on = true;
  h.app->cycling.clock = pixoria::gui::Clock::now() - std::chrono::milliseconds(500);
  pixoria::gui::update_textures(*h.app, false);
  EXPECT_EQ(h.app->textures.page->last_upload_bytes(), 768u);
}

TEST(Textures, RequestsStartPlaybackAndCycling) {
  Headless h;
  h.app->strip.light_table = true;
  {
    auto doc = h.shared->document.lock();
    doc->play_animation = true;
    doc->play_cycling = true;
  }
  pixoria::gui::update_textures(*h.app, false);
  EXPECT_TRUE(h.app->strip.playing);
  EXPECT_TRUE(h.app->cycling.on);
  EXPECT_FALSE(h.app->strip.light_table);
  auto doc = h.shared->document.lock();
  EXPECT_FALSE(doc->play_animation);
  EXPECT_FALSE(doc->play_cycling);
}

TEST(Textures, LightTableShowsThePreviousFrame) {
  Headless h;
  {
    auto doc = h.shared->document.lock();
    doc->frames = {Surface::new_indexed(320, 256, 1), Surface::new_indexed(320, 256, 2),
                   Surface::new_indexed(320, 256, 3)};
    doc->frame_index = 0;
  }
  h.app->strip.light_table = true;
  pixoria::gui::update_textures(*h.app, false);
  ASSERT_TRUE(h.app->textures.table.has_value());
  EXPECT_EQ(h.app->textures.table_frame, 2u);
  h.app->strip.playing = true;
  pixoria::gui::update_textures(*h.app, false);
  EXPECT_FALSE(h.app->textures.table.has_value());
}

pixoria::Suggestion suggestion_for(const pixoria::Document& doc, uint64_t serial) {
  pixoria::Suggestion s;
  s.page = doc.page;
  s.page.set_index(1, 1, 9);
  s.mask.assign(size_t(doc.page.width()) * doc.page.height(), 0);
  s.mask[size_t(doc.page.width()) + 1] = 1;
  s.frame = doc.frame_index;
  s.serial = serial;
  return s;
}

TEST(Textures, GhostLayerComposesOnlyTheProposedPixels) {
  Headless h;
  {
    auto doc = h.shared->document.lock();
    doc->suggestion = suggestion_for(*doc, 1);
    auto rgba = doc->compose_rgba();
    ASSERT_TRUE(rgba.has_value());
    const size_t at = size_t(320) + 1;
    const uint32_t want = pixoria::color::register_rgba(doc->palette, 9);
    EXPECT_EQ(pixoria::color::red((*rgba)[at]), uint8_t(want));
    EXPECT_EQ((*rgba)[at] >> 24, 255u);
    EXPECT_EQ((*rgba)[0] >> 24, 0u);  // transparent elsewhere
  }
  // The window shows that picture through the one tile that holds the proposed pixel.
  pixoria::gui::update_textures(*h.app, false);
  ASSERT_TRUE(h.app->textures.ghost.has_value());
  EXPECT_EQ(h.app->textures.ghost->width(), 320u);
  EXPECT_EQ(h.app->textures.ghost->height(), 256u);
  const auto& pieces = h.app->textures.ghost->pieces();
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].x, 0u);
  EXPECT_EQ(pieces[0].y, 0u);
  EXPECT_EQ(pieces[0].w, 256u);
  EXPECT_EQ(pieces[0].h, 256u);
  EXPECT_EQ(h.app->textures.ghost->last_upload_bytes(), 256u * 256u * 4u);
}

TEST(Textures, PatchesArePiecesOfTheirOwnUntilAWholePictureReplacesThem) {
  pixoria::gui::GuiTexture t("fantome");
  const std::vector<uint32_t> a(256 * 256, 0xff0000ffu), b(64 * 10, 0xff00ff00u);
  const std::vector<pixoria::gui::RgbaPatch> patches = {{256, 0, 256, 256, a},
                                                        {512, 300, 64, 10, b}};
  t.update_rgba_patches(576, 310, patches);
  EXPECT_EQ(t.width(), 576u);
  EXPECT_EQ(t.height(), 310u);
  ASSERT_EQ(t.pieces().size(), 2u);
  EXPECT_EQ(t.pieces()[1].x, 512u);
  EXPECT_EQ(t.pieces()[1].y, 300u);
  EXPECT_EQ(t.pieces()[1].w, 64u);
  EXPECT_EQ(t.pieces()[1].h, 10u);
  EXPECT_EQ(t.last_upload_bytes(), (a.size() + b.size()) * 4);
  t.update_rgba_patches(576, 310, {});  // nothing proposed any more
  EXPECT_TRUE(t.pieces().empty());
  EXPECT_EQ(t.width(), 576u);
  t.update_rgba_patches(576, 310, patches);
  // A whole picture of the same size covers the whole texture again.
  t.update_rgba(576, 310, std::vector<uint32_t>(576 * 310, 0));
  ASSERT_EQ(t.pieces().size(), 1u);
  EXPECT_EQ(t.pieces()[0].w, 576u);
  EXPECT_EQ(t.pieces()[0].h, 310u);
}

TEST(Textures, SuggestionForAnotherPageIsDroppedOnce) {
  Headless h;
  uint64_t rev;
  {
    auto doc = h.shared->document.lock();
    doc->suggestion = suggestion_for(*doc, 1);
    doc->page = Surface::new_indexed(640, 256, 0);  // the page changed size since
    rev = doc->revision;
  }
  h.app->tools.accept_brush_mode = true;
  pixoria::gui::update_textures(*h.app, false);
  auto doc = h.shared->document.lock();
  EXPECT_FALSE(doc->suggestion.has_value());
  EXPECT_EQ(doc->revision, rev + 1);
  EXPECT_FALSE(h.app->textures.ghost.has_value());
  EXPECT_FALSE(h.app->tools.accept_brush_mode);
}

TEST(Textures, GhostWaitsForTheButtonWhileAcceptingWithTheBrush) {
  Headless h;
  {
    auto doc = h.shared->document.lock();
    doc->suggestion = suggestion_for(*doc, 1);
  }
  pixoria::gui::update_textures(*h.app, false);
  EXPECT_EQ(h.app->textures.ghost_serial, 1u);
  h.app->tools.accept_brush_mode = true;
  h.shared->document.lock()->suggestion->serial = 2;
  pixoria::gui::update_textures(*h.app, true);
  EXPECT_EQ(h.app->textures.ghost_serial, 1u);  // button held: unchanged
  pixoria::gui::update_textures(*h.app, false);
  EXPECT_EQ(h.app->textures.ghost_serial, 2u);
}

TEST(Textures, ResizedPageAsksForAFitAndLargePagesSplit) {
  Headless h;
  pixoria::gui::update_textures(*h.app, false);
  h.app->canvas.zoom_fit_pending = false;
  pixoria::gui::set_max_texture_side_for_tests(512);
  {
    auto doc = h.shared->document.lock();
    doc->page = Surface::new_rgba(1200, 700, 0xff0000ffu);
    ++doc->revision;
  }
  pixoria::gui::update_textures(*h.app, false);
  EXPECT_TRUE(h.app->canvas.zoom_fit_pending);
  const auto& pieces = h.app->textures.page->pieces();
  ASSERT_EQ(pieces.size(), 6u);  // 3 x 2 pieces of at most 512
  EXPECT_EQ(pieces.back().w, 1200u - 1024u);
  EXPECT_EQ(pieces.back().h, 700u - 512u);
  EXPECT_EQ(h.app->textures.page->last_upload_bytes(), 1200u * 700u * 4u);
  pixoria::gui::set_max_texture_side_for_tests(0);
}

// What the driver would hold: the sent tiles laid into one picture, the palette sent for the
// lookup, and the order the tiles came in. Installed for the life of the object.
struct DriverMirror : pixoria::gui::UploadSink {
  uint32_t width, height;
  std::vector<uint32_t> rgba;
  std::vector<uint8_t> index;
  Palette lookup_palette{};
  bool registers = false;  // the tiles came as registers
  std::vector<std::pair<uint32_t, uint32_t>> order;  // tile columns and rows, as sent
  DriverMirror(uint32_t w, uint32_t h, bool lookup_registers)
      : width(w), height(h), rgba(size_t(w) * h), index(size_t(w) * h) {
    lookup = lookup_registers;
    pixoria::gui::set_upload_sink_for_tests(this);
  }
  ~DriverMirror() override { pixoria::gui::set_upload_sink_for_tests(nullptr); }
  void tile(const pixoria::gui::GuiTexture&, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
            bool indexed, const void* pixels) override {
    order.emplace_back(x / Surface::kTileSize, y / Surface::kTileSize);
    registers = indexed;
    for (uint32_t r = 0; r < h; ++r) {
      for (uint32_t c = 0; c < w; ++c) {
        const size_t at = size_t(y + r) * width + x + c;
        if (indexed) {
          index[at] = static_cast<const uint8_t*>(pixels)[size_t(r) * w + c];
        } else {
          rgba[at] = static_cast<const uint32_t*>(pixels)[size_t(r) * w + c];
        }
      }
    }
  }
  void palette(const pixoria::gui::GuiTexture&, const Palette& p) override { lookup_palette = p; }
  // The picture on screen: registers through the sent palette when looked up.
  std::vector<uint32_t> shown() const {
    if (!registers) return rgba;
    std::vector<uint32_t> out(index.size());
    for (size_t i = 0; i < index.size(); ++i)
      out[i] = pixoria::color::register_rgba(lookup_palette, index[i]);
    return out;
  }
};

std::vector<uint32_t> page_rgba(const Surface& s, const Palette& palette) {
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < s.height(); ++y)
    for (uint32_t x = 0; x < s.width(); ++x) out.push_back(s.rgba_of(x, y, palette));
  return out;
}

void mark(Surface& s, uint32_t tx, uint32_t ty, uint32_t word) {
  s.set_rgba(tx * Surface::kTileSize + 3, ty * Surface::kTileSize + 5, word);
}

// With no time to spare each update sends one tile: the oldest changed first. A tile changed
// again while it waits keeps its place and is sent as it is by then; a tile changed again after
// it was sent waits behind the others. Once all are sent the driver holds the page.
TEST(Textures, ChangedTilesWaitInTurnAndNoChangeIsLost) {
  Surface page = Surface::new_rgba(1024, 512, 0xff000000u);  // 4 x 2 tiles
  const Palette palette{};
  DriverMirror driver(1024, 512, true);
  pixoria::gui::GuiTexture t("page");
  t.update(page, palette, std::chrono::nanoseconds(0));
  ASSERT_EQ(driver.order.size(), 1u);
  EXPECT_TRUE(t.pending());
  mark(page, 0, 0, 0xff0000ffu);  // sent already: waits again, behind the others
  mark(page, 3, 0, 0xff00ff00u);  // still waiting: keeps its place
  for (int i = 0; i < 20 && t.pending(); ++i) t.update(page, palette, std::chrono::nanoseconds(0));
  EXPECT_FALSE(t.pending());
  const std::vector<std::pair<uint32_t, uint32_t>> want = {
      {0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {0, 0}};
  EXPECT_EQ(driver.order, want);
  EXPECT_EQ(driver.shown(), page_rgba(page, palette));
  // Changed, then back as it was sent before its turn came (an undo): nothing to send for it.
  const Surface before = page;
  mark(page, 1, 1, 0xffffffffu);
  mark(page, 2, 1, 0xffffffffu);
  t.update(page, palette, std::chrono::nanoseconds(0));
  ASSERT_TRUE(t.pending());
  const size_t sent = driver.order.size();
  t.update(before, palette, std::chrono::nanoseconds(0));
  EXPECT_FALSE(t.pending());
  EXPECT_EQ(std::vector(driver.order.begin() + long(sent), driver.order.end()),
            (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}));
  EXPECT_EQ(driver.shown(), page_rgba(before, palette));
}

// A tile that would not fit in what is left of the budget waits for the next update: with tiles
// that take at least 2 ms to send and 3 ms to spend, each update sends one tile, and the
// updates together still send them all.
TEST(Textures, ATileThatWouldOverrunTheBudgetWaitsForTheNextUpdate) {
  struct SlowDriver : DriverMirror {
    using DriverMirror::DriverMirror;
    void tile(const pixoria::gui::GuiTexture& t, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
              bool indexed, const void* pixels) override {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
      DriverMirror::tile(t, x, y, w, h, indexed, pixels);
      while (std::chrono::steady_clock::now() < until) {
      }
    }
  };
  Surface page = Surface::new_rgba(1024, 256, 0xff000000u);  // 4 x 1 tiles
  const Palette palette{};
  SlowDriver driver(1024, 256, true);
  pixoria::gui::GuiTexture t("page");
  size_t sent = 0;
  for (int i = 0; i < 8 && (i == 0 || t.pending()); ++i) {
    t.update(page, palette, std::chrono::milliseconds(3));
    EXPECT_EQ(driver.order.size() - sent, 1u) << "update " << i;
    sent = driver.order.size();
  }
  EXPECT_FALSE(t.pending());
  EXPECT_EQ(driver.shown(), page_rgba(page, palette));
}

// An indexed page looked up in the palette needs the palette alone after a palette change; one
// shown as RGBA (no palette program) sends every tile again. Either way the picture on screen
// is the page through the new palette.
TEST(Textures, APaletteChangeRefreshesThePicture) {
  struct Case {
    const char* what;
    bool lookup;
    size_t tiles_after_change;
  };
  for (const Case c : {Case{"looked up", true, 0}, Case{"converted", false, 3}}) {
    Surface page = Surface::new_indexed(700, 200, 4);  // 3 x 1 tiles
    page.set_index(650, 150, 9);
    Palette palette{};
    palette[4 * 3] = 200;
    palette[9 * 3 + 1] = 100;
    DriverMirror driver(700, 200, c.lookup);
    pixoria::gui::GuiTexture t("page");
    for (int i = 0; i < 10 && (i == 0 || t.pending()); ++i)
      t.update(page, palette, std::chrono::nanoseconds(0));
    EXPECT_EQ(driver.shown(), page_rgba(page, palette)) << c.what;
    const size_t sent = driver.order.size();
    palette[4 * 3 + 2] = 50;
    palette[9 * 3] = 33;
    for (int i = 0; i < 10 && (i == 0 || t.pending()); ++i)
      t.update(page, palette, std::chrono::nanoseconds(0));
    EXPECT_EQ(driver.order.size() - sent, c.tiles_after_change) << c.what;
    EXPECT_EQ(driver.shown(), page_rgba(page, palette)) << c.what;
  }
}

// The window's frames catch up with a page painted all over: while tiles wait the next frame is
// asked for at once and sends them from the page as it is then, a tile painted again meanwhile
// included, without a new revision.
TEST(Textures, FramesCatchUpWithTheWholePageAfterPainting) {
  Headless h;
  DriverMirror driver(1024, 1024, true);
  h.app->textures.page_upload_budget = std::chrono::nanoseconds(0);
  Palette palette{};
  {
    auto doc = h.shared->document.lock();
    doc->page = Surface::new_rgba(1024, 1024, 0xff102030u);
    ++doc->revision;
    palette = doc->palette;
  }
  pixoria::gui::update_textures(*h.app, false);
  ASSERT_TRUE(h.app->textures.page->pending());
  EXPECT_EQ(pixoria::gui::repaint_timer_delay(*h.app), 0.0);
  int frames = 1;
  for (; frames < 64 && h.app->textures.page->pending(); ++frames) {
    if (frames == 5) {
      auto doc = h.shared->document.lock();
      mark(doc->page, 3, 3, 0xff0000ffu);  // waiting still
      mark(doc->page, 0, 0, 0xff00ff00u);  // sent already
    }
    pixoria::gui::update_textures(*h.app, false);
  }
  EXPECT_FALSE(h.app->textures.page->pending());
  EXPECT_EQ(frames, 17);  // 16 tiles and the one sent again, one a frame
  EXPECT_FALSE(pixoria::gui::repaint_timer_delay(*h.app).has_value());
  auto doc = h.shared->document.lock();
  EXPECT_EQ(driver.shown(), page_rgba(doc->page, palette));
}

}  // namespace
