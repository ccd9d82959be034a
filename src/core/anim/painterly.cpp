#include "core/anim/painterly.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/engine/layers.hpp"
#include "core/engine/numeric.hpp"
#include "core/formats/codec.hpp"

namespace pixoria::painterly {

namespace {

using Rgb = std::array<float, 3>;

// A hint to bring the cache line of p in. GCC 12 silently drops __builtin_prefetch in several of
// the shapes used here (inside short loops, after std::clamp), so x86-64 gets the instruction
// itself.
inline void fetch(const void* p) {
#if defined(__GNUC__) && defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#elif defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

constexpr Rgb kUnpainted{-1000.0f, -1000.0f, -1000.0f};

float distance(const Rgb& a, const Rgb& b) {
  const float dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
  return std::sqrt(dr * dr + dg * dg + db * db);
}

float luminance(const Rgb& c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }

const Rgb& model_at(const PainterlyImage& m, int64_t x, int64_t y) {
  x = std::clamp<int64_t>(x, 0, int64_t(m.width) - 1);
  y = std::clamp<int64_t>(y, 0, int64_t(m.height) - 1);
  return m.pixels[size_t(y) * m.width + size_t(x)];
}

uint32_t scaled_color(const Rgb& c, float k) {
  const auto ch = [k](float v) {
    return numeric::saturate<uint8_t>(std::clamp(v * k, 0.0f, 255.0f));
  };
  return color::rgba(ch(c[0]), ch(c[1]), ch(c[2]), 255);
}

Rgb rgb_of(uint32_t w) {
  return {float(color::red(w)), float(color::green(w)), float(color::blue(w))};
}

void shuffle(std::vector<Stroke>& strokes, uint64_t& state) {
  for (size_t i = strokes.size(); i >= 2; --i) {
    const float u = uniform(state);
    const size_t j = size_t(std::floor(float(i) * u)) % i;
    std::swap(strokes[i - 1], strokes[j]);
  }
}

// A saturated whole step of at least `least` pixels from a client float.
uint64_t whole_step(float v, float least) {
  return numeric::saturate<uint32_t>(v >= least ? v : least);
}

void paint_path(Surface& page, const Palette& palette, std::vector<paint::FPoint> points,
                float width, uint32_t color, float opacity) {
  const paint::Shape shape{paint::Path{std::move(points), width}};
  (void)paint::paint(page, palette, shape, color::to_hex(color), std::nullopt, opacity,
                     paint::Blend::Normal);
}

}  // namespace

uint64_t draw(uint64_t& state) {
  uint64_t x = state;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  state = x;
  return x;
}

float uniform(uint64_t& state) { return float(draw(state) >> 40) / float(1u << 24); }

uint64_t seed_state(uint64_t seed) {
  return ((seed * 6364136223846793005ull) | 1ull) + 9098160460397411210ull;
}

std::expected<PainterlyImage, std::string> load_reference(const std::string& path, uint32_t width,
                                                          uint32_t height) {
  auto decoded = codec::decode_file(path);
  if (!decoded) return std::unexpected(decoded.error().text());
  auto resized = codec::resize(codec::to_rgb(*decoded), width, height, codec::Filter::Lanczos3);
  if (!resized) return std::unexpected(resized.error().text());
  PainterlyImage out{{}, resized->width, resized->height};
  out.pixels.resize(size_t(out.width) * out.height);
  for (size_t i = 0; i < out.pixels.size(); ++i)
    out.pixels[i] = {float(resized->pixels[3 * i]), float(resized->pixels[3 * i + 1]),
                     float(resized->pixels[3 * i + 2])};
  return out;
}

PainterlyImage blur_reference(const PainterlyImage& model, float radius) {
  const uint32_t w = Surface::clamp_side(model.width), h = Surface::clamp_side(model.height);
  Surface s = Surface::new_rgba(w, h, color::rgba(0, 0, 0, 255));
  const auto byte = [](float v) { return numeric::saturate<uint8_t>(std::clamp(v, 0.0f, 255.0f)); };
  for (uint32_t y = 0; y < std::min(h, model.height); ++y) {
    s.for_row_rgba_mut(y, 0, std::min(w, model.width) - 1,
                       [&](uint32_t* row, uint32_t x0, uint32_t n) {
                         for (uint32_t i = 0; i < n; ++i) {
                           const Rgb& p = model.pixels[size_t(y) * model.width + x0 + i];
                           row[i] = color::rgba(byte(p[0]), byte(p[1]), byte(p[2]), 255);
                         }
                       });
  }
  paint::blur(s, 0, 0, int32_t(w), int32_t(h), radius);
  PainterlyImage out{std::vector<Rgb>(size_t(model.width) * model.height), model.width,
                     model.height};
  for (uint32_t y = 0; y < std::min(h, model.height); ++y)
    for (uint32_t x = 0; x < std::min(w, model.width); ++x)
      out.pixels[size_t(y) * model.width + x] = rgb_of(s.rgba_at(x, y));
  return out;
}

std::pair<float, float> gradient_at(const PainterlyImage& m, int64_t x, int64_t y) {
  const auto Y = [&](int64_t i, int64_t j) { return luminance(model_at(m, i, j)); };
  const float gx = (Y(x + 1, y - 1) + 2 * Y(x + 1, y) + Y(x + 1, y + 1)) -
                   (Y(x - 1, y - 1) + 2 * Y(x - 1, y) + Y(x - 1, y + 1));
  const float gy = (Y(x - 1, y + 1) + 2 * Y(x, y + 1) + Y(x + 1, y + 1)) -
                   (Y(x - 1, y - 1) + 2 * Y(x, y - 1) + Y(x + 1, y - 1));
  return {gx, gy};
}

namespace {

// What a pass reads, set up once: the palette as float colours, the model's rows, where each
// page row lies in its tiles, and how page coordinates are held to the model.
class PassReader {
 public:
  PassReader(const Surface& page, const Palette& palette, const PainterlyImage& model)
      : page_(page),
        model_(model),
        mw_(int64_t(model.width)),
        mh_(int64_t(model.height)),
        pieces_(page.tiles_x()),
        rows_(std::make_unique_for_overwrite<const void*[]>(size_t(page.height()) * pieces_)),
        row_known_(page.height()) {
    for (size_t i = 0; i < 256; ++i)
      registers_[i] = {float(palette[3 * i]), float(palette[3 * i + 1]), float(palette[3 * i + 2])};
  }

