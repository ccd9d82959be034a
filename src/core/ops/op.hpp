#pragma once
// One operation of the operation language: the common vocabulary in which the MCP tools, the
// window and the Amiga bridge say what is drawn. Read from JSON (object form tagged by "op", or
// an array whose first element is the tag), never written; its tables live in op.cpp.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/paint.hpp"
#include "core/engine/raster.hpp"
#include "core/json/record.hpp"
#include "core/ops/values.hpp"

namespace pixoria::op {

// The raster's own point: [x, y] in JSON.
using Point = raster::Point;

// ---- drawing ----
struct Clear {
  ColorSpec color;
  bool operator==(const Clear&) const = default;
};
struct Pixel {
  int32_t x = 0, y = 0;
  ColorSpec color;
  bool operator==(const Pixel&) const = default;
};
struct Line {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ColorSpec color;
  std::optional<uint32_t> size;  // a temporary round brush of this size
  bool operator==(const Line&) const = default;
};
struct Polyline {
  std::vector<Point> points;
  ColorSpec color;
  std::optional<uint32_t> size;
  bool closed = false;
  bool operator==(const Polyline&) const = default;
};
struct Rect {
  int32_t x = 0, y = 0, w = 0, h = 0;
  ColorSpec color;
  bool fill = false;
  std::optional<uint32_t> size;
  bool operator==(const Rect&) const = default;
};
struct Ellipse {
  int32_t cx = 0, cy = 0, rx = 0, ry = 0;
  ColorSpec color;
  bool fill = false;
  std::optional<uint32_t> size;
  bool operator==(const Ellipse&) const = default;
};
struct Circle {
  int32_t cx = 0, cy = 0, r = 0;
  ColorSpec color;
  bool fill = false;
  std::optional<uint32_t> size;
  bool operator==(const Circle&) const = default;
};
struct Polygon {
  std::vector<Point> points;
  ColorSpec color;
  bool fill = false;
  std::optional<uint32_t> size;
  bool operator==(const Polygon&) const = default;
};
struct Curve {
  std::vector<Point> points;
  ColorSpec color;
  std::optional<uint32_t> size;
  bool operator==(const Curve&) const = default;
};

// ---- fill, brush and state ----
struct Fill {
  int32_t x = 0, y = 0;
  ColorSpec color;
  uint8_t tolerance = 0;
  bool operator==(const Fill&) const = default;
};
struct Gradient {
  int32_t x = 0, y = 0, w = 0, h = 0;
  std::vector<ColorSpec> colors;
  GradientKind kind = GradientKind::Vertical;
  bool dither = false;
  std::optional<uint32_t> levels;  // none: 16 steps
  bool operator==(const Gradient&) const = default;
};
struct Airbrush {
  int32_t x = 0, y = 0;
  uint32_t radius = 0, dots = 0;
  ColorSpec color;
  uint64_t seed = 0;
  bool operator==(const Airbrush&) const = default;
};
struct SetPalette {
  uint8_t index = 0;
  std::string color;  // hexadecimal text, not a register
  bool operator==(const SetPalette&) const = default;
};
struct Stamp {
  int32_t x = 0, y = 0;
  bool operator==(const Stamp&) const = default;
};
struct CutBrush {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool erase = false;
  bool operator==(const CutBrush&) const = default;
};
struct BuiltinBrush {
  uint32_t size = 0;
  bool square = false;
  bool operator==(const BuiltinBrush&) const = default;
};
struct BrushTransform {
  brush::BrushTransform transform = brush::BrushTransform::FlipX;
  bool operator==(const BrushTransform&) const = default;
};
struct SetDrawMode {
  DrawMode mode = DrawMode::Color;
  bool operator==(const SetDrawMode&) const = default;
};
struct SetFill {
  FillKind kind = FillKind::Solid;
  std::optional<uint8_t> dither;  // none keeps the current level
  bool operator==(const SetFill&) const = default;
};
struct SetRange {
  uint8_t low = 0, high = 0;
  bool operator==(const SetRange&) const = default;
};
struct SetColors {
  std::optional<ColorSpec> fg, bg;  // none keeps the current colour
  bool operator==(const SetColors&) const = default;
};
struct SetCycles {
  std::vector<CycleRange> ranges;
  bool operator==(const SetCycles&) const = default;
};

// ---- symmetry, text, perspective, frames and layers ----
struct SetSymmetry {
  uint32_t order = 0;
  bool mirror = false;
  std::optional<float> cx, cy;  // none: the middle of the page
  bool operator==(const SetSymmetry&) const = default;
};
struct SetStencil {
  std::vector<ColorSpec> colors;
  bool operator==(const SetStencil&) const = default;
};
struct SetTranslucency {
  uint8_t percent = 0;
  bool operator==(const SetTranslucency&) const = default;
};
struct SetGrid {
  uint32_t x = 0, y = 0;
  bool operator==(const SetGrid&) const = default;
};
struct Text {
  int32_t x = 0, y = 0;
  std::string text;
  float size = 0;
  ColorSpec color;
  std::optional<std::string> font;
  bool operator==(const Text&) const = default;
};
struct BrushRotate {
  float angle = 0;
  bool operator==(const BrushRotate&) const = default;
};
struct BrushShear {
  float amount = 0;
  bool operator==(const BrushShear&) const = default;
};
struct BrushPerspective {
  float ax = 0, ay = 0, az = 0;
  bool operator==(const BrushPerspective&) const = default;
};
struct PerspectiveFloor {
  int32_t horizon = 0;
  std::optional<int32_t> x, y, w, h;
  std::optional<float> tile;
  float angle = 0;
  bool checker = false;
  bool operator==(const PerspectiveFloor&) const = default;
};
struct AddFrames {
  uint32_t count = 0;
  bool copy = false;
  bool operator==(const AddFrames&) const = default;
};
struct GotoFrame {
  uint64_t index = 0;
  bool operator==(const GotoFrame&) const = default;
};
struct DeleteFrame {
  bool operator==(const DeleteFrame&) const = default;
};
struct SetFps {
  float fps = 0;
  bool operator==(const SetFps&) const = default;
};
struct LayerBegin {
  bool operator==(const LayerBegin&) const = default;
};
struct LayerEnd {
  std::optional<float> blur;     // none: no blur before the merge
  std::optional<float> opacity;  // none: fully opaque
  paint::Blend blend = paint::Blend::Normal;
  std::optional<paint::Shape> mask;  // none: merged everywhere
  bool operator==(const LayerEnd&) const = default;
};
struct Blur {
  int32_t x = 0, y = 0, w = 0, h = 0;
  float radius = 0;
  bool operator==(const Blur&) const = default;
};
struct Noise {
  int32_t x = 0, y = 0, w = 0, h = 0;
  float scale = 0, strength = 0;
  uint32_t seed = 0;
  std::optional<std::string> color;  // hexadecimal text, not a register; none changes brightness
  paint::Blend blend = paint::Blend::Normal;
  bool operator==(const Noise&) const = default;
};

// ---- high-definition paint ----
struct Paint {
  paint::Shape shape;
  std::optional<std::string> color;  // hexadecimal text, not a register
  std::optional<paint::GradSpec> gradient;
  std::optional<float> opacity;
  paint::Blend blend = paint::Blend::Normal;
  bool operator==(const Paint&) const = default;
};

// In index order: the position of an alternative is its variant index.
using Variant = std::variant<Clear, Pixel, Line, Polyline, Rect, Ellipse, Circle, Polygon, Curve,
                             Fill, Gradient, Airbrush, SetPalette, Stamp, CutBrush, BuiltinBrush,
                             BrushTransform, SetDrawMode, SetFill, SetRange, SetColors, SetCycles,
                             SetSymmetry, SetStencil, SetTranslucency, SetGrid, Text, BrushRotate,
                             BrushShear, BrushPerspective, PerspectiveFloor, AddFrames, GotoFrame,
                             DeleteFrame, SetFps, LayerBegin, LayerEnd, Blur, Noise, Paint>;

struct Op {
  Variant value;

