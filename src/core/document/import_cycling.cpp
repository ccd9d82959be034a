// Picture import with colour cycling: the picture fitted to the page of a screen mode, then
// made into still colours and cycled zones by the automatic cycling.
#include <fmt/format.h>

#include "core/anim/cycling.hpp"
#include "core/document/document.hpp"
#include "core/document/import.hpp"
#include "core/engine/file_io.hpp"
#include "core/retro/quantize.hpp"

namespace pixoria::document {

// No crop reaches fit_picture here, so the automatic crop always applies. auto_cycle builds the
// page, palette and ranges from the fitted pixels, and its error text becomes a message error.
CoreResult<std::vector<std::string>> Document::import_image_cycling(
    std::span<const uint8_t> bytes, ScreenMode to, std::span<const cycling::Zone> zones,
    uint64_t colors, float dither) {
  auto fitted = import::fit_picture(bytes, to, std::nullopt);
  if (!fitted) return fail(fitted.error());
  const import::Geometry& g = fitted->geometry;
  const std::vector<quantize::Pixel>& pixels = fitted->pixels;
  auto built = cycling::auto_cycle(pixels, g.width, g.height, zones, colors, dither);
  if (!built) return fail(CoreError::message(std::move(built.error())));

  // This is taken after every step that can fail, so a refused import leaves the document
  // unchanged. Cycling playback is switched on along with the new ranges.
  checkpoint_frames();
  page = std::move(built->page);
  palette = built->palette;
  cycles = std::move(built->cycles);
  play_cycling = true;
  mode = to;
  spare = page;
  frames.clear();
  frame_index = 0;
  fg = Color::index(1);
  bg = Color::index(0);
  ++revision;
  // The report lines from auto_cycle are handed back to the caller.
  return std::move(built->report);
}

CoreResult<std::vector<std::string>> Document::import_image_cycling(
    const std::string& path, ScreenMode to, std::span<const cycling::Zone> zones, uint64_t colors,
    float dither) {
  auto bytes = file_io::read_whole(path);
  if (!bytes) return fail(bytes.error());
  return import_image_cycling(std::span<const uint8_t>(*bytes), to, zones, colors, dither);
}

}  // namespace pixoria::document