  const Surface& page() const { return page_; }
  int64_t model_width() const { return mw_; }
  int64_t model_height() const { return mh_; }
  const Rgb* model_data() const { return model_.pixels.data(); }
  const PainterlyImage& model_image() const { return model_; }
  const Rgb* model_row(int64_t y) const {
    return model_.pixels.data() + size_t(std::clamp<int64_t>(y, 0, mh_ - 1)) * size_t(mw_);
  }
  int64_t model_x(int64_t x) const { return std::clamp<int64_t>(x, 0, mw_ - 1); }
  const Rgb& model(int64_t x, int64_t y) const { return model_row(y)[model_x(x)]; }

  // Page colours: of a register, of an RGBA word, of a pixel inside the page.
  const Rgb& of_register(uint8_t r) const { return registers_[r]; }
  static Rgb of_word(uint32_t w) {
    if (color::alpha(w) == 0) return kUnpainted;
    return {float(color::red(w)), float(color::green(w)), float(color::blue(w))};
  }
  Rgb page_at(uint32_t x, uint32_t y) const {
    const void* p = page_address(x, y);
    return page_.is_indexed() ? registers_[*static_cast<const uint8_t*>(p)]
                              : of_word(*static_cast<const uint32_t*>(p));
  }
  // Where the page pixel (x, y) inside the page is stored.
  const void* page_address(uint32_t x, uint32_t y) const {
    const void* start = page_row(y)[x >> Surface::kTileBits];
    const uint32_t k = x & (Surface::kTileSize - 1);
    return page_.is_indexed() ? static_cast<const void*>(static_cast<const uint8_t*>(start) + k)
                              : static_cast<const uint32_t*>(start) + k;
  }

