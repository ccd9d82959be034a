#include "core/retro/quantize.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "core/engine/numeric.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pixoria::quantize {

namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The caller's pixels, padded with black when the array is shorter than the size it announced.
std::span<const Pixel> at_least(std::span<const Pixel> pixels, uint64_t count,
                                std::vector<Pixel>& padded) {
  if (pixels.size() >= count) return pixels;
  padded.assign(pixels.begin(), pixels.end());
  padded.resize(size_t(count), Pixel{0, 0, 0});
  return padded;
}

// ---- median cut ----

constexpr float kChannelWeight[3] = {1.0f, 1.2f, 0.8f};

// Equal pixels one after the other in a box, kept as one colour and how many. A stable sort by
// one channel keeps such pixels together (nothing lies between them to come between them), so
// sorting and splitting runs gives the very boxes that the pixels one by one would give.
struct Run {
  Pixel p;
  uint32_t count;
};

// The best split of a box: its score and channel; -1 for a box that cannot be split.
struct Score {
  float value = -1.0f;
  uint8_t channel = 0;
};

// `runs` hold `count` pixels.
Score score_box(std::span<const Run> runs, size_t count) {
  Score s;
  if (count < 2) return s;
  float lo[3], hi[3];
  for (int c = 0; c < 3; ++c) lo[c] = hi[c] = runs[0].p[c];
  for (const Run& r : runs) {
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], r.p[c]);
      hi[c] = std::max(hi[c], r.p[c]);
    }
  }
  const float root = std::sqrt(static_cast<float>(count));
  for (uint8_t c = 0; c < 3; ++c) {
    const float v = (hi[c] - lo[c]) * kChannelWeight[c] * root;
    if (v > s.value) s = {v, c};  // a NaN score never wins
  }
  return s;
}

// Max of the box scores with the lowest position on ties, kept over positions that move.
class ScoreTree {
 public:
  explicit ScoreTree(size_t capacity) {
    while (leaves_ < capacity) leaves_ <<= 1;
    nodes_.assign(2 * leaves_, Node{});
  }
  void set(size_t pos, float score) {
    size_t i = leaves_ + pos;
    nodes_[i] = {score, pos};
    for (i >>= 1; i >= 1; i >>= 1) {
      const Node& l = nodes_[2 * i];
      const Node& r = nodes_[2 * i + 1];
      nodes_[i] = r.score > l.score ? r : l;
    }
  }
  void clear(size_t pos) { set(pos, -1.0f); }
  float best_score() const { return nodes_[1].score; }
  size_t best_pos() const { return nodes_[1].pos; }

 private:
  struct Node {
    float score = -1.0f;
    size_t pos = 0;
  };
  size_t leaves_ = 1;
  std::vector<Node> nodes_;
};

// A float as an unsigned key of the same order; -0 and +0 share one key, as they compare equal.
inline uint32_t order_key(float v) {
  if (v == 0.0f) v = 0.0f;
  const uint32_t b = std::bit_cast<uint32_t>(v);
  return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}

// Buffers of the radix sort, as large as the largest box, allocated once per median cut and
// left uninitialised (every element is written before it is read).
struct SortScratch {
  size_t size = 0;
  std::unique_ptr<uint32_t[]> keys, keys2;
  std::unique_ptr<Run[]> runs;
};

// One stable counting pass on `bits` bits of the keys from `shift`; false when every key has
// the same digit there, so that nothing would move.
template <int kBits>
bool radix_pass(size_t n, int shift, const uint32_t* keys, uint32_t* keys_out, const Run* from,
                Run* to, std::vector<size_t>& count) {
  constexpr uint32_t kMask = (1u << kBits) - 1;
  count.assign(size_t(1) << kBits, 0);
  for (size_t i = 0; i < n; ++i) ++count[(keys[i] >> shift) & kMask];
  if (count[(keys[0] >> shift) & kMask] == n) return false;
  size_t sum = 0;
  for (size_t& c : count) {
    const size_t k = c;
    c = sum;
    sum += k;
  }
  for (size_t i = 0; i < n; ++i) {
    const size_t d = count[(keys[i] >> shift) & kMask]++;
    keys_out[d] = keys[i];
    to[d] = from[i];
  }
  return true;
}

// Stable ascending sort of a box's runs by one channel: a radix sort for large boxes, which
// orders equal keys exactly as a stable comparison sort would.
void sort_box(std::span<Run> box, int channel, SortScratch& scratch) {
  if (box.size() < 64) {
    std::stable_sort(box.begin(), box.end(),
                     [channel](const Run& a, const Run& b) { return a.p[channel] < b.p[channel]; });
    return;
  }
  const size_t n = box.size();
  if (scratch.size < n) {
    scratch.keys.reset(new uint32_t[n]);
    scratch.keys2.reset(new uint32_t[n]);
    scratch.runs.reset(new Run[n]);
    scratch.size = n;
  }
  uint32_t* keys = scratch.keys.get();
  uint32_t* keys2 = scratch.keys2.get();
  Run* from = box.data();
  Run* to = scratch.runs.get();
  for (size_t i = 0; i < n; ++i) keys[i] = order_key(from[i].p[channel]);
  std::vector<size_t> count;
  auto pass = [&](auto moved) {
    if (moved) {
      std::swap(keys, keys2);
      std::swap(from, to);
    }
  };
  // Large boxes take two passes of 16 bits (the histogram pays off), smaller ones three of 11.
  if (n >= (size_t(1) << 15)) {
    for (int shift : {0, 16}) pass(radix_pass<16>(n, shift, keys, keys2, from, to, count));
  } else {
    for (int shift : {0, 11, 22}) pass(radix_pass<11>(n, shift, keys, keys2, from, to, count));
  }
  if (from != box.data()) std::copy_n(from, n, box.data());
}

