/*
 * Finds, cuts out, cleans and places walk-cycle figures in packed 8-bit RGB pictures.
 * cut_out_character keys the border colour out of a sheet of poses and splits the foreground into
 * row bands, then into column spans, one sprite per span. difference_mask marks where two pictures
 * differ, largest_blob keeps the biggest part of a mask and mask_bounds measures one. scale_sprite
 * and mirror_rgb prepare sprites, and walk_frames scales each pose to the layout height and stamps
 * the poses in turn onto copies of the background, placing each by its body centre and foot line.
 * The masks built here are one byte per pixel, row by row, holding 0 or 1.
 */
#include "core/anim/walk.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/engine/numeric.hpp"
#include "core/retro/quantize.hpp"

namespace pixoria::walk {

namespace {

// Channel c of a packed key: 0 red, 1 green, 2 blue, packed as border_key_color packs them.
uint32_t key_channel(uint32_t key, int c) { return (key >> (8 * c)) & 255; }

// City-block distance of two RGB triples, 0..765; the bytes promote to int, so the subtractions
// cannot wrap.
int diff(const uint8_t* a, const uint8_t* b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// Maximal runs of indices whose count reaches 2, a run starting fewer than `gap` after the
// previous run's end extending it.
std::vector<std::pair<uint32_t, uint32_t>> runs(std::span<const uint32_t> counts, uint32_t gap) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (uint32_t i = 0; i < counts.size();) {
    if (counts[i] < 2) {
      ++i;
      continue;
    }
    // end stops one past the last index whose count is 2 or more, so runs are half-open [start,
    // end).
    uint32_t end = i;
    while (end < counts.size() && counts[end] >= 2) ++end;
    // The gap is measured from the previous run's end: with gap 6, a run [0,3) followed by one
    // starting at 5 gives 5 - 3 = 2 < 6, so they merge into a single run from 0.
    if (!out.empty() && i - out.back().second < gap) {
      out.back().second = end;
    } else {
      out.emplace_back(i, end);
    }
    i = end;
  }
  return out;
}

}  // namespace

uint32_t border_key_color(std::span<const uint8_t> rgb, uint32_t w, uint32_t h) {
  uint64_t sum[3] = {0, 0, 0}, n = 0;
  const auto add = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = rgb.data() + (size_t(y) * w + x) * 3;
    for (int c = 0; c < 3; ++c) sum[c] += p[c];
    ++n;
  };
  for (uint32_t y = 0; y < h; ++y) {
    // Top and bottom rows are taken whole, and the rows between give only their first and last
    // pixel, so no corner counts twice; a one-row picture is read once and a one-column one once
    // per row.
    if (y == 0 || y + 1 == h) {
      for (uint32_t x = 0; x < w; ++x) add(x, y);
    } else {
      add(0, y);
      if (w > 1) add(w - 1, y);
    }
  }
  // n is zero only when there are no rows; the key is then black.
  if (n == 0) return 0;
  // Integer division rounds each mean down; the word has no alpha.
  return uint32_t(sum[0] / n) | uint32_t(sum[1] / n) << 8 | uint32_t(sum[2] / n) << 16;
}

bool is_foreground(const uint8_t* p, uint32_t key) {
  const int kr = int(key_channel(key, 0)), kg = int(key_channel(key, 1)),
            kb = int(key_channel(key, 2));
  // A key with high green and low red and blue counts as a green screen.
  const bool green_screen = kg >= 181 && kr <= 99 && kb <= 99;
  // On a green screen, a pixel whose green leads both red and blue by more than 70 is background
  // whatever its distance: key (0,200,0) and pixel (20,120,10) are 110 apart, yet green leads by
  // 100 and 110, so the pixel is dropped.
  if (green_screen && p[1] > p[0] + 70 && p[1] > p[2] + 70) return false;
  // Otherwise a pixel is foreground when its city-block distance from the key is above 90.
  return std::abs(p[0] - kr) + std::abs(p[1] - kg) + std::abs(p[2] - kb) > 90;
}

