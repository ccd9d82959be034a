// Automatic colour cycling of a 320 x 256 picture with the three default zones (fire, water and
// lights found by detection): a sky of water tints, a dark band with scattered lights, and
// flames at the bottom, all roughened by noise so the still colours are not trivial.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/anim/cycling.hpp"

namespace {

using namespace pixoria;

std::vector<quantize::Pixel> scene(uint32_t w, uint32_t h) {
  std::vector<quantize::Pixel> px(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float n = cycling::fbm_noise(float(x) / 23.0f, float(y) / 19.0f, 5);
      quantize::Pixel& p = px[size_t(y) * w + x];
      if (y < h / 3) {
        p = {20.0f * n, 90.0f + 120.0f * n, 200.0f + 55.0f * n};
      } else if (y < 2 * h / 3) {
        const bool star = ((x * 7 + y * 13) % 97) == 0;
        p = star ? quantize::Pixel{255, 250, 240} : quantize::Pixel{30 * n, 30 * n, 40 * n};
      } else {
        p = {200.0f + 55.0f * n, 60.0f + 150.0f * n, 20.0f * n};
      }
    }
  return px;
}

void BM_AutoCycleDefaultZones(benchmark::State& state) {
  const uint32_t w = 320, h = 256;
  const auto px = scene(w, h);
  std::vector<cycling::Zone> zones(3);
  zones[0].effect = cycling::Effect::Fire, zones[0].detect = cycling::Detect::Fire;
  zones[1].effect = cycling::Effect::Flow, zones[1].detect = cycling::Detect::Water;
  zones[2].effect = cycling::Effect::Twinkle, zones[2].detect = cycling::Detect::Lights;
  for (auto _ : state) {
    auto b = cycling::auto_cycle(px, w, h, zones, 256, 0.4f);
    if (!b || b->cycles.size() != 12) state.SkipWithError("zones not found");
    benchmark::DoNotOptimize(b);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}
BENCHMARK(BM_AutoCycleDefaultZones)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
