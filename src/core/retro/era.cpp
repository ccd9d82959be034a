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
  if (free.empty()) return out;

  std::vector<quantize::Pixel> novel;
  for (const quantize::Pixel& p : pixels) {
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
  const bool all = novel.size() < free.size();
  const std::span<const quantize::Pixel> source =
      all ? pixels : std::span<const quantize::Pixel>(novel);
  std::vector<quantize::Rgb> fresh = quantize::median_cut(source, free.size());
  for (size_t i = 0; i < fresh.size() && i < free.size(); ++i) {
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
    if (u.first < n) kept.push_back({u.first, ocs ? rounded12(u.second) : u.second});
  }
  const EraPalette palette = era_palette(kept, pixels, n, ocs);
  const float s = strength > 0.0f ? std::min(strength, 1.0f) : 0.0f;
  return {quantize::remap_dithered(pixels, w, h, palette.colors, n, s), palette.colors};
}

}  // namespace pixoria::era
