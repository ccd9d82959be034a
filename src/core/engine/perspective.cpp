/*
 * Two brush tools built on projection. brush_perspective turns the brush's four corners through
 * rotations about Z, then X, then Y, and divides by depth from a camera in front of the brush. It
 * boxes the projected corners, solves the projective map from that box back to the source, and
 * fills each output pixel from the source pixel its centre maps to, moving the handle through the
 * same projection. perspective_floor scales each page row by its distance below the horizon, turns
 * the result by the floor angle and wraps it into the tile brush. floor_zone and floor_tile only
 * supply defaults and pick the tile.
 */
#include "core/engine/perspective.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "core/engine/numeric.hpp"

namespace pixoria::perspective {

namespace {

constexpr double kDegToRad = 0.017453292519943295;

// A new side: the box side rounded up, within 1..kMaxSide (NaN gives 1).
uint32_t new_side(double extent) {
  // Examples: an extent of 12.3 gives 13, 0.2 gives 1, and 5000 gives kMaxSide; a NaN extent fails
  // the negated test and gives 1.
  const double up = std::ceil(extent);
  if (!(up >= 1.0)) return 1;
  return up >= double(kMaxSide) ? kMaxSide : uint32_t(up);
}

using Vec2 = std::pair<double, double>;

// The projective map from destination to source through its eight coefficients a, b, c, d, e, f,
// g, h; nothing when a pivot is (nearly) zero or not a number.
std::optional<std::array<double, 8>> solve_map(const std::array<Vec2, 4>& dst,
                                               const std::array<Vec2, 4>& src) {
  // Eight rows of an augmented 8 x 9 system. Each corner pair gives two rows of u = (aX + bY + c)
  // / (gX + hY + 1) and v = (dX + eY + f) / (gX + hY + 1), with both sides multiplied by the
  // denominator.
  double m[8][9] = {};
  for (int k = 0; k < 4; ++k) {
    const auto [X, Y] = dst[k];
    const auto [x, y] = src[k];
    double* r0 = m[2 * k];
    double* r1 = m[2 * k + 1];
    r0[0] = X, r0[1] = Y, r0[2] = 1, r0[6] = -X * x, r0[7] = -Y * x, r0[8] = x;
    r1[3] = X, r1[4] = Y, r1[5] = 1, r1[6] = -X * y, r1[7] = -Y * y, r1[8] = y;
  }
  // Gaussian elimination with partial pivoting: the row with the largest magnitude in the column
  // becomes the pivot, so every elimination factor is at most 1 in magnitude.
  for (int col = 0; col < 8; ++col) {
    int best = col;
    for (int r = col + 1; r < 8; ++r) {
      if (std::abs(m[r][col]) > std::abs(m[best][col])) best = r;
    }
    // The negated comparison also rejects a NaN pivot, and a degenerate set of corners fails here.
    if (!(std::abs(m[best][col]) >= 1e-12)) return std::nullopt;
    if (best != col) std::swap(m[best], m[col]);
    for (int r = col + 1; r < 8; ++r) {
      const double factor = m[r][col] / m[col][col];
      for (int j = col; j < 9; ++j) m[r][j] -= factor * m[col][j];
    }
  }
  std::array<double, 8> out{};
  // Back substitution from the last unknown; every diagonal entry already passed the pivot test.
  for (int i = 7; i >= 0; --i) {
    double v = m[i][8];
    for (int j = i + 1; j < 8; ++j) v -= m[i][j] * out[j];
    out[i] = v / m[i][i];
  }
  return out;
}

}  // namespace

void brush_perspective(Brush& brush, float ax, float ay, float az) {
  const Surface& src = brush.surface;
  const double w = src.width(), h = src.height();
  const double rx = double(ax) * kDegToRad, ry = double(ay) * kDegToRad,
               rz = double(az) * kDegToRad;
  const double sx = std::sin(rx), cx = std::cos(rx);
  const double sy = std::sin(ry), cy = std::cos(ry);
  const double sz = std::sin(rz), cz = std::cos(rz);
  // The camera sits 2.2 times the longer side away. For a 100 x 40 brush, d = 220 and near = 33.
  const double d = std::max(w, h) * 2.2;
  const double near = 0.15 * d;
  auto project = [&](double px, double py) -> Vec2 {
    const double X = px - w / 2, Y = py - h / 2;
    const double X1 = X * cz - Y * sz;
    const double Y1 = X * sz + Y * cz;
    const double Y2 = Y1 * cx;
    const double Z2 = Y1 * sx;
    const double X3 = X1 * cy + Z2 * sy;
    const double Z3 = Z2 * cy - X1 * sy;
    const double depth = Z3 + d;
    // Clamping the depth caps the magnification at d / near, about 6.67, for a corner turned
    // toward or behind the camera.
    const double f = d / (depth >= near ? depth : near);  // a NaN depth takes the nearest
    return {X3 * f, Y2 * f};
  };

  // These are the corners of the pixel edges, not of the pixel centres.
  const std::array<Vec2, 4> corners{Vec2{0, 0}, Vec2{w, 0}, Vec2{w, h}, Vec2{0, h}};
  std::array<Vec2, 4> proj{};
  for (int k = 0; k < 4; ++k) proj[k] = project(corners[k].first, corners[k].second);
  double minx = proj[0].first, maxx = minx, miny = proj[0].second, maxy = miny;
  for (const auto& [px, py] : proj) {
    minx = std::min(minx, px), maxx = std::max(maxx, px);
    miny = std::min(miny, py), maxy = std::max(maxy, py);
  }
  // The map is solved against the unrounded corner offsets, so the fraction added by rounding up
  // stays unfilled.
  const uint32_t nw = new_side(maxx - minx), nh = new_side(maxy - miny);
  std::array<Vec2, 4> dst{};
  for (int k = 0; k < 4; ++k) dst[k] = {proj[k].first - minx, proj[k].second - miny};
  // The map runs from output to source, so each output pixel pulls one source pixel and leaves no
  // holes. On failure the brush is left untouched.
  const auto map = solve_map(dst, corners);
  if (!map) return;
  const auto [a, b, c, dd, e, f, g, hh] = *map;

  // Unfilled pixels stay 0 in RGBA; in indexed mode they take the key when the brush is
  // transparent, else register 0.
  Surface out = src.is_rgba() ? Surface::new_rgba(nw, nh, 0)
                              : Surface::new_indexed(nw, nh, brush.transparent ? brush.key : 0);
  const uint32_t iw = src.width(), ih = src.height();
  for (uint32_t j = 0; j < nh; ++j) {
    const double Y = double(j) + 0.5;
    auto source_of = [&](uint32_t i) -> std::optional<std::pair<uint32_t, uint32_t>> {
      const double X = double(i) + 0.5;
      const double den = g * X + hh * Y + 1;
      const double u = (a * X + b * Y + c) / den;
      const double v = (dd * X + e * Y + f) / den;
      // A zero or NaN denominator gives a non-finite u or v, which fails this test.
      if (!(u >= 0 && u < w && v >= 0 && v < h)) return std::nullopt;
      return std::pair{std::min(uint32_t(u), iw - 1), std::min(uint32_t(v), ih - 1)};
    };
    if (out.is_rgba()) {
      out.for_row_rgba_mut(j, 0, nw - 1, [&](uint32_t* row, uint32_t x0, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) {
          if (auto p = source_of(x0 + k)) row[k] = src.rgba_at(p->first, p->second);
        }
      });
    } else {
      out.for_row_index_mut(j, 0, nw - 1, [&](uint8_t* row, uint32_t x0, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) {
          if (auto p = source_of(x0 + k)) row[k] = src.index_at(p->first, p->second);
        }
      });
    }
  }
  // The handle's pixel centre goes through the same projection and offset, so it marks the same
  // brush point. saturate keeps extreme values within int32.
  const auto [hx, hy] = project(double(brush.handle_x) + 0.5, double(brush.handle_y) + 0.5);
  brush.handle_x = numeric::saturate<int32_t>(hx - minx);
  brush.handle_y = numeric::saturate<int32_t>(hy - miny);
  brush.surface = std::move(out);
}