std::vector<WalkSprite> cut_out_character(std::span<const uint8_t> rgb, uint32_t w, uint32_t h) {
  std::vector<WalkSprite> out;
  if (w == 0 || h == 0) return out;
  const uint32_t key = border_key_color(rgb, w, h);
  std::vector<uint8_t> fg(size_t(w) * h);
  std::vector<uint32_t> row_counts(h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      fg[i] = is_foreground(rgb.data() + i * 3, key);
      row_counts[y] += fg[i];
    }
  // Bands shorter than this are dropped: 8 rows for pictures under 72 rows, an eighth of the
  // height from there on (400 rows gives 50).
  const uint32_t min_height = h < 72 ? 8 : h / 8;
  // Row bands merge across gaps of fewer than 6 rows, so a figure crossed by thin background rows
  // stays in one band.
  for (const auto& [top, bottom] : runs(row_counts, 6)) {
    if (bottom - top < min_height) continue;
    std::vector<uint32_t> col_counts(w, 0);
    for (uint32_t y = top; y < bottom; ++y)
      for (uint32_t x = 0; x < w; ++x) col_counts[x] += fg[size_t(y) * w + x];
    // Inside a band, column spans merged across gaps of fewer than 3 columns each become one
    // sprite candidate.
    auto spans = runs(col_counts, 3);
    std::vector<uint32_t> widths;
    for (const auto& [a, b] : spans) widths.push_back(b - a);
    std::sort(widths.begin(), widths.end());
    // With an even count this is the upper of the two middle widths.
    const uint32_t median = widths.empty() ? 0 : widths[widths.size() / 2];
    for (const auto& [x0, x1] : spans) {
      // Spans narrower than a third of the median are dropped: a median of 30 drops width 9 (27 <
      // 30) and keeps width 10.
      if (3 * (x1 - x0) < median) continue;
      // The first and last rows of the band holding foreground in this span bound the sprite,
      // trimming background rows that merging left in the band; the break leaves only the column
      // loop once a row is known to hold foreground.
      int64_t first = -1, last = -1;
      for (uint32_t y = top; y < bottom; ++y)
        for (uint32_t x = x0; x < x1; ++x)
          if (fg[size_t(y) * w + x]) {
            if (first < 0) first = y;
            last = y;
            break;
          }
      if (first < 0) continue;
      WalkSprite s;
      s.width = x1 - x0;
      s.height = uint32_t(last - first + 1);
      // Box pixels that are not foreground stay black with alpha 0.
      s.color.assign(size_t(s.width) * s.height, {0, 0, 0});
      s.alpha.assign(size_t(s.width) * s.height, 0.0f);
      for (uint32_t j = 0; j < s.height; ++j)
        for (uint32_t i = 0; i < s.width; ++i) {
          const size_t src = size_t(first + j) * w + x0 + i;
          if (!fg[src]) continue;
          const uint8_t* p = rgb.data() + src * 3;
          s.color[size_t(j) * s.width + i] = {float(p[0]), float(p[1]), float(p[2])};
          s.alpha[size_t(j) * s.width + i] = 1.0f;
        }
      out.push_back(std::move(s));
    }
  }
  return out;
}

std::vector<uint8_t> morph_mask(std::span<const uint8_t> m, uint32_t w, uint32_t h, uint8_t value) {
  // Reads come from m and writes go to out, so a pixel changed in this pass does not spread
  // further in the same pass: one call moves the edge by exactly one pixel.
  std::vector<uint8_t> out(m.begin(), m.end());
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      if (m[i] == value) continue;
      // With value 1 a pixel next to a marked one is marked (dilation); with value 0 a pixel next
      // to a clear one is cleared (erosion); the picture's edge counts as neither.
      if ((x > 0 && m[i - 1] == value) || (x + 1 < w && m[i + 1] == value) ||
          (y > 0 && m[i - w] == value) || (y + 1 < h && m[i + w] == value))
        out[i] = value;
    }
  return out;
}

