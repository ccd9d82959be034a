#pragma once
// The song, a pattern or one note heard on the PC: rendered as an A500 plays it, written as a WAV
// file in the user's private temporary folder, and played on a voice of the sound device. The
// window follows the played row from the playback's timeline.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/tracker_ui/state.hpp"
#include "core/tracker/module.hpp"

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

// Writes `frames` as a WAV file at `path` (created or replaced).
std::expected<void, std::string> write_wav_file(const std::filesystem::path& path,
                                                std::span<const tracker::Frame> frames);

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
