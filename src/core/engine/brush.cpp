/*
 * Makes the built-in square or round brush and applies the whole-brush transforms, each of which
 * replaces `surface` and moves the handle so it stays on the same brush pixel. Rotation and shear
 * copy the pixels into a flat `Pixels` buffer, build a new buffer already filled with the blank
 * value, copy each source pixel to its new place, and then rebuild a surface of the same kind.
 * Quarter turns, flips and scaling use the surface's own transforms and only recompute the handle.
 */
#include "core/engine/brush.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/engine/numeric.hpp"

namespace pixoria::brush {

namespace {

// Every computed side goes through this, so a tiny, huge or saturated size still gives a surface
// between 1 and 16384 pixels wide.
uint32_t clamp_side(int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 1, 16384)); }

// The value uncovered pixels of a rotated or sheared brush take: transparent in every kind.
uint8_t blank_index(const Brush& b) { return b.transparent && b.key != 0 ? b.key : 0; }

// Contiguous pixels of either kind, so that the transforms share one loop.
struct Pixels {
  std::vector<uint8_t> index;
  std::vector<uint32_t> rgba;
};

Pixels pixels_of(const Surface& s) { return {s.indices(), s.words()}; }

Pixels blank_pixels(const Brush& b, uint32_t w, uint32_t h) {
  const size_t n = size_t(w) * h;
  Pixels p;
  if (b.surface.is_indexed()) {
    p.index.assign(n, blank_index(b));
  } else {
    p.rgba.assign(n, 0u);
  }
  return p;
}

Surface surface_of(bool indexed, uint32_t w, uint32_t h, const Pixels& p) {
  return indexed ? Surface::from_indexed(w, h, p.index) : Surface::from_rgba(w, h, p.rgba);
}

// The kind is taken from whether the source's register vector is empty; `dst` must come from
// `blank_pixels` for the same brush so that the matching vector is already sized.
void copy_pixel(Pixels& dst, size_t di, const Pixels& src, size_t si) {
  if (!src.index.empty()) {
    dst.index[di] = src.index[si];
  } else {
    dst.rgba[di] = src.rgba[si];
  }
}

}  // namespace

Brush Brush::builtin(uint32_t size, bool round) {
  // Example n = 4: c = 2, limit = 4.25; corner pixel (0,0) gives 1.5² + 1.5² = 4.5 and stays 0,
  // while (1,0) gives 2.5 and is set, so only the corners are cut. The handle is (n-1)/2 = 1.
  const uint32_t n = std::clamp<uint32_t>(size, 1, 255);
  std::vector<uint8_t> px(size_t(n) * n, round ? 0 : 1);
  if (round) {
    const float c = float(n) / 2.0f;
    const float limit = c * c + 0.25f;
    for (uint32_t j = 0; j < n; ++j) {
      for (uint32_t i = 0; i < n; ++i) {
        const float dx = float(i) + 0.5f - c, dy = float(j) + 0.5f - c;
        if (dx * dx + dy * dy <= limit) px[size_t(j) * n + i] = 1;
      }
    }
  }
  Brush b;
  b.surface = Surface::from_indexed(n, n, px);
  b.handle_x = b.handle_y = int32_t((n - 1) / 2);
  b.transparent = true;
  b.key = 0;
  b.is_shape = true;
  return b;
}

void Brush::rot90() {
  const int32_t old_hx = handle_x, old_hy = handle_y;
  surface = surface.rotated90();
  // The new width is the old height, so the old handle row becomes a column counted from the
  // right: a 3 x 2 brush with its handle at (0,0) gets its handle at (1,0).
  handle_x = numeric::saturate<int32_t>(int64_t(surface.width()) - 1 - old_hy);
  handle_y = old_hx;
}

