#pragma once
// Instruments made without a sound file: thirteen kinds, each also named in French. Looped kinds
// are whole cycles tuned to middle C when played at C-3 (16574 Hz); percussive kinds are one-shot
// sounds of the asked duration. The same kind, duration and seed always give the same bytes.
//
//   auto kick = tracker::synth_sample("kick", 0.4f, 0.5f, 1 * 7919);   // 6630 bytes, one-shot
//   auto pad = tracker::synth_sample("nappe", 0.4f, 0.5f, 0);         // 6652 bytes, looped
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/tracker/module.hpp"

namespace pixoria::tracker {

std::expected<Sample, std::string> synth_sample(std::string_view kind, float duration, float duty,
                                                uint32_t seed);

}  // namespace pixoria::tracker
