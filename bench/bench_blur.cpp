// The zone blur over a whole RGBA page: time per page and the most memory held beside the page
// during one blur ("scratch MiB", counted by the allocation hooks below).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/engine/color.hpp"
#include "core/engine/layers.hpp"
#include "core/engine/surface.hpp"

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void* counted(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  const size_t live = g_live += malloc_usable_size(p);
  size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void release(void* p) {
  if (!p) return;
  g_live -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(size_t n) { return counted(n); }
void* operator new[](size_t n) { return counted(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }

namespace {

using namespace pixoria;

Surface varied_page(uint32_t side) {
  std::vector<uint32_t> px(size_t(side) * side);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x)
      px[size_t(y) * side + x] =
          color::rgba((x * 29) & 255, (y * 53) & 255, ((x ^ y) * 7) & 255, 128 + (x + y) % 128);
  return Surface::from_rgba(side, side, px);
}

// Arguments: page side, blur radius.
void BM_BlurPage(benchmark::State& state) {
  const auto side = uint32_t(state.range(0));
  const auto radius = float(state.range(1));
  Surface page = varied_page(side);
  size_t scratch = 0;
  for (auto _ : state) {
    const size_t before = g_live.load();
    g_peak = before;
    paint::blur(page, 0, 0, int32_t(side), int32_t(side), radius);
    scratch = std::max(scratch, g_peak.load() - before);
  }
  state.counters["scratch MiB"] = double(scratch) / double(1 << 20);
  state.counters["px/s"] = benchmark::Counter(double(side) * side * double(state.iterations()),
                                              benchmark::Counter::kIsRate);
}

BENCHMARK(BM_BlurPage)
    ->Args({4096, 8})
    ->Args({4096, 64})
    ->Args({4096, 2000})
    ->Unit(benchmark::kMillisecond);
// The largest page: run alone with --benchmark_filter=16384 (a 1 GiB page).
BENCHMARK(BM_BlurPage)->Args({16384, 8})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
