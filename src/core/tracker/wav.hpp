#pragma once
// WAV files: rendered songs written as 16-bit stereo PCM, and sound files read into instruments
// (first channel only, picked down to the instrument rate of 16574 Hz, normalised to 8 bits).
//
//   auto bytes = tracker::write_wav(frames, 44100);
//   // or, for a recording too long to hold: the header, then the frames block by block
//   auto head = tracker::wav_header(frame_count, 44100);
//   tracker::append_frames(block_bytes, block);
//   auto sample = tracker::read_wav(file_bytes);   // "WAV attendu" / "WAV sans données"
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/tracker/module.hpp"

namespace pixoria::tracker {

// One output frame of the renderer.
struct Frame {
  int16_t left = 0;
  int16_t right = 0;
  bool operator==(const Frame&) const = default;
};

// The rate at which instruments are made and read: Paula's rate for C-3 (period 214).
inline constexpr uint32_t kInstrumentRate = 16574;
inline constexpr size_t kWavHeaderBytes = 44;
// The most frames whose data size the header's 32-bit sizes hold.
inline constexpr uint64_t kMaxWavFrames = (uint64_t{0xFFFFFFFF} - 36) / 4;

std::array<uint8_t, kWavHeaderBytes> wav_header(uint64_t frames, uint32_t rate);
void append_frames(std::vector<uint8_t>& out, std::span<const Frame> frames);
std::vector<uint8_t> write_wav(std::span<const Frame> frames, uint32_t rate);

std::expected<Sample, std::string> read_wav(std::span<const uint8_t> bytes);

}  // namespace pixoria::tracker
