// Layers, blur and noise: the effects of the high-definition painting that go beyond one shape.
// Floats are combined in the order of the formulas, so every result is reproducible to the bit.
#include "core/engine/layers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/engine/numeric.hpp"

namespace pixoria::paint {

namespace {

struct Zone {
  uint32_t x0 = 0, y0 = 0, w = 0, h = 0;
  bool empty() const { return w == 0 || h == 0; }
};

// Columns max(x, 0) .. min(width, x + w) and the same for rows, ends excluded.
Zone clip_zone(const Surface& s, int32_t x, int32_t y, int32_t w, int32_t h) {
  const int64_t c0 = std::max<int64_t>(x, 0), c1 = std::min<int64_t>(s.width(), int64_t(x) + w);
  const int64_t r0 = std::max<int64_t>(y, 0), r1 = std::min<int64_t>(s.height(), int64_t(y) + h);
  if (c1 <= c0 || r1 <= r0) return {};
  return {uint32_t(c0), uint32_t(r0), uint32_t(c1 - c0), uint32_t(r1 - r0)};
}

// ---------------------------------------------------------------------------------------------
// Blur

constexpr size_t kLanes = 16;

// `count` repeats of an edge value in the running sums of `lanes` lines. Beyond a few line
// lengths (a radius far wider than the zone) the repeats are added at once, so the work stays
// bounded by the zone.
inline void add_repeats(float* __restrict sum, const float* __restrict v, size_t lanes,
                        int64_t count, int64_t n) {
  if (count <= 0) return;
  if (count <= 2 * n + 64) {
    for (int64_t c = 0; c < count; ++c) {
      for (size_t l = 0; l < lanes; ++l) sum[l] += v[l];
    }
  } else {
    for (size_t l = 0; l < lanes; ++l) sum[l] += v[l] * float(count);
  }
}

// Box filter of kLanes rows held side by side (value (x, lane) at in[x * kLanes + lane]) into
// out[x * kLanes + lane]: a running sum over positions -r..r with the edges repeated. The rows
// are independent, so their sums run together.
void box_rows(const float* __restrict in, int64_t n, int64_t r, float denom,
              float* __restrict out) {
  float sum[kLanes] = {};
  auto at = [&](int64_t pos) { return in + size_t(std::clamp<int64_t>(pos, 0, n - 1)) * kLanes; };
  add_repeats(sum, at(0), kLanes, r, n);  // positions -r..-1
  const int64_t inner_end = std::min<int64_t>(r, n - 1);
  for (int64_t p = 0; p <= inner_end; ++p) {
    const float* __restrict v = at(p);
    for (size_t l = 0; l < kLanes; ++l) sum[l] += v[l];
  }
  add_repeats(sum, at(n - 1), kLanes, r - (n - 1), n);  // positions n..r
  for (int64_t i = 0; i < n; ++i) {
    float* __restrict o = out + size_t(i) * kLanes;
    const float* __restrict add = at(i + r + 1);
    const float* __restrict gone = at(i - r);
    for (size_t l = 0; l < kLanes; ++l) o[l] = sum[l] / denom;
    for (size_t l = 0; l < kLanes; ++l) sum[l] += add[l];
    for (size_t l = 0; l < kLanes; ++l) sum[l] -= gone[l];
  }
}

// Every row of the plane. The rows go kLanes at a time through a block where they stand side by
// side (missing rows read as 0); the turn goes by squares of kLanes so that each cache line of a
// row is used whole at once (rows a power of two apart share cache sets).
void row_pass(float* p, uint32_t w, uint32_t h, int64_t r, float denom, float* block, float* out) {
  for (uint32_t y = 0; y < h; y += kLanes) {
    const size_t lanes = std::min<size_t>(kLanes, h - y);
    for (uint32_t x0 = 0; x0 < w; x0 += kLanes) {
      const uint32_t x1 = std::min<uint32_t>(w, x0 + kLanes);
      for (size_t l = 0; l < kLanes; ++l) {
        if (l < lanes) {
          const float* row = p + size_t(y + l) * w;
          for (uint32_t x = x0; x < x1; ++x) block[size_t(x) * kLanes + l] = row[x];
        } else {
          for (uint32_t x = x0; x < x1; ++x) block[size_t(x) * kLanes + l] = 0.0f;
        }
      }
    }
    box_rows(block, w, r, denom, out);
    for (uint32_t x0 = 0; x0 < w; x0 += kLanes) {
      const uint32_t x1 = std::min<uint32_t>(w, x0 + kLanes);
      for (size_t l = 0; l < lanes; ++l) {
        float* row = p + size_t(y + l) * w;
        for (uint32_t x = x0; x < x1; ++x) row[x] = out[size_t(x) * kLanes + l];
      }
    }
  }
}

// Every column of the plane at once, going down the rows with one running sum per column. A row
// is replaced by its outputs as soon as they are known; the originals that the sums still have
// to lose (the last r + 1 rows, or all of them when the box is taller) wait in a ring.
void column_pass(float* p, uint32_t w, uint32_t h, int64_t r, float denom, std::vector<float>& sums,
                 std::vector<float>& ring) {
  const int64_t n = h;
  const int64_t slots = std::min<int64_t>(r + 1, n);
  sums.assign(w, 0.0f);
  ring.resize(size_t(slots) * w);
  float* __restrict sum = sums.data();
  auto row = [&](int64_t y) { return p + size_t(y) * w; };
  auto saved = [&](int64_t y) { return ring.data() + size_t(y % slots) * w; };
  add_repeats(sum, row(0), w, r, n);  // positions -r..-1
  const int64_t inner_end = std::min<int64_t>(r, n - 1);
  for (int64_t y = 0; y <= inner_end; ++y) {
    const float* __restrict v = row(y);
    for (uint32_t x = 0; x < w; ++x) sum[x] += v[x];
  }
  add_repeats(sum, row(n - 1), w, r - (n - 1), n);  // positions n..r
  for (int64_t i = 0; i < n; ++i) {
    float* __restrict cur = row(i);
    std::copy_n(cur, w, saved(i));
    for (uint32_t x = 0; x < w; ++x) cur[x] = sum[x] / denom;
    const int64_t a = std::min<int64_t>(i + r + 1, n - 1);  // only the last row comes back
    const float* __restrict add = a > i ? row(a) : saved(a);
    const float* __restrict gone = saved(std::max<int64_t>(i - r, 0));
    for (uint32_t x = 0; x < w; ++x) sum[x] += add[x];
    for (uint32_t x = 0; x < w; ++x) sum[x] -= gone[x];
  }
}

// Three passes, each over every row then every column of the plane.
void blur_plane(float* p, uint32_t w, uint32_t h, int64_t r) {
  const float denom = float(2 * r + 1);
  const size_t len = size_t(w) * kLanes;
  std::unique_ptr<float[]> block(new float[len]), out(new float[len]);
  std::vector<float> sums, ring;
  for (int pass = 0; pass < 3; ++pass) {
    row_pass(p, w, h, r, denom, block.get(), out.get());
    column_pass(p, w, h, r, denom, sums, ring);
  }
}

// The same three passes streamed down the zone, the planes side by side: each stage takes rows
// in order and hands its own on in order, so the scratch memory is a band of rows per stage
// rather than a plane per channel. Every value goes through the operations of blur_plane in the
// same order, so the result is the same to the bit.
class BandStage {
 public:
  virtual ~BandStage() = default;
  virtual void push(const float* row) = 0;
  virtual void finish() = 0;
};

// The row pass: kLanes rows at a time, each plane of them through box_rows.
class RowBand final : public BandStage {
 public:
  RowBand(uint32_t w, size_t planes, int64_t r, float denom, BandStage& next)
      : w_(w),
        planes_(planes),
        r_(r),
        denom_(denom),
        next_(next),
        rows_(kLanes * planes * w),
        block_(size_t(w) * kLanes),
        out_(size_t(w) * kLanes) {}

