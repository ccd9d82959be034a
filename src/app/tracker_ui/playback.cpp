/*
 * Renders a tracker song into one buffer laid out exactly as a WAV file, header first, so the same
 * shared memory serves as the file's bytes and as the sound device's samples. render_wav sizes the
 * buffer from the song's length and copies the header in. It then lets the Paula renderer fill the
 * frames, passing them to an atomic file as they are done when one is given. play_on_pc and
 * preview_note write such a file in the private temporary folder and start a voice on its frames.
 * The timeline helpers map elapsed time to the song position and row to follow.
 */
#include "app/tracker_ui/playback.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/engine/file_io.hpp"
#include "core/tracker/paula.hpp"
#include "core/tracker/wav.hpp"
#include "platform/paths.hpp"
#include "platform/threads.hpp"

namespace pixoria::tracker_ui {
namespace {

// Fails with the folder lookup's error text.
std::expected<std::filesystem::path, std::string> temp_file(const char* name) {
  auto dir = platform::paths::private_temp_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / name;
}

// The file's header takes the room of this many frames before the sound.
constexpr size_t kHeaderFrames = tracker::kWavHeaderBytes / sizeof(tracker::Frame);
// The header must fill a whole number of frames; otherwise the copied header would leave the first
// frame split across it.
static_assert(kHeaderFrames * sizeof(tracker::Frame) == tracker::kWavHeaderBytes);
// Frames in memory are the file's data as it stands: left then right, 16-bit little-endian.
static_assert(std::endian::native == std::endian::little && sizeof(tracker::Frame) == 4);

}  // namespace

WavSound render_wav(const tracker::Module& song, float seconds, file_io::AtomicFile* file) {
  const uint64_t expected = tracker::song_frames(song, kPlayRate, seconds);
  // The first kHeaderFrames entries receive the header bytes and the rest receive the rendered
  // sound.
  auto storage = std::make_shared<std::vector<tracker::Frame>>(kHeaderFrames + expected);
  const auto head = tracker::wav_header(expected, kPlayRate);
  std::memcpy(storage->data(), head.data(), head.size());
  WavSound sound{std::move(storage)};
  // Hands frames to the file as raw bytes, which are already the WAV data because of the layout
  // checked above.
  const auto write = [&](std::span<const tracker::Frame> part) {
    (void)file->write(
        {reinterpret_cast<const uint8_t*>(part.data()), part.size() * sizeof(tracker::Frame)});
  };
  // The header reaches the file before any frame the sink passes on.
  if (file != nullptr) (void)file->write(head);
  const tracker::FrameSink sink = write;
  const tracker::SideBySide side_by_side = platform::threads::run_side_by_side;
  const bool beside = platform::threads::usable_cores() > 1;
  const auto out = std::span(*sound.storage).subspan(kHeaderFrames);
  // Returns how many frames were actually produced, which can fall short of the room made for
  // them.
  const size_t frames =
      tracker::render_paula_into(song, kPlayRate, seconds, out, beside ? &side_by_side : nullptr,
                                 file != nullptr ? &sink : nullptr);
  // The walk without sound and the render agree on the length; were they ever to differ, the
  // silence left at the end keeps the file as long as its header says.
  if (file != nullptr && frames < out.size()) write(out.subspan(frames));
  return sound;
}

std::expected<WavSound, std::string> render_wav_file(const tracker::Module& song, float seconds,
                                                     const std::filesystem::path& path) {
  auto file = file_io::AtomicFile::create(path.string());
  if (!file) return std::unexpected(file.error().detail);
  WavSound sound = render_wav(song, seconds, &*file);
  // The file is committed only after the whole render, so a failed create or commit returns its
  // detail text instead of the sound.
  if (auto ok = file->commit(); !ok) return std::unexpected(ok.error().detail);
  return sound;
}

std::span<const tracker::Frame> WavSound::frames() const {
  // Skips the header frames, so callers see only the sound.
  return std::span<const tracker::Frame>(*storage).subspan(kHeaderFrames);
}

std::span<const uint8_t> WavSound::file_bytes() const {
  return {reinterpret_cast<const uint8_t*>(storage->data()),
          storage->size() * sizeof(tracker::Frame)};
}

platform::sound::Buffer WavSound::buffer() const {
  // The buffer keeps a share of the storage, so the samples stay alive while the device plays them
  // even after this WavSound is gone; they are read as interleaved 16-bit values.
  return {storage, reinterpret_cast<const int16_t*>(frames().data()), frames().size()};
}

std::expected<void, std::string> write_wav_file(const std::filesystem::path& path,
                                                const WavSound& sound) {
  auto file = file_io::AtomicFile::create(path.string());
  if (!file) return std::unexpected(file.error().detail);
  auto ok = file->write(sound.file_bytes());
  // Commits only when the write succeeded; either error's detail becomes the result.
  if (ok) ok = file->commit();
  if (!ok) return std::unexpected(ok.error().detail);
  return {};
}

void play_on_pc(TrackerState& st, const tracker::Module& song, std::optional<size_t> lone_pattern) {
  // The file is written while the song renders.
  const auto path = temp_file("pixoria-ecoute.wav");
  // Rendering and writing come before the running playback is stopped, so a failure here leaves
  // the current song playing.
  auto rendered = path ? render_wav_file(song, kLongestSong, *path)
                       : std::expected<WavSound, std::string>(std::unexpected(path.error()));
  if (!rendered) {
    st.status = rendered.error();
    return;
  }
  const WavSound& sound = *rendered;
  st.stop_player();
  auto voice = platform::sound::play(platform::sound::Voice::Song, sound.buffer());
  if (!voice) {
    st.status = voice.error();
    return;
  }
  // The voice's latency, in seconds, is added to the start time so that the followed row matches
  // what is heard.
  const auto latency =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(voice->latency));
  st.song_player =
      PcPlayback{*voice, Clock::now() + latency, tracker::song_timeline(song), lone_pattern};
  // For example, 441000 frames at 44100 Hz shows 10 s.
  st.status = fmt::format("écoute sur le PC : {:.0f} s", double(sound.frames().size()) / kPlayRate);
}