// The mean colour of a box: running float sums divided by the count, rounded and clamped.
Rgb box_average(std::span<const Pixel> box) {
  float sum[3] = {0, 0, 0};
  for (const Pixel& p : box) {
    sum[0] += p[0];
    sum[1] += p[1];
    sum[2] += p[2];
  }
  const float n = static_cast<float>(box.size());
  return {numeric::round_to<uint8_t>(sum[0] / n), numeric::round_to<uint8_t>(sum[1] / n),
          numeric::round_to<uint8_t>(sum[2] / n)};
}

// box_average of the pixels that the runs hold, added one by one in the same order.
Rgb run_average(std::span<const Run> runs, size_t count) {
  float sum[3] = {0, 0, 0};
  for (const Run& r : runs) {
    for (uint32_t k = 0; k < r.count; ++k) {
      sum[0] += r.p[0];
      sum[1] += r.p[1];
      sum[2] += r.p[2];
    }
  }
  const float n = static_cast<float>(count);
  return {numeric::round_to<uint8_t>(sum[0] / n), numeric::round_to<uint8_t>(sum[1] / n),
          numeric::round_to<uint8_t>(sum[2] / n)};
}

// ---- remap ----

// The nearest register by 3dr² + 4dg² + 2db², lowest register on ties. The key cube is cut
// into 8x8x8 cells; the first key met in a cell lists the registers that can be nearest to some
// key of that cell (their smallest distance to the cell is at most the largest distance of the
// best one), so each key searches only a few registers and the answer stays exact.
class NearestSearch {
 public:
  NearestSearch(const Palette& palette, size_t count) : count_(count) {
    for (size_t i = 0; i < count; ++i) {
      colour_[i] = {int32_t(palette[3 * i]), int32_t(palette[3 * i + 1]),
                    int32_t(palette[3 * i + 2])};
    }
    first_.assign(kCells, kUnbuilt);
  }

  uint8_t find(int r, int g, int b) {
    const uint32_t cell =
        uint32_t(r >> kShift) << 10 | uint32_t(g >> kShift) << 5 | uint32_t(b >> kShift);
    if (first_[cell] == kUnbuilt) build(cell);
    const uint8_t* c = pool_.data() + first_[cell];
    const uint32_t n = size_[cell];
    int best_reg = c[0];
    int64_t best = distance(colour_[c[0]], r, g, b);
    for (uint32_t i = 1; i < n; ++i) {
      const int64_t d = distance(colour_[c[i]], r, g, b);
      if (d < best) {
        best = d;
        best_reg = c[i];
      }
    }
    return uint8_t(best_reg);
  }

 private:
  static constexpr int kShift = 4;
  static constexpr uint32_t kCells = 1u << 15;
  static constexpr uint32_t kUnbuilt = 0xFFFFFFFFu;
  using Rgb32 = std::array<int32_t, 3>;

  static int64_t distance(const Rgb32& c, int r, int g, int b) {
    const int64_t dr = c[0] - r, dg = c[1] - g, db = c[2] - b;
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
  }
  // Smallest and largest distance along one axis between v and the keys lo..hi.
  static int64_t near_axis(int v, int lo, int hi) { return v < lo ? lo - v : v > hi ? v - hi : 0; }
  static int64_t far_axis(int v, int lo, int hi) {
    return std::max(std::abs(v - lo), std::abs(v - hi));
  }

  void build(uint32_t cell) {
    const int lo[3] = {int(cell >> 10) << kShift, int((cell >> 5) & 31) << kShift,
                       int(cell & 31) << kShift};
    const int span = (1 << kShift) - 1;
    static constexpr int64_t kWeight[3] = {3, 4, 2};
    std::array<int64_t, 256> near{};
    int64_t bound = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < count_; ++i) {
      int64_t dn = 0, df = 0;
      for (int a = 0; a < 3; ++a) {
        const int64_t n = near_axis(colour_[i][a], lo[a], lo[a] + span);
        const int64_t f = far_axis(colour_[i][a], lo[a], lo[a] + span);
        dn += kWeight[a] * n * n;
        df += kWeight[a] * f * f;
      }
      near[i] = dn;
      bound = std::min(bound, df);
    }
    first_[cell] = uint32_t(pool_.size());
    for (size_t i = 0; i < count_; ++i) {
      if (near[i] <= bound) pool_.push_back(uint8_t(i));
    }
    size_[cell] = uint16_t(pool_.size() - first_[cell]);
  }

  std::array<Rgb32, 256> colour_{};
  size_t count_ = 0;
  std::vector<uint32_t> first_;
  std::array<uint16_t, kCells> size_{};
  std::vector<uint8_t> pool_;
};

inline uint8_t key_channel(float v) { return numeric::saturate<uint8_t>(v); }

