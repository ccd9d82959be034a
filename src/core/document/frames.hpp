#pragma once
// Animation frames and the colour-cycled palette at a given time. The frame operations are
// methods of Document (frames.cpp); the palette rule is a free function here as well so that
// the cycling display and the GIF export can apply it to any palette and ranges.
#include <cstdint>
#include <span>

#include "core/document/document.hpp"
#include "core/engine/color.hpp"

namespace pixoria::frames {

// `add_frames` adds at most this many frames at a time.
inline constexpr uint32_t kMaxAddedFrames = 999;
// The frame list may not grow past this many pixel bytes (width * height * bytes per pixel).
inline constexpr uint64_t kFrameMemoryBudget = uint64_t(4) << 30;

// The whole cycling steps of a range after t seconds: rate * t truncated, saturated to the
// unsigned 64-bit range (negative and NaN give 0).
uint64_t whole_steps(float rate, double t);

// The palette with every acting range turned by its steps at t seconds; every range reads the
// original palette, so where ranges overlap the later one decides.
Palette palette_at(const Palette& palette, std::span<const CycleRange> cycles, double t);

}  // namespace pixoria::frames
