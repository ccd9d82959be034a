#include <gtest/gtest.h>

#include <vector>

#include "core/document/document.hpp"

namespace pixoria {
namespace {

// Indexed pixel (x, y) = (x * 7 + y * 13) & 255: every tile differs from the others.
Surface indexed_pattern(uint32_t w, uint32_t h) {
  std::vector<uint8_t> px(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) px[size_t(y) * w + x] = uint8_t(x * 7 + y * 13);
  return Surface::from_indexed(w, h, px);
}

// Opens a layer as the executor does: the page is put aside and a blank RGBA layer replaces it.
void open_layer(Document& d) {
  d.layers.push_back(d.page);
  d.page = Surface::new_rgba(d.page.width(), d.page.height(), 0);
}

size_t shared_tiles(const Surface& a, const Surface& b) {
  size_t n = 0;
  for (uint32_t ty = 0; ty < a.tiles_y(); ++ty)
    for (uint32_t tx = 0; tx < a.tiles_x(); ++tx) n += a.shares_tile(b, tx, ty);
  return n;
}

TEST(Undo, SeventyCheckpointsKeepTheLatestSixtyFour) {
  Document d(ScreenMode::PalLores, 0, 0);
  for (int k = 0; k < 70; ++k) {
    d.palette[0] = uint8_t(k);  // marks which checkpoint a restored state comes from
    d.checkpoint();
  }
  d.palette[0] = 200;
  EXPECT_EQ(d.undo_stack.size(), 64u);
  for (int k = 0; k < 64; ++k) ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.palette[0], 6);  // the six oldest are gone
  EXPECT_FALSE(d.undo());
  EXPECT_EQ(d.revision, 64u);
  EXPECT_EQ(d.redo_stack.size(), 64u);
}

// Bytes of one whole RGBA tile.
constexpr size_t kTileBytes = size_t(Surface::kTileSize) * Surface::kTileSize * 4;

TEST(Undo, ByteBudgetDropsTheOldestSteps) {
  // A 4 x 4-tile RGBA page; a painted step changes one pixel of one tile, so each step below the
  // newest holds one tile of its own. Palette steps hold no tile at all.
  struct Case {
    const char* name;
    double budget_tiles;
    bool paint;
    int steps;
    size_t kept;
  };
  const Case cases[] = {
      {"no budget: the step just taken stays", 0, true, 10, 1},
      {"one tile", 1, true, 10, 2},
      {"between two counts", 2.5, true, 10, 3},
      {"room for every step", 1000, true, 10, 10},
      {"tiles shared with the page cost nothing", 0, false, 70, 64},
  };
  const uint32_t side = 4 * Surface::kTileSize;
  const auto origin = [](int k) {
    const uint32_t tile = uint32_t(k) % 16;
    return std::pair{tile % 4 * Surface::kTileSize, tile / 4 * Surface::kTileSize};
  };
  for (const Case& c : cases) {
    Document d(ScreenMode::Pc, side, side);
    d.page = indexed_pattern(side, side).converted(false, d.palette);  // sixteen distinct tiles
    const Surface picture = d.page;
    d.undo_budget = size_t(c.budget_tiles * double(kTileBytes));
    for (int k = 0; k < c.steps; ++k) {
      d.palette[0] = uint8_t(k);  // marks which step a restored state comes from
      d.checkpoint();
      if (c.paint) {
        const auto [x, y] = origin(k);
        d.page.put(int32_t(x), int32_t(y), Color::from_rgba(0xFF000000u | uint32_t(k + 1)),
                   d.palette);
      }
    }
    EXPECT_EQ(d.undo_stack.size(), c.kept) << c.name;
    for (size_t k = 0; k < c.kept; ++k) ASSERT_TRUE(d.undo()) << c.name;
    EXPECT_FALSE(d.undo()) << c.name;
    const int oldest = c.steps - int(c.kept);
    EXPECT_EQ(d.palette[0], uint8_t(oldest)) << c.name;
    if (!c.paint) continue;
    // The oldest state kept: the steps before it painted, the later ones not.
    for (int k = 0; k < c.steps; ++k) {
      const auto [x, y] = origin(k);
      const uint32_t want = k < oldest ? 0xFF000000u | uint32_t(k + 1) : picture.rgba_at(x, y);
      EXPECT_EQ(d.page.rgba_at(x, y), want) << c.name << " step " << k;
    }
  }
}

TEST(Undo, StepBytesCountOnlyTilesNothingNewerHolds) {
  // What a step holds beyond the step above it, once a second step is taken over it.
  struct Case {
    const char* name;
    void (*setup)(Document&);
    void (*between)(Document&);  // after the first step, before the second
    size_t tiles;
  };
  const auto paint = [](Document& d) {
    d.page.put(1, 1, Color::from_rgba(0xFF0000FFu), d.palette);
  };
  const auto fill_green = [](Document& d) {
    d.page.fill(Color::from_rgba(0xFF00FF00u), d.palette);
  };
  const Case cases[] = {
      {"a pixel", [](Document&) {}, paint, 1},
      {"nothing painted", [](Document&) {}, [](Document&) {}, 0},
      // The document's frame list still holds the frame as it was when last stored.
      {"a pixel with frames", [](Document& d) { ASSERT_TRUE(d.add_frames(3, true)); }, paint, 0},
      {"a pixel on an open layer", [](Document& d) { open_layer(d); }, paint, 1},
      {"a layer opened", [](Document&) {}, [](Document& d) { open_layer(d); }, 0},
      {"a picture painted over",
       [](Document& d) {
         d.page = indexed_pattern(d.page.width(), d.page.height()).converted(false, d.palette);
       },
       fill_green, 16},
      // A blank page's tiles are one tile shared sixteen times.
      {"a blank page painted over", [](Document&) {}, fill_green, 1},
  };
  const uint32_t side = 4 * Surface::kTileSize;
  for (const Case& c : cases) {
    for (const bool with_frames : {false, true}) {
      Document d(ScreenMode::Pc, side, side);
      c.setup(d);
      if (with_frames) {
        d.checkpoint_frames();
      } else {
        d.checkpoint();
      }
      c.between(d);
      d.checkpoint();
      ASSERT_EQ(d.undo_stack.size(), 2u) << c.name;
      EXPECT_EQ(d.undo_stack.front().bytes, c.tiles * kTileBytes) << c.name << with_frames;
    }
  }
}

TEST(Undo, UndoRedoChainAndRevision) {
  Document d(ScreenMode::PalLores, 0, 0);
  d.checkpoint();
  d.page.put(3, 4, Color::index(9), d.palette);
  d.fg = Color::index(5);
  d.cycles.clear();
  const Surface painted = d.page;

  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.page, Surface::new_indexed(320, 256, 0));
  EXPECT_EQ(d.fg, Color::index(1));
  EXPECT_EQ(d.cycles.size(), 1u);
  EXPECT_TRUE(d.undo_stack.empty());
  ASSERT_EQ(d.redo_stack.size(), 1u);