constexpr float k7 = 7.0f / 16.0f, k3 = 3.0f / 16.0f, k5 = 5.0f / 16.0f, k1 = 1.0f / 16.0f;

// A NaN channel (a cell that covered no source) is black for its error too, so that it does not
// spread NaN over the rest of the picture.
inline float unnan(float v) { return v != v ? 0.0f : v; }

inline void add_error(Pixel& p, const float err[3], float weight) {
  p[0] += err[0] * weight;
  p[1] += err[1] * weight;
  p[2] += err[2] * weight;
}

// A channel clamped to 0..255; NaN counts as 0.
inline float clamp_channel(float v) {
  if (!(v > 0.0f)) return 0.0f;
  return v > 255.0f ? 255.0f : v;
}

}  // namespace

namespace {

// The area resample over any source: at(k, l) is the pixel of source row k, column l.
template <class At>
std::vector<Pixel> resample_with(At&& at, uint32_t src_w, uint32_t src_h, uint32_t dst_w,
                                 uint32_t dst_h) {
  std::vector<Pixel> out(size_t(uint64_t(dst_w) * dst_h), Pixel{0, 0, 0});
  if (out.empty()) return out;
  const float sx = static_cast<float>(src_w) / static_cast<float>(dst_w);
  const float sy = static_cast<float>(src_h) / static_cast<float>(dst_h);
  for (uint32_t y = 0; y < dst_h; ++y) {
    Pixel* row = out.data() + size_t(y) * dst_w;
    const float y0 = static_cast<float>(y) * sy;
    const float y1 = static_cast<float>(uint64_t(y) + 1) * sy;
    const uint64_t ys = numeric::floor_to<uint64_t>(y0);
    if (ys >= src_h || y1 <= static_cast<float>(ys)) {
      std::fill(row, row + dst_w, Pixel{kNan, kNan, kNan});
      continue;
    }
    for (uint32_t x = 0; x < dst_w; ++x) {
      const float x0 = static_cast<float>(x) * sx;
      const float x1 = static_cast<float>(uint64_t(x) + 1) * sx;
      const uint64_t xs = numeric::floor_to<uint64_t>(x0);
      if (xs >= src_w || x1 <= static_cast<float>(xs)) {
        row[x] = {kNan, kNan, kNan};
        continue;
      }
      float acc[3] = {0, 0, 0};
      float weights = 0.0f;
      for (uint64_t k = ys;; ++k) {
        const float wy =
            std::min(y1, static_cast<float>(k + 1)) - std::max(y0, static_cast<float>(k));
        for (uint64_t l = xs;; ++l) {
          const float wx =
              std::min(x1, static_cast<float>(l + 1)) - std::max(x0, static_cast<float>(l));
          const float wgt = wx * wy;
          const Pixel p = at(k, l);
          acc[0] += wgt * p[0];
          acc[1] += wgt * p[1];
          acc[2] += wgt * p[2];
          weights += wgt;
          if (!(l + 1 < src_w && x1 > static_cast<float>(l + 1))) break;
        }
        if (!(k + 1 < src_h && y1 > static_cast<float>(k + 1))) break;
      }
      row[x] = {acc[0] / weights, acc[1] / weights, acc[2] / weights};
    }
  }
  return out;
}

}  // namespace

std::vector<Pixel> resample_area(std::span<const Pixel> pixels, uint32_t src_w, uint32_t src_h,
                                 uint32_t dst_w, uint32_t dst_h) {
  std::vector<Pixel> padded;
  const std::span<const Pixel> src = at_least(pixels, uint64_t(src_w) * src_h, padded);
  return resample_with([&](uint64_t k, uint64_t l) { return src[k * src_w + l]; }, src_w, src_h,
                       dst_w, dst_h);
}

std::vector<Pixel> resample_area_bytes(std::span<const uint8_t> bytes, uint32_t channels,
                                       uint32_t stride, uint32_t x, uint32_t y, uint32_t src_w,
                                       uint32_t src_h, uint32_t dst_w, uint32_t dst_h) {
  const bool fits = channels >= 3 && src_w > 0 && src_h > 0 && uint64_t(x) + src_w <= stride &&
                    (uint64_t(y) + src_h) * stride * channels <= bytes.size();
  if (!fits) return resample_area({}, 0, 0, dst_w, dst_h);
  const uint8_t* base = bytes.data() + (uint64_t(y) * stride + x) * channels;
  const uint64_t row_bytes = uint64_t(stride) * channels;
  return resample_with(
      [&](uint64_t k, uint64_t l) {
        const uint8_t* p = base + k * row_bytes + l * channels;
        return Pixel{float(p[0]), float(p[1]), float(p[2])};
      },
      src_w, src_h, dst_w, dst_h);
}