  void push(const float* row) override {
    std::copy_n(row, planes_ * w_, rows_.data() + held_ * planes_ * w_);
    if (++held_ == kLanes) flush();
  }
  void finish() override {
    flush();
    next_.finish();
  }

 private:
  float* row(size_t l, size_t plane) { return rows_.data() + (l * planes_ + plane) * w_; }

  void flush() {
    if (held_ == 0) return;
    float* block = block_.data();
    for (size_t plane = 0; plane < planes_; ++plane) {
      for (uint32_t x0 = 0; x0 < w_; x0 += kLanes) {
        const uint32_t x1 = std::min<uint32_t>(w_, x0 + kLanes);
        for (size_t l = 0; l < kLanes; ++l) {
          const float* in = l < held_ ? row(l, plane) : nullptr;
          for (uint32_t x = x0; x < x1; ++x) block[size_t(x) * kLanes + l] = in ? in[x] : 0.0f;
        }
      }
      box_rows(block, w_, r_, denom_, out_.data());
      for (uint32_t x0 = 0; x0 < w_; x0 += kLanes) {
        const uint32_t x1 = std::min<uint32_t>(w_, x0 + kLanes);
        for (size_t l = 0; l < held_; ++l) {
          float* o = row(l, plane);
          for (uint32_t x = x0; x < x1; ++x) o[x] = out_[size_t(x) * kLanes + l];
        }
      }
    }
    for (size_t l = 0; l < held_; ++l) next_.push(row(l, 0));
    held_ = 0;
  }

