// Reading operation lists: 100,000 operations of every common kind (about 10 MB of JSON, a
// quarter of them in array form) parsed from text and read into Op values. Throughput is JSON
// text per second. With --ops-file=FILE the text is written to FILE and nothing is timed (used by
// bench/ops_vs_jq.sh to give jq the same input).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "core/json/record.hpp"
#include "core/ops/op.hpp"

namespace {

using namespace pixoria;

// Operation count. The kind of each operation follows i % 12, so all twelve forms appear in equal
// share, and the array forms are cases 5, 9 and 10.
constexpr size_t kOps = 100000;

std::string operations_text() {
  // Fixed seed, so the text is the same on every run and matches the file handed to jq.
  std::mt19937 rng(7);
  // n draws an integer in [lo, hi], with both ends included.
  auto n = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // f draws a multiple of 0.25 in [lo, hi]. For example, f(1, 20) draws n(4, 80), and a draw of 37
  // gives 9.25, which prints exactly.
  auto f = [&](int lo, int hi) { return n(lo * 4, hi * 4) / 4.0; };
  std::string out = "[";
  // About 110 bytes per operation are reserved up front, so the string seldom reallocates while it
  // grows.
  out.reserve(kOps * 110);
  for (size_t i = 0; i < kOps; ++i) {
    // A comma before every element except the first keeps the array valid.
    if (i) out += ',';
    switch (i % 12) {
      case 0:
        out +=
            fmt::format(R"({{"op":"line","x1":{},"y1":{},"x2":{},"y2":{},"color":{},"size":{}}})",
                        n(0, 1279), n(0, 511), n(0, 1279), n(0, 511), n(0, 255), n(1, 8));
        break;
      case 1:
        out += fmt::format(
            R"({{"op":"rect","x":{},"y":{},"w":{},"h":{},"color":"#{:06x}","fill":true}})",
            n(0, 1279), n(0, 511), n(1, 300), n(1, 300), n(0, 0xffffff));
        break;
      case 2:
        out += fmt::format(
            R"({{"op":"polygon","points":[[{},{}],[{},{}],[{},{}],[{},{}]],"color":"p{}","fill":false}})",
            n(0, 1279), n(0, 511), n(0, 1279), n(0, 511), n(0, 1279), n(0, 511), n(0, 1279),
            n(0, 511), n(0, 255));
        break;
      case 3:
        out += fmt::format(
            R"({{"op":"paint","shape":{{"type":"ellipse","cx":{},"cy":{},"rx":{},"ry":{}}},)"
            R"("color":"#ff{:04x}80","opacity":0.75,"blend":"add"}})",
            f(0, 1279), f(0, 511), f(1, 200), f(1, 200), n(0, 0xffff));
        break;
      case 4:
        out += fmt::format(
            R"({{"op":"paint","shape":{{"type":"path","points":[[{},{}],[{},{}],[{},{}]],"width":{}}},)"
            R"("gradient":{{"colors":["#000000","#ffffff80"],"kind":"radial","center":[0.5,0.25]}}}})",
            f(0, 1279), f(0, 511), f(0, 1279), f(0, 511), f(0, 1279), f(0, 511), f(1, 20));
        break;
      case 5:
        out += fmt::format(R"(["circle",{},{},{},{},true])", n(0, 1279), n(0, 511), n(1, 200),
                           n(0, 255));
        break;
      case 6:
        out += fmt::format(
            R"({{"op":"text","x":{},"y":{},"text":"Bonjour {}","size":{},"color":"fg","font":"georgia"}})",
            n(0, 1279), n(0, 511), n(0, 99999), f(8, 64));
        break;
      case 7:
        out += fmt::format(
            R"({{"op":"set_cycles","ranges":[{{"low":{},"high":{},"rate":{}}},[32,47,5.5,true]]}})",
            n(0, 15), n(16, 31), f(0, 60));
        break;
      case 8:
        out += fmt::format(
            R"({{"op":"noise","x":{},"y":{},"w":{},"h":{},"scale":{},"strength":0.3,"seed":{},"blend":"multiply"}})",
            n(0, 1279), n(0, 511), n(1, 300), n(1, 300), f(1, 32), n(0, 1 << 30));
        break;
      case 9:
        out += fmt::format(R"(["airbrush",{},{},{},{},"fg",{}])", n(0, 1279), n(0, 511), n(1, 40),
                           n(1, 500), n(0, 1 << 30));
        break;
      case 10:
        // The closing layer carries a nested array shape as its last element.
        out += fmt::format(R"(["layer_end",{},0.5,"normal",["rect",0,0,{},{}]])", f(0, 8),
                           n(1, 1280), n(1, 512));
        break;
      default:
        // The gradient colours mix a number, a hex colour and a palette name.
        out += fmt::format(
            R"({{"op":"gradient","x":0,"y":{},"w":1280,"h":{},"colors":[{},"#{:06x}","p3"],"kind":"horizontal","dither":true}})",
            n(0, 511), n(1, 512), n(0, 255), n(0, 0xffffff));
    }
  }
  out += ']';
  return out;
}

const std::string& text() {
  // Built once on first use. main calls it before any benchmark runs, so generation is never
  // timed.
  static const std::string t = operations_text();
  return t;
}

// Times the JSON parse alone and discards the result.
void BM_Parse(benchmark::State& state) {
  for (auto _ : state) {
    auto v = json::parse(text());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text().size()));
}

void BM_ReadParsedOps(benchmark::State& state) {
  // Parsed once and untimed, so only the conversion of the JSON value into Op values is timed.
  const json::Value v = *json::parse(text());
  for (auto _ : state) {
    auto ops = op::deserialize_list(v);
    // A refused list and a list of the wrong length both stop the benchmark.
    if (!ops || ops->size() != kOps) state.SkipWithError("operations refused");
    benchmark::DoNotOptimize(ops);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text().size()));
  // Items per second count the operations read.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kOps));
}

void BM_ParseAndReadOps(benchmark::State& state) {
  for (auto _ : state) {
    // Parse and conversion together in each iteration, from text to Op values.
    auto v = json::parse(text());
    auto ops = op::deserialize_list(*v);
    if (!ops || ops->size() != kOps) state.SkipWithError("operations refused");
    benchmark::DoNotOptimize(ops);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text().size()));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kOps));
}

BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadParsedOps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndReadOps)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kFlag = "--ops-file=";
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Prefix test by substr. The first matching argument writes the text and exits, returning 0 on
    // success and 1 if the file could not be opened or written.
    if (a.substr(0, kFlag.size()) == kFlag) {
      std::ofstream out(std::string(a.substr(kFlag.size())), std::ios::binary);
      out << text();
      return out ? 0 : 1;
    }
  }
  // Prints the input size. Calling text() here also builds the text before any timing begins.
  std::printf("%zu operations, %.2f MB of JSON\n", kOps, text().size() / 1e6);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
