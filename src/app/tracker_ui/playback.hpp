#pragma once
// The song, a pattern or one note heard on the PC: rendered as an A500 plays it, written as a WAV
// file in the user's private temporary folder, and played on a voice of the sound device. The
// window follows the played row from the playback's timeline.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/tracker_ui/state.hpp"
#include "core/engine/file_io.hpp"
#include "core/tracker/module.hpp"
#include "core/tracker/wav.hpp"
#include "platform/sound.hpp"

namespace pixoria::tracker_ui {

inline constexpr uint32_t kPlayRate = 44100;
inline constexpr float kLongestSong = 600.0f;
inline constexpr float kLongestNote = 1.2f;

// Where a song is being played.
struct PlayPosition {
  size_t position = 0;  // song position
  size_t row = 0;
  bool operator==(const PlayPosition&) const = default;
};

// A render laid out as its WAV file: the header, then the frames, which the sound device plays
// from where they lie.
struct WavSound {
  std::shared_ptr<std::vector<tracker::Frame>> storage;
  std::span<const tracker::Frame> frames() const;
  std::span<const uint8_t> file_bytes() const;
  platform::sound::Buffer buffer() const;
};

// `song` rendered for the PC at most `seconds` long, its channels mixed beside the filters when
// the process may use more than one core. With `file`, the WAV file's bytes are appended to it
// as they are final (the caller commits it).
WavSound render_wav(const tracker::Module& song, float seconds,
                    file_io::AtomicFile* file = nullptr);
// The same, written to `path` (created or replaced, flushed to the disk) while it renders; the
// system's text when the file cannot be written.
std::expected<WavSound, std::string> render_wav_file(const tracker::Module& song, float seconds,
                                                     const std::filesystem::path& path);
// Writes the sound's file at `path` (created or replaced, flushed to the disk).
std::expected<void, std::string> write_wav_file(const std::filesystem::path& path,
                                                const WavSound& sound);

// Renders and plays `song` (the whole song, or one pattern when `lone_pattern` is set), after
// stopping the running song playback; the status says how long it lasts or why it failed.
void play_on_pc(TrackerState& st, const tracker::Module& song,
                std::optional<size_t> lone_pattern = std::nullopt);

// The module that plays one note of the instruments of `song`: row 0, channel 0.
tracker::Module note_module(const tracker::Module& song, size_t instrument, uint16_t period);
// Plays one note of `instrument` at `period`, cutting the previous preview; silent on failure.
void preview_note(TrackerState& st, const tracker::Module& song, size_t instrument,
                  uint16_t period);

// The entry of the timeline playing at `t` seconds: the last one starting at or before t, the
// first before it starts; none for an empty timeline.
std::optional<PlayPosition> play_position(std::span<const tracker::TimelineEntry> timeline,
                                          float t);

// The scroll offset that keeps the played row in sight.
float follow_offset(size_t row);

}  // namespace pixoria::tracker_ui