  uint32_t w_;
  size_t planes_;
  int64_t r_;
  float denom_;
  BandStage& next_;
  size_t held_ = 0;
  std::vector<float> rows_, block_, out_;
};

// The column pass of column_pass over rows of `width` values, keeping the inputs from i - r to
// i + r + 1 while row i is given: a ring of 2r + 2 rows (the whole zone when it is shorter).
class ColumnBand final : public BandStage {
 public:
  ColumnBand(size_t width, int64_t n, int64_t r, float denom, BandStage& next)
      : width_(width),
        n_(n),
        r_(r),
        slots_(std::min<int64_t>(2 * r + 2, n)),
        denom_(denom),
        next_(next),
        ring_(size_t(slots_) * width),
        sums_(width, 0.0f),
        out_(width) {}

  static int64_t slots(int64_t n, int64_t r) { return std::min<int64_t>(2 * r + 2, n); }

  void push(const float* row) override {
    std::copy_n(row, width_, input(received_));
    ++received_;
    advance();
  }
  void finish() override { next_.finish(); }

 private:
  float* input(int64_t y) { return ring_.data() + size_t(y % slots_) * width_; }

  void advance() {
    float* __restrict sum = sums_.data();
    if (!started_) {
      const int64_t inner_end = std::min<int64_t>(r_, n_ - 1);
      if (received_ <= inner_end) return;
      add_repeats(sum, input(0), width_, r_, n_);  // positions -r..-1
      for (int64_t y = 0; y <= inner_end; ++y) {
        const float* __restrict v = input(y);
        for (size_t x = 0; x < width_; ++x) sum[x] += v[x];
      }
      add_repeats(sum, input(n_ - 1), width_, r_ - (n_ - 1), n_);  // positions n..r
      started_ = true;
    }
    for (; given_ < n_; ++given_) {
      const int64_t i = given_;
      const int64_t a = std::min<int64_t>(i + r_ + 1, n_ - 1);
      if (a >= received_) return;
      for (size_t x = 0; x < width_; ++x) out_[x] = sum[x] / denom_;
      next_.push(out_.data());
      const float* __restrict add = input(a);
      const float* __restrict gone = input(std::max<int64_t>(i - r_, 0));
      for (size_t x = 0; x < width_; ++x) sum[x] += add[x];
      for (size_t x = 0; x < width_; ++x) sum[x] -= gone[x];
    }
  }

  size_t width_;
  int64_t n_, r_, slots_;
  float denom_;
  BandStage& next_;
  int64_t received_ = 0, given_ = 0;
  bool started_ = false;
  std::vector<float> ring_, sums_, out_;
};

// Row pass, column pass, three times over.
class BandBlur {
 public:
  BandBlur(uint32_t w, uint32_t h, size_t planes, int64_t r, BandStage& sink)
      : c3_(planes * w, h, r, float(2 * r + 1), sink),
        r3_(w, planes, r, float(2 * r + 1), c3_),
        c2_(planes * w, h, r, float(2 * r + 1), r3_),
        r2_(w, planes, r, float(2 * r + 1), c2_),
        c1_(planes * w, h, r, float(2 * r + 1), r2_),
        r1_(w, planes, r, float(2 * r + 1), c1_) {}