  ASSERT_TRUE(d.redo());
  EXPECT_EQ(d.page, painted);
  EXPECT_EQ(d.fg, Color::index(5));
  EXPECT_TRUE(d.cycles.empty());
  EXPECT_EQ(d.revision, 2u);
  EXPECT_EQ(d.undo_stack.size(), 1u);
  EXPECT_TRUE(d.redo_stack.empty());
  EXPECT_FALSE(d.redo());
  EXPECT_EQ(d.revision, 2u);

  // A new step after an undo drops the redo steps.
  ASSERT_TRUE(d.undo());
  d.checkpoint();
  EXPECT_TRUE(d.redo_stack.empty());
  EXPECT_FALSE(d.redo());
}

TEST(Undo, DropsThePendingSuggestion) {
  Document d(ScreenMode::PalLores, 0, 0);
  d.checkpoint();
  d.suggestion = Suggestion{d.page, {}, "note", 0, 0};
  ASSERT_TRUE(d.undo());
  EXPECT_FALSE(d.suggestion.has_value());
}

TEST(Undo, SnapshotSharesEveryTileButThePaintedOne) {
  Document d(ScreenMode::Pc, 1024, 768);  // 4 x 3 tiles
  d.page = indexed_pattern(1024, 768).converted(false, d.palette);
  d.frames = {d.page, d.page};
  d.checkpoint_frames();
  d.page.put(700, 300, Color::from_rgba(0xFF123456u), d.palette);

  const Snapshot& snap = d.undo_stack.back();
  EXPECT_EQ(shared_tiles(snap.page, d.page), 11u);
  EXPECT_FALSE(snap.page.shares_tile(d.page, 2, 1));
  EXPECT_EQ(d.page.unshared_bytes(snap.page), 256u * 256u * 4u);
  // Frames held by a snapshot are handles too.
  ASSERT_TRUE(snap.frames.has_value());
  EXPECT_EQ((*snap.frames)[1].unshared_bytes(d.frames[1]), 0u);

  // A conversion that changes neither kind nor size copies no pixel.
  const Surface before = d.page;
  d.convert_page(ScreenMode::Pc, 1024, 768);
  EXPECT_EQ(d.page.unshared_bytes(before), 0u);
  EXPECT_EQ(d.page.unshared_bytes(d.undo_stack.back().page), 0u);
}