std::vector<Rgb> median_cut(std::span<const Pixel> pixels, size_t n) {
  if (pixels.empty()) return {};
  // One copy of the pixels, equal neighbours as runs (samples often repeat a colour many times).
  struct Box {
    std::vector<Run> runs;
    size_t count = 0;
    Score score;
  };
  std::vector<Box> boxes(1);
  {
    std::vector<Run>& all = boxes[0].runs;
    for (Pixel p : pixels) {
      // NaN has no order: the cells of a resample that cover nothing count as black.
      for (float& c : p) {
        if (c != c) c = 0.0f;
      }
      if (!all.empty() && all.back().count != UINT32_MAX &&
          std::memcmp(&all.back().p, &p, sizeof(Pixel)) == 0) {
        ++all.back().count;
      } else {
        all.push_back({p, 1});
      }
    }
    boxes[0].count = pixels.size();
  }
  // Every split leaves two non-empty boxes, so there are never more boxes than pixels.
  const size_t limit = std::min(n, pixels.size());
  boxes[0].score = score_box(boxes[0].runs, boxes[0].count);
  ScoreTree tree(std::max<size_t>(limit, 1));
  tree.set(0, boxes[0].score.value);
  SortScratch scratch;
  while (boxes.size() < limit) {
    if (!(tree.best_score() > 0.0f)) break;
    const size_t pos = tree.best_pos();
    Box chosen = std::move(boxes[pos]);
    const size_t last = boxes.size() - 1;
    if (pos != last) {
      boxes[pos] = std::move(boxes[last]);
      tree.set(pos, boxes[pos].score.value);
    }
    boxes.pop_back();
    tree.clear(last);
    sort_box(chosen.runs, chosen.score.channel, scratch);
    // The first half of the pixels, cutting the run that straddles the middle in two.
    const size_t half = chosen.count / 2;
    Box low, high;
    size_t seen = 0, k = 0;
    while (seen + chosen.runs[k].count <= half) seen += chosen.runs[k++].count;
    low.runs.assign(chosen.runs.begin(), chosen.runs.begin() + ptrdiff_t(k));
    const uint32_t before = uint32_t(half - seen);
    if (before > 0) low.runs.push_back({chosen.runs[k].p, before});
    high.runs.push_back({chosen.runs[k].p, chosen.runs[k].count - before});
    high.runs.insert(high.runs.end(), chosen.runs.begin() + ptrdiff_t(k) + 1, chosen.runs.end());
    low.count = half;
    high.count = chosen.count - half;
    for (Box* b : {&low, &high}) {
      b->score = score_box(b->runs, b->count);
      boxes.push_back(std::move(*b));
      tree.set(boxes.size() - 1, boxes.back().score.value);
    }
  }
  std::vector<Rgb> colors;
  colors.reserve(boxes.size());
  for (const Box& b : boxes) colors.push_back(run_average(b.runs, b.count));
  std::stable_sort(colors.begin(), colors.end(), [](const Rgb& a, const Rgb& b) {
    return 3 * a[0] + 6 * a[1] + a[2] < 3 * b[0] + 6 * b[1] + b[2];
  });
  return colors;
}

std::vector<Rgb> box_averages(std::span<const Box> boxes) {
  std::vector<Rgb> colors;
  colors.reserve(boxes.size());
  for (const Box& box : boxes) {
    if (!box.empty()) colors.push_back(box_average(box));
  }
  return colors;
}

Surface remap_dithered(std::span<const Pixel> pixels, uint32_t width, uint32_t height,
                       const Palette& palette, size_t count, float strength) {
  count = std::clamp<size_t>(count, 1, 256);
  Surface out = Surface::new_indexed(width, height, 0);
  if (width == 0 || height == 0) return out;
  // A picture larger than a surface is still diffused whole; only what fits is kept.
  const uint32_t keep_w = std::min(width, out.width());
  const uint32_t keep_h = std::min(height, out.height());

  // On the heap: its cell tables take 192 KiB.
  auto search = std::make_unique<NearestSearch>(palette, count);
  const bool diffuse = strength > 0.0f;
  const uint64_t stride = width;
  // A pixel array shorter than its sizes is the caller's fault: the work then stays within the
  // surface instead of growing with sizes that no pixels back.
  if (pixels.size() < stride * height) {
    width = keep_w;
    height = keep_h;
  }
  const size_t w = width;

  // Two working rows: the one visited and the one below, which receives diffused error.
  std::vector<Pixel> cur(w), next(w);
  auto load = [&](std::vector<Pixel>& dst, uint64_t y) {
    const uint64_t first = y * stride;
    const uint64_t avail = first < pixels.size() ? std::min<uint64_t>(w, pixels.size() - first) : 0;
    if (avail > 0) std::copy_n(pixels.data() + first, avail, dst.begin());
    std::fill(dst.begin() + std::ptrdiff_t(avail), dst.end(), Pixel{0, 0, 0});
  };
  load(cur, 0);
  if (height > 1) load(next, 1);
  std::vector<uint8_t> indices(w);

  for (uint32_t y = 0; y < height; ++y) {
    const bool forward = (y & 1) == 0;
    const bool below = uint64_t(y) + 1 < height;
    for (size_t i = 0; i < w; ++i) {
      const size_t x = forward ? i : w - 1 - i;
      Pixel& v = cur[x];
      const uint8_t kr = key_channel(v[0]), kg = key_channel(v[1]), kb = key_channel(v[2]);
      const int reg = search->find(kr, kg, kb);
      indices[x] = uint8_t(reg);
      if (!diffuse) continue;
      const float err[3] = {(unnan(v[0]) - float(palette[3 * reg])) * strength,
                            (unnan(v[1]) - float(palette[3 * reg + 1])) * strength,
                            (unnan(v[2]) - float(palette[3 * reg + 2])) * strength};
      const bool has_ahead = forward ? x + 1 < w : x > 0;
      const bool has_behind = forward ? x > 0 : x + 1 < w;
      const size_t ahead = forward ? x + 1 : x - 1;
      const size_t behind = forward ? x - 1 : x + 1;
      if (has_ahead) add_error(cur[ahead], err, k7);
      if (below) {
        if (has_behind) add_error(next[behind], err, k3);
        add_error(next[x], err, k5);
        if (has_ahead) add_error(next[ahead], err, k1);
      }
    }
    if (y < keep_h) {
      out.for_row_index_mut(y, 0, keep_w - 1, [&](uint8_t* row, uint32_t x0, uint32_t n) {
        std::memcpy(row, indices.data() + x0, n);
      });
    }
    if (below) {
      cur.swap(next);
      if (uint64_t(y) + 2 < height) load(next, uint64_t(y) + 2);
    }
  }
  return out;
}

