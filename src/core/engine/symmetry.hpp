#pragma once
// The kaleidoscope: every stroke and filled area painted again, turned about a centre and mirrored.
// The painting entry points are the `Document` methods `symmetry_transforms`, `stamp_points` and
// `fill_spans` (document.hpp); this module holds the point mappings they use.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/color.hpp"
#include "core/engine/raster.hpp"
#include "core/engine/surface.hpp"

namespace pixoria::symmetry {

// More copies than this are never painted: a huge order is reduced so that the copies, mirror
// images included, stay within it.
inline constexpr uint32_t kMaxCopies = 1024;

// Kaleidoscope state; present only while symmetry is on.
struct Symmetry {
  uint32_t order = 1;
  float cx = 0.0f;
  float cy = 0.0f;
  bool mirror = false;
  bool operator==(const Symmetry&) const = default;
};

// One mapping of a point, in 32-bit floats in a fixed order of operations.
struct PointTransform {
  enum class Kind : uint8_t { Identity, Rotation, MirrorRotation };
  Kind kind = Kind::Identity;
  float cx = 0.0f;  // the centre of the centre pixel
  float cy = 0.0f;
  float c = 1.0f;  // cosine and sine of the angle
  float s = 0.0f;

  static PointTransform identity() { return {}; }
  static PointTransform rotation(float centre_x, float centre_y, float theta, bool mirror);

  bool is_identity() const { return kind == Kind::Identity; }
  // The mapped position of the float point (x, y).
  std::pair<float, float> apply(float x, float y) const;
  // The pixel that pixel (x, y) lands on: its centre mapped and floored, saturating.
  raster::Point map_pixel(int32_t x, int32_t y) const;
  bool operator==(const PointTransform&) const = default;
};

// The transforms of a symmetry, the identity first; with none, only the identity.
std::vector<PointTransform> transforms(const std::optional<Symmetry>& sym);

// Every copy of the spans, one per transform in order, painted on the page with `ctx`. With
// `whole`, the spans are the part of a larger shape inside some clip and `whole` is that shape's
// extent, from which the fill styles take their positions.
void fill_copies(Surface& page, const PaintContext& ctx, std::span<const PointTransform> list,
                 std::span<const raster::Span> spans, const surface::Extent* whole);

// The box of source pixels whose images under `t` can come within `reach` of a w x h page,
// widened for the rounding of the float map. None when the map is not finite or its magnitudes
// are so large that the floats lose the pixel steps: its images are then constant over long runs
// of pixels, and no box is worked out.
std::optional<raster::Clip> source_clip(const PointTransform& t, int64_t w, int64_t h,
                                        int64_t reach);

// Floor of a float to the signed 32-bit range, saturating; NaN gives 0.
int32_t floor_to_i32(float v);

}  // namespace pixoria::symmetry

namespace pixoria {
using symmetry::PointTransform;
using symmetry::Symmetry;
}  // namespace pixoria