void Brush::rotate(float degrees) {
  const float theta = degrees * 0.017453292f;
  const float c = std::cos(theta), s = std::sin(theta);
  const uint32_t w = surface.width(), h = surface.height();
  const float fw = float(w), fh = float(h);
  // The new box bounds the turned rectangle; at 0 degrees it is exactly w x h.
  const uint32_t nw =
      clamp_side(numeric::saturate<int64_t>(std::ceil(std::fabs(c) * fw + std::fabs(s) * fh)));
  const uint32_t nh =
      clamp_side(numeric::saturate<int64_t>(std::ceil(std::fabs(s) * fw + std::fabs(c) * fh)));
  const Pixels src = pixels_of(surface);
  Pixels dst = blank_pixels(*this, nw, nh);
  const float half_nw = float(nw) / 2.0f, half_nh = float(nh) / 2.0f;
  const float half_w = fw / 2.0f, half_h = fh / 2.0f;
  // Inverse mapping: each target pixel centre is turned back about the centres to find its source,
  // so no target pixel is left with a gap. At 0 degrees, sx = floor(i + 0.5) = i, which reproduces
  // the brush.
  for (uint32_t j = 0; j < nh; ++j) {
    const float dy = float(j) + 0.5f - half_nh;
    for (uint32_t i = 0; i < nw; ++i) {
      const float dx = float(i) + 0.5f - half_nw;
      const int32_t sx = numeric::floor_to<int32_t>(c * dx + s * dy + half_w);
      const int32_t sy = numeric::floor_to<int32_t>(c * dy - s * dx + half_h);
      if (sx < 0 || sy < 0 || uint32_t(sx) >= w || uint32_t(sy) >= h) continue;
      copy_pixel(dst, size_t(j) * nw + i, src, size_t(sy) * w + uint32_t(sx));
    }
  }
  // The handle goes the other way, turned forward about the same centres, from the old pixel
  // centre to the new box.
  const float jx = float(handle_x) + 0.5f - half_w;
  const float ky = float(handle_y) + 0.5f - half_h;
  handle_x = numeric::floor_to<int32_t>(half_nw + c * jx - s * ky);
  handle_y = numeric::floor_to<int32_t>(half_nh + s * jx + c * ky);
  surface = surface_of(surface.is_indexed(), nw, nh, dst);
}

void Brush::shear(float amount) {
  const uint32_t w = surface.width(), h = surface.height();
  // The widest shift is about h·|amount|; example h = 3 and amount 0.5 add ceil(1.5) = 2 columns.
  const float added = std::ceil(float(h) * std::fabs(amount));
  const int64_t extra = std::clamp<int64_t>(numeric::saturate<int64_t>(added), 0,
                                            std::numeric_limits<uint32_t>::max());
  const uint32_t nw = clamp_side(int64_t(w) + extra);
  const Pixels src = pixels_of(surface);
  Pixels dst = blank_pixels(*this, nw, h);
  for (uint32_t i = 0; i < h; ++i) {
    float shift_f = 0.0f;
    // A positive amount shifts the top row most and the bottom row by 0; a negative one shifts the
    // bottom row most. With h = 3 and amount 0.5 the shifts are 1, 1 (0.5 rounds away from zero)
    // and 0.
    if (amount >= 0.0f) {
      shift_f = std::round(float(h - 1 - i) * amount);
    } else if (amount < 0.0f) {
      shift_f = std::round(float(i) * -amount);
    }
    const int64_t shift =
        std::clamp<int64_t>(numeric::saturate<int64_t>(shift_f), 0, nw);  // past nw: all dropped
    for (uint32_t x = 0; x < w; ++x) {
      const int64_t nx = int64_t(x) + shift;
      if (nx < 0 || nx >= int64_t(nw)) continue;
      copy_pixel(dst, size_t(i) * nw + size_t(nx), src, size_t(i) * w + x);
    }
  }
  surface = surface_of(surface.is_indexed(), nw, h, dst);
}

void Brush::scale(int32_t width, int32_t height) {
  // The floor of 1 keeps the handle division below from dividing by zero.
  const int64_t old_w = std::max<int64_t>(surface.width(), 1);
  const int64_t old_h = std::max<int64_t>(surface.height(), 1);
  surface = surface.scaled(clamp_side(width), clamp_side(height));
  // The handle scales with the size and rounds down: handle 3 of an 8-wide brush scaled to 16
  // becomes 16·3/8 = 6.
  handle_x = numeric::saturate<int32_t>(int64_t(surface.width()) * handle_x / old_w);
  handle_y = numeric::saturate<int32_t>(int64_t(surface.height()) * handle_y / old_h);
}

void Brush::flip_x() {
  surface.flip_x();
  handle_x = numeric::saturate<int32_t>(int64_t(surface.width()) - 1 - handle_x);
}

void Brush::flip_y() {
  surface.flip_y();
  handle_y = numeric::saturate<int32_t>(int64_t(surface.height()) - 1 - handle_y);
}

}  // namespace pixoria::brush