  BandStage& input() { return r1_; }

  // Whether the bands hold fewer rows of the zone than the whole planes of blur_plane do.
  static bool smaller_than_planes(uint32_t h, size_t planes, int64_t r) {
    const uint64_t band = 3 * planes * (uint64_t(ColumnBand::slots(h, r)) + 2 * kLanes + 1);
    const uint64_t whole = 2 * uint64_t(h) + uint64_t(std::min<int64_t>(r + 1, h));
    return band < whole;
  }

 private:
  ColumnBand c3_;
  RowBand r3_;
  ColumnBand c2_;
  RowBand r2_;
  ColumnBand c1_;
  RowBand r1_;
};

bool zone_opaque(const Surface& surface, const Zone& z) {
  bool opaque = true;
  for (uint32_t j = 0; j < z.h && opaque; ++j) {
    surface.for_row_rgba(z.y0 + j, z.x0, z.x0 + z.w - 1,
                         [&](const uint32_t* row, uint32_t, uint32_t m) {
                           for (uint32_t q = 0; q < m; ++q)
                             opaque = opaque && color::alpha(row[q]) == 255;
                         });
  }
  return opaque;
}

// a = A / 255 of the source pixels.
std::array<float, 256> unit_alphas() {
  std::array<float, 256> unit;
  for (int v = 0; v < 256; ++v) unit[v] = float(v) / 255.0f;
  return unit;
}

// The zone's pixels from the blurred planes of one row: colours divided back by the blurred
// alpha, or by 1 where the alpha plane was left at 255.
void write_blurred_row(uint32_t* row, size_t q0, uint32_t m, const float* planes, size_t w,
                       bool alpha_blurred) {
  for (uint32_t q = 0; q < m; ++q) {
    const size_t at = q0 + q;
    const float alpha = alpha_blurred ? planes[3 * w + at] : 255.0f;
    const float a = alpha / 255.0f;
    uint32_t v = uint32_t(round_byte(alpha)) << 24;
    for (size_t c = 0; c < 3; ++c) {
      const uint8_t b = a > 0.0f ? round_byte(planes[c * w + at] / a) : 0;
      v |= uint32_t(b) << (8 * c);
    }
    row[q] = v;
  }
}

// Blur in bands: rows of the zone go in premultiplied, three colour planes and the alpha plane
// side by side, and come out blurred into the zone, a band of rows after they went in.
void blur_in_bands(Surface& surface, const Zone& z, int64_t r, bool alpha_blurred) {
  const size_t planes = alpha_blurred ? 4 : 3;
  const uint32_t last = z.x0 + z.w - 1;
  class Writer final : public BandStage {
   public:
    Writer(Surface& s, const Zone& z, bool alpha_blurred)
        : s_(s), z_(z), alpha_blurred_(alpha_blurred) {}
    void push(const float* planes) override {
      s_.for_row_rgba_mut(z_.y0 + j_, z_.x0, z_.x0 + z_.w - 1,
                          [&](uint32_t* row, uint32_t x0, uint32_t m) {
                            write_blurred_row(row, x0 - z_.x0, m, planes, z_.w, alpha_blurred_);
                          });
      ++j_;
    }
    void finish() override {}

   private:
    Surface& s_;
    const Zone& z_;
    bool alpha_blurred_;
    uint32_t j_ = 0;
  } writer(surface, z, alpha_blurred);
  BandBlur bands(z.w, z.h, planes, r, writer);
  const std::array<float, 256> unit = unit_alphas();
  std::vector<float> in(planes * z.w);
  for (uint32_t j = 0; j < z.h; ++j) {
    surface.for_row_rgba(z.y0 + j, z.x0, last, [&](const uint32_t* row, uint32_t x0, uint32_t m) {
      const size_t at = x0 - z.x0;
      for (uint32_t q = 0; q < m; ++q) {
        const uint32_t v = row[q];
        const float a = unit[color::alpha(v)];
        for (size_t c = 0; c < 3; ++c) in[c * z.w + at + q] = float((v >> (8 * c)) & 255u) * a;
        if (alpha_blurred) in[3 * z.w + at + q] = float(color::alpha(v));
      }
    });
    bands.input().push(in.data());
  }
  bands.input().finish();
}

// Blur of whole planes, one channel at a time, for boxes so tall that a band would hold more.
void blur_planes(Surface& surface, const Zone& z, int64_t r, bool alpha_blurred) {
  const size_t n = size_t(z.w) * z.h;
  const uint32_t last = z.x0 + z.w - 1;
  // The four premultiplied channels are filtered one plane at a time: the alpha plane first
  // (it divides the colours back), then each colour, written back before the next is read.
  std::unique_ptr<float[]> alpha_buf(new float[n]), plane_buf(new float[n]);
  float* const alpha = alpha_buf.get();
  float* const plane = plane_buf.get();
  for (uint32_t j = 0; j < z.h; ++j) {
    surface.for_row_rgba(z.y0 + j, z.x0, last, [&](const uint32_t* row, uint32_t x0, uint32_t m) {
      float* out = alpha + size_t(j) * z.w + (x0 - z.x0);
      for (uint32_t q = 0; q < m; ++q) out[q] = float(color::alpha(row[q]));
    });
  }
  if (alpha_blurred) blur_plane(alpha, z.w, z.h, r);
  // The alpha bytes of the result, then a = A / 255 in place: what divides the colours back.
  std::unique_ptr<uint8_t[]> alpha_bytes(new uint8_t[n]);
  for (size_t i = 0; i < n; ++i) {
    alpha_bytes[i] = round_byte(alpha[i]);
    alpha[i] = alpha[i] / 255.0f;
  }
  const std::array<float, 256> unit = unit_alphas();
  for (int shift : {0, 8, 16}) {
    for (uint32_t j = 0; j < z.h; ++j) {
      surface.for_row_rgba(z.y0 + j, z.x0, last, [&](const uint32_t* row, uint32_t x0, uint32_t m) {
        float* out = plane + size_t(j) * z.w + (x0 - z.x0);
        for (uint32_t q = 0; q < m; ++q) {
          out[q] = float((row[q] >> shift) & 255u) * unit[color::alpha(row[q])];
        }
      });
    }
    blur_plane(plane, z.w, z.h, r);
    for (uint32_t j = 0; j < z.h; ++j) {
      surface.for_row_rgba_mut(z.y0 + j, z.x0, last, [&](uint32_t* row, uint32_t x0, uint32_t m) {
        const size_t at = size_t(j) * z.w + (x0 - z.x0);
        for (uint32_t q = 0; q < m; ++q) {
          const float a = alpha[at + q];
          const uint8_t c = a > 0.0f ? round_byte(plane[at + q] / a) : 0;
          row[q] = (row[q] & ~(255u << shift)) | uint32_t(c) << shift;
        }
      });
    }
  }
  for (uint32_t j = 0; j < z.h; ++j) {
    surface.for_row_rgba_mut(z.y0 + j, z.x0, last, [&](uint32_t* row, uint32_t x0, uint32_t m) {
      const size_t at = size_t(j) * z.w + (x0 - z.x0);
      for (uint32_t q = 0; q < m; ++q) {
        row[q] = (row[q] & 0xFFFFFFu) | uint32_t(alpha_bytes[at + q]) << 24;
      }
    });
  }
}

// ---------------------------------------------------------------------------------------------
// Noise

constexpr int kOctaves = 5;

inline float lattice(uint32_t v, uint32_t qx_term, uint32_t qy_term) {
  uint32_t h = v ^ qx_term ^ qy_term;
  h ^= h >> 13;
  h *= 1274126177u;
  return float((h ^ (h >> 16)) & 0xFFFFu) / 65535.0f;
}

inline float smooth(float f) { return (3.0f - 2.0f * f) * (f * f); }

// ---------------------------------------------------------------------------------------------
// Merge

// The register an indexed pixel takes under a layer pixel; the last answer is kept, since a
// layer's pixels repeat in runs.
class IndexedMerge {
 public:
  explicit IndexedMerge(const Palette& p) : palette_(p) {}
  uint8_t merge(uint8_t reg, uint32_t layer_color, float k, Blend blend) {
    if (valid_ && reg == reg_ && layer_color == color_ && k == k_) return out_;
    const uint32_t c = blend_rgba(color::register_rgba(palette_, reg), layer_color, k, blend);
    out_ = color::nearest_register(palette_, c);
    reg_ = reg, color_ = layer_color, k_ = k, valid_ = true;
    return out_;
  }