FloorZone floor_zone(const Surface& page, int32_t horizon, std::optional<int32_t> x,
                     std::optional<int32_t> y, std::optional<int32_t> w, std::optional<int32_t> h,
                     std::optional<float> tile) {
  FloorZone z;
  // Default zone: from the horizon (at least row 0) to the page bottom, across the full width. The
  // default tile is an eighth of the width, so 640 gives 80.
  z.y = y.value_or(std::max(horizon, 0));
  z.x = x.value_or(0);
  z.w = w.value_or(numeric::saturate<int32_t>(page.width()));
  // The subtraction is done in 64 bits. A zone starting below the page gives a negative h, which
  // perspective_floor treats as empty.
  z.h = h.value_or(numeric::saturate<int32_t>(int64_t(page.height()) - z.y));
  z.tile = tile.value_or(float(page.width()) * 0.125f);
  return z;
}

Brush checker_brush() {
  Brush b;
  const uint8_t cells[4] = {1, 0, 0, 1};
  b.surface = Surface::from_indexed(2, 2, cells);
  b.handle_x = 0;
  b.handle_y = 0;
  b.transparent = true;
  b.key = 0;
  b.is_shape = true;
  return b;
}

Brush floor_tile(const Brush& current, bool checker) {
  // Both sides must be under 2, so a 1 x 3 brush is kept.
  if (checker || (current.surface.width() < 2 && current.surface.height() < 2)) {
    return checker_brush();
  }
  return current;
}