 private:
  // Where page row y starts in each tile it crosses; looked up when first asked for.
  const void* const* page_row(uint32_t y) const {
    const void** row = rows_.get() + size_t(y) * pieces_;
    if (!row_known_[y]) {
      size_t k = 0;
      const auto keep = [row, &k](const auto* p, uint32_t, uint32_t) { row[k++] = p; };
      if (page_.is_indexed()) {
        page_.for_row_index(y, 0, page_.width() - 1, keep);
      } else {
        page_.for_row_rgba(y, 0, page_.width() - 1, keep);
      }
      row_known_[y] = 1;
    }
    return row;
  }

  const Surface& page_;
  const PainterlyImage& model_;
  int64_t mw_, mh_;
  size_t pieces_;
  std::unique_ptr<const void*[]> rows_;
  mutable std::vector<uint8_t> row_known_;
  std::array<Rgb, 256> registers_{};
};

// The colour distance, for comparisons only: the squares decide unless the distances would
// round equal, so the roots are taken only when the squares say "larger".
bool farther(const Rgb& here, const Rgb& a, const Rgb& b) {
  const float ar = here[0] - a[0], ag = here[1] - a[1], ab = here[2] - a[2];
  const float br = here[0] - b[0], bg = here[1] - b[1], bb = here[2] - b[2];
  const float sa = ar * ar + ag * ag + ab * ab, sb = br * br + bg * bg + bb * bb;
  return sa > sb && std::sqrt(sa) > std::sqrt(sb);
}

// A stroke being walked: its points, its model colour and colour word, the walking position
// (moved to a point not yet checked, whose model pixel is at `centre` when the whole 3 x 3
// neighbourhood lies inside the model) and direction.
struct Walk {
  std::array<paint::FPoint, 14> points;
  size_t n = 0;
  Rgb C{};
  uint32_t color = 0;
  float px = 0, py = 0, dx = 0, dy = 0;
  const Rgb* centre = nullptr;
  size_t index = 0;  // its place in the pass's list
};

class Walker {
 public:
  Walker(const PassReader& in, float r)
      : in_(in), r_(r), W_(float(in.page().width())), H_(float(in.page().height())) {}

  // Starts the stroke at (x0, y0) and takes its first step: every draw of the stroke is made
  // here. False when the stroke already ended.
  bool start(Walk& w, uint32_t x0, uint32_t y0, uint64_t& state) const {
    const float u0 = uniform(state);
    w.C = in_.model(x0, y0);
    w.color = scaled_color(w.C, 1.0f + 0.08f * (u0 - 0.5f));
    w.points[0] = {float(x0) + 0.5f, float(y0) + 0.5f};
    w.n = 1;
    w.px = float(x0), w.py = float(y0), w.dx = 0, w.dy = 0;
    w.centre = centre_of(x0, y0);
    return advance(w, true, &state);
  }

  // Keeps or refuses the position reached, then takes the next step. False when the stroke
  // ended.
  bool next(Walk& w) const {
    if (w.n >= 4) {
      const uint32_t ix = uint32_t(w.px), iy = uint32_t(w.py);
      const Rgb& here = w.centre ? *w.centre : in_.model(ix, iy);
      if (farther(here, w.C, in_.page_at(ix, iy))) return false;
    }
    w.points[w.n++] = {w.px, w.py};
    return w.n <= 13 && advance(w, false, nullptr);
  }

  Stroke finish(const Walk& w) const {
    return Stroke{{w.points.begin(), w.points.begin() + w.n}, 2 * r_, w.color};
  }

  // Asks for the model neighbourhood and the page pixel of a position inside the page: each
  // row of the neighbourhood is 36 bytes, so its first and last bytes name every cache line.
  void prefetch(const Rgb* centre, int64_t x, int64_t y) const {
    const int64_t mw = in_.model_width();
    if (centre) {
      for (const Rgb* row : {centre - mw, centre, centre + mw}) {
        fetch(row - 1);
        fetch(reinterpret_cast<const char*>(row + 2) - 1);
      }
    } else {
      fetch(&in_.model(x, y));
    }
    fetch(in_.page_address(uint32_t(x), uint32_t(y)));
  }

  const Rgb* centre_of(int64_t x, int64_t y) const {
    const int64_t mw = in_.model_width(), mh = in_.model_height();
    if (x < 1 || y < 1 || x + 1 >= mw || y + 1 >= mh) return nullptr;
    return in_.model_data() + size_t(y) * size_t(mw) + size_t(x);
  }

