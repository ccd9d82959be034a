#pragma once
// The brush: a small surface with a handle point, stamped at every point of a stroke.
#include <cstdint>

#include "core/engine/surface.hpp"

namespace pixoria::brush {

// The whole-brush transforms of the operation language, in index order.
enum class BrushTransform : uint8_t { FlipX, FlipY, Rot90, Half, Double };

struct Brush {
  Surface surface;
  int32_t handle_x = 0;
  int32_t handle_y = 0;
  bool transparent = true;  // pixels of register `key` of an indexed brush are transparent
  uint8_t key = 0;
  bool is_shape = true;  // only the form counts: painted in the paint colour whatever the mode

  // A pixel is transparent when RGBA with alpha 0, or indexed with `transparent` and == key.
  bool is_transparent(uint32_t x, uint32_t y) const {
    if (surface.is_rgba()) return (surface.rgba_at(x, y) >> 24) == 0;
    return transparent && surface.index_at(x, y) == key;
  }

  static Brush builtin(uint32_t size, bool round);
  void rot90();
  void rotate(float degrees);
  void shear(float amount);
  void scale(int32_t width, int32_t height);
  void flip_x();
  void flip_y();
  bool operator==(const Brush&) const = default;
};

}  // namespace pixoria::brush

namespace pixoria {
using brush::Brush;
using brush::BrushTransform;
}  // namespace pixoria
