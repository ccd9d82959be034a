/*
 * Reads and writes colours as hexadecimal text, finds the palette register closest to an RGBA
 * colour, and rounds float channel values to bytes.
 */
#include "core/engine/color.hpp"

#include <cmath>

namespace pixoria::color {

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<uint32_t> parse_hex(std::string_view t) {
  while (!t.empty() && is_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  // Only the 3-, 6- and 8-digit forms are accepted. In the short form each digit is multiplied by
  // 17, which repeats the nibble: "#f80" gives 255, 136, 0 with alpha 255.
  if (t.size() != 8 && t.size() != 6 && t.size() != 3) return std::nullopt;
  int d[8];
  for (size_t i = 0; i < t.size(); ++i) {
    d[i] = hex_digit(t[i]);
    if (d[i] < 0) return std::nullopt;
  }
  if (t.size() == 3) return rgba(d[0] * 17, d[1] * 17, d[2] * 17, 255);
  uint32_t r = d[0] * 16 + d[1], g = d[2] * 16 + d[3], b = d[4] * 16 + d[5];
  uint32_t a = t.size() == 8 ? static_cast<uint32_t>(d[6] * 16 + d[7]) : 255u;
  return rgba(r, g, b, a);
}

std::string to_hex(uint32_t w) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s = "#";
  auto byte = [&](uint8_t v) {
    s += kDigits[v >> 4];
    s += kDigits[v & 15];
  };
  byte(red(w));
  byte(green(w));
  byte(blue(w));
  // Opaque colours stay at six digits: rgba(255,136,0) gives "#ff8800", and with alpha 128 it
  // gives "#ff880080".
  if (alpha(w) != 255) byte(alpha(w));
  return s;
}

uint8_t nearest_register(const Palette& p, uint32_t w) {
  const int r = red(w), g = green(w), b = blue(w);
  int best = 0;
  int64_t best_d = INT64_MAX;
  for (int i = 0; i < 256; ++i) {
    const int dr = p[3 * i] - r, dg = p[3 * i + 1] - g, db = p[3 * i + 2] - b;
    // Green weighs most and blue least. A strict < keeps the lowest register on ties, and an exact
    // match stops the scan.
    const int64_t d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (d < best_d) {
      best_d = d;
      best = i;
      if (d == 0) break;
    }
  }
  return static_cast<uint8_t>(best);
}

uint8_t round_channel(float v) {
  // Example: 254.5 rounds to 255, 254.4 to 254, and 300 clamps to 255.
  if (!(v > 0.0f)) return 0;  // negatives and NaN
  float r = std::round(v);
  if (r >= 255.0f) return 255;
  return static_cast<uint8_t>(r);
}

}  // namespace pixoria::color
