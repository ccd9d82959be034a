/*
 * Packs pictures into rows on one indexed sheet and measures how far a converted picture, as
 * displayed, lies from its source. `pack_sheet` first lays out every picture's position, advancing
 * left to right and wrapping when the row limit would be passed. It then checks the sheet size and
 * copies each indexed picture's registers row by row. `mean_deviation` renders the converted
 * picture to RGBA and area-resamples the source to the same size. It then averages the per-pixel
 * RGB distance between the two.
 */
#include "core/retro/sprite_sheet.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/retro/quantize.hpp"

namespace pixoria::jeu {

namespace {

struct Place {
  uint64_t x, y;
};

}  // namespace

CoreResult<Surface> pack_sheet(std::span<const Surface> pictures, uint32_t gap) {
  const uint64_t g = gap;
  uint64_t x = g, y = g, row_height = 0, width = 0;
  std::vector<Place> places;
  places.reserve(pictures.size());
  for (const Surface& p : pictures) {
    const uint64_t w = p.width(), h = p.height();
    // The `x > g` test keeps a picture wider than a row on the current row instead of leaving an
    // empty row above it. With gap 2 and a first picture 700 wide, x is 2, so it stays at (2, 2).
    // x becomes 704, and the next picture wraps.
    if (x + w + g > kSheetRowWidth && x > g) {
      y += row_height + g;
      x = g;
      row_height = h;
    } else {
      row_height = std::max(row_height, h);
    }
    places.push_back({x, y});
    x += w + g;
    // x already includes the trailing gap, so width keeps a right margin of `gap`.
    width = std::max(width, x);
  }
  const uint64_t height = y + row_height + g;
  if (width > Surface::kMaxSide || height > Surface::kMaxSide) {
    return fail(CoreError::message(
        fmt::format("planche trop grande : {}x{} ({} au plus)", width, height, Surface::kMaxSide)));
  }
  Surface sheet = Surface::new_indexed(uint32_t(width), uint32_t(height), 0);
  for (size_t k = 0; k < pictures.size(); ++k) {
    const Surface& p = pictures[k];
    // A non-indexed picture keeps its place, but its area stays register 0.
    if (!p.is_indexed()) continue;
    const uint32_t px = uint32_t(places[k].x), py = uint32_t(places[k].y);
    for (uint32_t row = 0; row < p.height(); ++row) {
      std::vector<uint8_t> line(p.width());
      // The row may arrive in pieces, each at column x0. On the sheet, x0 is a sheet column, so px
      // is subtracted to index the buffer.
      p.for_row_index(row, 0, p.width() - 1, [&](const uint8_t* src, uint32_t x0, uint32_t n) {
        std::memcpy(line.data() + x0, src, n);
      });
      sheet.for_row_index_mut(py + row, px, px + p.width() - 1,
                              [&](uint8_t* dst, uint32_t x0, uint32_t n) {
                                std::memcpy(dst, line.data() + (x0 - px), n);
                              });
    }
  }
  return sheet;
}

float mean_deviation(const Visual& source, const Surface& converted, const Palette& palette,
                     const CopperLines* copper) {
  const std::vector<uint8_t> rendered = copper ? render_with_copper(*copper, converted, palette)
                                               : surface::to_rgba_bytes(converted, palette);
  const auto bytes = std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(source.pixels.data()), source.pixels.size() * 4);
  const std::vector<quantize::Pixel> stretched =
      quantize::resample_area_bytes(bytes, 4, source.width, 0, 0, source.width, source.height,
                                    converted.width(), converted.height());
  // Only pixels present in both buffers are compared.
  const size_t k = std::min(rendered.size() / 4, stretched.size());
  double sum = 0.0;
  for (size_t i = 0; i < k; ++i) {
    const float dr = stretched[i][0] - float(rendered[4 * i]);
    const float dg = stretched[i][1] - float(rendered[4 * i + 1]);
    const float db = stretched[i][2] - float(rendered[4 * i + 2]);
    sum += std::sqrt(dr * dr + dg * dg + db * db);
  }
  // An empty source gives 0 instead of dividing by zero.
  return stretched.empty() ? 0.0f : float(sum / double(stretched.size()));
}

}  // namespace pixoria::jeu
