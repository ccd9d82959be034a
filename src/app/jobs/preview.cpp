/*
 * Enlarges an RGBA sprite by nearest neighbour and encodes it as PNG. Each output row is produced
 * on demand for the encoder, so the enlarged picture is never held whole in memory. The shape and
 * the pixel budget are checked before any encoding.
 */
#include "app/jobs/preview.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "platform/threads.hpp"

namespace pixoria::jobs {

std::expected<std::vector<uint8_t>, std::string> upscale_nearest(codec::ImageView sprite,
                                                                 uint32_t factor) {
  // Factor 0 counts as 1; the 64-bit products keep the enlarged sides from wrapping before the
  // budget check.
  const uint64_t k = std::max<uint32_t>(factor, 1);
  const uint64_t width = sprite.width * k;
  const uint64_t height = sprite.height * k;
  if (sprite.channels != 4 || sprite.pixels.size() != uint64_t{sprite.width} * sprite.height * 4)
    return std::unexpected("aperçu : image RGBA attendue");
  if (width * height > codec::kMaxPixels || width > UINT32_MAX || height > UINT32_MAX)
    return std::unexpected(fmt::format("aperçu trop grand : {}x{}", width, height));
  // Output row y reads source row y / k, and output column x reads column x / k: with k = 3, x = 7
  // takes column 2.
  const auto source_row = [&](uint32_t y, uint8_t* row) -> const uint8_t* {
    const uint8_t* src = sprite.pixels.data() + uint64_t{y / k} * sprite.width * 4;
    for (uint64_t x = 0; x < width; ++x) {
      const uint8_t* p = src + (x / k) * 4;
      uint8_t* out = row + x * 4;
      if (p[3] == 0) {
        // The checkerboard follows output coordinates, so its 8-pixel squares do not grow with the
        // factor.
        const uint8_t grey = ((x / 8 + y / 8) % 2 == 0) ? 90 : 120;
        out[0] = out[1] = out[2] = grey;
        out[3] = 255;
      } else {
        std::copy(p, p + 4, out);
      }
    }
    return row;
  };
  // The encoding of a large preview is lent the cores this process may run on.
  const codec::Workers workers{platform::threads::usable_cores(),
                               platform::threads::run_side_by_side};
  auto png = codec::encode_png_fast(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 4,
                                    source_row, &workers);
  if (!png) return std::unexpected(png.error().text());
  return std::move(*png);
}

}  // namespace pixoria::jobs