namespace {

// The usable registers' colours as floats, in register order; returns how many.
size_t gather_usable(const Palette& palette, const std::array<bool, 256>& usable, float* r,
                     float* g, float* b, uint8_t* reg) {
  size_t n = 0;
  for (size_t i = 0; i < 256; ++i) {
    if (!usable[i]) continue;
    r[n] = float(palette[3 * i]);
    g[n] = float(palette[3 * i + 1]);
    b[n] = float(palette[3 * i + 2]);
    reg[n] = uint8_t(i);
    ++n;
  }
  return n;
}

}  // namespace

NearestUsable::NearestUsable(const Palette& palette, const std::array<bool, 256>& usable) {
  count_ = gather_usable(palette, usable, r_.data(), g_.data(), b_.data(), reg_.data());
  // Padding whose distance overflows to infinity, never below the starting best.
  for (size_t i = count_; i < (count_ + kBlock - 1) / kBlock * kBlock && i < 256; ++i) {
    r_[i] = g_[i] = b_[i] = 1e30f;
  }
}

NearestUsable::Found NearestUsable::find(float r, float g, float b) const {
  // Eight lanes each keep their first strictly smallest distance over the blocks (vector code,
  // no branch on the colours); the lanes then give the smallest distance, the lowest position
  // on ties, which is the first strictly smallest of all.
  alignas(32) float best[kBlock];
  alignas(32) uint32_t at[kBlock];
  for (size_t k = 0; k < kBlock; ++k) {
    best[k] = std::numeric_limits<float>::max();
    at[k] = uint32_t(k);
  }
  for (size_t base = 0; base < count_; base += kBlock) {
    for (size_t k = 0; k < kBlock; ++k) {
      const float dr = r - r_[base + k];
      const float dg = g - g_[base + k];
      const float db = b - b_[base + k];
      const float d = 3.0f * (dr * dr) + 4.0f * (dg * dg) + 2.0f * (db * db);
      const bool nearer = d < best[k];
      best[k] = nearer ? d : best[k];
      at[k] = nearer ? uint32_t(base + k) : at[k];
    }
  }
  float d = best[0];
  uint32_t pos = at[0];
  for (size_t k = 1; k < kBlock; ++k) {
    if (best[k] < d || (best[k] == d && at[k] < pos)) {
      d = best[k];
      pos = at[k];
    }
  }
  // Nothing nearer than the start: register 0.
  const bool found = d < std::numeric_limits<float>::max() && pos < count_;
  return {found ? reg_[pos] : uint8_t(0), d};
}

namespace {

// NearestUsable's answer for colours clamped to 0..255, found among a few registers. The cube is
// cut into 16x16x16 cells; the first colour met in a cell lists the registers that can be nearest
// to some colour of it (their smallest distance to the cell is at most the largest distance of
// the best one, with a margin far above float rounding), in register order. The distances of the
// listed registers are computed as NearestUsable computes them, so the lowest register of the
// smallest float distance, its answer, is the first smallest found here.
class NearestCells {
 public:
  NearestCells(const Palette& palette, const std::array<bool, 256>& usable)
      : all_(palette, usable) {
    count_ = gather_usable(palette, usable, r_.data(), g_.data(), b_.data(), reg_.data());
    first_.fill(kUnbuilt);
  }