 private:
  const Palette& palette_;
  bool valid_ = false;
  uint8_t reg_ = 0, out_ = 0;
  uint32_t color_ = 0;
  float k_ = 0;
};

// Layer pixels are paired with page pixels by their index in the two buffers, up to the smaller
// count. With a mask, only the layer pixels of its box take part (the others have alpha 0 once
// masked), and their alpha is scaled by the mask first.
void merge_pixels(Surface& below, const Surface& layer, const Palette& palette, float opacity,
                  Blend blend, const BoxMask* mask) {
  if (!layer.is_rgba() || !(opacity > 0.0f)) return;  // every k would be <= 0
  const uint64_t wl = layer.width(), wp = below.width();
  const uint64_t n = std::min<uint64_t>(wl * layer.height(), wp * below.height());
  uint32_t row0 = 0, row1 = layer.height() - 1, col0 = 0, col1 = layer.width() - 1;
  if (mask) {
    if (mask->box.empty()) return;
    row0 = uint32_t(mask->box.y0), row1 = uint32_t(mask->box.y1);
    col0 = uint32_t(mask->box.x0), col1 = uint32_t(mask->box.x1);
  }
  IndexedMerge indexed(palette);
  std::vector<uint32_t> run;
  std::vector<float> strength;
  for (uint32_t yl = row0; yl <= row1; ++yl) {
    uint32_t xl = col0;
    while (xl <= col1) {
      const uint64_t i = uint64_t(yl) * wl + xl;
      if (i >= n) return;
      const uint32_t yp = uint32_t(i / wp), xp = uint32_t(i % wp);
      const uint32_t len = uint32_t(std::min<uint64_t>({uint64_t(col1 - xl) + 1, wp - xp, n - i}));
      run.resize(len);
      strength.resize(len);
      layer.for_row_rgba(yl, xl, xl + len - 1, [&](const uint32_t* row, uint32_t x, uint32_t m) {
        std::copy_n(row, m, run.data() + (x - xl));
      });
      bool any = false;
      for (uint32_t q = 0; q < len; ++q) {
        float a = float(color::alpha(run[q]));
        if (mask) {
          const float mv = mask->values[size_t(yl - row0) * mask->box.width() + (xl + q - col0)];
          a = float(round_byte(a * mv));
        }
        const float k = a / 255.0f * opacity;
        strength[q] = k;
        any = any || k > 0.0f;
      }
      if (any) {
        if (below.is_rgba()) {
          below.for_row_rgba_mut(yp, xp, xp + len - 1, [&](uint32_t* row, uint32_t x, uint32_t m) {
            for (uint32_t q = 0; q < m; ++q) {
              const uint32_t at = x - xp + q;
              const float k = strength[at];
              if (!(k > 0.0f)) continue;
              row[q] = blend_rgba(row[q], run[at] | 0xFF000000u, k, blend);
            }
          });
        } else {
          below.for_row_index_mut(yp, xp, xp + len - 1, [&](uint8_t* row, uint32_t x, uint32_t m) {
            for (uint32_t q = 0; q < m; ++q) {
              const uint32_t at = x - xp + q;
              const float k = strength[at];
              if (!(k > 0.0f)) continue;
              row[q] = indexed.merge(row[q], run[at] | 0xFF000000u, k, blend);
            }
          });
        }
      }
      xl += len;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
void blur(Surface& surface, int32_t x, int32_t y, int32_t w, int32_t h, float radius) {
  if (surface.is_indexed() || !(radius >= 0.5f)) return;
  const Zone z = clip_zone(surface, x, y, w, h);
  if (z.empty()) return;
  const int64_t r = std::max<int64_t>(
      1,
      numeric::saturate<int32_t>(std::floor(std::sqrt(0.75f * (radius * radius) / 3.0f + 1.0f))));
  // An opaque zone blurs to 255 everywhere, exactly, while the box sums stay whole numbers a
  // float holds: its alpha plane needs no passes.
  const bool alpha_blurred = (2 * r + 1) * 255 >= (int64_t(1) << 24) || !zone_opaque(surface, z);
  if (BandBlur::smaller_than_planes(z.h, alpha_blurred ? 4 : 3, r)) {
    blur_in_bands(surface, z, r, alpha_blurred);
  } else {
    blur_planes(surface, z, r, alpha_blurred);
  }
}

void noise(Surface& surface, int32_t x, int32_t y, int32_t w, int32_t h, float scale,
           float strength, uint32_t seed, std::optional<uint32_t> color, Blend blend) {
  if (surface.is_indexed()) return;
  const Zone z = clip_zone(surface, x, y, w, h);
  if (z.empty()) return;
  const float s = std::fmax(scale, 0.5f);
  float freq[kOctaves], amp[kOctaves];
  uint32_t seeds[kOctaves];
  float f = 1.0f, a = 0.5f;
  uint32_t v = seed * 2246822519u;
  for (int o = 0; o < kOctaves; ++o) {
    freq[o] = f, amp[o] = a, seeds[o] = v;
    f *= 2.03f, a *= 0.5f, v -= 704192269u;
  }
  for (uint32_t j = 0; j < z.h; ++j) {
    const uint32_t py = z.y0 + j;
    // What each octave takes from the row alone.
    float sy[kOctaves];
    uint32_t qy0[kOctaves], qy1[kOctaves];
    for (int o = 0; o < kOctaves; ++o) {
      const float Y = float(py) / s * freq[o];
      const int32_t iy = numeric::saturate<int32_t>(std::floor(Y));
      sy[o] = smooth(Y - float(iy));
      qy0[o] = uint32_t(iy) * 668265263u;
      qy1[o] = (uint32_t(iy) + 1u) * 668265263u;
    }
    surface.for_row_rgba_mut(py, z.x0, z.x0 + z.w - 1, [&](uint32_t* row, uint32_t x0, uint32_t m) {
      for (uint32_t q = 0; q < m; ++q) {
        const uint32_t px = x0 + q;
        float total = 0.0f;
        for (int o = 0; o < kOctaves; ++o) {
          const float X = float(px) / s * freq[o];
          const int32_t ix = numeric::saturate<int32_t>(std::floor(X));
          const float sx = smooth(X - float(ix));
          const uint32_t qx0 = uint32_t(ix) * 374761393u, qx1 = (uint32_t(ix) + 1u) * 374761393u;
          const float v00 = lattice(seeds[o], qx0, qy0[o]), v10 = lattice(seeds[o], qx1, qy0[o]);
          const float v01 = lattice(seeds[o], qx0, qy1[o]), v11 = lattice(seeds[o], qx1, qy1[o]);
          const float top = v00 + (v10 - v00) * sx;
          const float bottom = v01 + (v11 - v01) * sx;
          total += (top + (bottom - top) * sy[o]) * amp[o];
        }
        const float n = total / 0.96875f;
        if (color) {
          const float k = std::clamp(n * strength, 0.0f, 1.0f);
          row[q] = blend_rgba(row[q], *color, k == k ? k : 0.0f, blend);
        } else {
          const float mul = (n - 0.5f) * 2.0f * strength + 1.0f;
          const uint32_t p = row[q];
          row[q] = color::rgba(round_byte(float(color::red(p)) * mul),
                               round_byte(float(color::green(p)) * mul),
                               round_byte(float(color::blue(p)) * mul), color::alpha(p));
        }
      }
    });
  }
}

void merge_surface(Surface& below, const Surface& layer, const Palette& palette, float opacity,
                   Blend blend) {
  merge_pixels(below, layer, palette, opacity, blend, nullptr);
}

void merge_layer(Surface& below, const Surface& layer, const Palette& palette, float opacity,
                 Blend blend, const std::optional<Shape>& mask) {
  if (!mask) {
    merge_surface(below, layer, palette, opacity, blend);
    return;
  }
  // Only the mask's box is masked and merged: outside it every masked alpha is 0.
  const BoxMask m = shape_box_mask(*mask, layer.width(), layer.height());
  merge_pixels(below, layer, palette, opacity, blend, &m);
}

}  // namespace pixoria::paint
