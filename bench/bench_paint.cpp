// Anti-aliased paint and blur: a 200-vertex polygon over a 4096 x 4096 RGBA page, a hand-drawn
// path of 1000 points and a radius-20 blur of a 1024 x 1024 zone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/engine/layers.hpp"
#include "core/engine/paint.hpp"

namespace {

using namespace pixoria;

constexpr uint32_t kSide = 4096;

// A wavy closed outline through 200 vertices around the page centre, reaching to the edges
// (bench/paint_vs_imagemagick.sh draws the same one).
paint::Polygon wavy_polygon() {
  paint::Polygon p;
  for (int k = 0; k < 200; ++k) {
    const double a = 2 * M_PI * k / 200;
    const double r = 1900 + 140 * std::sin(7 * a) + 60 * std::cos(23 * a);
    p.points.push_back({float(2048 + r * std::cos(a)), float(2048 + r * std::sin(a))});
  }
  return p;
}

// 1000 points of a wandering hand stroke, each step at most 8 pixels.
paint::Path hand_path() {
  paint::Path p{{}, 8.0f};
  double x = 1000, y = 2000, heading = 0;
  for (int i = 0; i < 1000; ++i) {
    p.points.push_back({float(x), float(y)});
    heading += 0.35 * std::sin(i * 0.05) + 0.1 * std::cos(i * 0.37);
    const double step = 5 + 3 * std::sin(i * 0.11);  // 2 to 8 pixels
    x += step * std::cos(heading);
    y += step * std::sin(heading);
  }
  return p;
}

void BM_PaintPolygon(benchmark::State& state) {
  const paint::Shape shape{wavy_polygon()};
  const std::string color = state.range(0) ? "#c83c5a80" : "#c83c5a";
  Surface page = Surface::new_rgba(kSide, kSide, color::rgba(20, 30, 40));
  Palette pal{};
  // Unshare the page's tiles once: the figure is the painting, not the first copy of the page.
  (void)paint::paint(page, pal, shape, color, {}, 1.0f, paint::Blend::Normal);
  for (auto _ : state) {
    auto r = paint::paint(page, pal, shape, color, {}, 1.0f, paint::Blend::Normal);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(state.range(0) ? "half-transparent" : "opaque");
  state.counters["Mpixels/s"] = benchmark::Counter(double(kSide) * kSide / 1e6,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PaintPolygon)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PaintPolygonGradient(benchmark::State& state) {
  const paint::Shape shape{wavy_polygon()};
  paint::GradSpec g;
  g.colors = {"#102040", "#e0a030", "#ffffff"};
  g.kind = state.range(0) ? paint::GradKind::Radial : paint::GradKind::Linear;
  Surface page = Surface::new_rgba(kSide, kSide, color::rgba(20, 30, 40));
  Palette pal{};
  (void)paint::paint(page, pal, shape, {}, g, 1.0f, paint::Blend::Normal);
  for (auto _ : state) {
    auto r = paint::paint(page, pal, shape, {}, g, 1.0f, paint::Blend::Normal);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(state.range(0) ? "radial" : "linear");
}
BENCHMARK(BM_PaintPolygonGradient)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PaintPath(benchmark::State& state) {
  const paint::Shape shape{hand_path()};
  Surface page = Surface::new_rgba(kSide, kSide, color::rgba(20, 30, 40));
  Palette pal{};
  (void)paint::paint(page, pal, shape, "#f0e0c0c0", {}, 1.0f, paint::Blend::Normal);
  for (auto _ : state) {
    auto r = paint::paint(page, pal, shape, "#f0e0c0c0", {}, 1.0f, paint::Blend::Normal);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PaintPath)->Unit(benchmark::kMillisecond);

// The picture that bench/paint_vs_imagemagick.sh blurs as well: smooth bands and hard edges.
Surface blur_picture(uint32_t side) {
  std::vector<uint32_t> px(size_t(side) * side);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x)
      px[size_t(y) * side + x] =
          ((x / 64 + y / 64) & 1) ? color::rgba(230, 180, 40) : color::rgba(x & 255, y & 255, 90);
  return Surface::from_rgba(side, side, px);
}

void BM_Blur(benchmark::State& state) {
  const uint32_t side = 1024;
  Surface page = blur_picture(side);
  for (auto _ : state) {
    paint::blur(page, 0, 0, int32_t(side), int32_t(side), float(state.range(0)));
    benchmark::DoNotOptimize(page.rgba_at(side / 2, side / 2));
  }
  state.counters["Mpixels/s"] =
      benchmark::Counter(double(side) * side / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Blur)->Arg(4)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
