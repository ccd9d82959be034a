/*
 * Packs indexed surfaces into Atari ST low-resolution screen memory, wraps it in a PI1 or NEO
 * header, and unpacks a PI1 back into a surface and palette. Screen memory is 200 lines of 160
 * bytes. Each line holds 20 groups of 16 pixels, each group stored as four big-endian words, one
 * per bitplane, with the leftmost pixel in bit 15. Palette registers travel as 16 big-endian words
 * 0x0RGB, converted by nibble_of and component_of in the chosen ST or STE encoding.
 */
#include "core/formats/atari.hpp"

#include <algorithm>
#include <cstring>

namespace pixoria::atari {

namespace {

// Rounds a 0-255 component to the nearest level: 0-7 on the ST, 0-15 on the STE, whose lowest bit
// then moves to bit 3. Example: c = 136 gives n = (2040 + 127) / 255 = 8, stored as 4; c = 255
// gives 15, stored as 15.
uint16_t nibble_of(uint8_t c, bool ste) {
  if (!ste) return uint16_t((7 * c + 127) / 255);
  const unsigned n = (15u * c + 127) / 255;
  return uint16_t((n >> 1) | ((n & 1) << 3));
}

// The inverse of nibble_of. The ST reads only bits 0-2 and spreads them over 0-255 (7 gives 255).
// The STE rebuilds the 4-bit level from bits 0-2 and bit 3 and scales it by 17, so a stored 4
// gives 8 × 17 = 136.
uint8_t component_of(unsigned v, bool ste) {
  if (!ste) return uint8_t((v & 7) * 255 / 7);
  return uint8_t((((v & 7) << 1) | ((v >> 3) & 1)) * 17);
}

// Appends exactly 32 bytes, for registers 0 to 15 only, taken from the first 48 palette bytes.
void put_palette(std::vector<uint8_t>& out, const Palette& p, bool ste) {
  for (int r = 0; r < 16; ++r) {
    const uint16_t word =
        uint16_t(nibble_of(p[3 * r], ste) << 8 | nibble_of(p[3 * r + 1], ste) << 4 |
                 nibble_of(p[3 * r + 2], ste));
    out.push_back(uint8_t(word >> 8));
    out.push_back(uint8_t(word));
  }
}

}  // namespace

std::vector<uint8_t> to_st_planes(const Surface& surface) {
  std::vector<uint8_t> mem(kScreenBytes, 0);
  if (!surface.is_indexed()) return mem;
  // Pixels outside the top-left 320 x 200 are dropped; lines and groups past the surface's size
  // stay zero.
  const uint32_t w = std::min(surface.width(), kWidth), h = std::min(surface.height(), kHeight);
  uint8_t px[kWidth] = {};
  for (uint32_t y = 0; y < h; ++y) {
    surface.for_row_index(
        y, 0, w - 1, [&](const uint8_t* p, uint32_t x, uint32_t n) { std::memcpy(px + x, p, n); });
    uint8_t* line = mem.data() + size_t(y) * 160;
    for (uint32_t g = 0; g * 16 < w; ++g) {
      uint16_t words[4] = {0, 0, 0, 0};
      for (uint32_t k = 0; k < 16 && g * 16 + k < w; ++k) {
        const uint8_t v = px[g * 16 + k];
        for (unsigned p = 0; p < 4; ++p) {
          // Register bit p goes to plane p and pixel k to bit 15 - k; bits 4-7 of a register are
          // lost.
          if (v >> p & 1) words[p] |= uint16_t(1u << (15 - k));
        }
      }
      for (unsigned p = 0; p < 4; ++p) {
        line[g * 8 + 2 * p] = uint8_t(words[p] >> 8);
        line[g * 8 + 2 * p + 1] = uint8_t(words[p]);
      }
    }
  }
  return mem;
}

std::vector<uint8_t> write_pi1(const Surface& surface, const Palette& palette, bool ste) {
  // The leading zero word is the low-resolution mode that read_pi1 demands; the palette and screen
  // then bring the file to 32034 bytes.
  std::vector<uint8_t> out{0, 0};
  out.reserve(kPi1Bytes);
  put_palette(out, palette, ste);
  const auto mem = to_st_planes(surface);
  out.insert(out.end(), mem.begin(), mem.end());
  return out;
}

std::vector<uint8_t> write_neo(const Surface& surface, const Palette& palette, bool ste) {
  // Four zero bytes (the flag word and the resolution word) come first, then the palette at bytes
  // 4-35 and a 12-byte name of spaces and a dot at bytes 36-47.
  std::vector<uint8_t> out{0, 0, 0, 0};
  out.reserve(kNeoBytes);
  put_palette(out, palette, ste);
  const char name[] = "        .   ";
  out.insert(out.end(), name, name + 12);
  out.resize(58, 0);  // colour-animation and position fields
  // Width and height go in as big-endian words at offsets 58-61 (320 is 0x01 0x40), followed by
  // zeros up to the end of the 128-byte header.
  out.insert(out.end(), {uint8_t(kWidth >> 8), uint8_t(kWidth & 255), 0, uint8_t(kHeight)});
  out.resize(128, 0);
  const auto mem = to_st_planes(surface);
  out.insert(out.end(), mem.begin(), mem.end());
  return out;
}

std::optional<Pi1Image> read_pi1(std::span<const uint8_t> data, bool ste) {
  // Only resolution word 0 is accepted.
  if (data.size() < kPi1Bytes || data[0] != 0 || data[1] != 0) return std::nullopt;
  Pi1Image img{Surface::new_indexed(kWidth, kHeight, 0), {}};
  for (int r = 0; r < 16; ++r) {
    const unsigned word = unsigned(data[2 + 2 * r]) << 8 | data[3 + 2 * r];
    img.palette[3 * r] = component_of((word >> 8) & 15, ste);
    img.palette[3 * r + 1] = component_of((word >> 4) & 15, ste);
    img.palette[3 * r + 2] = component_of(word & 15, ste);
  }
  // Screen memory starts after the 2-byte resolution word and the 32 palette bytes.
  const uint8_t* mem = data.data() + 34;
  uint8_t px[kWidth];
  for (uint32_t y = 0; y < kHeight; ++y) {
    const uint8_t* line = mem + size_t(y) * 160;
    for (uint32_t g = 0; g < kWidth / 16; ++g) {
      unsigned words[4];
      for (unsigned p = 0; p < 4; ++p)
        words[p] = unsigned(line[g * 8 + 2 * p]) << 8 | line[g * 8 + 2 * p + 1];
      for (uint32_t k = 0; k < 16; ++k) {
        uint8_t v = 0;
        // Rebuilds each register from bit 15 - k of the four plane words, with plane p giving bit
        // p.
        for (unsigned p = 0; p < 4; ++p) v |= uint8_t(((words[p] >> (15 - k)) & 1) << p);
        px[g * 16 + k] = v;
      }
    }
    img.surface.for_row_index_mut(
        y, 0, kWidth - 1, [&](uint8_t* p, uint32_t x, uint32_t n) { std::memcpy(p, px + x, n); });
  }
  return img;
}

}  // namespace pixoria::atari
