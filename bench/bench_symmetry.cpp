// Kaleidoscope painting on a 4096x4096 page: a whole-page fill and a long brush stroke through
// order 8 with mirror (sixteen copies).
#include <benchmark/benchmark.h>

#include "core/document/document.hpp"
#include "core/engine/raster.hpp"

namespace {

using namespace pixoria;

// 4096 squared is 16,777,216 pixels per page.
constexpr uint32_t kSide = 4096;

// Any mode other than Pc has its page replaced by an indexed page of index 0. Symmetry is order 8
// at the page centre (2048, 2048) with mirror on.
Document kaleidoscope(ScreenMode mode) {
  Document d(mode, kSide, kSide);
  if (mode != ScreenMode::Pc) d.page = Surface::new_indexed(kSide, kSide, 0);
  d.symmetry = Symmetry{8, kSide / 2.0f, kSide / 2.0f, true};
  return d;
}

void fill_page(benchmark::State& state, ScreenMode mode, FillKind kind) {
  Document d = kaleidoscope(mode);
  d.fill_kind = kind;
  // The whole-page spans are made once, so only fill_spans is timed; Pc fills with an RGBA colour
  // and the other modes with index 5.
  const auto spans = raster::rect_spans(0, 0, kSide - 1, kSide - 1);
  const Color c =
      mode == ScreenMode::Pc ? Color::from_rgba(color::rgba(10, 20, 30)) : Color::index(5);
  for (auto _ : state) d.fill_spans(c, spans);
  // Counts sixteen full pages per pass, 268,435,456 pixels, divided by the measured time.
  state.counters["px/s"] = benchmark::Counter(double(kSide) * kSide * 16 * state.iterations(),
                                              benchmark::Counter::kIsRate);
}

void BM_FillOrder8MirrorRgba(benchmark::State& s) { fill_page(s, ScreenMode::Pc, FillKind::Solid); }
void BM_FillOrder8MirrorIndexed(benchmark::State& s) {
  fill_page(s, ScreenMode::PalLores, FillKind::Solid);
}
void BM_FillOrder8MirrorRadial(benchmark::State& s) {
  fill_page(s, ScreenMode::PalLores, FillKind::Radial);
}

// The same fill without symmetry: one copy, for the ratio per copy.
void BM_FillNoSymmetryIndexed(benchmark::State& state) {
  Document d = kaleidoscope(ScreenMode::PalLores);
  // With symmetry reset, the count is one page, 16,777,216 pixels per pass.
  d.symmetry.reset();
  const auto spans = raster::rect_spans(0, 0, kSide - 1, kSide - 1);
  for (auto _ : state) d.fill_spans(Color::index(5), spans);
  state.counters["px/s"] =
      benchmark::Counter(double(kSide) * kSide * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_StrokeOrder8Mirror(benchmark::State& state) {
  Document d = kaleidoscope(ScreenMode::PalLores);
  const Brush b = Brush::builtin(9, true);
  const auto pts = raster::line_points(100, 300, 4000, 3900);
  // The diagonal's points are made once and each pass stamps the brush at every point; the points
  // counter is that fixed count, not a rate.
  for (auto _ : state) d.stamp_points(Color::index(7), b, pts);
  state.counters["points"] = double(pts.size());
}

BENCHMARK(BM_FillOrder8MirrorRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillOrder8MirrorIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillOrder8MirrorRadial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillNoSymmetryIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeOrder8Mirror)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
