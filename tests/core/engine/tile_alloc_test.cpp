#include "core/engine/tile_alloc.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "core/engine/surface.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define TILE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TILE_TEST_ASAN 1
#endif
#endif
#if defined(TILE_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace pixoria {
namespace {

using tile_alloc::kBlockStep;
using tile_alloc::kSlabBytes;

TEST(TileAlloc, BlocksAreAlignedDistinctAndReused) {
  const size_t before = tile_alloc::stats().blocks_in_use;
  // Every pooled size, rounded up or exact; each block is written whole.
  for (size_t bytes :
       {kBlockStep, kBlockStep + 1, size_t(100) << 10, size_t(192) << 10, tile_alloc::kMaxBlock}) {
    std::vector<void*> blocks;
    for (int i = 0; i < 20; ++i) {
      void* p = tile_alloc::allocate(bytes);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kBlockStep, 0u) << bytes;
      std::memset(p, i, bytes);
      blocks.push_back(p);
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
      const auto* b = static_cast<const uint8_t*>(blocks[i]);
      EXPECT_TRUE(b[0] == uint8_t(i) && b[bytes - 1] == uint8_t(i))
          << "overlap at " << bytes << " block " << i;
    }
    EXPECT_EQ(tile_alloc::stats().blocks_in_use, before + blocks.size());
    void* last = blocks.back();
    tile_alloc::deallocate(last, bytes);
    EXPECT_EQ(tile_alloc::allocate(bytes), last) << "a freed block is handed out again";
    for (void* p : blocks) tile_alloc::deallocate(p, bytes);
    EXPECT_EQ(tile_alloc::stats().blocks_in_use, before);
  }
  // Sizes outside the blocks are served elsewhere and leave the pool alone.
  for (size_t bytes : {size_t(0), size_t(1), kBlockStep - 1, tile_alloc::kMaxBlock + 1}) {
    void* p = tile_alloc::allocate(bytes);
    ASSERT_NE(p, nullptr);
    std::memset(p, 7, bytes);
    EXPECT_EQ(tile_alloc::stats().blocks_in_use, before) << bytes;
    tile_alloc::deallocate(p, bytes);
  }
}

TEST(TileAlloc, FreeSlabsBeyondTheReserveAreReturned) {
  // Enough whole-tile blocks to fill the reserve one and a half times over.
  const size_t count = tile_alloc::kReserveBytes * 3 / 2 / tile_alloc::kMaxBlock;
  std::vector<void*> blocks(count);
  for (void*& p : blocks) p = tile_alloc::allocate(tile_alloc::kMaxBlock);
  const auto full = tile_alloc::stats();
  EXPECT_GE(full.slabs * kSlabBytes, count * tile_alloc::kMaxBlock);
  for (void* p : blocks) tile_alloc::deallocate(p, tile_alloc::kMaxBlock);
  const auto after = tile_alloc::stats();
  EXPECT_EQ(after.empty_slabs, tile_alloc::kReserveBytes / kSlabBytes);
  EXPECT_LT(after.slabs, full.slabs);
}

// Blocks made on one thread and freed on another, as tiles are, with every size in play.
TEST(TileAlloc, ManyThreads) {
  const size_t before = tile_alloc::stats().blocks_in_use;
  constexpr int kThreads = 8, kRounds = 300;
  struct Made {
    uint8_t* p;
    size_t bytes;
    uint8_t mark;
  };
  std::vector<std::vector<Made>> handed(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &handed] {
      std::mt19937 rng(uint32_t(t) + 1);
      std::vector<Made> mine;
      for (int i = 0; i < kRounds; ++i) {
        const size_t bytes = kBlockStep / 2 + rng() % (tile_alloc::kMaxBlock - kBlockStep / 2);
        const auto mark = uint8_t(rng());
        auto* p = static_cast<uint8_t*>(tile_alloc::allocate(bytes));
        std::memset(p, mark, bytes);
        mine.push_back({p, bytes, mark});
        if (rng() % 3 == 0) {  // some freed at once, on this thread
          const Made m = mine[rng() % mine.size()];
          ASSERT_TRUE(m.p[0] == m.mark && m.p[m.bytes - 1] == m.mark);
          tile_alloc::deallocate(m.p, m.bytes);
          std::erase_if(mine, [&](const Made& x) { return x.p == m.p; });
        }
      }
      handed[size_t(t)] = std::move(mine);
    });
  }
  for (auto& th : threads) th.join();
  threads.clear();
  // Each thread frees what its neighbour made.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &handed] {
      for (const Made& m : handed[size_t((t + 1) % kThreads)]) {
        EXPECT_TRUE(m.p[0] == m.mark && m.p[m.bytes / 2] == m.mark && m.p[m.bytes - 1] == m.mark);
        tile_alloc::deallocate(m.p, m.bytes);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(tile_alloc::stats().blocks_in_use, before);
}

