#pragma once
// Atari ST low-resolution pictures (320 x 200, 16 registers, four interleaved bitplanes): Degas PI1
// read and written, NEOchrome NEO written. Colours as ST (3 bits a component) or STE (4 bits, the
// lowest bit stored as bit 3 of the nibble so that a plain ST nibble keeps its meaning).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/color.hpp"
#include "core/engine/surface.hpp"

namespace pixoria::atari {

inline constexpr uint32_t kWidth = 320;
inline constexpr uint32_t kHeight = 200;
inline constexpr size_t kScreenBytes = 32000;
inline constexpr size_t kPi1Bytes = 34 + kScreenBytes;
inline constexpr size_t kNeoBytes = 128 + kScreenBytes;

// A PI1 as read: an indexed 320 x 200 surface and its palette (registers 16 to 255 black).
struct Pi1Image {
  Surface surface;
  Palette palette{};
};

// The 32000 bytes of screen memory of the top-left 320 x 200 pixels (register bits 0-3); an RGBA
// surface gives zeros.
std::vector<uint8_t> to_st_planes(const Surface& surface);
std::vector<uint8_t> write_pi1(const Surface& surface, const Palette& palette, bool ste);
std::vector<uint8_t> write_neo(const Surface& surface, const Palette& palette, bool ste);
// Nothing when the data is not a low-resolution PI1 (shorter than 32034 bytes or another
// resolution); bytes past 32034 are ignored.
std::optional<Pi1Image> read_pi1(std::span<const uint8_t> data, bool ste);

}  // namespace pixoria::atari
