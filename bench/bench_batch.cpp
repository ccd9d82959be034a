// Operation batches on the largest page: the time of one batch (its undo snapshot included), the
// memory that 64 undo steps keep, and the time of undoing and redoing them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/document/document.hpp"
#include "core/ops/op.hpp"
#include "rss.hpp"

namespace {

using pixoria::ColorSpec;
using pixoria::Document;
using pixoria::Op;
using pixoria::ScreenMode;

constexpr uint32_t kSide = 16384;

using pixoria::bench::rss_bytes;

// Batch k: one horizontal line of `length` pixels, each batch on other rows and columns.
std::vector<Op> line_batch(int k, int32_t length) {
  const int32_t y = int32_t((uint64_t(k) * 2654435761u) % kSide);
  const int32_t x =
      length >= int32_t(kSide) ? 0 : int32_t((uint64_t(k) * 40503u) % (kSide - length));
  return {pixoria::op::Line{x, y, x + length - 1, y, ColorSpec::text("#ff8000"), std::nullopt}};
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// One batch after another on one document (the undo stack fills up to its 64 steps).
void BM_BatchOneLine(benchmark::State& state) {
  const int32_t length = int32_t(state.range(0));
  Document d(ScreenMode::Pc, kSide, kSide);
  int k = 0;
  for (auto _ : state) {
    const std::vector<Op> ops = line_batch(k++, length);
    const pixoria::BatchOutcome out = d.apply_ops(ops);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BatchOneLine)->Arg(200)->Arg(kSide)->Unit(benchmark::kMillisecond);

// 64 batches on a fresh document, then 64 undos and 64 redos: times per step and the growth of
// the resident memory.
void BM_SixtyFourSteps(benchmark::State& state) {
  const int32_t length = int32_t(state.range(0));
  double batch_ms = 0, undo_ms = 0, redo_ms = 0, grown = 0, after_undo = 0, after_redo = 0;
  for (auto _ : state) {
    const uint64_t rss0 = rss_bytes();
    auto d = std::make_unique<Document>(ScreenMode::Pc, kSide, kSide);
    auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 64; ++k) {
      const std::vector<Op> ops = line_batch(k, length);
      benchmark::DoNotOptimize(d->apply_ops(ops));
    }
    batch_ms = ms_since(t0) / 64;
    grown = double(rss_bytes() - rss0) / (1 << 20);
    t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 64; ++k) benchmark::DoNotOptimize(d->undo());
    undo_ms = ms_since(t0) / 64;
    after_undo = double(rss_bytes() - rss0) / (1 << 20);
    t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 64; ++k) benchmark::DoNotOptimize(d->redo());
    redo_ms = ms_since(t0) / 64;
    after_redo = double(rss_bytes() - rss0) / (1 << 20);
  }
  state.counters["batch_ms"] = batch_ms;
  state.counters["undo_ms"] = undo_ms;
  state.counters["redo_ms"] = redo_ms;
  state.counters["rss_MiB_after_64_batches"] = grown;
  state.counters["rss_MiB_after_undos"] = after_undo;
  state.counters["rss_MiB_after_redos"] = after_redo;
}
BENCHMARK(BM_SixtyFourSteps)->Arg(200)->Arg(kSide)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
