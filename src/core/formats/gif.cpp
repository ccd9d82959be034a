#include "core/formats/gif.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/formats/load_save.hpp"

namespace pixoria::gif {

namespace {

// A frame of the surface's pixels, checked to hold exactly one value per pixel.
CoreResult<void> emit(const Surface& s, std::span<const uint8_t> pixels, const Palette* palette,
                      codec::Delay delay, const FrameSink& sink) {
  if (auto ok = check_picture_size(s.width(), s.height(), s.is_indexed() ? 1 : 4, pixels.size());
      !ok)
    return ok;
  return sink(Frame{s.width(), s.height(), s.is_indexed(), pixels, palette, delay});
}

std::vector<uint8_t> frame_pixels(const Surface& s) {
  return s.is_indexed() ? s.indices() : surface::rgba_to_bytes(s);
}

}  // namespace

codec::Delay animation_delay(float fps) {
  const float rate = std::isnan(fps) ? 0.5f : std::max(fps, 0.5f);
  if (rate >= 1.0f) {
    const uint32_t n = rate >= 4294967295.0f ? 4294967295u : uint32_t(rate);
    return codec::Delay::from_numer_denom_ms(1000, n);
  }
  // Below one frame per second the whole rate is 0: keep 1000 / rate ms to the microsecond.
  return codec::Delay::from_numer_denom_ms(uint32_t(std::lround(1e6 / double(rate))), 1000);
}

float cycling_fps(float fps) { return std::isnan(fps) ? 1.0f : std::clamp(fps, 1.0f, 50.0f); }

float cycling_seconds(float seconds) {
  return std::isnan(seconds) ? 0.5f : std::clamp(seconds, 0.5f, 60.0f);
}

uint32_t cycling_frame_count(float seconds, float fps) {
  const float product = cycling_seconds(seconds) * cycling_fps(fps);  // at most 3000
  // A GIF without any image is refused by most readers: even half a second at 1 fps gives one.
  return std::max<uint32_t>(uint32_t(product), 1);
}

CoreResult<void> animation_frames(std::span<const std::reference_wrapper<const Surface>> frames,
                                  const Palette& palette, float fps, uint32_t scale,
                                  const FrameSink& sink) {
  const codec::Delay delay = animation_delay(fps);
  for (const Surface& s : frames) {
    const Surface picture = load_save::enlarged(s, scale);
    const std::vector<uint8_t> pixels = frame_pixels(picture);
    if (auto ok = emit(picture, pixels, &palette, delay, sink); !ok) return ok;
  }
  return {};
}

CoreResult<void> cycling_frames(const Surface& page, const PaletteAt& palette_at, float seconds,
                                float fps, uint32_t scale, const FrameSink& sink) {
  const float rate = cycling_fps(fps);
  const uint32_t count = cycling_frame_count(seconds, fps);
  const codec::Delay delay = animation_delay(rate);
  // The pixels never change: enlarged and laid out once, only the palette turns.
  const Surface picture = load_save::enlarged(page, scale);
  const std::vector<uint8_t> pixels = frame_pixels(picture);
  for (uint32_t i = 0; i < count; ++i) {
    const Palette palette = palette_at(double(i) / double(rate));
    if (auto ok = emit(picture, pixels, &palette, delay, sink); !ok) return ok;
  }
  return {};
}

CoreResult<void> write_frame(codec::GifWriter& writer, const Frame& frame) {
  if (frame.indexed) {
    if (!frame.palette) return fail(CoreError::message("GIF : image indexée sans palette"));
    return writer.add_indexed_frame(frame.width, frame.height, frame.pixels, *frame.palette,
                                    frame.delay);
  }
  return writer.add_frame(codec::ImageView(frame.width, frame.height, 4, frame.pixels),
                          frame.delay);
}

CoreResult<void> write_gif(const std::string& path,
                           const std::function<CoreResult<void>(const FrameSink&)>& produce) {
  auto writer = codec::GifWriter::create(path, true);
  if (!writer) return fail(writer.error());
  if (auto ok = produce([&](const Frame& f) { return write_frame(*writer, f); }); !ok) {
    writer->discard();  // the file that was there stays
    return ok;
  }
  return writer->finish();
}

}  // namespace pixoria::gif