tracker::Module note_module(const tracker::Module& song, size_t instrument, uint16_t period) {
  tracker::Module m;
  m.samples = song.samples;
  m.patterns.resize(1);
  // One note with no effect; an order of the single pattern makes it the whole song.
  m.patterns[0].rows[0][0] = tracker::Cell{period, uint8_t(instrument), 0, 0};
  m.order = {0};
  return m;
}

void preview_note(TrackerState& st, const tracker::Module& song, size_t instrument,
                  uint16_t period) {
  const auto path = temp_file("orv-note.wav");
  if (!path) return;
  const auto sound = render_wav_file(note_module(song, instrument, period), kLongestNote, *path);
  if (!sound) return;
  // The previous preview is cut only once the new render has succeeded; a failed render leaves it
  // playing.
  if (st.note_player) platform::sound::stop(*st.note_player);
  st.note_player.reset();
  if (auto voice = platform::sound::play(platform::sound::Voice::Note, sound->buffer()))
    st.note_player = *voice;
}

std::optional<PlayPosition> play_position(std::span<const tracker::TimelineEntry> timeline,
                                          float t) {
  if (timeline.empty()) return std::nullopt;
  const auto after =
      std::upper_bound(timeline.begin(), timeline.end(), t,
                       [](float v, const tracker::TimelineEntry& e) { return v < e.time; });
  // upper_bound finds the first entry starting after t, so the one before it is playing. With
  // entries at 0, 2.5 and 5 s and t = 3, the entry at 2.5 is chosen; a t before the first entry
  // gets the first.
  const auto& e = after == timeline.begin() ? timeline.front() : *(after - 1);
  return PlayPosition{e.position, e.row};
}

// Takes 17 px per row (the grid's default row height) minus 200 px. Rows 0 to 11 give 0, and row
// 12 gives 4.
float follow_offset(size_t row) { return std::max(0.0f, float(row) * 17.0f - 200.0f); }

}  // namespace pixoria::tracker_ui