 private:
  // gradient_at, read straight from the rows when the neighbourhood lies inside the model.
  std::pair<float, float> gradient(const Walk& w) const {
    if (!w.centre) return gradient_at(in_.model_image(), int64_t(w.px), int64_t(w.py));
    const int64_t mw = in_.model_width();
    const Rgb *above = w.centre - mw, *here = w.centre, *below = w.centre + mw;
    const float a0 = luminance(above[-1]), a1 = luminance(above[0]), a2 = luminance(above[1]);
    const float h0 = luminance(here[-1]), h2 = luminance(here[1]);
    const float b0 = luminance(below[-1]), b1 = luminance(below[0]), b2 = luminance(below[1]);
    const float gx = (a2 + 2 * h2 + b2) - (a0 + 2 * h0 + b0);
    const float gy = (b0 + 2 * b1 + b2) - (a0 + 2 * a1 + a2);
    return {gx, gy};
  }

  // One step from the walking position (always inside the page: the start or a kept point):
  // the new direction and position. False when the position leaves the page. Only the first
  // step may draw.
  [[gnu::always_inline]] bool advance(Walk& w, bool first, uint64_t* state) const {
    const auto [gx, gy] = gradient(w);
    const float mag = std::sqrt(gx * gx + gy * gy);
    float nx, ny;
    if (mag < 1.0f) {
      if (first) {
        const float u = uniform(*state);
        const float a = 0.6f + 0.9f * (std::sin(0.0021f * w.px) + std::cos(0.0017f * w.py)) +
                        0.5f * (u - 0.5f);
        nx = std::cos(a), ny = std::sin(a);
      } else {
        nx = w.dx, ny = w.dy;
      }
    } else {
      nx = -gy / mag, ny = gx / mag;
    }
    if (nx * w.dx + ny * w.dy < 0) nx = -nx, ny = -ny;
    if (!first) {
      const float mx = 0.4f * w.dx + 0.6f * nx, my = 0.4f * w.dy + 0.6f * ny;
      const float len = std::max(std::sqrt(mx * mx + my * my), 0.000001f);
      nx = mx / len, ny = my / len;
    }
    w.dx = nx, w.dy = ny;
    w.px += r_ * w.dx;
    w.py += r_ * w.dy;
    if (!(w.px < W_) || w.px < 0 || w.py < 0 || !(w.py < H_)) return false;
    const int64_t ix = int64_t(w.px), iy = int64_t(w.py);
    w.centre = centre_of(ix, iy);
    prefetch(w.centre, ix, iy);
    return true;
  }