  // r, g and b lie in 0..255.
  uint8_t find(float r, float g, float b) {
    if (count_ == 0) return all_.find(r, g, b).reg;
    const uint32_t cell = (uint32_t(r) >> kShift) << (2 * kBits) |
                          (uint32_t(g) >> kShift) << kBits | (uint32_t(b) >> kShift);
    if (first_[cell] == kUnbuilt) [[unlikely]]
      build(cell);
    const Block* block = blocks_.data() + first_[cell];
    const Block* end = block + size_[cell];
    // Each lane keeps its first strictly smallest distance; the lanes then give the smallest,
    // the lowest position on ties, which is the first strictly smallest of all.
#if defined(__SSE2__)
    const __m128 vr = _mm_set1_ps(r), vg = _mm_set1_ps(g), vb = _mm_set1_ps(b);
    __m128 vbest = _mm_set1_ps(std::numeric_limits<float>::max());
    __m128i vat = _mm_setzero_si128();
    for (; block != end; ++block) {
      const __m128 dr = _mm_sub_ps(vr, _mm_load_ps(block->r));
      const __m128 dg = _mm_sub_ps(vg, _mm_load_ps(block->g));
      const __m128 db = _mm_sub_ps(vb, _mm_load_ps(block->b));
      const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(3.0f), _mm_mul_ps(dr, dr)),
                                             _mm_mul_ps(_mm_set1_ps(4.0f), _mm_mul_ps(dg, dg))),
                                  _mm_mul_ps(_mm_set1_ps(2.0f), _mm_mul_ps(db, db)));
      const __m128 nearer = _mm_cmplt_ps(d, vbest);
      vbest = _mm_or_ps(_mm_and_ps(nearer, d), _mm_andnot_ps(nearer, vbest));
      const __m128i take = _mm_castps_si128(nearer);
      vat = _mm_or_si128(
          _mm_and_si128(take, _mm_load_si128(reinterpret_cast<const __m128i*>(block->pos))),
          _mm_andnot_si128(take, vat));
    }
    // Without branches, which the colours would make unpredictable: the smallest distance in
    // every lane, then the lowest position among the lanes that hold it. Distances are never
    // NaN; positions are below 256, so the 16-bit minimum of each lane's low half is theirs.
    __m128 low = _mm_min_ps(vbest, _mm_shuffle_ps(vbest, vbest, _MM_SHUFFLE(2, 3, 0, 1)));
    low = _mm_min_ps(low, _mm_shuffle_ps(low, low, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i tie = _mm_castps_si128(_mm_cmpeq_ps(vbest, low));
    __m128i first =
        _mm_or_si128(_mm_and_si128(tie, vat), _mm_andnot_si128(tie, _mm_set1_epi32(1024)));
    first = _mm_min_epi16(first, _mm_shuffle_epi32(first, _MM_SHUFFLE(2, 3, 0, 1)));
    first = _mm_min_epi16(first, _mm_shuffle_epi32(first, _MM_SHUFFLE(1, 0, 3, 2)));
    return reg_[size_t(_mm_cvtsi128_si32(first))];
#else
    float best[4];
    int32_t at[4];
    for (int k = 0; k < 4; ++k) {
      best[k] = std::numeric_limits<float>::max();
      at[k] = 0;
    }
    for (; block != end; ++block) {
      for (int k = 0; k < 4; ++k) {
        const float dr = r - block->r[k];
        const float dg = g - block->g[k];
        const float db = b - block->b[k];
        const float d = 3.0f * (dr * dr) + 4.0f * (dg * dg) + 2.0f * (db * db);
        if (d < best[k]) {
          best[k] = d;
          at[k] = block->pos[k];
        }
      }
    }
    float d = best[0];
    int32_t pos = at[0];
    for (int k = 1; k < 4; ++k) {
      if (best[k] < d || (best[k] == d && at[k] < pos)) {
        d = best[k];
        pos = at[k];
      }
    }
    return reg_[size_t(pos)];
#endif
  }

 private:
  static constexpr int kShift = 4;
  static constexpr int kBits = 8 - kShift;
  static constexpr uint32_t kCells = 1u << (3 * kBits);
  static constexpr uint32_t kUnbuilt = 0xFFFFFFFFu;

  // Four listed registers, their colours lane by lane; unused lanes are too far to be chosen.
  struct alignas(16) Block {
    float r[4], g[4], b[4];
    int32_t pos[4];
  };

  [[gnu::noinline]] void build(uint32_t cell) {
    constexpr uint32_t kMask = (1u << kBits) - 1;
    const double lo[3] = {double((cell >> (2 * kBits)) << kShift),
                          double(((cell >> kBits) & kMask) << kShift),
                          double((cell & kMask) << kShift)};
    const double side = double(1 << kShift);
    static constexpr double kWeight[3] = {3, 4, 2};
    std::array<double, 256> near{};
    double bound = std::numeric_limits<double>::max();
    for (size_t i = 0; i < count_; ++i) {
      const double c[3] = {r_[i], g_[i], b_[i]};
      double dn = 0, df = 0;
      for (int a = 0; a < 3; ++a) {
        const double l = lo[a], h = lo[a] + side;
        const double n = c[a] < l ? l - c[a] : c[a] > h ? c[a] - h : 0.0;
        const double f = std::max(std::abs(c[a] - l), std::abs(c[a] - h));
        dn += kWeight[a] * n * n;
        df += kWeight[a] * f * f;
      }
      near[i] = dn;
      bound = std::min(bound, df);
    }
    bound = bound * (1.0 + 1e-4) + 1e-3;
    first_[cell] = uint32_t(blocks_.size());
    size_t lane = 4;
    for (size_t i = 0; i < count_; ++i) {
      if (!(near[i] <= bound)) continue;
      if (lane == 4) {
        Block far;
        for (int k = 0; k < 4; ++k) {
          far.r[k] = far.g[k] = far.b[k] = 1e30f;  // its distance overflows to infinity
          far.pos[k] = 0;
        }
        blocks_.push_back(far);
        lane = 0;
      }
      Block& blk = blocks_.back();
      blk.r[lane] = r_[i];
      blk.g[lane] = g_[i];
      blk.b[lane] = b_[i];
      blk.pos[lane] = int32_t(i);
      ++lane;
    }
    size_[cell] = uint16_t(blocks_.size() - first_[cell]);
  }

  NearestUsable all_;
  size_t count_ = 0;
  std::array<float, 256> r_{}, g_{}, b_{};
  std::array<uint8_t, 256> reg_{};
  std::array<uint32_t, kCells> first_;
  std::array<uint16_t, kCells> size_{};
  std::vector<Block> blocks_;
};

}  // namespace

