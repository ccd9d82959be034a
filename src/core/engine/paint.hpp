#pragma once
// High-definition painting: anti-aliased shapes filled with a colour or a gradient and laid down
// with an opacity and a blend mode. Coordinates are page pixels as floats, pixel (i, j) covering
// the unit square at (i, j).
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/color.hpp"
#include "core/engine/surface.hpp"

namespace pixoria::paint {

using FPoint = std::array<float, 2>;

// The area from (x, y) to (x + w, y + h); a negative w or h covers nothing.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};
// Centre and radii; the absolute radii are used, at least 0.01.
struct Ellipse {
  float cx = 0, cy = 0, rx = 0, ry = 0;
  bool operator==(const Ellipse&) const = default;
};
// Closed outline, even-odd rule; fewer than 3 points cover nothing.
struct Polygon {
  std::vector<FPoint> points;
  bool operator==(const Polygon&) const = default;
};
// Polyline stroked `width` wide with round ends and joins; one point is a round dot.
struct Path {
  std::vector<FPoint> points;
  float width = 0;
  bool operator==(const Path&) const = default;
};

struct Shape {
  std::variant<Rect, Ellipse, Polygon, Path> value;
  bool operator==(const Shape&) const = default;
};

enum class Blend : uint8_t { Normal, Add, Multiply };
enum class GradKind : uint8_t { Linear, Radial };

struct GradSpec {
  std::vector<std::string> colors;  // "#rrggbb" or "#rrggbbaa", spread evenly over t in 0..1
  GradKind kind = GradKind::Linear;
  float angle = 90.0f;           // linear: degrees, 0 left to right, 90 top to bottom
  std::optional<FPoint> center;  // radial: fractions of the box; none is the middle
  std::optional<float> radius;   // radial: fraction of half the box's diagonal; none is 1
  bool operator==(const GradSpec&) const = default;
};

// A float box (min x, min y, max x, max y) of a shape; a shape without points has none.
struct FBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
std::optional<FBox> bounds(const Shape& shape);

// The pixels of a shape's box clipped to a W x H page, ends included; empty when x1 < x0 or
// y1 < y0.
struct PixelBox {
  int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool empty() const { return x1 < x0 || y1 < y0; }
  uint32_t width() const { return empty() ? 0 : uint32_t(x1 - x0 + 1); }
  uint32_t height() const { return empty() ? 0 : uint32_t(y1 - y0 + 1); }
};
PixelBox pixel_box(const Shape& shape, uint32_t page_width, uint32_t page_height);

// Paints one shape on the page (RGBA: exact coverage; indexed: nearest registers). Fails with a
// French text and changes nothing when the colour or gradient is unusable.
std::expected<void, std::string> paint(Surface& page, const Palette& palette, const Shape& shape,
                                       const std::optional<std::string>& color,
                                       const std::optional<GradSpec>& gradient, float opacity,
                                       Blend blend);

// Coverage of the box of w x h pixels at (x0, y0), row by row, each value in [0, 1]. Sides are
// clamped to 16384.
std::vector<float> coverage(const Shape& shape, int32_t x0, int32_t y0, uint32_t w, uint32_t h);

// Coverage over the whole W x H page (sides clamped to 16384).
std::vector<float> shape_mask(const Shape& shape, uint32_t page_width, uint32_t page_height);

// The shape's coverage over its box clipped to the page only: what callers that need a mask of
// a small shape on a large page use instead of a page-sized grid.
struct BoxMask {
  PixelBox box;
  std::vector<float> values;  // box.width() x box.height(), row by row
};
BoxMask shape_box_mask(const Shape& shape, uint32_t page_width, uint32_t page_height);

// color::round_channel inline, for the pixel loops: halves away from zero, clamped to 0..255,
// NaN to 0. A float below 2^23 minus its truncation is exact, so the half test is too.
inline uint8_t round_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  const int t = int(v);
  return uint8_t(t + (v - float(t) >= 0.5f));
}

// The one compositing rule for RGBA pixels; the source's own alpha is not read.
uint32_t blend_rgba(uint32_t dst, uint32_t src, float k, Blend blend);

// The key colours as RGBA words, or the error text of the first that is not a colour.
std::expected<std::vector<uint32_t>, std::string> gradient_colors(
    std::span<const std::string> texts);

}  // namespace pixoria::paint
