// Page eras on the document: the cached analysis of the page and the conversions between eras.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>

#include "core/document/document.hpp"
#include "core/engine/numeric.hpp"
#include "core/retro/era.hpp"

namespace pixoria::document {

std::shared_ptr<const era::EraAnalysis> Document::analyse_era() {
  if (era_cache && era_cache->analysis && era_cache->revision == revision) {
    return std::static_pointer_cast<const era::EraAnalysis>(era_cache->analysis);
  }
  auto a = std::make_shared<era::EraAnalysis>();
  const uint32_t w = page.width(), h = page.height();
  a->width = w;
  a->height = h;
  a->revision = revision;
  a->pixels.resize(size_t(uint64_t(w) * h));
  quantize::Pixel* out = a->pixels.data();
  if (page.is_indexed()) {
    std::array<quantize::Pixel, 256> colour;
    for (size_t r = 0; r < 256; ++r) {
      colour[r] = {float(palette[3 * r]), float(palette[3 * r + 1]), float(palette[3 * r + 2])};
    }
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
      a->used.push_back({uint8_t(r), {palette[3 * r], palette[3 * r + 1], palette[3 * r + 2]}});
      high = high || r >= 32;
    }
    a->era = high ? Era::Aga1993 : Era::Ocs1985;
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
    a->era = Era::Today;
  }
  std::shared_ptr<const era::EraAnalysis> shared = std::move(a);
  era_cache = EraCache{shared, revision};
  return shared;
}

CoreResult<void> Document::set_era(era::Era target, float strength) {
  std::shared_ptr<const era::EraAnalysis> source = analyse_era();
  if (target > source->era) {
    return fail(CoreError::message(fmt::format("monter de {} à {} demande l'IA (remastériser)",
                                               era::label(source->era), era::label(target))));
  }
  convert_to_era(std::move(source), target, strength);
  return {};
}

void Document::convert_to_era(std::shared_ptr<const era::EraAnalysis> source, era::Era target,
                              float strength) {
  if (!source) return;
  checkpoint_frames();
  if (target == Era::Today) {
    const uint32_t w = Surface::clamp_side(source->width);
    const uint32_t h = Surface::clamp_side(source->height);
    Surface rgba = Surface::new_rgba(w, h, color::rgba(0, 0, 0, 255));
    const std::vector<quantize::Pixel>& px = source->pixels;
    const uint64_t stride = source->width;
    for (uint32_t y = 0; y < h; ++y) {
      rgba.for_row_rgba_mut(y, 0, w - 1, [&](uint32_t* row, uint32_t x0, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
          const uint64_t x = uint64_t(x0) + i;
          if (x >= stride) break;
          const uint64_t k = uint64_t(y) * stride + x;
          if (k >= px.size()) break;
          row[i] = color::rgba(numeric::saturate<uint8_t>(px[k][0]),
                               numeric::saturate<uint8_t>(px[k][1]),
                               numeric::saturate<uint8_t>(px[k][2]), 255);
        }
      });
    }
    page = std::move(rgba);
    mode = ScreenMode::Pc;
    fg = Color::from_rgba(color::rgba(255, 255, 255, 255));
    bg = Color::from_rgba(color::rgba(0, 0, 0, 255));
  } else {
    era::EraPicture picture = era::convert_picture(*source, target, strength);
    const size_t n = era::color_count(target);
    page = std::move(picture.page);
    palette = picture.palette;
    mode = ScreenMode::PalLores;
    fg = Color::index(uint8_t(n - 1));
    bg = Color::index(0);
    std::erase_if(cycles, [n](const CycleRange& c) { return c.high >= n; });
  }
  frames.clear();
  frame_index = 0;
  suggestion.reset();
  ++revision;
  era_cache = EraCache{std::move(source), revision};
}

}  // namespace pixoria::document
