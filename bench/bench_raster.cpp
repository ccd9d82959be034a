// Raster primitives: points and spans produced per second, whole shapes and clipped to a page.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include "core/engine/raster.hpp"

namespace {

using namespace pixoria::raster;

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
const Clip kPage = Clip{0, 0, 1023, 767}.widened(16);

// Random lines on a 1024x768 page: points per second.
void BM_LinesOnPage(benchmark::State& state) {
  std::mt19937 g(1);
  std::uniform_int_distribution<int32_t> x(0, 1023), y(0, 767);
  std::vector<std::array<int32_t, 4>> lines(256);
  for (auto& l : lines) l = {x(g), y(g), x(g), y(g)};
  int64_t points = 0;
  for (auto _ : state) {
    for (const auto& l : lines)
      for_line_points(l[0], l[1], l[2], l[3], kPage, [&](int32_t px, int32_t py) {
        benchmark::DoNotOptimize(px + py);
        ++points;
      });
  }
  state.SetItemsProcessed(points);
}
BENCHMARK(BM_LinesOnPage);

// Lines from far outside the 32-bit plane onto the page: the entry step is computed directly.
void BM_HugeLinesClipped(benchmark::State& state) {
  std::mt19937 g(2);
  std::uniform_int_distribution<int32_t> d(kMin, kMax), x(0, 1023), y(0, 767);
  std::vector<std::array<int32_t, 4>> lines(256);
  // From anywhere to a point of the page and on, so that the line crosses it.
  for (auto& l : lines) {
    const int32_t x1 = d(g), y1 = d(g), px = x(g), py = y(g);
    l = {x1, y1, static_cast<int32_t>(std::clamp<int64_t>(2LL * px - x1, kMin, kMax)),
         static_cast<int32_t>(std::clamp<int64_t>(2LL * py - y1, kMin, kMax))};
  }
  int64_t points = 0;
  for (auto _ : state) {
    for (const auto& l : lines)
      for_line_points(l[0], l[1], l[2], l[3], kPage, [&](int32_t px, int32_t py) {
        benchmark::DoNotOptimize(px + py);
        ++points;
      });
  }
  state.SetItemsProcessed(points);
  state.counters["lines/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * lines.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HugeLinesClipped);

// Filled ellipse of radius range(0): spans per second.
void BM_EllipseSpans(benchmark::State& state) {
  const int32_t r = static_cast<int32_t>(state.range(0));
  int64_t spans = 0;
  for (auto _ : state) {
    for_ellipse_spans(512, 384, r, r * 3 / 4, kPage, [&](Span s) {
      benchmark::DoNotOptimize(s);
      ++spans;
    });
  }
  state.SetItemsProcessed(spans);
}
BENCHMARK(BM_EllipseSpans)->Arg(100)->Arg(400)->Arg(kMax);

// Ellipse outline of radius range(0) whose right end is on the page: points per second.
void BM_EllipseOutline(benchmark::State& state) {
  const int32_t r = static_cast<int32_t>(state.range(0));
  int64_t points = 0;
  for (auto _ : state) {
    for_ellipse_outline(512 - r, 384, r, r / 2, kPage, [&](int32_t x, int32_t y) {
      benchmark::DoNotOptimize(x + y);
      ++points;
    });
  }
  state.SetItemsProcessed(points);
}
BENCHMARK(BM_EllipseOutline)->Arg(300)->Arg(1 << 30);

// A star polygon of range(0) points over most of the page: spans per second.
void BM_PolygonSpans(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<Point> pts;
  for (int i = 0; i < n; ++i) {
    const double th = 2 * std::numbers::pi * i / n;
    const double r = i % 2 ? 150 : 370;
    pts.emplace_back(static_cast<int32_t>(512 + r * std::cos(th)),
                     static_cast<int32_t>(384 + r * std::sin(th)));
  }
  int64_t spans = 0;
  for (auto _ : state) {
    for_polygon_spans(pts, kPage, [&](Span s) {
      benchmark::DoNotOptimize(s);
      ++spans;
    });
  }
  state.SetItemsProcessed(spans);
}
BENCHMARK(BM_PolygonSpans)->Arg(10)->Arg(200);

// Merging a flood-like list of spans (rows shuffled, touching pieces): input spans per second.
void BM_MergeSpans(benchmark::State& state) {
  std::mt19937 g(3);
  std::vector<Span> spans;
  for (int32_t y = 0; y < 4096; ++y)
    for (int32_t x = 0; x < 4096; x += 16) spans.push_back({y, x, x + 15});
  std::shuffle(spans.begin(), spans.end(), g);
  for (auto _ : state) benchmark::DoNotOptimize(merge_spans(spans));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(spans.size()));
}
BENCHMARK(BM_MergeSpans)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
