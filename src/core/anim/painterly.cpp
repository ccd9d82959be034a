#include "core/anim/painterly.hpp"

#include <algorithm>
#include <cmath>

#include "core/engine/layers.hpp"
#include "core/engine/numeric.hpp"
#include "core/formats/codec.hpp"

namespace pixoria::painterly {

namespace {

using Rgb = std::array<float, 3>;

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

Rgb page_at(const Surface& page, const Palette& palette, int64_t x, int64_t y) {
  if (!page.contains(x, y)) return kUnpainted;
  if (page.is_indexed()) {
    const uint8_t r = page.index_at(uint32_t(x), uint32_t(y));
    return {float(palette[3 * r]), float(palette[3 * r + 1]), float(palette[3 * r + 2])};
  }
  const uint32_t w = page.rgba_at(uint32_t(x), uint32_t(y));
  if (color::alpha(w) == 0) return kUnpainted;
  return {float(color::red(w)), float(color::green(w)), float(color::blue(w))};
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

Stroke one_stroke(const Surface& page, const Palette& palette, const PainterlyImage& model, float r,
                  int64_t x0, int64_t y0, uint64_t& state) {
  const float W = float(page.width()), H = float(page.height());
  const float u0 = uniform(state);
  const Rgb C = model_at(model, x0, y0);
  Stroke s;
  s.points.push_back({float(x0) + 0.5f, float(y0) + 0.5f});
  float px = float(x0), py = float(y0), dx = 0, dy = 0;
  for (bool first = true; s.points.size() <= 13; first = false) {
    const auto [gx, gy] =
        gradient_at(model, numeric::saturate<int64_t>(px), numeric::saturate<int64_t>(py));
    const float mag = std::sqrt(gx * gx + gy * gy);
    float nx, ny;
    if (mag < 1.0f) {
      if (first) {
        const float u = uniform(state);
        const float a =
            0.6f + 0.9f * (std::sin(0.0021f * px) + std::cos(0.0017f * py)) + 0.5f * (u - 0.5f);
        nx = std::cos(a), ny = std::sin(a);
      } else {
        nx = dx, ny = dy;
      }
    } else {
      nx = -gy / mag, ny = gx / mag;
    }
    if (nx * dx + ny * dy < 0) nx = -nx, ny = -ny;
    if (!first) {
      const float mx = 0.4f * dx + 0.6f * nx, my = 0.4f * dy + 0.6f * ny;
      const float len = std::max(std::sqrt(mx * mx + my * my), 0.000001f);
      nx = mx / len, ny = my / len;
    }
    dx = nx, dy = ny;
    px += r * dx;
    py += r * dy;
    if (!(px < W) || px < 0 || py < 0 || !(py < H)) break;
    if (s.points.size() >= 4) {
      const int64_t ix = int64_t(px), iy = int64_t(py);
      const Rgb& here = model_at(model, ix, iy);
      if (distance(here, C) > distance(here, page_at(page, palette, ix, iy))) break;
    }
    s.points.push_back({px, py});
  }
  s.color = scaled_color(C, 1.0f + 0.08f * (u0 - 0.5f));
  s.width = 2 * r;
  return s;
}

}  // namespace

std::vector<Stroke> layer_strokes(const Surface& page, const Palette& palette,
                                  const PainterlyImage& model, float r, float threshold,
                                  uint64_t& state) {
  std::vector<Stroke> strokes;
  const uint64_t W = page.width(), H = page.height();
  const uint64_t c = whole_step(r, 1.0f);
  const uint64_t d = std::max<uint64_t>(c / 4, 1);
  for (uint64_t top = 0; top < H; top += c) {
    for (uint64_t left = 0; left < W; left += c) {
      float sum = 0, worst = -1;
      uint64_t n = 0, wx = left, wy = top;
      for (uint64_t y = top; y < std::min(top + c, H); y += d) {
        for (uint64_t x = left; x < std::min(left + c, W); x += d) {
          const float e = distance(page_at(page, palette, int64_t(x), int64_t(y)),
                                   model_at(model, int64_t(x), int64_t(y)));
          sum += e;
          ++n;
          if (e > worst) worst = e, wx = x, wy = y;
        }
      }
      if (!(sum / float(n) > threshold)) continue;
      strokes.push_back(one_stroke(page, palette, model, r, int64_t(wx), int64_t(wy), state));
    }
  }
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