std::vector<uint8_t> difference_mask(std::span<const uint8_t> a, std::span<const uint8_t> b,
                                     uint32_t w, uint32_t h, Region region) {
  std::vector<uint8_t> m(size_t(w) * h, 0);
  // The region is clipped to the picture in 64 bits, so x + width cannot overflow; pixels outside
  // it are never marked.
  const int64_t x0 = std::max<int64_t>(0, region.x), y0 = std::max<int64_t>(0, region.y);
  const int64_t x1 = std::min<int64_t>(w, int64_t(region.x) + region.width);
  const int64_t y1 = std::min<int64_t>(h, int64_t(region.y) + region.height);
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x) {
      const size_t i = size_t(y) * w + size_t(x);
      // A pixel is marked when a and b are more than 36 apart in city-block RGB distance.
      m[i] = diff(a.data() + i * 3, b.data() + i * 3) > 36;
    }
  // Two dilations then two erosions form a closing: marks a few pixels apart join and narrow
  // cracks fill without the outline growing.
  for (uint8_t v : {1, 1, 0, 0}) m = morph_mask(m, w, h, v);
  // Holes: whatever the clear pixels on the picture's border cannot reach.
  std::vector<uint8_t> reached(m.size(), 0);
  std::vector<size_t> stack;
  const auto push = [&](size_t i) {
    // A pixel is flagged when pushed, so each is pushed at most once and the stack never exceeds
    // the pixel count.
    if (!m[i] && !reached[i]) reached[i] = 1, stack.push_back(i);
  };
  // The seeds are every clear pixel on the four edges.
  for (uint32_t x = 0; x < w; ++x) push(x), push(size_t(h - 1) * w + x);
  for (uint32_t y = 0; y < h; ++y) push(size_t(y) * w), push(size_t(y) * w + w - 1);
  while (!stack.empty()) {
    const size_t i = stack.back();
    stack.pop_back();
    const uint32_t x = uint32_t(i % w), y = uint32_t(i / w);
    if (x > 0) push(i - 1);
    if (x + 1 < w) push(i + 1);
    if (y > 0) push(i - w);
    if (y + 1 < h) push(i + w);
  }
  // Marked pixels and the clear ones they enclose become 1; clear pixels connected to the border
  // become 0.
  for (size_t i = 0; i < m.size(); ++i) m[i] = !reached[i];
  // Two more dilations: the figure is cut with a margin of two pixels.
  for (int i = 0; i < 2; ++i) m = morph_mask(m, w, h, 1);
  return m;
}

std::vector<uint8_t> largest_blob(std::span<const uint8_t> m, uint32_t w, uint32_t h) {
  std::vector<uint32_t> label(m.size(), 0);
  // Label 0 means unlabelled, so sizes starts with a placeholder and sizes[id] is the pixel count
  // of label id.
  std::vector<size_t> sizes{0}, stack;
  for (size_t start = 0; start < m.size(); ++start) {
    if (!m[start] || label[start]) continue;
    const uint32_t id = uint32_t(sizes.size());
    size_t count = 0;
    label[start] = id;
    // An explicit stack replaces recursion, so a blob as large as the picture cannot exhaust the
    // call stack.
    stack.push_back(start);
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      ++count;
      const uint32_t x = uint32_t(i % w), y = uint32_t(i / w);
      // Each pair carries its bounds test first, and j is only read when ok holds, so the wrapped
      // i - 1 or i - w of an edge pixel is never used.
      for (const auto& [ok, j] : {std::pair{x > 0, i - 1}, std::pair{x + 1 < w, i + 1},
                                 std::pair{y > 0, i - w}, std::pair{y + 1 < h, i + w}}) {
        if (ok && m[j] && !label[j]) label[j] = id, stack.push_back(j);
      }
    }
    sizes.push_back(count);
  }
  std::vector<uint8_t> out(m.size(), 0);
  // A mask with no marked pixel gives an all-clear mask.
  if (sizes.size() == 1) return out;
  // max_element returns the first of equal maxima, so a tie goes to the lowest label: the blob
  // whose first pixel comes first in row order.
  const uint32_t best = uint32_t(std::max_element(sizes.begin() + 1, sizes.end()) - sizes.begin());
  for (size_t i = 0; i < m.size(); ++i) out[i] = label[i] == best;
  return out;
}

