// The ghost layer on large pages: making a suggestion from a proposed page (the whole-page
// difference test), a suggestion from a one-line list, the overlay the window draws each frame,
// and accepting by a brush disc or whole.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/document/document.hpp"
#include "core/ops/op.hpp"

namespace {

using pixoria::AcceptDisc;
using pixoria::Color;
using pixoria::ColorSpec;
using pixoria::Document;
using pixoria::Op;
using pixoria::ScreenMode;
using pixoria::Surface;

// A page of side x side, and a proposal that differs from it on one row in eight.
struct Fixture {
  Document doc;
  Surface proposal;
  explicit Fixture(uint32_t side, bool indexed)
      : doc(indexed ? ScreenMode::PalLores : ScreenMode::Pc, side, side) {
    proposal = doc.page;
    const Color c = indexed ? Color::index(200) : Color::from_rgba(0xff2080ffu);
    for (uint32_t y = 0; y < proposal.height(); y += 8) {
      for (uint32_t x = 0; x < proposal.width(); ++x)
        proposal.put(int32_t(x), int32_t(y), c, doc.palette);
    }
  }
};

void BM_SetSuggestion(benchmark::State& state) {
  Fixture f(uint32_t(state.range(0)), state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(f.doc.set_suggestion(f.proposal, ""));
  state.SetItemsProcessed(state.iterations() * int64_t(f.doc.page.width()) * f.doc.page.height());
}
BENCHMARK(BM_SetSuggestion)
    ->Args({320, 1})
    ->Args({4096, 0})
    ->Args({16384, 0})
    ->Unit(benchmark::kMillisecond);

void BM_ApplySuggestionLine(benchmark::State& state) {
  Document doc(ScreenMode::Pc, uint32_t(state.range(0)), uint32_t(state.range(0)));
  const int32_t last = int32_t(state.range(0)) - 1;
  const std::vector<Op> ops = {
      pixoria::op::Line{0, 0, last, last, ColorSpec::text("#ff8000"), std::nullopt}};
  for (auto _ : state) benchmark::DoNotOptimize(doc.apply_suggestion(ops, "").count);
}
BENCHMARK(BM_ApplySuggestionLine)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

void BM_ComposeRgba(benchmark::State& state) {
  Fixture f(uint32_t(state.range(0)), state.range(1) != 0);
  f.doc.set_suggestion(f.proposal, "");
  for (auto _ : state) benchmark::DoNotOptimize(f.doc.compose_rgba());
}
BENCHMARK(BM_ComposeRgba)->Args({320, 1})->Args({4096, 0})->Unit(benchmark::kMillisecond);

// One brush dab of radius 16 per iteration, moving along the page; the suggestion is made again
// whenever the dabs have used it up.
void BM_AcceptDisc(benchmark::State& state) {
  Fixture f(uint32_t(state.range(0)), false);
  f.doc.set_suggestion(f.proposal, "");
  const int32_t side = int32_t(state.range(0));
  int64_t k = 0;
  for (auto _ : state) {
    const int32_t x = int32_t((k * 37) % side), y = int32_t((k * 101) % side);
    benchmark::DoNotOptimize(f.doc.accept_suggestion(AcceptDisc{x, y, 16}));
    if (!f.doc.suggestion) f.doc.set_suggestion(f.proposal, "");
    ++k;
  }
}
BENCHMARK(BM_AcceptDisc)->Arg(4096)->Unit(benchmark::kMicrosecond);

void BM_AcceptWhole(benchmark::State& state) {
  Fixture f(uint32_t(state.range(0)), false);
  const Surface page = f.doc.page;
  for (auto _ : state) {
    state.PauseTiming();
    f.doc.page = page;
    f.doc.set_suggestion(f.proposal, "");
    state.ResumeTiming();
    benchmark::DoNotOptimize(f.doc.accept_suggestion());
  }
}
BENCHMARK(BM_AcceptWhole)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
