/*
 * Captures the emulator window into a PNG in the private temporary folder, decodes it and cuts the
 * Amiga screen out of it. The cut takes every second pixel from (330, 300) over 320×256 and draws
 * each sample as a 3×3 block. capture_window runs the capture, decoding and encoding, and
 * screen_from_window is its pure pixel step.
 */
#include "app/amiga/capture.hpp"

#include <algorithm>

#include "app/settings.hpp"
#include "platform/paths.hpp"

namespace pixoria::amiga {

namespace {

constexpr uint32_t kScreenW = 320, kScreenH = 256, kLeft = 330, kTop = 300, kZoom = 3;

}  // namespace

codec::Image screen_from_window(codec::ImageView window) {
  const codec::Image rgba = codec::to_rgba(window);
  codec::Image out{kScreenW * kZoom, kScreenH * kZoom, 4, {}};
  out.pixels.assign(size_t{out.width} * out.height * 4, 0);
  for (uint32_t i = 0; i < kScreenH; ++i) {
    // Source row of output row i: i = 10 gives 300 + 20 = 320.
    const uint64_t sy = kTop + 2 * uint64_t{i};
    if (sy >= rgba.height) break;
    for (uint32_t j = 0; j < kScreenW; ++j) {
      const uint64_t sx = kLeft + 2 * uint64_t{j};
      if (sx >= rgba.width) break;
      const uint8_t* px = &rgba.pixels[(sy * rgba.width + sx) * 4];
      for (uint32_t dy = 0; dy < kZoom; ++dy) {
        for (uint32_t dx = 0; dx < kZoom; ++dx) {
          // Byte offset of output row i·3+dy, column j·3+dx; i=1, j=2, dy=dx=0 gives (3·960 + 6)·4
          // = 11544.
          const size_t o = ((size_t{i} * kZoom + dy) * out.width + size_t{j} * kZoom + dx) * 4;
          std::copy(px, px + 4, &out.pixels[o]);
        }
      }
    }
  }
  return out;
}

std::expected<std::vector<uint8_t>, std::string> capture_window(
    const std::filesystem::path& bridge_folder, const platform::capture::Tools& tools) {
  // Only checks that a grandparent exists; the path is not used further here.
  if (!bridge_folder.has_parent_path() || !bridge_folder.parent_path().has_parent_path()) {
    return std::unexpected(std::string("dossier amiga introuvable"));
  }
  auto folder = platform::paths::private_temp_dir();
  if (!folder) return std::unexpected(folder.error());
  const std::filesystem::path file = *folder / "pixoria-capture.png";
  platform::capture::Tools limited = tools;
  // The settings' capture limit applies only when the caller set none.
  if (!limited.time_limit) limited.time_limit = settings::time_limit(settings::RunKind::Capture);
  if (auto shot = platform::capture::capture_window(file, limited); !shot) {
    return std::unexpected(shot.error());
  }
  auto window = codec::decode_file(file.string());
  if (!window) return std::unexpected(window.error().text());
  auto png = codec::encode(screen_from_window(*window), codec::Format::Png);
  if (!png) return std::unexpected(png.error().text());
  return std::move(*png);
}

}  // namespace pixoria::amiga
