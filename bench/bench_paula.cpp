// The A500 renderer's speed on the songs of paula_songs.hpp, as times real time on one
// core ("x_realtime": seconds of sound per second of processor).
#include <benchmark/benchmark.h>

#include <array>

#include "core/tracker/paula.hpp"
#include "paula_songs.hpp"

namespace {

using namespace pixoria;

// Each pass builds a fresh Renderer at 44100 Hz, so its setup is timed too and every pass plays
// the song from its start. render fills up to 4096 frames per call and returns how many it filled;
// the loop ends when it returns 0.
void render(benchmark::State& state, const tracker::Module& song) {
  uint64_t frames = 0;
  std::array<tracker::Frame, 4096> block;
  for (auto _ : state) {
    tracker::Renderer r(song, 44100, 3600);
    while (const size_t n = r.render(block)) frames += n;
    benchmark::DoNotOptimize(block);
  }
  // This is seconds of sound over the measured time, which the registrations below make process
  // CPU time. For example, 441,000 frames rendered in 0.5 s of processor give 10 s / 0.5 s = 20.
  state.counters["x_realtime"] =
      benchmark::Counter(double(frames) / 44100, benchmark::Counter::kIsRate);
}

void BM_PaulaBusySong(benchmark::State& s) { render(s, bench::busy_song()); }
void BM_PaulaRulesSong(benchmark::State& s) { render(s, bench::rules_song()); }
void BM_PaulaWavetableSong(benchmark::State& s) { render(s, bench::wavetable_song()); }
void BM_PaulaOneNote(benchmark::State& s) { render(s, bench::one_note()); }
void BM_PaulaSilentMinute(benchmark::State& s) { render(s, bench::silent_minute()); }

}  // namespace

BENCHMARK(BM_PaulaBusySong)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PaulaRulesSong)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PaulaWavetableSong)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PaulaOneNote)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PaulaSilentMinute)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_MAIN();
