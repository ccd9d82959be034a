#include "app/tracker_ui/playback.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/engine/file_io.hpp"
#include "core/tracker/paula.hpp"
#include "core/tracker/wav.hpp"
#include "platform/paths.hpp"

namespace pixoria::tracker_ui {
namespace {

constexpr size_t kWriteBlock = 16384;

std::expected<std::filesystem::path, std::string> temp_file(const char* name) {
  auto dir = platform::paths::private_temp_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / name;
}

// The rendered frames and the voice buffer that points into them.
struct Rendered {
  std::shared_ptr<const std::vector<tracker::Frame>> frames;
  platform::sound::Buffer buffer() const {
    static_assert(sizeof(tracker::Frame) == 2 * sizeof(int16_t));
    return {frames, reinterpret_cast<const int16_t*>(frames->data()), frames->size()};
  }
};

Rendered render(const tracker::Module& song, float seconds) {
  return {std::make_shared<const std::vector<tracker::Frame>>(
      tracker::render_paula(song, kPlayRate, seconds))};
}

}  // namespace

std::expected<void, std::string> write_wav_file(const std::filesystem::path& path,
                                                std::span<const tracker::Frame> frames) {
  auto file = file_io::AtomicFile::create(path.string());
  if (!file) return std::unexpected(file.error().detail);
  const auto head = tracker::wav_header(frames.size(), kPlayRate);
  auto ok = file->write(head);
  std::vector<uint8_t> block;
  for (size_t at = 0; ok && at < frames.size(); at += kWriteBlock) {
    block.clear();
    tracker::append_frames(block, frames.subspan(at, std::min(kWriteBlock, frames.size() - at)));
    ok = file->write(block);
  }
  if (ok) ok = file->commit();
  if (!ok) return std::unexpected(ok.error().detail);
  return {};
}

void play_on_pc(TrackerState& st, const tracker::Module& song, std::optional<size_t> lone_pattern) {
  const Rendered sound = render(song, kLongestSong);
  auto path = temp_file("pixoria-ecoute.wav");
  if (path) {
    if (auto written = write_wav_file(*path, *sound.frames); !written)
      path = std::unexpected(written.error());
  }
  if (!path) {
    st.status = path.error();
    return;
  }
  st.stop_player();
  auto voice = platform::sound::play(platform::sound::Voice::Song, sound.buffer());
  if (!voice) {
    st.status = voice.error();
    return;
  }
  const auto latency =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(voice->latency));
  st.song_player =
      PcPlayback{*voice, Clock::now() + latency, tracker::song_timeline(song), lone_pattern};
  st.status = fmt::format("écoute sur le PC : {:.0f} s", double(sound.frames->size()) / kPlayRate);
}

tracker::Module note_module(const tracker::Module& song, size_t instrument, uint16_t period) {
  tracker::Module m;
  m.samples = song.samples;
  m.patterns.resize(1);
  m.patterns[0].rows[0][0] = tracker::Cell{period, uint8_t(instrument), 0, 0};
  m.order = {0};
  return m;
}

void preview_note(TrackerState& st, const tracker::Module& song, size_t instrument,
                  uint16_t period) {
  const Rendered sound = render(note_module(song, instrument, period), kLongestNote);
  const auto path = temp_file("orv-note.wav");
  if (!path || !write_wav_file(*path, *sound.frames)) return;
  if (st.note_player) platform::sound::stop(*st.note_player);
  st.note_player.reset();
  if (auto voice = platform::sound::play(platform::sound::Voice::Note, sound.buffer()))
    st.note_player = *voice;
}

std::optional<PlayPosition> play_position(std::span<const tracker::TimelineEntry> timeline,
                                          float t) {
  if (timeline.empty()) return std::nullopt;
  const auto after =
      std::upper_bound(timeline.begin(), timeline.end(), t,
                       [](float v, const tracker::TimelineEntry& e) { return v < e.time; });
  const auto& e = after == timeline.begin() ? timeline.front() : *(after - 1);
  return PlayPosition{e.position, e.row};
}

float follow_offset(size_t row) { return std::max(0.0f, float(row) * 17.0f - 200.0f); }

}  // namespace pixoria::tracker_ui
