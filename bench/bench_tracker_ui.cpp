// The music window's frame on a full song (31 samples of 131,070 bytes, 64 patterns): the copy
// taken when a tool moved the song, the write-back of one edit (song unmoved and moved), and the
// PC playback of a 600 s song and of one note (render, WAV written, voice started).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>

#include "app/tracker_ui/playback.hpp"
#include "app/tracker_ui/sync.hpp"

namespace {

using namespace pixoria;

tracker::Module full_song() {
  tracker::Module m = tracker::Module::make_new();
  for (size_t s = 0; s < m.samples.size(); ++s) {
    std::vector<int8_t> wave(131070);
    for (size_t i = 0; i < wave.size(); ++i)
      wave[i] = int8_t(std::lround(100.0 * std::sin(double(i) * 0.0628 * double(s + 1))));
    m.samples[s] = {"onde", tracker::SampleData(std::move(wave)), 0, 131070, 0, 48};
  }
  m.patterns.resize(64);
  m.order.clear();
  for (size_t p = 0; p < 64; ++p) {
    for (size_t r = 0; r < 64; r += 2)
      m.patterns[p].rows[r][p % 4] = {tracker::PERIODS[(p + r) % 36], uint8_t(p % 31 + 1), 0, 0};
    m.order.push_back(uint8_t(p));
  }
  m.patterns[0].rows[0][3] = {0, 0, 0xF, 8};  // speed 8: 64 patterns last past 600 s
  return m;
}

std::shared_ptr<SharedState> shared_with(tracker::Module song) {
  auto s = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
  s->module.lock()->song = std::move(song);
  return s;
}

void BM_MusicFrameCopy(benchmark::State& state) {
  const auto shared = shared_with(full_song());
  tracker_ui::TrackerState st;
  for (auto _ : state) {
    ++shared->module.lock()->revision;  // a tool moved the song: the frame copies it
    tracker_ui::take_copy(st, *shared);
    benchmark::DoNotOptimize(st.copy.patterns.data());
  }
}
BENCHMARK(BM_MusicFrameCopy)->Unit(benchmark::kMicrosecond);

void BM_MusicFrameWriteBack(benchmark::State& state) {
  const auto shared = shared_with(full_song());
  tracker_ui::TrackerState st;
  const bool moved = state.range(0) != 0;
  tracker_ui::take_copy(st, *shared);
  for (auto _ : state) {
    tracker_ui::edit(st, tracker_ui::EditCell{5, 7, 1, {214, 1, 0, 0}});
    if (moved) ++shared->module.lock()->revision;
    tracker_ui::write_back(st, *shared);
  }
  state.SetLabel(moved ? "song moved: edits applied again" : "song unmoved: copy replaces it");
}
BENCHMARK(BM_MusicFrameWriteBack)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ListenTo600Seconds(benchmark::State& state) {
  const tracker::Module song = full_song();
  tracker_ui::TrackerState st;
  for (auto _ : state) {
    tracker_ui::play_on_pc(st, song);
    st.stop_player();
  }
  state.SetLabel(st.status);
}
BENCHMARK(BM_ListenTo600Seconds)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_NotePreview(benchmark::State& state) {
  const tracker::Module song = full_song();
  tracker_ui::TrackerState st;
  for (auto _ : state) tracker_ui::preview_note(st, song, 3, 214);
}
BENCHMARK(BM_NotePreview)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The disk and real drivers would hold each call to the pace of the sound.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
