// The command interpreter against the operation language on the same drawing: a 100,000-line
// script of one-pixel RECT FILL, SETFGCOLOR and MOVETO lines on a 320x256 page, and the same
// drawing as an operation list read from JSON and applied in one batch. Then one-line scripts
// on large free-colour pages: the time of one script and the resident memory that 64 of them
// keep (each is one undo step, sharing the tiles it does not touch).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/document/document.hpp"
#include "core/dpcmd/dpcmd.hpp"
#include "core/json/record.hpp"
#include "core/ops/op.hpp"
#include "rss.hpp"

namespace {

using pixoria::Document;
using pixoria::ScreenMode;

constexpr int kLines = 100000;

using pixoria::bench::rss_bytes;

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Line k of the drawing, as a command and as an operation.
struct Drawing {
  std::string script;
  std::string json;
};

Drawing drawing() {
  Drawing d;
  d.json = "[";
  int fg = 1;
  for (int k = 0; k < kLines; ++k) {
    const int x = k * 7 % 320, y = k * 13 % 256;
    std::string op;
    switch (k % 3) {
      case 0:
        d.script += "RECT " + std::to_string(x) + " " + std::to_string(y) + " 0 0 FILL\n";
        op = R"({"op":"rect","x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) +
             R"(,"w":1,"h":1,"color":)" + std::to_string(fg) + R"(,"fill":true})";
        break;
      case 1:
        fg = k % 255 + 1;
        d.script += "SETFGCOLOR " + std::to_string(fg) + "\n";
        op = R"({"op":"set_colors","fg":)" + std::to_string(fg) + "}";
        break;
      default:
        // The pen has no operation of its own: a zero-pixel rectangle stands for the line.
        d.script += "MOVETO " + std::to_string(x) + " " + std::to_string(y) + "\n";
        op = R"({"op":"rect","x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) +
             R"(,"w":0,"h":0,"color":)" + std::to_string(fg) + "}";
        break;
    }
    if (k) d.json += ",";
    d.json += op;
  }
  d.json += "]";
  return d;
}

const Drawing& the_drawing() {
  static const Drawing d = drawing();
  return d;
}

void BM_Script100k(benchmark::State& state) {
  const std::string& script = the_drawing().script;
  double ms = 0;
  for (auto _ : state) {
    Document doc(ScreenMode::PalLores, 320, 256);
    pixoria::dpcmd::DpcmdState st;
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(pixoria::dpcmd::run_script(st, doc, script));
    ms += ms_since(t0);
  }
  state.counters["commandes_par_ms"] = double(kLines) * double(state.iterations()) / ms;
}
BENCHMARK(BM_Script100k)->Unit(benchmark::kMillisecond);

void BM_Ops100k(benchmark::State& state) {
  const std::string& json = the_drawing().json;
  double ms = 0;
  for (auto _ : state) {
    Document doc(ScreenMode::PalLores, 320, 256);
    const auto t0 = std::chrono::steady_clock::now();
    auto value = pixoria::json::parse(json);
    auto ops = pixoria::op::deserialize_list(*value);
    benchmark::DoNotOptimize(doc.apply_ops(*ops));
    ms += ms_since(t0);
  }
  state.counters["operations_par_ms"] = double(kLines) * double(state.iterations()) / ms;
}
BENCHMARK(BM_Ops100k)->Unit(benchmark::kMillisecond);

// One-line scripts on a free-colour page of the side given, 64 of them per round.
void BM_OneLineScripts(benchmark::State& state) {
  const uint32_t side = uint32_t(state.range(0));
  double grown_kib = 0, script_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = std::make_unique<Document>(ScreenMode::Pc, side, side);
    pixoria::dpcmd::DpcmdState st;
    const uint64_t rss0 = rss_bytes();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 64; ++k) {
      const std::string line = "RECT " + std::to_string(k * 37 % side) + " " +
                               std::to_string(k * 61 % side) + " 20 20 FILL";
      benchmark::DoNotOptimize(pixoria::dpcmd::run_script(st, *doc, line));
    }
    script_ms = ms_since(t0) / 64;
    state.PauseTiming();
    grown_kib = (double(rss_bytes()) - double(rss0)) / 1024;
    doc.reset();
    state.ResumeTiming();
  }
  state.counters["ms_par_script"] = script_ms;
  state.counters["Kio_pour_64_scripts"] = grown_kib;
}
BENCHMARK(BM_OneLineScripts)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
