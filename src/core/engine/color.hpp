#pragma once
// Colours as the engine paints them: a palette register or an RGBA word, their hexadecimal text
// and the nearest-register rule used wherever an RGBA colour must become a register.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pixoria::color {

// 256 registers of R, G, B; register k at bytes 3k, 3k+1, 3k+2.
using Palette = std::array<uint8_t, 768>;

// RGBA word: R in bits 0-7, G 8-15, B 16-23, A 24-31 (bytes R, G, B, A in memory).
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return (r & 255) | (g & 255) << 8 | (b & 255) << 16 | (a & 255) << 24;
}
constexpr uint8_t red(uint32_t w) { return w & 255; }
constexpr uint8_t green(uint32_t w) { return (w >> 8) & 255; }
constexpr uint8_t blue(uint32_t w) { return (w >> 16) & 255; }
constexpr uint8_t alpha(uint32_t w) { return w >> 24; }

// A register seen as an opaque RGBA word.
inline uint32_t register_rgba(const Palette& p, uint8_t reg) {
  return rgba(p[3 * reg], p[3 * reg + 1], p[3 * reg + 2], 255);
}

// A resolved paint colour.
struct Color {
  enum class Kind : uint8_t { Index, Rgba };
  Kind kind = Kind::Index;
  uint32_t value = 0;  // the register (0..255) or the RGBA word

  static constexpr Color index(uint8_t reg) { return {Kind::Index, reg}; }
  static constexpr Color from_rgba(uint32_t word) { return {Kind::Rgba, word}; }
  constexpr bool is_index() const { return kind == Kind::Index; }
  constexpr bool is_rgba() const { return kind == Kind::Rgba; }
  constexpr uint8_t reg() const { return static_cast<uint8_t>(value); }
  constexpr uint32_t word() const { return value; }
  // The colour read as RGBA: a register through the palette with alpha 255.
  uint32_t as_rgba(const Palette& p) const { return is_index() ? register_rgba(p, reg()) : value; }
  constexpr bool operator==(const Color&) const = default;
};

// A colour as written in operations and tools: a register number or a text.
struct ColorSpec {
  std::variant<uint8_t, std::string> value;
  static ColorSpec index(uint8_t reg) { return {reg}; }
  static ColorSpec text(std::string t) { return {std::move(t)}; }
  bool is_index() const { return value.index() == 0; }
  bool operator==(const ColorSpec&) const = default;
};

// "#rrggbbaa", "#rrggbb" or "#rgb" (any number of leading '#', white space around) to a word.
std::optional<uint32_t> parse_hex(std::string_view text);
// "#rrggbb", plus "aa" only when alpha is not 255.
std::string to_hex(uint32_t word);
// Smallest 3dR²+4dG²+2dB², lower register on ties, alpha ignored.
uint8_t nearest_register(const Palette& palette, uint32_t word);

// Rounding of a float channel mix to a byte: halves away from zero, clamped to 0..255.
uint8_t round_channel(float v);

}  // namespace pixoria::color

namespace pixoria {
using color::Color;
using color::ColorSpec;
using color::Palette;
}  // namespace pixoria
