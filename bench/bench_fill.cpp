// Filled shapes and brush strokes on a 4096 x 4096 RGBA page.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/engine/brush.hpp"
#include "core/engine/raster.hpp"
#include "core/engine/surface.hpp"

namespace {

using namespace pixoria;

// Side of every page here; the full rectangle covers 4096 × 4096 = 16,777,216 pixels.
constexpr uint32_t kSide = 4096;

// Entry i becomes red i, green 255 - i and blue i / 2, so entry 100 is (100, 155, 50); all 256
// entries are set.
Palette ramp() {
  Palette p{};
  for (int i = 0; i < 256; ++i) {
    p[3 * i] = uint8_t(i);
    p[3 * i + 1] = uint8_t(255 - i);
    p[3 * i + 2] = uint8_t(i / 2);
  }
  return p;
}

// Spans are inclusive at both ends, so a span from x1 = 0 to x2 = 4095 adds 4096 pixels.
uint64_t area(const std::vector<Span>& spans) {
  uint64_t n = 0;
  for (const Span& s : spans) n += uint64_t(s.x2 - s.x1 + 1);
  return n;
}

// The values are the benchmark argument: DenseRange(kSolid, kSmooth) runs 0 to 3, and context and
// style_name read the argument back as a Style.
enum Style { kSolid, kGradient, kTranslucent, kSmooth };

// Every style shares the colour, the palette and the range 10 to 200; each non-solid style changes
// one field, and kSolid keeps the defaults.
PaintContext context(const Palette& pal, int style) {
  PaintContext ctx;
  ctx.palette = &pal;
  ctx.color = Color::from_rgba(color::rgba(200, 40, 90));
  ctx.range_low = 10;
  ctx.range_high = 200;
  if (style == kGradient) ctx.fill_kind = FillKind::Vertical;
  if (style == kTranslucent) ctx.translucency = 0.4f;
  if (style == kSmooth) ctx.draw_mode = DrawMode::Smooth;
  return ctx;
}

// Any value past kTranslucent, kSmooth included, is labelled "smooth".
const char* style_name(int style) {
  switch (style) {
    case kSolid:
      return "solid";
    case kGradient:
      return "vertical-gradient";
    case kTranslucent:
      return "translucent";
    default:
      return "smooth";
  }
}

// ctx keeps a pointer to pal, which lives until the function returns; the same page is filled
// again on each iteration.
void run_fill(benchmark::State& state, const std::vector<Span>& spans) {
  const Palette pal = ramp();
  const PaintContext ctx = context(pal, int(state.range(0)));
  Surface page = Surface::new_rgba(kSide, kSide, color::rgba(20, 30, 40));
  for (auto _ : state) {
    page.fill_spans(ctx, spans);
    // Reading the centre pixel keeps the fill from being dropped as unused.
    benchmark::DoNotOptimize(page.rgba_at(kSide / 2, kSide / 2));
  }
  state.SetLabel(style_name(int(state.range(0))));
  // The pixel count is fixed per iteration, so the counter is scaled by iterations over time to
  // give millions of pixels a second.
  state.counters["Mpixels/s"] =
      benchmark::Counter(double(area(spans)) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FillRect(benchmark::State& state) {
  run_fill(state, raster::rect_spans(0, 0, kSide - 1, kSide - 1));
}
void BM_FillEllipse(benchmark::State& state) {
  // Radii of 2047 around the centre 2048 keep the ellipse inside columns and rows 1 to 4095.
  run_fill(state, raster::ellipse_spans(kSide / 2, kSide / 2, kSide / 2 - 1, kSide / 2 - 1));
}
BENCHMARK(BM_FillRect)->DenseRange(kSolid, kSmooth)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillEllipse)->DenseRange(kSolid, kSmooth)->MinTime(2)->Unit(benchmark::kMillisecond);

// 1000 points of a wavy stroke, one pixel apart, with the size-8 round brush.
void BM_Stroke(benchmark::State& state) {
  const Palette pal = ramp();
  const Brush brush = Brush::builtin(8, true);
  PaintContext ctx;
  ctx.palette = &pal;
  ctx.brush = &brush;
  ctx.color = Color::from_rgba(color::rgba(200, 40, 90));
  ctx.draw_mode = DrawMode(state.range(0));
  std::vector<std::pair<int32_t, int32_t>> points;
  for (int i = 0; i < 1000; ++i) {
    // x runs from 1000 to 1999 while y swings 200 pixels either side of 2000, one full wave about
    // every 503 points.
    points.push_back({1000 + i, 2000 + int32_t(std::lround(200.0 * std::sin(i / 80.0)))});
  }
  // Counts the brush's non-transparent pixels; the rate counts that many pixels for each of the
  // 1000 stamped points.
  uint64_t set = 0;
  for (uint32_t y = 0; y < brush.surface.height(); ++y)
    for (uint32_t x = 0; x < brush.surface.width(); ++x) set += !brush.is_transparent(x, y);
  Surface page = Surface::new_rgba(kSide, kSide, color::rgba(20, 30, 40));
  for (auto _ : state) {
    page.stamp(ctx, points);
    benchmark::DoNotOptimize(page.rgba_at(1500, 2000));
  }
  state.SetLabel(state.range(0) == int(DrawMode::Color) ? "color" : "shade");
  state.counters["Mpixels/s"] = benchmark::Counter(double(set * points.size()) / 1e6,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
// Draw modes are passed as integers and cast back to DrawMode inside the benchmark.
BENCHMARK(BM_Stroke)->Arg(int(DrawMode::Color))->Arg(int(DrawMode::Shade));

}  // namespace

BENCHMARK_MAIN();
