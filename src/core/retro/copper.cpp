/*
 * Chooses, applies and exports per-line colours for a block of Copper registers.
 * copper_line_palettes measures once how far each opaque pixel lies from its nearest fixed
 * register, then for every line median-cuts the badly rendered colours of a five-line window and
 * pairs them with the line above so that few registers move. dither_with_copper diffuses error in
 * a serpentine scan with each line's palette. copper_bytes, copper_list_source and
 * render_with_copper turn the same lines into game bytes, 68000 source and an RGBA preview,
 * reading the register count from the first line.
 */
#include "core/retro/copper.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "core/retro/era.hpp"

namespace pixoria::jeu {

namespace {

using quantize::Pixel;
using quantize::Rgb;
using Line = std::vector<Rgb>;

// Below this weighted distance a pixel is rendered well enough by the fixed registers.
constexpr float kWellRendered = 243.0f;
// A register keeps its colour unless the new one is more than one 4-bit step away in a channel.
constexpr int kStill = 289;

inline float unnan(float v) { return v != v ? 0.0f : v; }
inline float clamp_channel(float v) {
  // The negated test sends NaN and negatives to 0: -12.5 gives 0, 300 gives 255.
  if (!(v > 0.0f)) return 0.0f;
  return v > 255.0f ? 255.0f : v;
}

// The weighted distance of every opaque pixel to its nearest usable register; 0 elsewhere.
std::vector<float> distance_plane(const Prepared& p, const Palette& palette, const Usable& usable) {
  const quantize::NearestUsable nearest(palette, usable);
  const size_t n = std::min(p.color.size(), p.mask.size());
  std::vector<float> d(n, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    // Transparent pixels keep distance 0, so badly_rendered never samples them.
    if (!(p.mask[i] > 0.5f)) continue;
    const Pixel& c = p.color[i];
    d[i] = nearest.find(unnan(c[0]), unnan(c[1]), unnan(c[2])).distance;
  }
  return d;
}

// The colours of a window of lines that the fixed registers render badly, the worst weighing
// up to six times.
std::vector<Pixel> badly_rendered(const Prepared& p, std::span<const float> distance, uint32_t y) {
  std::vector<Pixel> samples;
  // The window runs from two lines above to two below, clipped: y = 0 reads rows 0 to 2.
  const uint32_t first = y < 2 ? 0 : y - 2;
  const uint32_t last = std::min<uint64_t>(uint64_t(p.height) - 1, uint64_t(y) + 2);
  for (uint32_t row = first; row <= last; ++row) {
    for (uint32_t x = 0; x < p.width; ++x) {
      const size_t i = size_t(row) * p.width + x;
      if (i >= distance.size() || !(p.mask[i] > 0.5f) || !(distance[i] > kWellRendered)) continue;
      // Square root over 20, rounded up, capped at 6: distance 900 gives ceil(1.5) = 2 copies, 244
      // gives 1.
      const float weight = std::ceil(std::sqrt(distance[i]) / 20.0f);
      const size_t repeat = weight >= 6.0f ? 6 : size_t(weight);
      const Pixel& c = p.color[i];
      samples.insert(samples.end(), repeat, Pixel{unnan(c[0]), unnan(c[1]), unnan(c[2])});
    }
  }
  return samples;
}

int plain_distance(const Rgb& a, const Rgb& b) {
  const int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
  return dr * dr + dg * dg + db * db;
}

// The new colours given to the registers of the line above, nearest pairs first; a register
// takes its partner only when the colour really moves.
Line matched(const Line& previous, const Line& fresh) {
  Line out = previous;
  std::vector<std::tuple<int, size_t, size_t>> pairs;
  pairs.reserve(previous.size() * fresh.size());
  for (size_t i = 0; i < previous.size(); ++i) {
    for (size_t j = 0; j < fresh.size(); ++j) {
      pairs.emplace_back(plain_distance(previous[i], fresh[j]), i, j);
    }
  }
  // Tuples sort by distance, then by index, so the greedy pairing takes nearest pairs first with
  // fixed tie-breaks.
  std::sort(pairs.begin(), pairs.end());
  std::vector<bool> taken_i(previous.size()), taken_j(fresh.size());
  for (const auto& [d, i, j] : pairs) {
    if (taken_i[i] || taken_j[j]) continue;
    taken_i[i] = taken_j[j] = true;
    // (0,0,0) against (17,0,0) is exactly 289 and keeps its colour; (17,17,0) at 578 replaces it.
    if (d > kStill) out[i] = fresh[j];
  }
  return out;
}

Rgb register_colour(const Palette& p, size_t reg) {
  return {p[3 * reg], p[3 * reg + 1], p[3 * reg + 2]};
}

// Floyd–Steinberg weights, summing to 16/16.
constexpr float k7 = 7.0f / 16.0f, k3 = 3.0f / 16.0f, k5 = 5.0f / 16.0f, k1 = 1.0f / 16.0f;

}  // namespace

std::vector<Line> copper_line_palettes(const Prepared& p, const Palette& palette,
                                       const Usable& usable, size_t count) {
  // Distances use the fixed registers only, so one line's Copper colours never change the next
  // line's samples.
  const std::vector<float> distance = distance_plane(p, palette, usable);
  std::vector<Line> lines;
  lines.reserve(p.height);
  for (uint32_t y = 0; y < p.height; ++y) {
    const std::vector<Pixel> samples = badly_rendered(p, distance, y);
    Line fresh;
    if (samples.size() >= count) {
      fresh = quantize::median_cut(samples, count);
      for (Rgb& c : fresh) {
        // Each channel goes through era::round12 so the line holds 12-bit colours.
        for (uint8_t& v : c) v = era::round12(v);
      }
    }
    if (fresh.size() < count || samples.size() < count) {
      lines.push_back(y == 0 ? Line(count, register_colour(palette, 0)) : lines.back());
    } else {
      lines.push_back(y == 0 ? fresh : matched(lines.back(), fresh));
    }
  }
  return lines;
}

void dither_with_copper(const Prepared& p, Surface& out, const Palette& palette,
                        const Usable& usable, uint8_t first, std::span<const Line> lines,
                        float strength) {
  if (out.is_rgba() || p.width == 0 || p.height == 0) return;
  Usable with_copper = usable;
  const size_t per_line = lines.empty() ? 0 : lines[0].size();
  // The Copper registers become choosable, clipped at 255: first 248 with 16 per line adds only
  // 248 to 255.
  for (size_t k = 0; k < per_line && first + k < 256; ++k) with_copper[first + k] = true;

  const size_t w = p.width;
  auto masked = [&](size_t x, uint64_t y) {
    const uint64_t i = y * w + x;
    return i < p.mask.size() && p.mask[i] > 0.5f;
  };
  // Two rows of the diffusion buffer: the one visited and the one below.
  std::vector<Pixel> cur(w), next(w);
  auto load = [&](std::vector<Pixel>& row, uint64_t y) {
    for (size_t x = 0; x < w; ++x) {
      const uint64_t i = y * w + x;
      row[x] = i < p.color.size() ? p.color[i] : Pixel{0, 0, 0};
    }
  };
  load(cur, 0);
  if (p.height > 1) load(next, 1);
  for (uint32_t y = 0; y < p.height; ++y) {
    Palette line_palette = palette;
    // Copper colours overwrite registers from first; lines past the given list use the fixed
    // palette alone.
    if (y < lines.size()) {
      for (size_t k = 0; k < lines[y].size() && first + k < 256; ++k) {
        std::copy(lines[y][k].begin(), lines[y][k].end(), line_palette.begin() + 3 * (first + k));
      }
    }
    const quantize::NearestUsable nearest(line_palette, with_copper);
    // Serpentine scan: even rows go left to right, odd rows right to left.
    const bool forward = (y & 1) == 0;
    const bool below = uint64_t(y) + 1 < p.height;
    for (size_t i = 0; i < w; ++i) {
      const size_t x = forward ? i : w - 1 - i;
      if (!masked(x, y)) continue;
      // Clamping first drops overshoot piled up by diffusion before the error is measured.
      const float c[3] = {clamp_channel(cur[x][0]), clamp_channel(cur[x][1]),
                          clamp_channel(cur[x][2])};
      const uint8_t reg = nearest.find(c[0], c[1], c[2]).reg;
      if (x < out.width() && y < out.height()) out.set_index(uint32_t(x), y, reg);
      const float err[3] = {(c[0] - float(line_palette[3 * reg])) * strength,
                            (c[1] - float(line_palette[3 * reg + 1])) * strength,
                            (c[2] - float(line_palette[3 * reg + 2])) * strength};
      auto spread = [&](std::vector<Pixel>& row, size_t col, uint64_t row_y, float weight) {
        // Error aimed at a transparent neighbour is dropped rather than passed on.
        if (!masked(col, row_y)) return;
        for (int k = 0; k < 3; ++k) row[col][k] += err[k] * weight;
      };
      const bool has_ahead = forward ? x + 1 < w : x > 0;
      const bool has_behind = forward ? x > 0 : x + 1 < w;
      const size_t ahead = forward ? x + 1 : x - 1;
      const size_t behind = forward ? x - 1 : x + 1;
      if (has_ahead) spread(cur, ahead, y, k7);
      if (below) {
        if (has_behind) spread(next, behind, uint64_t(y) + 1, k3);
        spread(next, x, uint64_t(y) + 1, k5);
        if (has_ahead) spread(next, ahead, uint64_t(y) + 1, k1);
      }
    }
    if (below) {
      cur.swap(next);
      if (uint64_t(y) + 2 < p.height) load(next, uint64_t(y) + 2);
    }
  }
}

std::vector<uint8_t> copper_bytes(const CopperLines& copper) {
  const size_t per_line = copper.lines.empty() ? 0 : copper.lines[0].size();
  const size_t count = copper.lines.size();
  // First register 16, 8 per line and 300 lines give 16, 8, 1, 44, then 300 x 8 x 3 colour bytes.
  std::vector<uint8_t> out{copper.first_register, uint8_t(per_line), uint8_t(count >> 8),
                           uint8_t(count)};
  out.reserve(4 + 3 * per_line * count);
  for (const Line& line : copper.lines) {
    for (const Rgb& c : line) out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

std::string copper_list_source(const CopperLines& copper, std::string_view label,
                               uint32_t first_line) {
  const int64_t f = copper.first_register;
  const int64_t last = f + int64_t(copper.lines.empty() ? 0 : copper.lines[0].size()) - 1;
  std::string s = fmt::format(
      "; {} : couleurs Copper ligne par ligne (Pixoria)\n; registres {} à {}\n{}_copper:\n", label,
      f, last, label);
  bool wrapped = false;
  for (size_t i = 0; i < copper.lines.size(); ++i) {
    const uint64_t screen = uint64_t(first_line) + i;
    // Written once, before the first line whose screen line exceeds 255.
    if (screen > 255 && !wrapped) {
      s += "\tdc.w\t$ffdf,$fffe\t; au-delà de la ligne 255\n";
      wrapped = true;
    }
    const Line& line = copper.lines[i];
    bool waited = false;
    for (size_t k = 0; k < line.size(); ++k) {
      if (i > 0 && k < copper.lines[i - 1].size() && copper.lines[i - 1][k] == line[k]) continue;
      if (!waited) {
        s += fmt::format("\tdc.w\t${:02x}07,$fffe\n", screen % 256);
        waited = true;
      }
      // Target 0x180 plus two per register, one hex digit per channel over 16: register 16 at
      // (255,128,0) gives $1a0,$f80.
      s += fmt::format("\tdc.w\t${:03x},${:x}{:x}{:x}\n", 0x180 + 2 * (f + int64_t(k)),
                       line[k][0] / 16, line[k][1] / 16, line[k][2] / 16);
    }
  }
  s += "\tdc.w\t$ffff,$fffe\t; fin\n";
  return s;
}

std::vector<uint8_t> render_with_copper(const CopperLines& copper, const Surface& picture,
                                        const Palette& palette) {
  if (picture.is_rgba()) return surface::rgba_to_bytes(picture);
  const uint32_t w = picture.width(), h = picture.height();
  std::vector<uint8_t> out(size_t(uint64_t(w) * h * 4));
  const size_t f = copper.first_register;
  for (uint32_t y = 0; y < h; ++y) {
    const Line* line = y < copper.lines.size() ? &copper.lines[y] : nullptr;
    uint8_t* o = out.data() + size_t(y) * w * 4;
    picture.for_row_index(y, 0, w - 1, [&](const uint8_t* row, uint32_t x0, uint32_t n) {
      for (uint32_t i = 0; i < n; ++i) {
        const size_t e = row[i];
        const Rgb c =
            line && e >= f && e - f < line->size() ? (*line)[e - f] : register_colour(palette, e);
        uint8_t* px = o + size_t(x0 + i) * 4;
        px[0] = c[0];
        px[1] = c[1];
        px[2] = c[2];
        px[3] = 255;
      }
    });
  }
  return out;
}

}  // namespace pixoria::jeu
