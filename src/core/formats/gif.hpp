#pragma once
// The animated GIF exports: the animation frames at the document's rate, and the colour cycling
// of the page. The frames are produced one at a time and handed to a sink, so the writer streams
// them to the file and the exports are tested on what they hand over. The exports themselves are
// methods of Document (document/files.cpp).
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/engine/color.hpp"
#include "core/engine/error.hpp"
#include "core/engine/surface.hpp"
#include "core/formats/codec.hpp"

namespace pixoria::gif {

// One frame: palette registers shown through `palette`, or RGBA bytes (alpha 0 transparent).
struct Frame {
  uint32_t width = 0;
  uint32_t height = 0;
  bool indexed = true;
  std::span<const uint8_t> pixels;   // width x height registers, or width x height x 4 bytes
  const Palette* palette = nullptr;  // indexed frames
  codec::Delay delay;
};
// Receives each frame in order; the frame's memory is valid only during the call.
using FrameSink = std::function<CoreResult<void>(const Frame&)>;

// The delay of an animation frame at `fps` frames per second (at least 0.5): 1000 / whole fps ms,
// or 1000 / fps ms below one frame per second.
codec::Delay animation_delay(float fps);
// The cycling export's rate and length, clamped to 1..50 frames per second and 0.5..60 seconds.
float cycling_fps(float fps);
float cycling_seconds(float seconds);
// The number of cycling frames: seconds x fps truncated, at least one.
uint32_t cycling_frame_count(float seconds, float fps);

// The pictures in order through one palette at `fps`, enlarged `scale` times when it is 2 or more.
CoreResult<void> animation_frames(std::span<const std::reference_wrapper<const Surface>> frames,
                                  const Palette& palette, float fps, uint32_t scale,
                                  const FrameSink& sink);
// The palette shown `seconds` after the start.
using PaletteAt = std::function<Palette(double seconds)>;
// The page (enlarged once) through the cycled palette at 0, 1/fps, 2/fps ... seconds.
CoreResult<void> cycling_frames(const Surface& page, const PaletteAt& palette_at, float seconds,
                                float fps, uint32_t scale, const FrameSink& sink);

// Hands one frame to the GIF writer: an indexed one with its palette exactly, an RGBA one for
// the writer's colour reduction.
CoreResult<void> write_frame(codec::GifWriter& writer, const Frame& frame);

// A looping GIF file of the frames that `produce` hands to its sink, ended even when a frame
// fails (the error is then returned).
CoreResult<void> write_gif(const std::string& path,
                           const std::function<CoreResult<void>(const FrameSink&)>& produce);

}  // namespace pixoria::gif