TEST(Undo, SnapshotWithFramesStoresTheLivePage) {
  Document d(ScreenMode::PalLores, 0, 0);
  Snapshot none = d.snapshot(true);
  ASSERT_TRUE(none.frames.has_value());
  EXPECT_TRUE(none.frames->empty());
  EXPECT_TRUE(d.frames.empty());
  EXPECT_FALSE(d.snapshot(false).frames.has_value());

  ASSERT_TRUE(d.add_frames(1, false));
  d.page.put(0, 0, Color::index(7), d.palette);
  const Snapshot snap = d.snapshot(true);
  EXPECT_EQ(d.frames[0], d.page);
  EXPECT_EQ((*snap.frames)[0], d.page);
}

TEST(Undo, UndoWithoutFramesGoesBackToTheSnapshotFrame) {
  Document d(ScreenMode::PalLores, 0, 0);
  ASSERT_TRUE(d.add_frames(2, false));
  d.checkpoint();  // at frame 0, no frame list
  d.goto_frame(2);
  d.page.put(1, 1, Color::index(9), d.palette);
  const Surface painted = d.page;
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.frame_index, 0u);
  EXPECT_EQ(d.page, Surface::new_indexed(320, 256, 0));
  // The other frame keeps its painting: it was stored when it was left.
  EXPECT_EQ(d.frames[2], painted);
}

TEST(Undo, FrameIndexIsKeptInsideTheRestoredList) {
  Document d(ScreenMode::PalLores, 0, 0);
  Snapshot snap = d.snapshot(false);
  snap.frames = std::vector<Surface>{d.page, d.page};
  snap.frame_index = 9;
  d.restore(std::move(snap));
  EXPECT_EQ(d.frames.size(), 2u);
  EXPECT_EQ(d.frame_index, 1u);
}

TEST(Undo, LayerStackComesBackWithThePage) {
  Document d(ScreenMode::PalLores, 0, 0);
  d.page.put(5, 5, Color::index(3), d.palette);
  const Surface picture = d.page;
  open_layer(d);
  d.checkpoint();
  d.page.put(6, 6, Color::from_rgba(0xFF00FF00u), d.palette);
  d.layers.clear();  // whatever happened after the step
  d.page = Surface::new_indexed(320, 256, 4);
  ASSERT_TRUE(d.undo());
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.layers[0], picture);
  EXPECT_EQ(d.page, Surface::new_rgba(320, 256, 0));
  ASSERT_TRUE(d.redo());
  EXPECT_TRUE(d.layers.empty());
  EXPECT_EQ(d.page, Surface::new_indexed(320, 256, 4));
}

