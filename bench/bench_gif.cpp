// The colour-cycling GIF export: a 320 x 256 page with three cycle ranges, enlarged 3 times to
// 960 x 768, at 25 frames per second. 60 seconds give 1,500 frames; 10 seconds give 250, run first
// so that the peak resident memory after each shows whether memory grows with the frame count.
// Counters: frames per second of export, and VmHWM (the process's peak resident set) in MB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/document/document.hpp"

namespace {

using namespace pixoria;

// Peak resident memory of the process so far, in kB (0 when /proc is not there).
double peak_resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6);
  return 0;
}

// Bands of the cycled registers with a little picture in between, as a cycling scene has.
Document cycling_document() {
  Document doc(ScreenMode::PalLores, 320, 256);
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 320; ++x) {
      uint8_t reg;
      if (y < 96) {
        reg = uint8_t(16 + (x / 4 + y / 6) % 16);  // sky: range 16..31
      } else if (y < 176) {
        reg = uint8_t(((x ^ y) & 7) + 64);  // still ground
      } else {
        reg = uint8_t(32 + (x / 3 + (y - 176) / 2) % 16);  // water: range 32..47
      }
      doc.page.set_index(x, y, reg);
    }
  doc.cycles = {
      {16, 31, 8.0f, false, true}, {32, 47, 5.0f, true, true}, {48, 55, 2.0f, false, true}};
  return doc;
}

void run_cycling(benchmark::State& state, float seconds) {
  const Document doc = cycling_document();
  const std::string path = "/tmp/pixoria-bench-gif-" + std::to_string(getpid()) + "-" +
                           std::to_string(int(seconds)) + ".gif";
  const double frames = double(uint32_t(seconds * 25.0f));
  for (auto _ : state) {
    auto ok = doc.export_cycling_gif(path, seconds, 25.0f, 3);
    if (!ok) state.SkipWithError(ok.error().text().c_str());
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  long size = 0;
  if (f) {
    std::fseek(f, 0, SEEK_END);
    size = std::ftell(f);
    std::fclose(f);
  }
  std::remove(path.c_str());
  state.counters["frames"] = frames;
  state.counters["frames/s"] =
      benchmark::Counter(frames * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["file_MB"] = double(size) / 1e6;
  state.counters["VmHWM_MB"] = peak_resident_kb() / 1024.0;
}

void BM_CyclingGif250(benchmark::State& state) { run_cycling(state, 10.0f); }
void BM_CyclingGif1500(benchmark::State& state) { run_cycling(state, 60.0f); }

BENCHMARK(BM_CyclingGif250)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CyclingGif1500)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
