#pragma once
// ProTracker MOD files of the 31-instrument "M.K." kind, four channels, big-endian throughout:
// a 20-byte title, 31 instrument headers of 30 bytes, song length, restart byte, a 128-byte order
// table, "M.K.", the patterns (1024 bytes each, as many as the largest order-table byte plus one)
// and the sample data. Sample lengths and loops are counted in 16-bit words.
//
// Names are Latin-1 bytes both ways. Writing cannot fail: it clamps what the format cannot hold
// (names of 20 and 22 Latin-1 bytes, volume 64, 131070 bytes of sound, 1 to 128 positions). Reading
// refuses only a file without the signature and one that ends inside its patterns; a short sample
// area is taken as far as it goes.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/tracker/module.hpp"

namespace pixoria::tracker {

// The longest sample a MOD file holds: 65535 words.
inline constexpr size_t kMaxSampleBytes = 131070;

std::vector<uint8_t> write_mod(const Module& module);
std::expected<Module, std::string> read_mod(std::span<const uint8_t> bytes);

}  // namespace pixoria::tracker