namespace {

// A working pixel of the dithering: red, green, blue and a lane left at zero, so that the three
// channels are worked out together (each lane as the single channel would be, bit for bit).
struct alignas(16) Lanes {
  float v[4];
};

inline Lanes lanes_of(const Pixel& p) { return {{p[0], p[1], p[2], 0.0f}}; }

// The steps of one dithered pixel on its lanes: the channels clamped to 0..255 (NaN as 0), the
// error left by the chosen colour, and the error spread to a neighbour.
#if defined(__SSE2__)
inline Lanes clamped(const Lanes& p) {
  // max(v, 0) gives its second operand, 0, for NaN and for -0 as the scalar clamp does.
  Lanes out;
  _mm_store_ps(out.v,
               _mm_min_ps(_mm_max_ps(_mm_load_ps(p.v), _mm_setzero_ps()), _mm_set1_ps(255.0f)));
  return out;
}
inline Lanes error_of(const Lanes& p, const Lanes& chosen, float strength) {
  const __m128 v = _mm_load_ps(p.v);
  const __m128 known = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // NaN as 0
  Lanes out;
  _mm_store_ps(out.v, _mm_mul_ps(_mm_sub_ps(known, _mm_load_ps(chosen.v)), _mm_set1_ps(strength)));
  return out;
}
inline void add_lanes(Lanes& p, const Lanes& e, float weight) {
  _mm_store_ps(p.v,
               _mm_add_ps(_mm_load_ps(p.v), _mm_mul_ps(_mm_load_ps(e.v), _mm_set1_ps(weight))));
}
#else
inline Lanes clamped(const Lanes& p) {
  return {{clamp_channel(p.v[0]), clamp_channel(p.v[1]), clamp_channel(p.v[2]), 0.0f}};
}
inline Lanes error_of(const Lanes& p, const Lanes& chosen, float strength) {
  Lanes out;
  for (int k = 0; k < 4; ++k) out.v[k] = (unnan(p.v[k]) - chosen.v[k]) * strength;
  return out;
}
inline void add_lanes(Lanes& p, const Lanes& e, float weight) {
  for (int k = 0; k < 4; ++k) p.v[k] += e.v[k] * weight;
}
#endif

}  // namespace

namespace {

// The dithering of one region, a row at a time, each row's pixels in serpentine order. Only the
// part of the region on the page is visited: pixels off the page are never written, so the
// error they would receive could never travel further.
class RegionDither {
 public:
  RegionDither(const DitherRegion& g, const std::array<Lanes, 256>& colour, float strength)
      : g_(g), colour_(colour), strength_(strength) {
    if (!g.surface || g.surface->is_rgba() || g.w <= 0 || g.h <= 0) return;
    const int64_t page_w = g.surface->width(), page_h = g.surface->height();
    r_ = std::max<int64_t>(0, -int64_t(g.y));
    r1_ = std::min<int64_t>(g.h, page_h - int64_t(g.y));
    m0_ = std::max<int64_t>(0, -int64_t(g.x));
    const int64_t m1 = std::min<int64_t>(g.w, page_w - int64_t(g.x));
    if (r_ >= r1_ || m0_ >= m1) {
      r1_ = r_;
      return;
    }
    span_ = size_t(m1 - m0_);
    // Working rows with one column outside the region on each side, whose mask is clear: error
    // never goes there, so no step checks the ends. A row's mask is read once, as it is loaded.
    cur_.resize(span_ + 2);
    next_.resize(span_ + 2);
    in_cur_.assign(span_ + 2, 0);
    in_next_.assign(span_ + 2, 0);
    page_row_.resize(span_);
    px0_ = uint32_t(int64_t(g.x) + m0_);
    px1_ = uint32_t(int64_t(g.x) + m1 - 1);
    load(cur_, in_cur_, r_);
    // Error for the row below goes only to rows that are visited (on the page, in the region).
    if (r_ + 1 < r1_) load(next_, in_next_, r_ + 1);
  }

  bool more_rows() const { return r_ < r1_; }
  size_t span() const { return span_; }

  // The page row under the region, read and written whole: one tile write per row, not per
  // pixel.
  void begin_row() {
    forward_ = (r_ & 1) == 0;
    g_.surface->for_row_index(row_on_page(), px0_, px1_,
                              [&](const uint8_t* row, uint32_t x0, uint32_t n) {
                                std::memcpy(page_row_.data() + (x0 - px0_), row, n);
                              });
  }

  // The i-th pixel of the row in scan order.
  [[gnu::always_inline]] void step(size_t i, NearestCells& nearest) {
    const size_t j = forward_ ? i + 1 : span_ - i;  // padded column
    if (!in_cur_[j]) return;
    Lanes& v = cur_[j];
    const Lanes c = clamped(v);
    const uint8_t best_reg = nearest.find(c.v[0], c.v[1], c.v[2]);
    page_row_[j - 1] = best_reg;
    const Lanes err = error_of(v, colour_[best_reg], strength_);
    const size_t ahead = forward_ ? j + 1 : j - 1;
    const size_t behind = forward_ ? j - 1 : j + 1;
    if (in_cur_[ahead]) add_lanes(cur_[ahead], err, k7);
    if (in_next_[behind]) add_lanes(next_[behind], err, k3);
    if (in_next_[j]) add_lanes(next_[j], err, k5);
    if (in_next_[ahead]) add_lanes(next_[ahead], err, k1);
  }

