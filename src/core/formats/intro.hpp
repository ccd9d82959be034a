#pragma once
// The data file of the floppy intro ("intro.dat"): everything the Amiga-side player shows,
// precomputed here so that the player only copies words. Big-endian throughout.
//
//   header (68 bytes) | plane slots | colour slots | bar colours | steps (ORV2) | Copper list |
//   bitplanes of every page | scroll band | module
//
// The Copper list is complete: set-up moves, one wait per display line with its colour
// placeholder (COLOR00 rewritten every frame by the bars), the scene's bitplane pointers at line
// 11 and the one-plane scroll band from line 213. A "slot" is the byte offset, from the start of
// the file, of the value word of one Copper move that the player rewrites.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/engine/color.hpp"
#include "core/engine/surface.hpp"

namespace pixoria::intro {

inline constexpr uint32_t kHeaderBytes = 68;
inline constexpr uint32_t kRowBytes = 42;  // 336 pixels: 320 shown, 16 for the fine scroll
inline constexpr uint32_t kBandRows = 28;
inline constexpr uint32_t kBarWords = 72;
inline constexpr uint32_t kDefaultHeight = 176;
inline constexpr uint32_t kMaxHeight = 200;
inline constexpr float kTextSize = 22.0f;

struct IntroStep {
  uint32_t page = 0;
  uint16_t duration = 0;  // frames (1/50 s)
  uint8_t flash = 0;
};

struct IntroSpec {
  std::optional<uint32_t> height;  // absent: 176; capped at 200; 0 counts as 1
  std::span<const Surface> pages;  // indexed, all of one size
  std::span<const IntroStep> steps;
  const Palette* palette = nullptr;  // registers 0-31 are read
  std::string text;
  uint32_t colors = 2;              // registers the pages use
  std::optional<std::string> font;  // absent: "arialbd"
  std::span<const uint8_t> module;  // stored as it is; empty: no music
  uint32_t speed = 2;               // pixels per frame, held to 1..8
};

using IntroData = std::vector<uint8_t>;

// The bytes of "intro.dat", or the French reason it cannot be built.
std::expected<IntroData, std::string> build_intro(const IntroSpec& spec);

// Bitplanes for a count of registers: 1 up to 2 colours ... 5 above 16.
uint32_t plane_count(uint32_t colors);
// The nearest 12-bit colour (r << 8 | g << 4 | b) of 8-bit components.
uint16_t color12(uint8_t r, uint8_t g, uint8_t b);
// The 72 words of the four shaded bars.
std::vector<uint16_t> bar_colors();
// The scroll text's colour on band line y (0..27).
uint16_t text_gradient(uint32_t y);

}  // namespace pixoria::intro
