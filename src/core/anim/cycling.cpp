/*
 * Turns an RGB picture into an indexed page whose palette cycling animates chosen areas.
 * auto_cycle checks the page size, the pixel count and the zones, then resolves each zone's
 * defaults and takes its register blocks out of the palette budget. Each pixel then goes to the
 * first zone that claims it, by shape, by detection mask or by both; detection masks are computed
 * lazily, once per kind. The unowned pixels are median-cut into still colours, and the whole
 * picture is dithered onto them. Each zone then gets levels × phases registers after the still
 * ones, coloured by its effect's wave, and its pixels are rewritten to a register chosen by
 * brightness level and by a phase taken from noise.
 */
#include "core/anim/cycling.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/engine/numeric.hpp"

namespace pixoria::cycling {

namespace {

// Luminance on the 0..255 scale, the same expression everywhere so thresholds compare equal.
inline float luminance(const quantize::Pixel& p) {
  // The weights add up to 1, so white (255, 255, 255) gives 255 and the result stays on the pixel
  // scale.
  return (0.3f * p[0] + 0.59f * p[1]) + 0.11f * p[2];
}

struct Hsv {
  float h = 0, s = 0, v = 0;
};

// Hue in degrees 0..360, saturation and value in 0..1. For example, (0, 0, 255) has v = 1 and d =
// 1, and takes the last branch: h = (0 + 4) × 60 = 240.
Hsv hsv_of(const quantize::Pixel& p) {
  const float r = p[0] / 255.0f, g = p[1] / 255.0f, b = p[2] / 255.0f;
  const float v = std::max({r, g, b});
  const float m = std::min({r, g, b});
  const float d = v - m;
  Hsv out;
  out.v = v;
  out.s = v > 0.0f ? d / v : 0.0f;
  // Greys get hue 0, a red hue, but their saturation is 0, so neither is_fire nor is_water accepts
  // them.
  if (d < 0.000001f) {
    out.h = 0.0f;
  } else if (v == r) {
    float t = std::fmod((g - b) / d, 6.0f);
    // fmod keeps the sign of its first argument. Magenta (255, 0, 255) gives t = −1, which becomes
    // 5, so h = 300.
    if (t < 0.0f) t += 6.0f;
    out.h = t * 60.0f;
  } else if (v == g) {
    out.h = ((b - r) / d + 2.0f) * 60.0f;
  } else {
    out.h = ((r - g) / d + 4.0f) * 60.0f;
  }
  return out;
}

// Two kinds of fire: bright, strongly saturated reds to oranges, with the hue wrapping past 360,
// or very bright, mildly saturated hues below 65 such as yellow highlights.
bool is_fire(const Hsv& c) {
  return (c.v > 0.66f && c.s > 0.5f && (c.h > 345.0f || c.h < 55.0f)) ||
         (c.v > 0.9f && c.s > 0.25f && c.h < 65.0f);
}

// Cyan-to-blue hues that are neither too dark nor too grey.
bool is_water(const Hsv& c) { return c.v > 0.18f && c.s > 0.22f && c.h >= 165.0f && c.h <= 235.0f; }

// Clears lone specks and fills one-pixel holes, judged on the first pass alone.
void clean_up(std::vector<uint8_t>& mask, uint32_t w, uint32_t h) {
  // Border pixels are never changed, and a picture with no interior is left as it is.
  if (w < 3 || h < 3) return;
  const std::vector<uint8_t> first = mask;
  for (uint32_t y = 1; y + 1 < h; ++y) {
    for (uint32_t x = 1; x + 1 < w; ++x) {
      const size_t i = size_t(y) * w + x;
      const int n = first[i - 1] + first[i + 1] + first[i - w] + first[i + w];
      // With n as the count of the four direct neighbours set in the copy: a set pixel with fewer
      // than two is cleared, an unset one with three or four is filled, and n == 2 keeps the pixel
      // as it was.
      if (first[i] && n < 2) mask[i] = 0;
      if (!first[i] && n > 2) mask[i] = 1;
    }
  }
}

// A zone with every absent field replaced by its default and every present one held to its range.
struct Resolved {
  uint32_t levels = 4;
  uint32_t phases = 8;
  float rate = 10.0f;
  float angle = 90.0f;
  float band = 10.0f;
  float strength = 0.6f;
};

Resolved resolve(const Zone& z) {
  Resolved r;
  // Levels are held to 2..8 and phases to 4..16, so one zone takes at most 8 × 16 = 128 registers.
  r.levels = z.levels ? std::clamp<uint32_t>(*z.levels, 2, 8) : 4;
  const uint32_t default_phases = z.effect == Effect::Twinkle ? 6 : 8;
  r.phases = z.phases ? std::clamp<uint32_t>(*z.phases, 4, 16) : default_phases;
  // Indexed in Effect order: Flow 10, Fire 14, Twinkle 5 and Pulse 4 steps per second.
  static constexpr float kRates[4] = {10.0f, 14.0f, 5.0f, 4.0f};
  r.rate = z.speed ? *z.speed : kRates[size_t(z.effect)];
  // Fire defaults to −90, which is upwards since 90 points down the page; the other effects
  // default to downwards.
  r.angle = z.direction ? *z.direction : (z.effect == Effect::Fire ? -90.0f : 90.0f);
  // A band of at least 1 keeps along / band finite in the phase formula.
  r.band = std::max(z.band ? *z.band : 10.0f, 1.0f);
  // NaN is not held by a clamp: it falls to the default so the colours stay numbers.
  const float s = z.strength ? *z.strength : 0.6f;
  r.strength = s == s ? std::clamp(s, 0.0f, 1.0f) : 0.6f;
  return r;
}

constexpr float kTwoPi = 6.2831855f;

// The brightness weight, 0..1, of phase j out of p. Flow is a sharpened raised cosine that peaks
// at j = 0. Fire rises over the first 30 % and then falls, so p = 8, j = 2 gives q = 0.25 and
// 0.833. Twinkle lights j = 0 fully, its two neighbours at 0.35 and nothing else. Pulse is the
// plain raised cosine.
float wave(Effect effect, uint32_t j, uint32_t p) {
  const float q = float(j) / float(p);
  switch (effect) {
    case Effect::Flow:
      return std::pow(0.5f * std::cos(kTwoPi * q) + 0.5f, 2.5f);
    case Effect::Fire:
      return q < 0.3f ? q / 0.3f : std::pow(1.0f - (q - 0.3f) / 0.7f, 1.6f);
    case Effect::Twinkle:
      return j == 0 ? 1.0f : (j == 1 || j == p - 1) ? 0.35f : 0.0f;
    case Effect::Pulse:
      return 0.5f * std::cos(kTwoPi * q) + 0.5f;
  }
  return 0.0f;
}

// Truncated into 0..255, NaN as 0.
inline uint8_t channel(float v) { return numeric::saturate<uint8_t>(v); }

// For Flow and Pulse the mean is scaled from 1 − 0.3s at w = 0 up to 1 + 0.3s at w = 1, and a
// highlight is added above w = 0.8. With w = 1 and s = 0.6 that gives f = 1.18 and h = 42. Fire
// darkens the low weights channel by channel and then moves toward a warm target by w × k. Twinkle
// moves toward white.
std::array<uint8_t, 3> register_color(Effect effect, const std::array<float, 3>& mean, float w,
                                      float s) {
  std::array<uint8_t, 3> out{};
  switch (effect) {
    case Effect::Flow:
    case Effect::Pulse: {
      const float f = 1.0f - 0.3f * s + 0.6f * s * w;
      const float h = std::max(w - 0.8f, 0.0f) * 5.0f * 70.0f * s;
      for (int c = 0; c < 3; ++c) out[c] = channel(mean[c] * f + h);
      break;
    }
    case Effect::Fire: {
      static constexpr float kDark[3] = {0.4f, 0.65f, 0.75f};
      static constexpr float kTarget[3] = {255.0f, 236.0f, 150.0f};
      const float k = (0.25f + 0.75f * w) * (0.4f + 0.6f * s);
      const float a = w * k;
      for (int c = 0; c < 3; ++c) {
        const float d = mean[c] * (1.0f - kDark[c] * s * (1.0f - w));
        out[c] = channel(d + (kTarget[c] - d) * a);
      }
      break;
    }
    case Effect::Twinkle: {
      const float a = w * (0.5f + 0.5f * s);
      for (int c = 0; c < 3; ++c) out[c] = channel(mean[c] + (255.0f - mean[c]) * a);
      break;
    }
  }
  return out;
}

// n is first held to int32 and the sum is formed in 64 bits, so adding `plus` cannot overflow.
int32_t seed_of(size_t n, int32_t plus) {
  return numeric::saturate<int32_t>(int64_t(numeric::saturate<int32_t>(n)) + plus);
}

}  // namespace

std::string_view report_name(Effect effect) {
  switch (effect) {
    case Effect::Flow:
      return "Flow";
    case Effect::Fire:
      return "Fire";
    case Effect::Twinkle:
      return "Twinkle";
    case Effect::Pulse:
      return "Pulse";
  }
  // Reached only for a value outside the four enumerators.
  return "Flow";
}

std::vector<Zone> default_zones() {
  // None of these zones has a shape, so each relies on its detection alone, which auto_cycle's
  // shape-or-detect check accepts.
  std::vector<Zone> zones(3);
  zones[0].effect = Effect::Fire;
  zones[0].detect = Detect::Fire;
  zones[1].effect = Effect::Flow;
  zones[1].detect = Detect::Water;
  zones[2].effect = Effect::Twinkle;
  zones[2].detect = Detect::Lights;
  return zones;
}

std::vector<uint8_t> detect_mask(std::span<const quantize::Pixel> pixels, uint32_t width,
                                 uint32_t height, Detect detect) {
  // The product is formed in 64 bits so that a large width × height cannot wrap.
  if (uint64_t(width) * height != pixels.size()) return {};
  std::vector<uint8_t> mask(pixels.size(), 0);
  switch (detect) {
    case Detect::Fire:
    case Detect::Water:
      for (size_t i = 0; i < pixels.size(); ++i) {
        const Hsv c = hsv_of(pixels[i]);
        mask[i] = (detect == Detect::Fire ? is_fire(c) : is_water(c)) ? 1 : 0;
      }
      clean_up(mask, width, height);
      break;
    // A light is a pixel brighter than 170 that beats the mean of its up-to-four neighbours three
    // pixels away by more than 60. For example, 230 against four neighbours of 150 gives a mean of
    // 150, and 230 > 210 marks it. With no neighbour in reach the mean is 0.
    case Detect::Lights: {
      std::vector<float> lum(pixels.size());
      for (size_t i = 0; i < pixels.size(); ++i) lum[i] = luminance(pixels[i]);
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          const size_t i = size_t(y) * width + x;
          const float yv = lum[i];
          // The negated test also skips NaN.
          if (!(yv > 170.0f)) continue;
          float sum = 0.0f;
          int count = 0;
          if (x >= 3) sum += lum[i - 3], ++count;
          if (uint64_t(x) + 3 < width) sum += lum[i + 3], ++count;
          if (y >= 3) sum += lum[i - size_t(3) * width], ++count;
          if (uint64_t(y) + 3 < height) sum += lum[i + size_t(3) * width], ++count;
          const float mean = sum / float(count > 0 ? count : 1);
          mask[i] = yv > mean + 60.0f ? 1 : 0;
        }
      }
      break;
    }
  }
  return mask;
}

