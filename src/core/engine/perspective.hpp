#pragma once
// The perspective tools of the brush: the brush turned in space and projected through a camera,
// and a floor plane tiled with a brush that recedes towards a horizon line.
#include <cstdint>
#include <optional>

#include "core/engine/brush.hpp"
#include "core/engine/color.hpp"
#include "core/engine/surface.hpp"

namespace pixoria::perspective {

// A new brush side never exceeds this.
inline constexpr uint32_t kMaxSide = 4096;

// The brush turned by ax, ay, az degrees about X, Y and Z (in the order Z, X, Y) and resampled;
// a projection that cannot be solved leaves the brush exactly as it was.
void brush_perspective(Brush& brush, float ax, float ay, float az);

// The zone of a floor with the defaults of its operation filled in.
struct FloorZone {
  int32_t x = 0, y = 0, w = 0, h = 0;
  float tile = 0.0f;
  bool operator==(const FloorZone&) const = default;
};
FloorZone floor_zone(const Surface& page, int32_t horizon, std::optional<int32_t> x,
                     std::optional<int32_t> y, std::optional<int32_t> w, std::optional<int32_t> h,
                     std::optional<float> tile);

// A 2 x 2 checkerboard shape brush: register 1 at (0, 0) and (1, 1), transparent 0 elsewhere.
Brush checker_brush();
// The tile of a floor: the checker when asked for or when the brush is below 2 x 2, else the brush.
Brush floor_tile(const Brush& current, bool checker);

// A brush coordinate reduced into 0..n-1 with a floating remainder (NaN and a remainder that rounds
// up to n give 0).
uint32_t wrap_coordinate(float v, float n);

// The floor over the zone, below `horizon`, tiled with `tile` of `tile_size` pixels at the front
// and turned by `angle` degrees; every painted pixel is written with Surface::put.
void perspective_floor(Surface& page, const Palette& palette, const Brush& tile, int32_t x,
                       int32_t y, int32_t w, int32_t h, int32_t horizon, float tile_size,
                       float angle, Color fg, Color bg);

}  // namespace pixoria::perspective
