#include "core/formats/load_save.hpp"

#include <algorithm>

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

}  // namespace pixoria::load_save