  void end_row() {
    g_.surface->for_row_index_mut(row_on_page(), px0_, px1_,
                                  [&](uint8_t* row, uint32_t x0, uint32_t n) {
                                    std::memcpy(row, page_row_.data() + (x0 - px0_), n);
                                  });
    if (r_ + 1 < r1_) {
      cur_.swap(next_);
      in_cur_.swap(in_next_);
      if (r_ + 2 < r1_) {
        load(next_, in_next_, r_ + 2);
      } else {
        std::fill(in_next_.begin(), in_next_.end(), uint8_t(0));  // the last row has none below
      }
    }
    ++r_;
  }

 private:
  uint32_t row_on_page() const { return uint32_t(int64_t(g_.y) + r_); }

  void load(std::vector<Lanes>& dst, std::vector<uint8_t>& in, int64_t r) {
    const uint64_t first = uint64_t(r) * uint64_t(g_.w) + uint64_t(m0_);
    for (size_t j = 0; j < span_; ++j) {
      const uint64_t i = first + j;
      dst[j + 1] = lanes_of(i < g_.pixels.size() ? g_.pixels[i] : Pixel{0, 0, 0});
      in[j + 1] = i < g_.mask.size() && g_.mask[i] > 0.5f;
    }
  }

  DitherRegion g_;
  const std::array<Lanes, 256>& colour_;
  float strength_;
  int64_t r_ = 0, r1_ = 0, m0_ = 0;
  size_t span_ = 0;
  uint32_t px0_ = 0, px1_ = 0;
  bool forward_ = true;
  std::vector<Lanes> cur_, next_;
  std::vector<uint8_t> in_cur_, in_next_;
  std::vector<uint8_t> page_row_;
};

// One row of each of K regions, their pixels taken in turn: K chains of pixels that depend on
// nothing of each other's, for the processor to work on together.
template <size_t K>
void rows_side_by_side(RegionDither* const* runs, NearestCells& nearest) {
  size_t common = runs[0]->span();
  for (size_t k = 0; k < K; ++k) {
    runs[k]->begin_row();
    common = std::min(common, runs[k]->span());
  }
  for (size_t i = 0; i < common; ++i) {
    for (size_t k = 0; k < K; ++k) runs[k]->step(i, nearest);
  }
  for (size_t k = 0; k < K; ++k) {
    for (size_t i = common; i < runs[k]->span(); ++i) runs[k]->step(i, nearest);
    runs[k]->end_row();
  }
}

}  // namespace

void dither_regions(std::span<const DitherRegion> regions, const Palette& palette, float strength,
                    const std::array<bool, 256>& usable) {
  std::array<Lanes, 256> colour;
  for (size_t i = 0; i < 256; ++i) {
    colour[i] =
        lanes_of({float(palette[3 * i]), float(palette[3 * i + 1]), float(palette[3 * i + 2])});
  }
  std::vector<std::unique_ptr<RegionDither>> runs;
  std::vector<const Surface*> regions_page;
  for (const DitherRegion& g : regions) {
    auto run = std::make_unique<RegionDither>(g, colour, strength);
    if (!run->more_rows()) continue;
    runs.push_back(std::move(run));
    regions_page.push_back(g.surface);
  }
  if (runs.empty()) return;
  // On the heap: its cell tables take 24 KiB. Its answers depend only on the colour asked, so
  // the regions share it.
  const auto nearest = std::make_unique<NearestCells>(palette, usable);
  // Four chains fill the processor's window of work in flight; more would only spill.
  constexpr size_t kSideBySide = 4;
  for (size_t first = 0; first < runs.size();) {
    // Regions on one page go one after the other, as separate calls would paint them.
    std::vector<RegionDither*> active;
    std::vector<const Surface*> pages;
    for (; first < runs.size() && active.size() < kSideBySide; ++first) {
      const Surface* page = regions_page[first];
      if (std::find(pages.begin(), pages.end(), page) != pages.end()) break;
      pages.push_back(page);
      active.push_back(runs[first].get());
    }
    while (!active.empty()) {
      switch (active.size()) {
        case 1:
          rows_side_by_side<1>(active.data(), *nearest);
          break;
        case 2:
          rows_side_by_side<2>(active.data(), *nearest);
          break;
        case 3:
          rows_side_by_side<3>(active.data(), *nearest);
          break;
        default:
          rows_side_by_side<4>(active.data(), *nearest);
          break;
      }
      std::erase_if(active, [](const RegionDither* r) { return !r->more_rows(); });
    }
  }
}

void dither_into_surface(Surface& surface, const Palette& palette, std::span<const Pixel> pixels,
                         int32_t x, int32_t y, int32_t w, int32_t h, std::span<const float> mask,
                         float strength, const std::array<bool, 256>& usable) {
  const DitherRegion region{&surface, pixels, mask, x, y, w, h};
  dither_regions(std::span(&region, 1), palette, strength, usable);
}

}  // namespace pixoria::quantize