uint32_t wrap_coordinate(float v, float n) {
  // fmod keeps the sign of v, so a negative remainder is shifted up by n. With v = -0.5 and n = 4,
  // the remainder is -0.5, becomes 3.5 and gives 3.
  float r = std::fmod(v, n);
  if (r < 0.0f) r += n;
  if (!(r >= 0.0f) || !(r < n)) return 0;  // NaN, or a tiny negative that rounded up to n
  return uint32_t(r);
}

void perspective_floor(Surface& page, const Palette& palette, const Brush& tile, int32_t x,
                       int32_t y, int32_t w, int32_t h, int32_t horizon, float tile_size,
                       float angle, Color fg, Color bg) {
  // Clipping to the page is done in 64 bits, so x + w and y + h cannot overflow.
  const int64_t r0 = std::max<int64_t>(y, 0);
  const int64_t r1 = std::min<int64_t>(page.height(), int64_t(y) + h);
  const int64_t q0 = std::max<int64_t>(x, 0);
  const int64_t q1 = std::min<int64_t>(page.width(), int64_t(x) + w);
  if (r0 >= r1 || q0 >= q1) return;

  // With the horizon at 100 and the zone bottom at 300, depth is 200. Row 299 gives J = 199.5 and
  // K ≈ 1.0025, about one unit per pixel at the front; row 149 gives K ≈ 4.04.
  const float depth = std::max(float(int64_t(y) + h - horizon), 1.0f);
  const float m = float(x) + float(w) * 0.5f;
  const float t = tile_size;
  const float rad = angle * 0.017453292f;
  const float s = std::sin(rad), c = std::cos(rad);
  const Surface& bs = tile.surface;
  const uint32_t bwi = bs.width(), bhi = bs.height();
  const float bw = float(bwi), bh = float(bhi);

  // A shape brush paints only fg and bg: an RGBA shape brush is all bg, and an indexed one shows
  // bg on its transparent key. Other brushes give their own colours.
  auto colour_at = [&](uint32_t u, uint32_t v) -> Color {
    if (!tile.is_shape) return bs.get(u, v);
    if (bs.is_rgba()) return bg;
    return tile.transparent && bs.index_at(u, v) == tile.key ? bg : fg;
  };

  for (int64_t r = r0; r < r1; ++r) {
    const float J = float(r) + 0.5f - float(horizon);
    // At or above the horizon, K would be unbounded or negative.
    if (!(J > 0.5f)) continue;  // the horizon row and everything above it
    const float K = depth / J;
    // Z is the forward distance and X the offset from the zone's middle column, both scaled by K.
    // They are turned by the angle and divided by the tile size, giving tile units; multiplying by
    // the brush sides gives brush pixels.
    const float Z = 4.0f * t * K;
    for (int64_t q = q0; q < q1; ++q) {
      const float X = (float(q) + 0.5f - m) * K;
      const float u = ((X * c - Z * s) / t) * bw;
      const float v = ((X * s + Z * c) / t) * bh;
      const uint32_t ui = std::min(wrap_coordinate(u, bw), bwi - 1);
      const uint32_t vi = std::min(wrap_coordinate(v, bh), bhi - 1);
      page.put(int32_t(q), int32_t(r), colour_at(ui, vi), palette);
    }
  }
}

}  // namespace pixoria::perspective
