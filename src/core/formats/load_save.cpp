#include "core/formats/load_save.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/formats/codec.hpp"

namespace pixoria::load_save {

std::string lower_extension(std::string_view path) {
  std::string ext = codec::extension_of(path);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

Surface enlarged(const Surface& s, uint64_t factor) {
  if (factor < 2) return s;
  // Sides above the page limit are clamped by scaled(); this only keeps the product in range.
  const uint64_t w = std::min<uint64_t>(uint64_t(s.width()) * factor, Surface::kMaxSide);
  const uint64_t h = std::min<uint64_t>(uint64_t(s.height()) * factor, Surface::kMaxSide);
  return s.scaled(uint32_t(w), uint32_t(h));
}

Color adapt_color(Color c, bool rgba_page, const Palette& palette) {
  if (rgba_page && c.is_index()) return Color::from_rgba(color::register_rgba(palette, c.reg()));
  if (!rgba_page && c.is_rgba()) return Color::index(color::nearest_register(palette, c.word()));
  return c;
}

std::vector<uint8_t> encode_page_png(const Surface& page, const Palette& palette, ScreenMode mode,
                                     uint32_t max_side) {
  const auto [fx, fy] = screen::pixel_shape(mode);
  const uint64_t w = uint64_t(fx) * page.width(), h = uint64_t(fy) * page.height();
  const uint64_t d = std::max(w, h);
  const uint64_t k = d <= max_side ? std::min<uint64_t>(max_side / d, kMaxViewScale) : 1;
  const uint64_t tw = std::min<uint64_t>(k * w, Surface::kMaxSide);
  const uint64_t th = std::min<uint64_t>(k * h, Surface::kMaxSide);
  // Rows are made one at a time (enlarged as Surface::scaled does), so that the picture of a
  // large page needs no page-sized buffer.
  const uint32_t ow = uint32_t(tw), oh = uint32_t(th);
  std::vector<uint32_t> xs(ow);
  for (uint32_t x = 0; x < ow; ++x) xs[x] = uint32_t(uint64_t(x) * page.width() / ow);
  std::vector<uint8_t> source(size_t(page.width()) * 4), row(size_t(ow) * 4);
  uint32_t source_y = UINT32_MAX;
  const bool same_width = ow == page.width();
  auto png = codec::encode_png_fast(ow, oh, 4, [&](uint32_t y) -> const uint8_t* {
    const uint32_t sy = uint32_t(uint64_t(y) * page.height() / oh);
    if (sy != source_y) {
      surface::row_to_rgba_bytes(page, palette, sy, source.data());
      source_y = sy;
      if (!same_width) {
        for (uint32_t x = 0; x < ow; ++x)
          std::memcpy(&row[size_t(x) * 4], &source[size_t(xs[x]) * 4], 4);
      }
    }
    return same_width ? source.data() : row.data();
  });
  // Encoding into memory fails only when memory runs out: no picture is then all there is.
  return png ? std::move(*png) : std::vector<uint8_t>{};
}

}  // namespace pixoria::load_save