#if defined(TILE_TEST_ASAN)
TEST(TileAlloc, FreedBlocksArePoisoned) {
  // Two blocks of one slab, so that freeing one leaves the slab mapped.
  auto* p = static_cast<uint8_t*>(tile_alloc::allocate(kBlockStep));
  void* q = tile_alloc::allocate(kBlockStep);
  EXPECT_EQ(__asan_region_is_poisoned(p, kBlockStep), nullptr);
  tile_alloc::deallocate(p, kBlockStep);
  EXPECT_TRUE(__asan_address_is_poisoned(p));
  EXPECT_TRUE(__asan_address_is_poisoned(p + kBlockStep - 1));
  tile_alloc::deallocate(q, kBlockStep);
}
#endif

// A pixel of the test pictures: distinct across tiles and rows.
uint32_t word_at(uint32_t x, uint32_t y) { return 0xFF000000u | (y * 4099u + x * 7u); }

TEST(SurfaceRowWriter, BuildsWhatFromPixelsBuilds) {
  // Sizes inside one tile, on tile edges and past them; every row, some rows, no row written.
  const struct {
    bool rgba;
    uint32_t w, h, rows;
  } cases[] = {{true, 1, 1, 1},        {false, 1, 1, 0},      {true, 256, 256, 256},
               {false, 300, 260, 260}, {true, 513, 257, 257}, {true, 300, 600, 300},
               {false, 257, 520, 256}, {true, 40, 300, 0},    {false, 600, 3, 2}};
  for (const auto& c : cases) {
    // Recycled blocks hold old pixels: whatever the writer leaves unset would show.
    std::vector<void*> dirty;
    for (size_t bytes = kBlockStep; bytes <= tile_alloc::kMaxBlock; bytes += kBlockStep) {
      for (int i = 0; i < 40; ++i) dirty.push_back(tile_alloc::allocate(bytes));
      for (size_t i = dirty.size() - 40; i < dirty.size(); ++i) std::memset(dirty[i], 0xAB, bytes);
    }
    for (size_t i = 0; i < dirty.size(); ++i) {
      tile_alloc::deallocate(dirty[i], (i / 40 + 1) * kBlockStep);
    }
    const auto kind = c.rgba ? surface::Kind::Rgba : surface::Kind::Indexed;
    Surface::RowWriter wr(kind, c.w, c.h);
    std::vector<uint32_t> words(size_t(c.w) * c.rows);
    std::vector<uint8_t> regs(words.size());
    for (uint32_t y = 0; y < c.rows; ++y) {
      for (uint32_t x = 0; x < c.w; ++x) {
        words[size_t(y) * c.w + x] = word_at(x, y);
        regs[size_t(y) * c.w + x] = uint8_t(word_at(x, y) | 1);
      }
      // The other kind's rows are ignored.
      if (c.rgba) {
        wr.index_row([](uint8_t* p, uint32_t, uint32_t n) { std::memset(p, 9, n); });
        wr.rgba_row([&](uint32_t* p, uint32_t x, uint32_t n) {
          for (uint32_t i = 0; i < n; ++i) p[i] = word_at(x + i, y);
        });
      } else {
        wr.rgba_row([](uint32_t* p, uint32_t, uint32_t n) { std::fill(p, p + n, 9u); });
        wr.index_row([&](uint8_t* p, uint32_t x, uint32_t n) {
          for (uint32_t i = 0; i < n; ++i) p[i] = uint8_t(word_at(x + i, y) | 1);
        });
      }
    }
    const Surface got = std::move(wr).finish();
    // Missing rows read 0 in both.
    const Surface want =
        c.rgba ? Surface::from_rgba(c.w, c.h, words) : Surface::from_indexed(c.w, c.h, regs);
    EXPECT_TRUE(got == want) << c.w << "x" << c.h << " rows " << c.rows;

    // The tiles are the surface's own: a write to a copy leaves it alone.
    Surface copy = got;
    const uint64_t v = got.tile_version(0, 0);
    EXPECT_NE(v, 0u);
    if (c.rgba) {
      copy.set_rgba(0, 0, 0x12345678u);
    } else {
      copy.set_index(0, 0, 200);
    }
    EXPECT_TRUE(got == want);
    EXPECT_NE(copy.tile_version(0, 0), v);
  }
}

}  // namespace
}  // namespace pixoria