TEST(SpareSwap, Cases) {
  Document d(ScreenMode::PalLores, 0, 0);
  d.page.put(1, 2, Color::index(8), d.palette);
  const Surface first = d.page;
  d.spare = Surface::new_indexed(320, 256, 3);
  d.swap_spare();
  EXPECT_EQ(d.page, Surface::new_indexed(320, 256, 3));
  EXPECT_EQ(d.spare, first);
  d.swap_spare();
  EXPECT_EQ(d.page, first);
  EXPECT_EQ(d.revision, 2u);
  EXPECT_TRUE(d.undo_stack.empty());

  // Sizes differ: the spare becomes a copy of the new page.
  d.spare = Surface::new_indexed(10, 10, 6);
  d.swap_spare();
  EXPECT_EQ(d.page, Surface::new_indexed(10, 10, 6));
  EXPECT_EQ(d.spare, d.page);

  // An open layer makes the page RGBA while the spare is indexed: both hold the former spare.
  Document e(ScreenMode::PalLores, 0, 0);
  e.spare = Surface::new_indexed(320, 256, 2);
  open_layer(e);
  e.swap_spare();
  EXPECT_EQ(e.page, Surface::new_indexed(320, 256, 2));
  EXPECT_EQ(e.spare, e.page);

  e.page.put(0, 0, Color::index(1), e.palette);
  const uint64_t rev = e.revision;
  e.copy_to_spare();
  EXPECT_EQ(e.spare, e.page);
  EXPECT_EQ(e.revision, rev);
}

TEST(ConvertPage, LoresToPcAndBack) {
  Document d(ScreenMode::PalLores, 0, 0);
  d.page = indexed_pattern(320, 256);
  d.spare = Surface::new_indexed(320, 256, 5);
  d.bg = Color::index(25);              // pure red
  ASSERT_TRUE(d.add_frames(1, false));  // frames: [pattern, blank of register 25]
  const Surface picture = d.page;

  d.convert_page(ScreenMode::Pc, 640, 512);
  EXPECT_EQ(d.mode, ScreenMode::Pc);
  EXPECT_EQ(d.revision, 2u);
  EXPECT_EQ(d.undo_stack.size(), 1u);
  ASSERT_TRUE(d.page.is_rgba());
  ASSERT_EQ(d.page.width(), 640u);
  ASSERT_EQ(d.page.height(), 512u);
  const uint32_t red = color::rgba(255, 0, 0);
  EXPECT_EQ(d.bg, Color::from_rgba(red));
  EXPECT_EQ(d.fg, Color::from_rgba(color::register_rgba(d.palette, 1)));
  for (auto [x, y] : {std::pair{0u, 0u}, {319u, 255u}, {100u, 37u}})
    EXPECT_EQ(d.page.rgba_at(x, y), color::register_rgba(d.palette, picture.index_at(x, y)));
  for (auto [x, y] : {std::pair{320u, 0u}, {0u, 256u}, {639u, 511u}})
    EXPECT_EQ(d.page.rgba_at(x, y), red);
  EXPECT_EQ(d.spare.width(), 640u);
  EXPECT_EQ(d.spare.rgba_at(0, 0), color::register_rgba(d.palette, 5));
  EXPECT_EQ(d.spare.rgba_at(639, 511), red);
  // Frames follow the page.
  ASSERT_EQ(d.frames.size(), 2u);
  EXPECT_EQ(d.frames[1], Surface::new_rgba(640, 512, red));

  // Back: every pixel becomes its nearest register, the new area gone.
  d.page.put(2, 2, Color::from_rgba(color::rgba(250, 5, 3)), d.palette);
  d.convert_page(ScreenMode::PalLores, 0, 0);
  ASSERT_TRUE(d.page.is_indexed());
  EXPECT_EQ(d.page.width(), 320u);
  EXPECT_EQ(d.page.height(), 256u);
  EXPECT_EQ(d.page.index_at(2, 2), color::nearest_register(d.palette, color::rgba(250, 5, 3)));
  EXPECT_EQ(d.page.index_at(100, 37), picture.index_at(100, 37));
  EXPECT_EQ(d.bg, Color::index(25));
  EXPECT_EQ(d.frames[1], Surface::new_indexed(320, 256, 25));

  ASSERT_TRUE(d.undo());
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.page, picture);
  EXPECT_EQ(d.mode, ScreenMode::PalLores);
  EXPECT_EQ(d.frames[1], Surface::new_indexed(320, 256, 25));
}

