#pragma once
// The enlarged preview of a sprite or a sheet that a job or a tool hands back with its report.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/formats/codec.hpp"

namespace pixoria::jobs {

// An RGBA picture (4 channels) enlarged `factor` times (0 counts as 1) by nearest neighbour, as
// RGBA PNG bytes; fully transparent pixels show an opaque grey checkerboard of 8x8 output pixels
// (90 where (x / 8 + y / 8) is even, 120 where odd). A picture beyond the pixel budget once
// enlarged, or an encoding failure, is the codec's text.
std::expected<std::vector<uint8_t>, std::string> upscale_nearest(codec::ImageView sprite,
                                                                 uint32_t factor);

}  // namespace pixoria::jobs
