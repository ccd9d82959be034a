#pragma once
// Geometric shapes to points and spans, at any signed 32-bit coordinate, touching no surface.
#include <cstdint>
#include <utility>
#include <vector>

namespace pixoria::raster {

using Point = std::pair<int32_t, int32_t>;

// A horizontal run of pixels, both ends included.
struct Span {
  int32_t y = 0;
  int32_t x1 = 0;
  int32_t x2 = 0;
  constexpr bool operator==(const Span&) const = default;
};

}  // namespace pixoria::raster

namespace pixoria {
using raster::Point;
using raster::Span;
}  // namespace pixoria
