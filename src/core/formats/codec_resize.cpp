// Separable resampling: the taps of each axis computed once, columns then rows, on premultiplied
// colour when some pixels are not opaque.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/formats/codec_parts.hpp"

namespace pixoria::codec {

namespace {

using detail::check_view;
using detail::guarded;
using detail::to_byte;

// This is sinc(x)·sinc(x/3), which is zero from 3 on. Near 0 it returns 1 rather than dividing
// zero by zero.
double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}
double triangle(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

// The taps of one axis: output position o reads inputs first[o] .. first[o] + count[o] - 1 with
// weights[o * stride + k], normalised to a sum of 1.
struct Axis {
  std::vector<uint32_t> first, count;
  std::vector<float> weights;
  uint32_t stride = 0;
};

// Worked example for 1000 inputs to 250 outputs with Lanczos3: scale is 4, widen is 4, support is
// 12 and stride is 26. Output 0 has centre 2.0, reads inputs 0 to 13, and x = (i + 0.5 − 2) / 4.
Axis make_axis(uint32_t in, uint32_t out, Filter filter) {
  const double radius = filter == Filter::Lanczos3 ? 3.0 : 1.0;
  const double scale = double(in) / double(out);
  const double widen = std::max(scale, 1.0);  // a reduction widens the kernel to filter it
  const double support = radius * widen;
  Axis a;
  // This allows 2·support inputs plus one more at each end for the rounding of floor and ceil. The
  // inner loop also stops at the stride, so the weights of one output never spill into the next.
  a.stride = uint32_t(std::ceil(2 * support)) + 2;
  a.first.resize(out);
  a.count.resize(out);
  a.weights.assign(size_t(out) * a.stride, 0.0f);
  std::vector<double> w(a.stride);
  for (uint32_t o = 0; o < out; ++o) {
    // Pixel centres sit at +0.5, so the centres of output and input pixels line up at every scale.
    const double centre = (o + 0.5) * scale;
    const int64_t lo = std::max<int64_t>(0, int64_t(std::floor(centre - support)));
    const int64_t hi = std::min<int64_t>(in, int64_t(std::ceil(centre + support)));
    double sum = 0;
    uint32_t n = 0;
    for (int64_t i = lo; i < hi && n < a.stride; ++i, ++n) {
      const double x = (double(i) + 0.5 - centre) / widen;
      w[n] = filter == Filter::Lanczos3 ? lanczos3(x) : triangle(x);
      sum += w[n];
    }
    // Zero weights at either end are dropped so the resampling loops skip them. At least one tap
    // is always kept.
    uint32_t start = 0;
    while (n > 1 && w[start] == 0.0) ++start, --n;
    while (n > 1 && w[start + n - 1] == 0.0) --n;
    a.first[o] = uint32_t(lo) + start;
    a.count[o] = n;
    // Weights are normalised to sum to 1, so a flat area keeps its value. If the raw weights sum
    // to zero, the kept taps share equal weights instead.
    for (uint32_t k = 0; k < n; ++k)
      a.weights[size_t(o) * a.stride + k] =
          sum != 0.0 ? float(w[start + k] / sum) : 1.0f / float(n);
  }
  return a;
}

// A 3-channel view counts as opaque. A 4-channel view is opaque only if every alpha byte is 255.
bool fully_opaque(ImageView v) {
  if (v.channels != 4) return true;
  for (size_t i = 3; i < v.pixels.size(); i += 4)
    if (v.pixels[i] != 255) return false;
  return true;
}

}  // namespace

// For each output row, the vertical taps sum input rows into a float row of input width, and the
// horizontal taps then reduce that row to the output row. A requested size of 0 becomes 1.
CoreResult<Image> resize(ImageView v, uint32_t width, uint32_t height, Filter filter) {
  return guarded([&]() -> CoreResult<Image> {
    if (auto ok = check_view(v); !ok) return fail(ok.error());
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    constexpr uint32_t kMaxSide = 1u << 20;
    if (width > kMaxSide || height > kMaxSide || uint64_t(width) * height > kMaxPixels)
      return fail(CoreError::image(
          fmt::format("redimensionnement vers {} × {} refusé : {} pixels et {} de côté au plus",
                      width, height, kMaxPixels, kMaxSide)));
    const Axis ax = make_axis(v.width, width, filter);
    const Axis ay = make_axis(v.height, height, filter);
    const uint32_t c = v.channels;
    // Premultiplying only happens when channels is 4, which the loop stepping by 4 relies on.
    // Without alpha, every channel is weighted directly.
    const bool premultiply = !fully_opaque(v);
    Image out{width, height, c, {}};
    out.pixels.resize(size_t(width) * height * c);
    const size_t in_stride = size_t(v.width) * c;
    std::vector<float> column(in_stride);  // one output row resampled vertically, input width
    for (uint32_t oy = 0; oy < height; ++oy) {
      std::fill(column.begin(), column.end(), 0.0f);
      const float* wy = &ay.weights[size_t(oy) * ay.stride];
      for (uint32_t k = 0; k < ay.count[oy]; ++k) {
        const float w = wy[k];
        const uint8_t* src = v.pixels.data() + size_t(ay.first[oy] + k) * in_stride;
        if (premultiply) {
          for (size_t x = 0; x < in_stride; x += 4) {
            // Colour is weighted by w·alpha and column[x + 3] accumulates w·alpha, so the sum can
            // later be divided out.
            const float wa = w * float(src[x + 3]);
            column[x] += wa * float(src[x]);
            column[x + 1] += wa * float(src[x + 1]);
            column[x + 2] += wa * float(src[x + 2]);
            column[x + 3] += wa;
          }
        } else {
          for (size_t x = 0; x < in_stride; ++x) column[x] += w * float(src[x]);
        }
      }
      uint8_t* dst = out.pixels.data() + size_t(oy) * width * c;
      for (uint32_t ox = 0; ox < width; ++ox, dst += c) {
        const float* wx = &ax.weights[size_t(ox) * ax.stride];
        const float* col = column.data() + size_t(ax.first[ox]) * c;
        float acc[4] = {0, 0, 0, 0};
        for (uint32_t k = 0; k < ax.count[ox]; ++k, col += c)
          for (uint32_t ch = 0; ch < c; ++ch) acc[ch] += wx[k] * col[ch];
        // Example: taps 0.5 and 0.5 over opaque red and a fully transparent pixel give red
        // 0.5·255·255 and a = 127.5, so red stays 255. Where the summed alpha is 0, the colour
        // becomes 0.
        if (premultiply) {
          // Colours were weighted by alpha (0..255): dividing by the summed alpha undoes it.
          const float a = acc[3];
          for (int ch = 0; ch < 3; ++ch) dst[ch] = a > 0.0f ? to_byte(acc[ch] / a) : 0;
          dst[3] = to_byte(a);
        } else {
          for (uint32_t ch = 0; ch < c; ++ch) dst[ch] = to_byte(acc[ch]);
        }
      }
    }
    return out;
  });
}

}  // namespace pixoria::codec