  const PassReader& in_;
  float r_, W_, H_;
};

// The strokes from their starts, in the starts' order. Several strokes are walked in turn, so
// that what one step reads is fetched while the others walk; every draw is still made in the
// strokes' order, since a stroke draws only when it starts.
std::vector<Stroke> walk_strokes(const PassReader& in, float r,
                                 const std::vector<std::pair<uint32_t, uint32_t>>& starts,
                                 uint64_t& state) {
  constexpr size_t kLanes = 8;
  const Walker walker(in, r);
  std::vector<Stroke> strokes(starts.size());
  std::array<Walk, kLanes> lanes;
  std::array<bool, kLanes> busy{};
  size_t next = 0, running = 0;
  // Starts strokes into a free lane until one of them keeps walking; asks for the start a few
  // strokes ahead.
  const auto fill = [&](size_t k) {
    while (next < starts.size()) {
      if (next + kLanes < starts.size()) {
        const auto [x, y] = starts[next + kLanes];
        walker.prefetch(walker.centre_of(x, y), x, y);
      }
      Walk& w = lanes[k];
      w.index = next;
      const bool walking = walker.start(w, starts[next].first, starts[next].second, state);
      ++next;
      if (walking) {
        busy[k] = true;
        ++running;
        return;
      }
      strokes[w.index] = walker.finish(w);
    }
  };
  for (size_t k = 0; k < kLanes; ++k) fill(k);
  while (running > 0) {
    for (size_t k = 0; k < kLanes; ++k) {
      if (!busy[k] || walker.next(lanes[k])) continue;
      strokes[lanes[k].index] = walker.finish(lanes[k]);
      busy[k] = false;
      --running;
      fill(k);
    }
  }
  return strokes;
}

// The running error of one cell: its samples' sum and count and its worst sample.
struct CellError {
  float sum = 0, worst = -1;
  uint32_t n = 0, wx = 0, wy = 0;
};

// The start (worst sample) of every cell whose mean error is above the threshold, cells in
// order. A band of cells is scanned one sample row at a time, each row read in tile pieces, and
// every cell sums its samples in the same order as a cell-by-cell scan would.
std::vector<std::pair<uint32_t, uint32_t>> stroke_starts(const PassReader& in, uint32_t c,
                                                         uint32_t d, float threshold) {
  const Surface& page = in.page();
  const uint32_t W = page.width(), H = page.height();
  // The sample columns of a band, cell by cell, and where each cell's columns begin.
  std::vector<uint32_t> columns, first_column, model_columns;
  for (uint64_t left = 0; left < W; left += c) {
    first_column.push_back(uint32_t(columns.size()));
    for (uint64_t x = left; x < std::min<uint64_t>(left + c, W); x += d)
      columns.push_back(uint32_t(x));
  }
  first_column.push_back(uint32_t(columns.size()));
  for (const uint32_t x : columns) model_columns.push_back(uint32_t(in.model_x(x)));
  const size_t cells = first_column.size() - 1;

  std::vector<CellError> band(cells);
  std::vector<float> errors(columns.size());
  std::vector<std::pair<uint32_t, uint32_t>> starts;
  for (uint64_t top = 0; top < H; top += c) {
    for (uint64_t y = top; y < std::min<uint64_t>(top + c, H); y += d) {
      const Rgb* m = in.model_row(int64_t(y));
      // The next sample row's model pixels are asked for while this row is read.
      const uint64_t after = y + d < std::min<uint64_t>(top + c, H) ? y + d : top + c;
      const Rgb* ahead = in.model_row(int64_t(std::min<uint64_t>(after, H - 1)));
      // The errors of this sample row, left to right.
      size_t i = 0;
      const auto row = [&](const auto* px, uint32_t x0, uint32_t n) {
        for (; i < columns.size() && columns[i] < x0 + n; ++i) {
          fetch(ahead + model_columns[i]);
          const auto word = px[columns[i] - x0];
          Rgb p;
          if constexpr (sizeof(word) == 1) {
            p = in.of_register(word);
          } else {
            p = PassReader::of_word(word);
          }
          errors[i] = distance(p, m[model_columns[i]]);
        }
      };
      if (page.is_indexed()) {
        page.for_row_index(uint32_t(y), 0, W - 1, row);
      } else {
        page.for_row_rgba(uint32_t(y), 0, W - 1, row);
      }
      if (c == 1) {
        // One sample a cell: its mean is its error (0 + e, divided by 1).
        for (size_t k = 0; k < cells; ++k)
          if (errors[k] > threshold) starts.emplace_back(columns[k], uint32_t(y));
        continue;
      }
      for (size_t k = 0; k < cells; ++k) {
        CellError& cell = band[k];
        size_t j = first_column[k];
        if (y == top) {
          // The cell's first sample: it is the worst until a sample is worse (a NaN is not).
          const float e = errors[j++];
          cell = CellError{0 + e, e > -1 ? e : -1, 1, columns[first_column[k]], uint32_t(top)};
        }
        for (; j < first_column[k + 1]; ++j) {
          const float e = errors[j];
          cell.sum += e;
          ++cell.n;
          if (e > cell.worst) cell.worst = e, cell.wx = columns[j], cell.wy = uint32_t(y);
        }
      }
    }
    if (c == 1) continue;
    for (size_t k = 0; k < cells; ++k) {
      const CellError& cell = band[k];
      if (cell.sum / float(cell.n) > threshold) starts.emplace_back(cell.wx, cell.wy);
    }
  }
  return starts;
}

}  // namespace

std::vector<Stroke> layer_strokes(const Surface& page, const Palette& palette,
                                  const PainterlyImage& model, float r, float threshold,
                                  uint64_t& state) {
  const PassReader in(page, palette, model);
  const uint32_t c = uint32_t(whole_step(r, 1.0f));
  const uint32_t d = std::max<uint32_t>(c / 4, 1);
  std::vector<Stroke> strokes = walk_strokes(in, r, stroke_starts(in, c, d, threshold), state);
  shuffle(strokes, state);
  return strokes;
}

std::vector<Stroke> sketch_strokes(const PainterlyImage& model, float step, uint64_t& state) {
  const uint64_t g = whole_step(step, 2.0f);
  const float gf = float(g);
  const auto magnitude = [&](int64_t x, int64_t y) {
    const auto [gx, gy] = gradient_at(model, x, y);
    return std::sqrt(gx * gx + gy * gy);
  };
  std::vector<float> mags;
  for (uint64_t y = 0; y < model.height; y += g)
    for (uint64_t x = 0; x < model.width; x += g) mags.push_back(magnitude(int64_t(x), int64_t(y)));
  std::vector<Stroke> strokes;
  if (mags.empty()) return strokes;
  std::sort(mags.begin(), mags.end());
  const float E = std::max(mags[size_t(std::floor(0.88 * double(mags.size())))], 40.0f);
  const float width = std::max(step / 6.0f, 1.0f);
  for (uint64_t y = 0; y < model.height; y += g) {
    for (uint64_t x = 0; x < model.width; x += g) {
      const float u1 = uniform(state), u2 = uniform(state);
      const int64_t sx = int64_t(x) + int64_t((u1 - 0.5f) * gf);
      const int64_t sy = int64_t(y) + int64_t((u2 - 0.5f) * gf);
      if (!(magnitude(sx, sy) > E)) continue;
      Stroke s;
      s.points.push_back({float(sx), float(sy)});
      float dx = 0, dy = 0;
      for (int i = 0; i < 10; ++i) {
        const auto [lx, ly] = s.points.back();
        const auto [gx, gy] =
            gradient_at(model, numeric::saturate<int64_t>(lx), numeric::saturate<int64_t>(ly));
        const float mag = std::sqrt(gx * gx + gy * gy);
        if (mag < 0.5f * E) break;
        float nx = -gy / mag, ny = gx / mag;
        if (nx * dx + ny * dy < 0) nx = -nx, ny = -ny;
        dx = nx, dy = ny;
        s.points.push_back({lx + 0.8f * gf * dx, ly + 0.8f * gf * dy});
      }
      const uint32_t k = uint32_t(std::floor(30.0f * uniform(state)));
      s.color = color::rgba(uint8_t(40 + k), uint8_t(34 + k), uint8_t(28 + k), 255);
      s.width = width;
      strokes.push_back(std::move(s));
    }
  }
  shuffle(strokes, state);
  return strokes;
}

void paint_plain_stroke(Surface& page, const Palette& palette, const Stroke& stroke) {
  paint_path(page, palette, stroke.points, stroke.width, stroke.color, 0.55f);
}

void paint_brush_stroke(Surface& page, const Palette& palette, const Stroke& stroke,
                        uint64_t& state) {
  paint_path(page, palette, stroke.points, stroke.width, stroke.color, 0.92f);
  if (stroke.points.size() < 2 || !(stroke.width >= 4.0f)) return;
  for (const float offset : {-0.28f, 0.3f}) {
    std::vector<paint::FPoint> bristle;
    bristle.reserve(stroke.points.size() - 1);
    for (size_t k = 0; k + 1 < stroke.points.size(); ++k) {
      const auto [x0, y0] = stroke.points[k];
      const auto [x1, y1] = stroke.points[k + 1];
      const float dx = x1 - x0, dy = y1 - y0;
      const float len = std::max(std::sqrt(dx * dx + dy * dy), 0.000001f);
      const float o = offset * stroke.width;
      bristle.push_back({x0 + o * (-dy / len), y0 + o * (dx / len)});
    }
    const float factor = 1.0f + 0.18f * (uniform(state) - 0.5f);
    paint_path(page, palette, std::move(bristle), std::max(0.22f * stroke.width, 1.0f),
               scaled_color(rgb_of(stroke.color), factor), 0.45f);
  }
}

}  // namespace pixoria::painterly
