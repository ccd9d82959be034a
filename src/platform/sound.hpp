#pragma once
// Sound playback on the PC: one output device, opened at the first playback and kept for the
// program's life, mixing two voices (a song and a note preview) from shared frame buffers of
// 16-bit stereo at 44100 Hz. Starting a voice replaces what it played; the other voice goes on.
// Everything falls silent with the program.
//
//   auto id = platform::sound::play(sound::Voice::Song, buffer);   // the first call opens SDL
//   if (!sound::playing(*id)) ...                                  // ended, stopped or replaced
//   sound::stop(*id);
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace pixoria::platform::sound {

inline constexpr int kRate = 44100;

enum class Voice : uint8_t { Song, Note };

// Interleaved left/right 16-bit frames, kept alive by `owner` for as long as they play.
struct Buffer {
  std::shared_ptr<const void> owner;
  const int16_t* samples = nullptr;
  size_t frames = 0;
};

// One playback started by play(): its voice and its serial number.
struct Playing {
  Voice voice = Voice::Song;
  uint64_t serial = 0;
  // Seconds between the call and the moment its first frame leaves the device (its buffer).
  double latency = 0;
};

// Starts `buffer` on `voice`, cutting what the voice played. The error is SDL's own text when
// the device cannot be opened.
std::expected<Playing, std::string> play(Voice voice, Buffer buffer);
// Whether the playback is still sounding (not ended, stopped or replaced).
bool playing(const Playing& p);
// Silences the playback if it still sounds; nothing otherwise.
void stop(const Playing& p);

}  // namespace pixoria::platform::sound
