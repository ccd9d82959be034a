/*
 * Builds reduced-era pictures from a page: analyse turns an indexed or RGBA page into float pixels
 * plus the registers it uses, convert_picture shrinks that picture to fit 320x256 and dithers it
 * onto a palette from era_palette, and rgba_page turns an analysis back into an opaque RGBA page.
 * era_palette keeps the caller's registers and fills the free ones by median cut.
 */
#include "core/retro/era.hpp"

#include <algorithm>
#include <array>

#include "core/engine/numeric.hpp"

namespace pixoria::era {

namespace {

// Farther than this (squared) from every kept colour, a pixel asks for a new register.
constexpr float kCoveredDistance2 = 576.0f;

quantize::Rgb rounded12(quantize::Rgb c) { return {round12(c[0]), round12(c[1]), round12(c[2])}; }

}  // namespace

EraPalette era_palette(std::span<const UsedRegister> kept, std::span<const quantize::Pixel> pixels,
                       size_t count, bool round_12) {
  EraPalette out;
  out.count = count;
  // Marks the kept registers so that only the unmarked ones below count are filled; a kept
  // register at or above count is dropped.
  std::array<bool, 256> taken{};
  for (const auto& [reg, c] : kept) {
    if (reg >= count) continue;
    std::copy(c.begin(), c.end(), out.colors.begin() + 3 * reg);
    taken[reg] = true;
  }
  std::vector<uint8_t> free;
  for (size_t r = 0; r < std::min<size_t>(count, 256); ++r) {
    if (!taken[r]) free.push_back(uint8_t(r));
  }
  // Every register is kept, so nothing is left to compute.
  if (free.empty()) return out;

  // With nothing kept every pixel is novel: the pixels are used as they are, not copied.
  std::vector<quantize::Pixel> novel;
  // A NaN channel makes the distance NaN, which the negated test below counts as covered.
  for (const quantize::Pixel& p : kept.empty() ? std::span<const quantize::Pixel>() : pixels) {
    bool covered = false;
    for (const auto& kc : kept) {
      const float dr = p[0] - float(kc.second[0]);
      const float dg = p[1] - float(kc.second[1]);
      const float db = p[2] - float(kc.second[2]);
      if (!(dr * dr + dg * dg + db * db > kCoveredDistance2)) {
        covered = true;
        break;
      }
    }
    if (!covered) novel.push_back(p);
  }
  // Too few novel pixels to fill the free registers falls back to all pixels. For example, kept
  // registers 0 and 5 of 32 leave 30 free, and 10 novel pixels give 10 < 30, so every pixel feeds
  // the cut.
  const bool all = kept.empty() || novel.size() < free.size();
  const std::span<const quantize::Pixel> source =
      all ? pixels : std::span<const quantize::Pixel>(novel);
  std::vector<quantize::Rgb> fresh = quantize::median_cut(source, free.size());
  // median_cut may return fewer colours than free registers; free registers past its result keep
  // the value-initialised palette entries. Colours go to free registers in ascending register
  // order.
  for (size_t i = 0; i < fresh.size() && i < free.size(); ++i) {
    // Only the fresh colours are rounded here; convert_picture rounds the kept ones before the
    // call.
    const quantize::Rgb c = round_12 ? rounded12(fresh[i]) : fresh[i];
    std::copy(c.begin(), c.end(), out.colors.begin() + 3 * free[i]);
  }
  return out;
}

EraPicture convert_picture(const EraAnalysis& analysis, Era era, float strength) {
  const bool ocs = era == Era::Ocs1985;
  const size_t n = ocs ? 32 : 256;
  uint32_t w = analysis.width, h = analysis.height;
  std::vector<quantize::Pixel> resampled;
  std::span<const quantize::Pixel> pixels = analysis.pixels;
  // The factor fits both limits and only shrinks. For example, 1000x200 gives f = min(0.32, 1.28)
  // = 0.32, so the picture becomes 320x64.
  if (w > 320 || h > 256) {
    const float f = std::min(320.0f / static_cast<float>(w), 256.0f / static_cast<float>(h));
    const uint32_t nw =
        std::max<uint32_t>(1, numeric::round_to<uint32_t>(static_cast<float>(w) * f));
    const uint32_t nh =
        std::max<uint32_t>(1, numeric::round_to<uint32_t>(f * static_cast<float>(h)));
    resampled = quantize::resample_area(analysis.pixels, w, h, nw, nh);
    pixels = resampled;
    w = nw;
    h = nh;
  }
  std::vector<UsedRegister> kept;
  for (const UsedRegister& u : analysis.used) {
    // Registers past the era's count are dropped, and OCS colours are snapped to 4 bits per
    // channel so kept and fresh colours share one grid.
    if (u.first < n) kept.push_back({u.first, ocs ? rounded12(u.second) : u.second});
  }
  const EraPalette palette = era_palette(kept, pixels, n, ocs);
  // A NaN or non-positive strength gives 0, which remap_dithered treats as no diffusion.
  const float s = strength > 0.0f ? std::min(strength, 1.0f) : 0.0f;
  return {quantize::remap_dithered(pixels, w, h, palette.colors, n, s), palette.colors};
}

EraAnalysis analyse(const Surface& page, const Palette& palette) {
  EraAnalysis a;
  const uint32_t w = page.width(), h = page.height();
  a.width = w;
  a.height = h;
  a.pixels.resize(size_t(uint64_t(w) * h));
  quantize::Pixel* out = a.pixels.data();
  if (page.is_indexed()) {
    std::array<quantize::Pixel, 256> colour;
    for (size_t r = 0; r < 256; ++r) {
      colour[r] = {float(palette[3 * r]), float(palette[3 * r + 1]), float(palette[3 * r + 2])};
    }
    // Records which registers any pixel refers to, so used lists them once each, in ascending
    // order.
    std::array<bool, 256> seen{};
    for (uint32_t y = 0; y < h; ++y) {
      page.for_row_index(y, 0, w - 1, [&](const uint8_t* row, uint32_t x0, uint32_t n) {
        quantize::Pixel* o = out + size_t(y) * w + x0;
        for (uint32_t i = 0; i < n; ++i) {
          seen[row[i]] = true;
          o[i] = colour[row[i]];
        }
      });
    }
    bool high = false;
    for (size_t r = 0; r < 256; ++r) {
      if (!seen[r]) continue;
      a.used.push_back({uint8_t(r), {palette[3 * r], palette[3 * r + 1], palette[3 * r + 2]}});
      // A single used register of 32 or above is enough to classify the page as AGA.
      high = high || r >= 32;
    }
    a.era = high ? Era::Aga1993 : Era::Ocs1985;
  } else {
    for (uint32_t y = 0; y < h; ++y) {
      page.for_row_rgba(y, 0, w - 1, [&](const uint32_t* row, uint32_t x0, uint32_t n) {
        quantize::Pixel* o = out + size_t(y) * w + x0;
        for (uint32_t i = 0; i < n; ++i) {
          o[i] = {float(color::red(row[i])), float(color::green(row[i])),
                  float(color::blue(row[i]))};
        }
      });
    }
    a.era = Era::Today;
  }
  return a;
}

Surface rgba_page(const EraAnalysis& analysis) {
  const uint32_t w = Surface::clamp_side(analysis.width);
  const uint32_t h = Surface::clamp_side(analysis.height);
  Surface rgba = Surface::new_rgba(w, h, color::rgba(0, 0, 0, 255));
  const std::vector<quantize::Pixel>& px = analysis.pixels;
  // Pixels are indexed with the analysis width, not the clamped one, so rows keep their source
  // layout. Positions outside the analysis stay the opaque black fill.
  const uint64_t stride = analysis.width;
  for (uint32_t y = 0; y < h; ++y) {
    rgba.for_row_rgba_mut(y, 0, w - 1, [&](uint32_t* row, uint32_t x0, uint32_t n) {
      for (uint32_t i = 0; i < n; ++i) {
        const uint64_t x = uint64_t(x0) + i;
        if (x >= stride) break;
        const uint64_t k = uint64_t(y) * stride + x;
        if (k >= px.size()) break;
        row[i] =
            color::rgba(numeric::saturate<uint8_t>(px[k][0]), numeric::saturate<uint8_t>(px[k][1]),
                        numeric::saturate<uint8_t>(px[k][2]), 255);
      }
    });
  }
  return rgba;
}

}  // namespace pixoria::era