// Each octave multiplies the frequency by 2.03 and halves the weight. The sum is divided by the
// total weight, 0.96875, so the result stays in 0..1. Negative cell coordinates wrap to unsigned
// values, which is well defined, before they are hashed.
float fbm_noise(float x, float y, int32_t seed) {
  uint32_t k = uint32_t(seed) * 0x85EBCA77u;
  float f = 1.0f, a = 0.5f, sum = 0.0f, norm = 0.0f;
  for (int octave = 0; octave < 5; ++octave) {
    const int32_t ix = numeric::floor_to<int32_t>(x * f);
    const int32_t iy = numeric::floor_to<int32_t>(y * f);
    const float tx = x * f - float(ix), ty = y * f - float(iy);
    // The smoothstep weights 3t² − 2t³ have zero slope at cell edges, which hides the grid.
    const float sx = tx * tx * (3.0f - 2.0f * tx), sy = ty * ty * (3.0f - 2.0f * ty);
    auto corner = [k](uint32_t cx, uint32_t cy) {
      uint32_t h = k ^ (cx * 0x165667B1u) ^ (cy * 0x27D4EB2Fu);
      h ^= h >> 13;
      h *= 0x4BF19F61u;
      return float((h ^ (h >> 16)) & 0xFFFFu) / 65535.0f;
    };
    auto lerp = [](float p, float q, float t) { return p + (q - p) * t; };
    const uint32_t ux = uint32_t(ix), uy = uint32_t(iy);
    const float n = lerp(lerp(corner(ux, uy), corner(ux + 1, uy), sx),
                         lerp(corner(ux, uy + 1), corner(ux + 1, uy + 1), sx), sy);
    sum += n * a;
    norm += a;
    a *= 0.5f;
    f *= 2.03f;
    // Each octave gets a different hash key, so the octaves are not copies of one another.
    k -= 704192269u;
  }
  return sum / norm;
}