TEST(ConvertPage, OpenLayersFollowThePage) {
  Document d(ScreenMode::PalLores, 0, 0);
  d.page = indexed_pattern(320, 256);
  const Surface picture = d.page;
  open_layer(d);
  d.page.put(1, 1, Color::from_rgba(0xFF0000FFu), d.palette);
  d.convert_page(ScreenMode::Pc, 400, 300);
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_TRUE(d.layers[0].is_rgba());
  EXPECT_EQ(d.layers[0].width(), 400u);
  EXPECT_EQ(d.layers[0].rgba_at(7, 9), color::register_rgba(d.palette, picture.index_at(7, 9)));
  // The open layer stays a layer: RGBA, its new area transparent.
  EXPECT_EQ(d.page.width(), 400u);
  EXPECT_EQ(d.page.rgba_at(1, 1), 0xFF0000FFu);
  EXPECT_EQ(d.page.rgba_at(399, 299), 0u);
  d.convert_page(ScreenMode::PalLores, 0, 0);
  EXPECT_TRUE(d.layers[0].is_indexed());
  EXPECT_TRUE(d.page.is_rgba());
  EXPECT_EQ(d.page.width(), 320u);
}

TEST(NewPage, PcToLores) {
  Document d(ScreenMode::Pc, 800, 600);
  const uint32_t old_bg = color::rgba(250, 130, 10);
  d.bg = Color::from_rgba(old_bg);
  d.page.put(0, 0, Color::from_rgba(color::rgba(0, 0, 255)), d.palette);
  ASSERT_TRUE(d.add_frames(1, true));
  const Palette palette = d.palette;
  d.new_page(ScreenMode::PalLores, 0, 0);
  const uint8_t nearest = color::nearest_register(d.palette, old_bg);
  EXPECT_EQ(d.page, Surface::new_indexed(320, 256, nearest));
  EXPECT_EQ(d.spare, d.page);
  EXPECT_EQ(d.fg, Color::index(1));
  EXPECT_EQ(d.bg, Color::index(0));
  EXPECT_EQ(d.mode, ScreenMode::PalLores);
  EXPECT_EQ(d.palette, palette);
  EXPECT_EQ(d.revision, 2u);
  // The frames keep their pictures in the new kind and size.
  ASSERT_EQ(d.frames.size(), 2u);
  EXPECT_EQ(d.frame_index, 0u);
  for (const Surface& f : d.frames) {
    EXPECT_TRUE(f.is_indexed());
    EXPECT_EQ(f.width(), 320u);
    EXPECT_EQ(f.index_at(0, 0), color::nearest_register(d.palette, color::rgba(0, 0, 255)));
  }

  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.mode, ScreenMode::Pc);
  EXPECT_EQ(d.page.width(), 800u);
  EXPECT_EQ(d.bg, Color::from_rgba(old_bg));
}

TEST(NewPage, LoresToPcTurnsColoursToRgba) {
  Document d(ScreenMode::PalLores, 0, 0);
  d.fg = Color::index(25);
  d.bg = Color::index(15);
  d.new_page(ScreenMode::Pc, 0, 20000);
  EXPECT_EQ(d.page, Surface::new_rgba(1, 16384, color::rgba(255, 255, 255)));
  EXPECT_EQ(d.fg, Color::from_rgba(color::rgba(255, 0, 0)));
  EXPECT_EQ(d.bg, Color::from_rgba(color::rgba(255, 255, 255)));
  // Same kind: the colours stay as they are.
  d.fg = Color::from_rgba(0x80112233u);
  d.new_page(ScreenMode::Pc, 4, 4);
  EXPECT_EQ(d.fg, Color::from_rgba(0x80112233u));
}

TEST(NewPage, OpenLayerPagesKeepTheirPictures) {
  Document d(ScreenMode::PalLores, 0, 0);
  d.page.put(3, 3, Color::index(40), d.palette);
  open_layer(d);
  d.page.put(4, 4, Color::from_rgba(0xFF00FF00u), d.palette);
  d.new_page(ScreenMode::PalHires, 0, 0);
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.layers[0].width(), 640u);
  EXPECT_EQ(d.layers[0].index_at(3, 3), 40);
  EXPECT_EQ(d.page, Surface::new_rgba(640, 256, 0));  // a blank layer
  EXPECT_EQ(d.spare, Surface::new_indexed(640, 256, 0));
}

}  // namespace
}  // namespace pixoria
