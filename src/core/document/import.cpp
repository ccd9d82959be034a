// Picture import as a page of a screen mode: fitted, resampled by area, given a median-cut
// palette and dithered onto it.
#include "core/document/import.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/engine/file_io.hpp"
#include "core/engine/numeric.hpp"
#include "core/formats/codec.hpp"
#include "core/formats/load_save.hpp"
#include "core/retro/quantize.hpp"

namespace pixoria::import {

// The page size comes from the mode and the pixel shape from screen::pixel_shape, so aspect()
// gives the page's displayed proportions.
Geometry geometry(ScreenMode mode) {
  // A free-colour page imports at the lowres size.
  const auto [w, h] = document::screen_mode_size(mode, 320, 256);
  const auto [a, b] = screen::pixel_shape(mode);
  return {w, h, a, b};
}

// This keeps the full height when the picture is wider than the aspect f, and the full width
// otherwise. It centres the cut along the other side. For example, with f = 1.25 a 1000 x 500
// picture gets width 625 and x = (1000 - 625) / 2 = 187.
ImportCrop auto_crop(uint32_t w, uint32_t h, ScreenMode mode) {
  const double f = geometry(mode).aspect();
  ImportCrop c{0, 0, w, h};
  if (h > 0 && double(w) / double(h) > f) {
    c.width = numeric::round_to<uint32_t>(f * double(h));
    c.x = (w - std::min(c.width, w)) / 2;
  } else {
    c.height = numeric::round_to<uint32_t>(double(w) / f);
    // The min keeps the unsigned subtraction from wrapping when the rounded side exceeds the
    // picture's. A picture of height 0 lands here with y = 0, and clip_crop then refuses it.
    c.y = (h - std::min(c.height, h)) / 2;
  }
  return c;
}

// In a 600 x 400 picture, {x 700, y 10, width 200, height 0} becomes {599, 10, 1, 1}. The check on
// w and h keeps w - 1 and h - 1 from wrapping.
CoreResult<ImportCrop> clip_crop(ImportCrop c, uint32_t w, uint32_t h) {
  if (w == 0 || h == 0) return fail(CoreError::message("recadrage vide : l'image n'a aucun pixel"));
  c.x = std::min(c.x, w - 1);
  c.y = std::min(c.y, h - 1);
  c.width = std::max<uint32_t>(1, std::min(c.width, w - c.x));
  c.height = std::max<uint32_t>(1, std::min(c.height, h - c.y));
  return c;
}

CoreResult<FittedPicture> fit_picture(std::span<const uint8_t> bytes, ScreenMode to,
                                      std::optional<ImportCrop> crop) {
  auto decoded = codec::decode(bytes);
  if (!decoded) return fail(decoded.error());
  const codec::Image& image = *decoded;
  const uint32_t w = image.width, h = image.height;
  // The resampler reads the buffer as w x h pixels of `channels` bytes each. So fewer than three
  // channels, or a buffer of another length, is refused first; the product is taken in 64 bits.
  if (image.channels < 3 || image.pixels.size() != uint64_t(w) * h * image.channels)
    return fail(CoreError::image("image incohérente : taille des pixels inattendue"));
  auto rect = clip_crop(crop ? *crop : auto_crop(w, h, to), w, h);
  if (!rect) return fail(rect.error());

  const Geometry g = geometry(to);
  std::vector<quantize::Pixel> pixels =
      quantize::resample_area_bytes(image.pixels, image.channels, w, rect->x, rect->y, rect->width,
                                    rect->height, g.width, g.height);
  return FittedPicture{g, std::move(pixels)};
}

}  // namespace pixoria::import

namespace pixoria::document {

CoreResult<void> Document::import_image(std::span<const uint8_t> bytes, ScreenMode to,
                                        std::optional<ImportCrop> crop, uint64_t colors,
                                        float dither) {
  auto fitted = import::fit_picture(bytes, to, crop);
  if (!fitted) return fail(fitted.error());
  const import::Geometry& g = fitted->geometry;
  const std::vector<quantize::Pixel>& pixels = fitted->pixels;
  // A request for fewer than three colours becomes 2, and one above 256 becomes 256: 0 gives 2, 3
  // gives 3, and 1000 gives 256.
  const size_t n = colors < 3 ? 2 : size_t(std::min<uint64_t>(colors, 256));
  const std::vector<quantize::Rgb> found = quantize::median_cut(pixels, n);

  // This is taken only after decoding and quantizing succeed, so a failed import leaves no step.
  // Registers past the colours found stay 0 after the fill.
  checkpoint_frames();
  palette.fill(0);
  for (size_t i = 0; i < found.size(); ++i)
    std::copy(found[i].begin(), found[i].end(), &palette[3 * i]);
  // A negative or NaN strength turns dithering off, and strengths above 1 are held at 1.
  const float strength = dither > 0.0f ? std::min(dither, 1.0f) : 0.0f;
  page = quantize::remap_dithered(pixels, g.width, g.height, palette, found.size(), strength);
  mode = to;
  spare = page;
  frames.clear();
  frame_index = 0;
  fg = Color::index(uint8_t(found.empty() ? 0 : found.size() - 1));
  bg = Color::index(0);
  ++revision;
  return {};
}

CoreResult<void> Document::import_image(const std::string& path, ScreenMode to,
                                        std::optional<ImportCrop> crop, uint64_t colors,
                                        float dither) {
  auto bytes = file_io::read_whole(path);
  if (!bytes) return fail(bytes.error());
  return import_image(std::span<const uint8_t>(*bytes), to, crop, colors, dither);
}

}  // namespace pixoria::document