std::expected<CycleBuild, std::string> auto_cycle(std::span<const quantize::Pixel> pixels,
                                                  uint32_t width, uint32_t height,
                                                  std::span<const Zone> zones, uint64_t colors,
                                                  float dither) {
  using Fail = std::unexpected<std::string>;
  if (width == 0 || height == 0 || width > Surface::kMaxSide || height > Surface::kMaxSide)
    return Fail(fmt::format("taille de page invalide : {}x{} (1 à {} pixels de côté)", width,
                            height, Surface::kMaxSide));
  if (uint64_t(width) * height != pixels.size())
    return Fail(fmt::format("image incomplète : {} pixels pour une page de {}x{}", pixels.size(),
                            width, height));
  for (size_t n = 0; n < zones.size(); ++n)
    if (!zones[n].shape && !zones[n].detect)
      return Fail(fmt::format("zone {} : `shape` ou `detect` requis", n));

  // The register budget: every zone, empty or not, takes its blocks out of it. It depends on
  // the zone list alone, so it is settled before any mask is computed.
  std::vector<Resolved> resolved;
  resolved.reserve(zones.size());
  // The budget is `colors` held to 16..256. With 256 and the default zones: 256 − 32 (fire) − 32
  // (water) − 24 (twinkle, 4 × 6) = 168 still colours. With 32 colours the budget falls to 0 and
  // the build fails.
  uint64_t budget = std::max<uint64_t>(16, std::min<uint64_t>(colors, 256));
  for (const Zone& z : zones) {
    resolved.push_back(resolve(z));
    const uint64_t take = uint64_t(resolved.back().levels) * resolved.back().phases;
    budget = budget > take ? budget - take : 0;
  }
  if (budget < 8) return Fail("trop de zones animées pour la palette : réduisez levels/phases");

  // Ownership: the first zone that claims a pixel keeps it.
  constexpr uint32_t kNoOwner = UINT32_MAX;
  const size_t count = pixels.size();
  std::vector<uint32_t> owner(count, kNoOwner);
  std::array<std::vector<uint8_t>, 3> detected;
  // The cache is indexed by Detect, so each mask kind is computed at most once, and only if some
  // zone asks for it.
  auto detection = [&](Detect d) -> const std::vector<uint8_t>& {
    auto& m = detected[size_t(d)];
    if (m.empty()) m = detect_mask(pixels, width, height, d);
    return m;
  };
  for (size_t n = 0; n < zones.size(); ++n) {
    const Zone& z = zones[n];
    const uint32_t id = uint32_t(n);
    const std::vector<uint8_t>* det = z.detect ? &detection(*z.detect) : nullptr;
    if (z.shape) {
      const paint::BoxMask bm = paint::shape_box_mask(*z.shape, width, height);
      if (bm.box.empty()) continue;
      const uint32_t bw = bm.box.width();
      for (uint32_t j = 0; j < bm.box.height(); ++j) {
        for (uint32_t i = 0; i < bw; ++i) {
          // Coverage below 0.5 is skipped, and the negated test also skips NaN.
          if (!(bm.values[size_t(j) * bw + i] >= 0.5f)) continue;
          const size_t p = size_t(uint32_t(bm.box.y0) + j) * width + uint32_t(bm.box.x0) + i;
          if (det && !(*det)[p]) continue;
          if (owner[p] == kNoOwner) owner[p] = id;
        }
      }
    } else {
      // det is not null here, because the earlier check requires a detection from a zone with no
      // shape.
      for (size_t p = 0; p < count; ++p)
        if ((*det)[p] && owner[p] == kNoOwner) owner[p] = id;
    }
  }

  // Still colours, from the pixels no zone owns (or from all when every pixel is owned).
  std::vector<quantize::Pixel> still;
  for (size_t p = 0; p < count; ++p)
    if (owner[p] == kNoOwner) still.push_back(pixels[p]);
  const std::vector<quantize::Rgb> found = quantize::median_cut(
      still.empty() ? pixels : std::span<const quantize::Pixel>(still), size_t(budget));
  still = {};
  CycleBuild out;
  out.palette.fill(0);
  // median_cut may return fewer colours than the budget; k still colours fill registers 0..k−1,
  // and the animated blocks start at k.
  const size_t k = std::min<size_t>(found.size(), size_t(budget));
  for (size_t r = 0; r < k; ++r)
    for (int c = 0; c < 3; ++c) out.palette[3 * r + c] = found[r][c];
  // Above 1 the diffused error would grow from pixel to pixel; NaN diffuses nothing.
  const float strength = dither > 0.0f ? std::min(dither, 1.0f) : 0.0f;
  out.page = quantize::remap_dithered(pixels, width, height, out.palette, std::max<size_t>(k, 1),
                                      strength);

  // Blocks of registers, one per level, each cycled by its own range. The zones' pixels are
  // written into a flat copy of the page, made a surface again once at the end.
  std::vector<uint8_t> registers = out.page.indices();
  std::vector<std::vector<uint32_t>> owned(zones.size());
  for (size_t p = 0; p < count; ++p)
    if (owner[p] != kNoOwner) owned[owner[p]].push_back(uint32_t(p));
  // k ≤ final budget = initial budget − all blocks, and the initial budget is at most 256, so
  // every register below reaches at most 255 and fits in a byte.
  size_t next = k;
  for (size_t n = 0; n < zones.size(); ++n) {
    const Zone& z = zones[n];
    const Resolved& r = resolved[n];
    const std::vector<uint32_t>& mine = owned[n];
    // An empty zone gets no registers and does not advance `next`, although its blocks were still
    // taken from the still budget.
    if (mine.empty()) {
      out.report.push_back(fmt::format("zone {} ({}) : vide", n, report_name(z.effect)));
      continue;
    }
    const uint32_t L = r.levels, P = r.phases;
    const uint64_t N = mine.size();
    std::vector<float> sorted(N);
    for (size_t i = 0; i < N; ++i) {
      const float y = luminance(pixels[mine[i]]);
      sorted[i] = y == y ? y : 0.0f;  // a NaN would break the sort's ordering
    }
    std::sort(sorted.begin(), sorted.end());
    std::vector<float> thresholds(L - 1);
    // The thresholds are luminance quantiles. N = 100 and L = 4 read sorted[25], sorted[50] and
    // sorted[75].
    for (uint32_t t = 1; t < L; ++t) thresholds[t - 1] = sorted[size_t(uint64_t(t) * N / L)];
    std::vector<uint8_t> level(N);
    std::vector<std::array<double, 3>> sums(L, {0, 0, 0});
    std::vector<uint64_t> counts(L, 0);
    for (size_t i = 0; i < N; ++i) {
      const quantize::Pixel& px = pixels[mine[i]];
      const float y = luminance(px);
      uint8_t lv = 0;
      // The level is the number of thresholds at or below y, so 0..L−1. A NaN luminance passes no
      // threshold and lands on level 0.
      for (float t : thresholds) lv += t <= y ? 1 : 0;
      level[i] = lv;
      for (int c = 0; c < 3; ++c) sums[lv][c] += px[c];
      ++counts[lv];
    }
    const size_t base = next;
    for (uint32_t l = 0; l < L; ++l) {
      std::array<float, 3> mean{};
      // A level with no pixels keeps a black mean.
      if (counts[l] > 0)
        for (int c = 0; c < 3; ++c) mean[c] = float(sums[l][c] / double(counts[l]));
      for (uint32_t j = 0; j < P; ++j) {
        const auto rgb = register_color(z.effect, mean, wave(z.effect, j, P), r.strength);
        const size_t reg = base + size_t(l) * P + j;
        for (int c = 0; c < 3; ++c) out.palette[3 * reg + c] = rgb[c];
      }
      screen::CycleRange range;
      // The register for level l and phase j is base + l·P + j, and each level's range rotates
      // exactly its own P registers.
      range.low = uint8_t(base + size_t(l) * P);
      range.high = uint8_t(range.low + P - 1);
      range.rate = r.rate;
      range.reverse = false;
      range.active = true;
      out.cycles.push_back(range);
    }
    next += size_t(L) * P;

    const float theta = r.angle * 0.017453292f;
    const float cs = std::cos(theta), sn = std::sin(theta);
    for (size_t i = 0; i < N; ++i) {
      const uint32_t p = mine[i];
      const float x = float(p % width), y = float(p / width);
      // `along` is the position measured in the zone's direction and `across` the position
      // perpendicular to it.
      const float along = x * cs + y * sn;
      const float across = y * cs - x * sn;
      float v = 0.0f;
      switch (z.effect) {
        case Effect::Flow:
          // A rise of 1 in v is one full cycle of phases. The ramp along / band therefore gives
          // one cycle per band length, and the stretched noise (14 along, 1.7 across) bends the
          // fronts.
          v = 2.2f * fbm_noise(across / 1.7f, along / 14.0f, seed_of(n, 7)) + along / r.band +
              0.6f * fbm_noise(x / 9.0f, y / 9.0f, seed_of(n, 3));
          break;
        case Effect::Fire:
          v = 1.8f * fbm_noise(across / 2.2f, along / 6.0f, seed_of(n, 9)) + along / r.band;
          break;
        case Effect::Twinkle:
          // Fine noise with a fixed seed scatters the phases from pixel to pixel, so the lights
          // blink out of step.
          v = 17.0f * fbm_noise(3.1f * x, 2.7f * y, 11);
          break;
        case Effect::Pulse:
          // Every Pulse pixel shares phase 0, so each level brightens and dims as one.
          v = 0.0f;
          break;
      }
      // C++ % keeps the sign of its left side. For P = 8 and v = −0.3: floor(−2.4) = −3, −3 % 8 =
      // −3, and the next line turns that into 5.
      int64_t phase = numeric::floor_to<int64_t>(v * float(P)) % int64_t(P);
      if (phase < 0) phase += P;
      const size_t reg = base + size_t(P) * level[i] + size_t(phase);
      registers[p] = uint8_t(reg);
    }
    out.report.push_back(
        fmt::format("zone {} ({}) : {} pixels, {} niveaux x {} phases, registres {}-{}", n,
                    report_name(z.effect), N, L, P, base, next - 1));
  }
  // The flat register list becomes the page again, in one step.
  out.page = Surface::from_indexed(width, height, registers);
  return out;
}

}  // namespace pixoria::cycling
