// Flood fill of a 4096x4096 RGBA page: an open field and a maze of millions of spans.
#include <benchmark/benchmark.h>

#include "core/engine/raster.hpp"
#include "core/engine/surface.hpp"
#include "flood_pictures.hpp"

namespace {

using pixoria::Surface;
namespace bench = pixoria::bench;

// Function-local statics build each picture once, on first use, so the plain and merged cases
// share it and its build time is not measured.
const Surface& field_page() {
  static const Surface s = Surface::from_rgba(bench::kFloodSide, bench::kFloodSide,
                                              bench::open_field(bench::kFloodSide));
  return s;
}
const Surface& maze_page() {
  static const Surface s =
      Surface::from_rgba(bench::kFloodSide, bench::kFloodSide, bench::maze(bench::kFloodSide));
  return s;
}

// Counters keep the counts from the last iteration; the fill is deterministic, so every iteration
// gives the same counts.
void flood(benchmark::State& state, const Surface& page, int32_t x, int32_t y, bool merge) {
  size_t spans = 0, merged = 0;
  for (auto _ : state) {
    // A new span list is built from the seed point on each iteration, since the page is const and
    // never changes.
    auto found = page.flood_spans(x, y, 0);
    spans = found.size();
    if (merge) {
      // With merge set, the measured time also includes merging the found spans, and "merged"
      // shows how many spans remain.
      auto m = pixoria::raster::merge_spans(found);
      merged = m.size();
      benchmark::DoNotOptimize(m.data());
    }
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["spans"] = double(spans);
  if (merge) state.counters["merged"] = double(merged);
}

void BM_FloodField(benchmark::State& s) { flood(s, field_page(), 0, 0, false); }
// The maze is seeded at (1, 1) while the open field starts at (0, 0).
void BM_FloodMaze(benchmark::State& s) { flood(s, maze_page(), 1, 1, false); }
void BM_FloodFieldMerged(benchmark::State& s) { flood(s, field_page(), 0, 0, true); }
void BM_FloodMazeMerged(benchmark::State& s) { flood(s, maze_page(), 1, 1, true); }

BENCHMARK(BM_FloodField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodMaze)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodFieldMerged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodMazeMerged)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