std::optional<MaskBounds> mask_bounds(std::span<const uint8_t> m, uint32_t w) {
  if (w == 0) return std::nullopt;
  // A trailing partial row is ignored.
  const size_t h = m.size() / w;
  int64_t x0 = INT64_MAX, x1 = -1, top = -1, bottom = -1;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      if (m[y * w + x]) {
        x0 = std::min<int64_t>(x0, x), x1 = std::max<int64_t>(x1, x);
        if (top < 0) top = int64_t(y);
        bottom = int64_t(y);
      }
  if (x1 < 0) return std::nullopt;
  // 12% of the mask's width rounded down, at least 3: width 50 gives 6, and width 20 gives 2,
  // raised to 3.
  const int64_t threshold = std::max<int64_t>(int64_t(std::floor(double(x1 - x0 + 1) * 0.12)), 3);
  int64_t body = bottom;
  // body_top is the first row with at least threshold marked pixels across x0..x1; sparser rows
  // above it are left out, and when no row above bottom qualifies the body starts at bottom.
  for (int64_t y = top; y < bottom; ++y) {
    int64_t n = 0;
    for (int64_t x = x0; x <= x1; ++x) n += m[size_t(y) * w + size_t(x)];
    if (n >= threshold) {
      body = y;
      break;
    }
  }
  return MaskBounds{int32_t(x0), int32_t(body), int32_t(x1), int32_t(bottom)};
}

void mirror_rgb(WalkSprite& s) {
  for (uint32_t y = 0; y < s.height; ++y) {
    const size_t row = size_t(y) * s.width;
    // Colour and alpha rows reverse together, in place.
    std::reverse(s.color.begin() + row, s.color.begin() + row + s.width);
    std::reverse(s.alpha.begin() + row, s.alpha.begin() + row + s.width);
  }
}

WalkSprite scale_sprite(const WalkSprite& s, float factor) {
  const auto side = [factor](uint32_t v) {
    // Each side is rounded, raised to at least 1 and capped at Surface::kMaxSide.
    return std::max<uint32_t>(numeric::round_to<uint32_t>(float(v) * factor), 1);
  };
  WalkSprite out;
  out.width = std::min(side(s.width), Surface::kMaxSide);
  out.height = std::min(side(s.height), Surface::kMaxSide);
  const size_t n = size_t(out.width) * out.height;
  std::vector<quantize::Pixel> colour(n), alpha(n);
  // Shrinking averages premultiplied colour and alpha over each output pixel's area; alpha is
  // carried in all three channels of a Pixel so one resampler serves both.
  if (factor < 1.0f) {
    std::vector<quantize::Pixel> pc(s.color.size()), pa(s.alpha.size());
    for (size_t i = 0; i < pc.size(); ++i) {
      const float a = s.alpha[i];
      pc[i] = {s.color[i][0] * a, s.color[i][1] * a, s.color[i][2] * a};
      pa[i] = {a, a, a};
    }
    colour = quantize::resample_area(pc, s.width, s.height, out.width, out.height);
    alpha = quantize::resample_area(pa, s.width, s.height, out.width, out.height);
  } else {
    // Enlarging or keeping the size takes the nearest source pixel by floor: 10 columns to 25 maps
    // x = 24 to 24 * 10 / 25 = 9, with 64-bit products; at factor 1 this copies exactly.
    for (uint32_t y = 0; y < out.height; ++y)
      for (uint32_t x = 0; x < out.width; ++x) {
        const size_t src = size_t(uint64_t(y) * s.height / out.height) * s.width +
                           size_t(uint64_t(x) * s.width / out.width);
        const float a = s.alpha[src];
        colour[size_t(y) * out.width + x] = {s.color[src][0] * a, s.color[src][1] * a,
                                             s.color[src][2] * a};
        alpha[size_t(y) * out.width + x] = {a, a, a};
      }
  }
  out.color.assign(n, {0, 0, 0});
  out.alpha.assign(n, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    const float a = alpha[i][0];
    // Coverage is cut at 0.5 into opaque or clear, and the negated test also drops NaN. Dividing
    // by the coverage undoes the premultiplication, so with 0/1 source alpha a pixel three
    // quarters covered takes the mean colour of its opaque sources.
    if (!(a > 0.5f)) continue;
    out.alpha[i] = 1.0f;
    out.color[i] = {colour[i][0] / a, colour[i][1] / a, colour[i][2] / a};
  }
  return out;
}

