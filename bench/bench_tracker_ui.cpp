// The music window's frame on a full song (31 samples of 131,070 bytes, 64 patterns): the copy
// taken when a tool moved the song, the write-back of one edit (song unmoved and moved), and the
// PC playback of a 600 s song and of one note (render, WAV written, voice started), with the
// song's render and its file timed apart.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>

#include "app/tracker_ui/playback.hpp"
#include "app/tracker_ui/sync.hpp"
#include "core/tracker/paula.hpp"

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

// The frame "▶ Écouter" holds, whole (wall time and the process's processor time on all its
// threads), then its two parts: the render laid out as the file, and the file written and
// flushed to the disk. The sound device is handed a pointer.
void BM_ListenTo600Seconds(benchmark::State& state) {
  const tracker::Module song = full_song();
  tracker_ui::TrackerState st;
  for (auto _ : state) {
    tracker_ui::play_on_pc(st, song);
    st.stop_player();
  }
  state.SetLabel(st.status);
}
BENCHMARK(BM_ListenTo600Seconds)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_ListenRender(benchmark::State& state) {
  const tracker::Module song = full_song();
  for (auto _ : state) {
    const auto sound = tracker_ui::render_wav(song, tracker_ui::kLongestSong);
    benchmark::DoNotOptimize(sound.storage->data());
  }
}
BENCHMARK(BM_ListenRender)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The same render on the calling thread alone.
void BM_ListenRenderOneThread(benchmark::State& state) {
  const tracker::Module song = full_song();
  std::vector<tracker::Frame> frames(tracker::song_frames(song, 44100, tracker_ui::kLongestSong));
  for (auto _ : state) {
    tracker::render_paula_into(song, 44100, tracker_ui::kLongestSong, frames);
    benchmark::DoNotOptimize(frames.data());
  }
}
BENCHMARK(BM_ListenRenderOneThread)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_ListenWavFile(benchmark::State& state) {
  const auto sound = tracker_ui::render_wav(full_song(), tracker_ui::kLongestSong);
  const auto path = std::filesystem::temp_directory_path() / "pixoria-bench-ecoute.wav";
  for (auto _ : state) {
    if (!tracker_ui::write_wav_file(path, sound)) state.SkipWithError("écriture du WAV");
  }
  std::filesystem::remove(path);
  state.SetLabel(fmt::format("{} Mo", sound.file_bytes().size() >> 20));
}
BENCHMARK(BM_ListenWavFile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_NotePreview(benchmark::State& state) {
  const tracker::Module song = full_song();
  tracker_ui::TrackerState st;
  for (auto _ : state) tracker_ui::preview_note(st, song, 3, 214);
}
BENCHMARK(BM_NotePreview)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The disk and real drivers would hold each call to the pace of the sound.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