  Op() = default;
  template <class T>
  requires std::is_constructible_v<Variant, T&&> &&
      (!std::is_same_v<std::remove_cvref_t<T>, Op>)Op(T&& v)
      : value(std::forward<T>(v)) {}

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  bool operator==(const Op&) const = default;
};

// One operation from a JSON value (object or array form).
json::ReadResult<Op> deserialize(const json::Value& v);
// The elements of one JSON array, in order; the first refused element ends the list with its
// message alone (anything but an array is refused as "expected a sequence").
json::ReadResult<std::vector<Op>> deserialize_list(const json::Value& array);
// "Stamp { x: 10, y: 20 }", "LayerBegin".
std::string debug_text(const Op& op);

// The codec of Op for records that hold operations (a list of Op in a tool's parameters): its
// tables are compiled once, in op.cpp.
struct OpCodec {
  using type = Op;
  static json::ReadResult<Op> read(const json::Value& v, json::Route route);
  static json::Got read_plain(json::PlainText& p, Op& out);
  static void debug(const Op& op, std::string& out);
  static json::Value definition(json::SchemaGen& gen);
  static json::Value schema(json::SchemaGen& gen);
};

}  // namespace pixoria::op

template <>
struct pixoria::json::CodecOf<pixoria::op::Op> {
  using type = pixoria::op::OpCodec;
};

namespace pixoria {
using op::Op;
}  // namespace pixoria