namespace {

// The alpha-weighted mean column of the top six tenths of the pose's rows.
float body_centre(const WalkSprite& s) {
  // The 64-bit product keeps 6 * height from overflowing; the min in the loop keeps a zero-height
  // pose from reading a row.
  const uint32_t rows = std::max<uint32_t>(1, uint32_t(uint64_t(6) * s.height / 10));
  double sum = 0, weight = 0;
  for (uint32_t y = 0; y < std::min(rows, s.height); ++y)
    for (uint32_t x = 0; x < s.width; ++x) {
      const float a = s.alpha[size_t(y) * s.width + x];
      sum += double(a) * x;
      weight += a;
    }
  // A pose with no opaque pixel centres on half its width.
  return weight > 0 ? float(sum / weight) : float(s.width) * 0.5f;
}

void draw_pose(Surface& frame, const Palette& palette, const std::array<bool, 256>& allowed,
               const WalkSprite& pose, int32_t left, int32_t top, float dither) {
  // RGBA frames take opaque pose pixels directly, clamped to 0..255, fully opaque and clipped to
  // the frame; positions are 64-bit so left + i cannot overflow.
  if (frame.is_rgba()) {
    for (uint32_t j = 0; j < pose.height; ++j)
      for (uint32_t i = 0; i < pose.width; ++i) {
        const size_t k = size_t(j) * pose.width + i;
        const int64_t x = int64_t(left) + i, y = int64_t(top) + j;
        if (!(pose.alpha[k] > 0.5f) || !frame.contains(x, y)) continue;
        const auto ch = [&](int c) {
          return numeric::saturate<uint8_t>(std::clamp(pose.color[k][c], 0.0f, 255.0f));
        };
        frame.set_rgba(uint32_t(x), uint32_t(y), color::rgba(ch(0), ch(1), ch(2), 255));
      }
    return;
  }
  std::vector<quantize::Pixel> pixels(pose.color.begin(), pose.color.end());
  // Indexed frames hand colour, alpha, dither strength and the allowed registers to the quantizer.
  quantize::dither_into_surface(frame, palette, pixels, left, top, int32_t(pose.width),
                                int32_t(pose.height), pose.alpha, dither, allowed);
}

}  // namespace

std::vector<Surface> walk_frames(const Surface& background, const Palette& palette,
                                 const std::array<bool, 256>& allowed,
                                 std::span<const WalkSprite> poses, const WalkLayout& layout) {
  std::vector<Surface> frames;
  if (poses.empty()) return frames;
  std::vector<WalkSprite> scaled;
  // Each pose is scaled so its height becomes layout.height; the max guards a zero-height pose.
  for (const WalkSprite& p : poses)
    scaled.push_back(
        scale_sprite(p, float(layout.height) / float(std::max<uint32_t>(1, p.height))));
  const size_t n = std::max<size_t>(1, layout.frame_count);
  for (size_t t = 0; t < n; ++t) {
    // Poses repeat in turn: with 3 poses, frame 4 uses pose 1, and its bob comes from the same
    // pose index, a missing entry meaning 0.
    const size_t i = t % scaled.size();
    const WalkSprite& pose = scaled[i];
    const float bob = i < layout.bob.size() ? layout.bob[i] : 0.0f;
    // The body centre lands on start_x + t * advance: advance 4, start_x 100, t 3 and centre 12.4
    // give round(99.6) = 100, so repeated poses keep moving on.
    const int32_t left =
        numeric::round_to<int32_t>(float(t) * layout.advance + layout.start_x - body_centre(pose));
    // The lowest pose row lands on foot_y plus the bob in pixels: foot_y 150, layout height 40,
    // bob 0.05 and a 40-row pose give top 2 + 151 - 40 = 113 and bottom row 152. This is computed
    // in 64 bits and saturated to int32 for drawing.
    const int64_t top = int64_t(numeric::round_to<int32_t>(bob * float(layout.height))) +
                        layout.foot_y + 1 - int64_t(pose.height);
    Surface frame = background;
    draw_pose(frame, palette, allowed, pose, left, numeric::saturate<int32_t>(top), layout.dither);
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace pixoria::walk
