#include "core/retro/jeu.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/engine/numeric.hpp"
#include "core/retro/era.hpp"

namespace pixoria::jeu {

namespace {

using quantize::Pixel;

constexpr uint8_t red(uint32_t w) { return uint8_t(w); }
constexpr uint8_t green(uint32_t w) { return uint8_t(w >> 8); }
constexpr uint8_t blue(uint32_t w) { return uint8_t(w >> 16); }
constexpr uint8_t alpha(uint32_t w) { return uint8_t(w >> 24); }

// The planes and tables of a conversion are tens of megabytes of fresh memory, touched page by
// page (the bucket table at random): huge pages make that one fault and one TLB entry per 2 MB.
template <class T>
void hint_huge_pages([[maybe_unused]] std::vector<T>& v) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const auto begin = reinterpret_cast<uintptr_t>(v.data());
  const uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t last = (begin + v.capacity() * sizeof(T)) & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

// A pixel of the visual; missing pixels are transparent black.
uint32_t pixel_at(const Visual& v, uint64_t i) { return i < v.pixels.size() ? v.pixels[i] : 0; }

// A side scaled by a factor: nearest, halves away from zero, saturated, and 0 raised to 1.
uint32_t scaled_side(uint32_t side, float factor) {
  const uint32_t s = numeric::round_to<uint32_t>(static_cast<float>(side) * factor);
  return s == 0 ? 1 : s;
}

struct PreparedSize {
  uint32_t width, height;
};

// The common scale: the given one, or the largest picture without a wanted height fitted into
// the box, never enlarged.
float common_scale(std::span<const Visual* const> visuals, const ConvertOptions& o) {
  if (o.scale) return *o.scale;
  uint32_t w = 0, h = 0;
  bool any = false;
  for (const Visual* v : visuals) {
    if (v->target_height) continue;
    any = true;
    w = std::max(w, v->width);
    h = std::max(h, v->height);
  }
  if (!any) return 1.0f;
  const float s = std::min(static_cast<float>(o.max_width) / static_cast<float>(w),
                           static_cast<float>(o.max_height) / static_cast<float>(h));
  return std::min(s, 1.0f);
}

PreparedSize prepared_size(const Visual& v, float scale) {
  const float factor =
      v.target_height ? static_cast<float>(*v.target_height) / static_cast<float>(v.height) : scale;
  return {scaled_side(v.width, factor), scaled_side(v.height, factor)};
}

// Colours premultiplied by alpha, resampled with the alpha to the prepared size when it differs,
// then un-premultiplied; the mask keeps alpha 128 or more when `transparent` is set.
Prepared prepare(const Visual& v, PreparedSize size, bool transparent) {
  Prepared p;
  p.width = size.width;
  p.height = size.height;
  const uint64_t n = uint64_t(v.width) * v.height;
  auto premultiplied = [&](uint32_t w) {
    const float a = float(alpha(w)) / 255.0f;
    return Pixel{float(red(w)) * a, float(green(w)) * a, float(blue(w)) * a};
  };
  // Alpha 128 or more is opaque; where alpha is 0.5 or less the colour is lost to black.
  auto finish = [&](Pixel& c, float a, float& mask) {
    if (transparent && !(a >= 128.0f)) mask = 0.0f;
    if (a > 0.5f) {
      const float k = 255.0f / a;
      c = {c[0] * k, c[1] * k, c[2] * k};
    } else {
      c = {0.0f, 0.0f, 0.0f};
    }
  };
  const size_t count_in = static_cast<size_t>(n);
  p.color.reserve(count_in);
  hint_huge_pages(p.color);
  if (size.width == v.width && size.height == v.height) {
    // One pass over fresh memory: each plane is written once, not cleared first.
    p.mask.reserve(count_in);
    hint_huge_pages(p.mask);
    for (size_t i = 0; i < count_in; ++i) {
      const uint32_t w = pixel_at(v, i);
      // Opaque: premultiplying by 255 / 255 and back leaves the channels as they are.
      if (alpha(w) == 255) {
        p.color.push_back({float(red(w)), float(green(w)), float(blue(w))});
        p.mask.push_back(1.0f);
        continue;
      }
      Pixel c = premultiplied(w);
      float m = 1.0f;
      finish(c, float(alpha(w)), m);
      p.color.push_back(c);
      p.mask.push_back(m);
    }
    return p;
  }
  for (size_t i = 0; i < count_in; ++i) p.color.push_back(premultiplied(pixel_at(v, i)));
  std::vector<Pixel> alphas(count_in);
  for (size_t i = 0; i < count_in; ++i) {
    const float a = float(alpha(pixel_at(v, i)));
    alphas[i] = {a, a, a};
  }
  p.color = quantize::resample_area(p.color, v.width, v.height, size.width, size.height);
  alphas = quantize::resample_area(alphas, v.width, v.height, size.width, size.height);
  const size_t count = std::min(p.color.size(), alphas.size());
  p.mask.assign(count, 1.0f);
  for (size_t i = 0; i < count; ++i) finish(p.color[i], alphas[i][0], p.mask[i]);
  return p;
}

// A colour channel as a bucket coordinate: clamped, truncated, 64 levels.
inline uint32_t bucket_level(float v) {
  v = v > 0.0f ? v : 0.0f;  // NaN too
  v = v < 255.0f ? v : 255.0f;
  return uint32_t(v) >> 2;
}

// The colour samples of all opaque pixels: one mean per bucket of 64 levels a component,
// repeated ceil(sqrt(count)) times, buckets in key order so that runs agree.
std::vector<Pixel> colour_samples(std::span<const Prepared> pictures) {
  struct Bucket {
    double sum[3] = {0, 0, 0};
    uint64_t count = 0;
  };
  std::vector<Bucket> buckets;
  buckets.reserve(size_t(1) << 18);
  hint_huge_pages(buckets);
  buckets.resize(size_t(1) << 18);
  for (const Prepared& p : pictures) {
    const size_t n = std::min(p.color.size(), p.mask.size());
    for (size_t i = 0; i < n; ++i) {
      if (!(p.mask[i] > 0.5f)) continue;
      const Pixel& c = p.color[i];
      Bucket& b = buckets[bucket_level(c[0]) << 12 | bucket_level(c[1]) << 6 | bucket_level(c[2])];
      for (int k = 0; k < 3; ++k) b.sum[k] += c[k] != c[k] ? 0.0 : double(c[k]);
      ++b.count;
    }
  }
  size_t total = 0;
  for (const Bucket& b : buckets) {
    if (b.count != 0) total += size_t(std::ceil(std::sqrt(double(b.count))));
  }
  std::vector<Pixel> samples;
  samples.reserve(total);
  for (const Bucket& b : buckets) {
    if (b.count == 0) continue;
    const double n = double(b.count);
    const Pixel mean{float(b.sum[0] / n), float(b.sum[1] / n), float(b.sum[2] / n)};
    const size_t repeat = size_t(std::ceil(std::sqrt(n)));
    samples.insert(samples.end(), repeat, mean);
  }
  return samples;
}

// A side of a prepared picture past the limit, refused before anything is allocated for it.
CoreResult<void> check_sizes(std::span<const PreparedSize> sizes) {
  for (const PreparedSize& s : sizes) {
    if (s.width > kMaxPreparedSide || s.height > kMaxPreparedSide) {
      return fail(CoreError::message(
          fmt::format("visuel trop grand après mise à l'échelle : {}x{} ({} au plus)", s.width,
                      s.height, kMaxPreparedSide)));
    }
  }
  return {};
}

struct Rect {
  uint32_t x, y, w, h;
};

// The smallest rectangle holding every pixel of alpha 128 or more; none when there is none.
std::optional<Rect> opaque_rect(const Visual& v) {
  uint32_t x0 = std::numeric_limits<uint32_t>::max(), y0 = x0, x1 = 0, y1 = 0;
  bool any = false;
  auto opaque = [&](uint32_t x, uint32_t y) {
    return alpha(pixel_at(v, uint64_t(y) * v.width + x)) >= 128;
  };
  // Each row is looked at from its ends only as far as its first and last opaque pixels.
  for (uint32_t y = 0; y < v.height; ++y) {
    uint32_t first = 0;
    while (first < v.width && !opaque(first, y)) ++first;
    if (first == v.width) continue;
    uint32_t last = v.width - 1;
    while (!opaque(last, y)) --last;
    any = true;
    x0 = std::min(x0, first);
    x1 = std::max(x1, last);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  if (!any) return std::nullopt;
  return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

Visual cut(const Visual& v, Rect r) {
  Visual out{v.name, {}, v.target_height, r.w, r.h};
  out.pixels.reserve(size_t(uint64_t(r.w) * r.h));
  for (uint32_t y = r.y; y < r.y + r.h; ++y) {
    for (uint32_t x = r.x; x < r.x + r.w; ++x) {
      out.pixels.push_back(pixel_at(v, uint64_t(y) * v.width + x));
    }
  }
  return out;
}

uint32_t rounded_to_16(uint32_t w) { return uint32_t((uint64_t(w) + 15) / 16 * 16); }

}  // namespace

Visual crop_to_opaque(const Visual& visual) {
  const std::optional<Rect> r = opaque_rect(visual);
  return r ? cut(visual, *r) : visual;
}

CoreResult<Conversion> convert_for_target(std::span<const Visual> input, const ConvertOptions& o) {
  if (input.empty()) return fail(CoreError::message("aucun visuel"));
  if (o.tiles != 0) {
    if (auto side = check_tile_side(o.tiles); !side) return fail(side.error());
  }
  const TargetFacts& target = facts(o.target);
  size_t n = std::min(o.colors, target.max_registers);
  if (n < 3) n = 2;
  const uint8_t depth = target.bits;

  // Only the visuals that lose a margin are copied.
  std::vector<Visual> cropped(input.size());
  std::vector<const Visual*> visuals;
  for (size_t k = 0; k < input.size(); ++k) {
    const std::optional<Rect> r = o.crop ? opaque_rect(input[k]) : std::nullopt;
    if (r && (r->w != input[k].width || r->h != input[k].height)) {
      cropped[k] = cut(input[k], *r);
      visuals.push_back(&cropped[k]);
    } else {
      visuals.push_back(&input[k]);
    }
  }

  Conversion out;
  out.scale = common_scale(visuals, o);
  const size_t copper = o.target == Cible::Ecs && o.copper_visual < visuals.size()
                            ? std::min(o.copper, n < 4 ? 0 : n - 4)
                            : 0;
  const size_t fixed = n - copper;

  std::vector<PreparedSize> sizes;
  for (const Visual* v : visuals) sizes.push_back(prepared_size(*v, out.scale));
  if (auto ok = check_sizes(sizes); !ok) return fail(ok.error());
  std::vector<Prepared> prepared;
  prepared.reserve(visuals.size());
  for (size_t k = 0; k < visuals.size(); ++k) {
    prepared.push_back(prepare(*visuals[k], sizes[k], o.transparent));
  }

  const std::vector<Pixel> samples = colour_samples(prepared);
  if (samples.empty()) return fail(CoreError::message("les visuels sont entièrement transparents"));

  std::vector<era::UsedRegister> entries;
  bool has_zero = false;
  for (const FixedEntry& e : o.fixed_entries) {
    if (e[0] >= n) continue;
    entries.push_back(
        {e[0], {reduce_depth(e[1], depth), reduce_depth(e[2], depth), reduce_depth(e[3], depth)}});
    has_zero = has_zero || e[0] == 0;
  }
  // Register 0 is held by the transparent key while the palette is built.
  const bool magenta = o.transparent && !has_zero;
  if (magenta) entries.push_back({0, {255, 0, 255}});
  out.palette = era::era_palette(entries, samples, fixed, false).colors;
  for (size_t i = 0; i < 3 * fixed; ++i) out.palette[i] = reduce_depth(out.palette[i], depth);
  if (magenta) out.palette[0] = out.palette[1] = out.palette[2] = 0;
  out.colors = n;

  Usable usable{};
  for (size_t i = 0; i < fixed && i < 256; ++i) usable[i] = true;
  if (o.transparent) usable[0] = false;
  const float strength = std::clamp(o.dither, 0.0f, 1.0f);

  for (const Prepared& p : prepared) {
    out.visuals.push_back(
        Surface::new_indexed(o.width16 ? rounded_to_16(p.width) : p.width, p.height, 0));
  }
  // The copper lines change only registers past the usable ones, which plain dithering neither
  // chooses nor reads.
  const Palette plain_palette = out.palette;
  std::vector<quantize::DitherRegion> plain;
  for (size_t k = 0; k < prepared.size(); ++k) {
    const Prepared& p = prepared[k];
    Surface& s = out.visuals[k];
    if (copper > 0 && k == o.copper_visual) {
      std::vector<std::vector<quantize::Rgb>> lines =
          copper_line_palettes(p, out.palette, usable, copper);
      dither_with_copper(p, s, out.palette, usable, uint8_t(fixed), lines, strength);
      if (!lines.empty()) {
        for (size_t j = 0; j < lines[0].size(); ++j) {
          std::copy(lines[0][j].begin(), lines[0][j].end(), out.palette.begin() + 3 * (fixed + j));
        }
      }
      out.copper = CopperLines{std::move(lines), k, uint8_t(fixed)};
    } else {
      plain.push_back({&s, p.color, p.mask, 0, 0, int32_t(p.width), int32_t(p.height)});
    }
  }
  quantize::dither_regions(plain, plain_palette, strength, usable);

  if (o.tiles != 0 && o.tiles_visual < out.visuals.size()) {
    auto level = build_tile_level(out.visuals[o.tiles_visual], out.palette, o.tiles,
                                  o.tile_tolerance, o.max_tiles);
    if (!level) return fail(level.error());
    out.level = std::move(*level);
  }
  return out;
}

}  // namespace pixoria::jeu
