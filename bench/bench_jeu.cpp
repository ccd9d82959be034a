// Game assets: the conversion of four 1024x1024 photos for an OCS/ECS game (32 colours, dither
// 0.25, scale 1, register 0 not kept for transparency, so that all 32 registers show colours as
// ImageMagick's do), and tile levels cut from pictures of repeated tiles (exact merges, 2048 and
// 4096 square) and from a noisy picture (tolerant merges, with the budget search).
//
// The photos are made here unless PIXORIA_BENCH_PICTURES names four picture files separated by
// ':'; PIXORIA_BENCH_OUT names a PPM file that receives the four converted photos side by side.
// The counter "mean_error" is the mean RGB distance between each source pixel and its colour.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/formats/codec.hpp"
#include "core/retro/jeu.hpp"
#include "core/retro/sprite_sheet.hpp"
#include "core/retro/tiles.hpp"

namespace {

namespace jeu = pixoria::jeu;
namespace codec = pixoria::codec;
using pixoria::Palette;
using pixoria::Surface;

// Smooth shapes with fine texture and a little noise, like a photograph; `seed` varies them.
jeu::Visual photo(uint32_t w, uint32_t h, uint32_t seed) {
  jeu::Visual v{"photo", std::vector<uint32_t>(size_t(w) * h), std::nullopt, w, h};
  const float phase = float(seed);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const float noise = float(seed >> 24) / 255.0f * 12.0f - 6.0f;
      const float fx = float(x) / float(w), fy = float(y) / float(h);
      const float r =
          128 + 100 * std::sin(6.0f * fx + 2.0f * fy + phase) + 20 * std::sin(40.0f * fx * fy);
      const float g =
          120 + 90 * std::cos(5.0f * fy - 3.0f * fx - phase) + 25 * std::sin(31.0f * fy);
      const float b = 110 + 100 * std::sin(4.0f * (fx + fy) + phase) * std::cos(9.0f * fx);
      auto c = [&](float v) { return uint32_t(std::clamp(v + noise, 0.0f, 255.0f)); };
      v.pixels[size_t(y) * w + x] = c(r) | c(g) << 8 | c(b) << 16 | 0xFF000000u;
    }
  }
  return v;
}

const std::vector<jeu::Visual>& photos() {
  static const std::vector<jeu::Visual> all = [] {
    std::vector<jeu::Visual> out;
    if (const char* list = std::getenv("PIXORIA_BENCH_PICTURES")) {
      std::string rest = list;
      while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string path = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        auto img = codec::decode_file(path);
        if (!img) {
          std::fprintf(stderr, "%s : %s\n", path.c_str(), img.error().text().c_str());
          continue;
        }
        jeu::Visual v{path, std::vector<uint32_t>(size_t(img->width) * img->height), std::nullopt,
                      img->width, img->height};
        for (size_t i = 0; i < v.pixels.size(); ++i) {
          const uint8_t* p = img->pixels.data() + 4 * i;
          v.pixels[i] = p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
        }
        out.push_back(std::move(v));
      }
    }
    for (uint32_t k = uint32_t(out.size()); k < 4; ++k) out.push_back(photo(1024, 1024, k + 1));
    return out;
  }();
  return all;
}

void write_side_by_side(const jeu::Conversion& c, const char* path) {
  uint32_t w = 0, h = 0;
  for (const Surface& s : c.visuals) {
    w += s.width();
    h = std::max(h, s.height());
  }
  std::vector<uint8_t> rgb(size_t(w) * h * 3, 0);
  uint32_t x0 = 0;
  for (const Surface& s : c.visuals) {
    for (uint32_t y = 0; y < s.height(); ++y) {
      for (uint32_t x = 0; x < s.width(); ++x) {
        const uint8_t r = s.index_at(x, y);
        std::copy_n(c.palette.begin() + 3 * r, 3, rgb.begin() + (size_t(y) * w + x0 + x) * 3);
      }
    }
    x0 += s.width();
  }
  if (std::FILE* f = std::fopen(path, "wb")) {
    std::fprintf(f, "P6\n%u %u\n255\n", w, h);
    std::fwrite(rgb.data(), 1, rgb.size(), f);
    std::fclose(f);
  }
}

void BM_ConvertForTarget(benchmark::State& state) {
  const std::vector<jeu::Visual>& visuals = photos();
  jeu::ConvertOptions o;
  o.target = pixoria::Cible::Ecs;
  o.colors = 32;
  o.dither = 0.25f;
  o.scale = 1.0f;
  o.transparent = false;
  std::optional<jeu::Conversion> last;
  for (auto _ : state) {
    auto r = jeu::convert_for_target(visuals, o);
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    last = std::move(*r);
  }
  double error = 0.0;
  for (size_t k = 0; k < visuals.size(); ++k) {
    error += jeu::mean_deviation(visuals[k], last->visuals[k], last->palette);
  }
  state.counters["mean_error"] = error / double(visuals.size());
  if (const char* out = std::getenv("PIXORIA_BENCH_OUT")) write_side_by_side(*last, out);
}
BENCHMARK(BM_ConvertForTarget)->Unit(benchmark::kMillisecond);

// A side x side level of 16-pixel tiles drawn from 64 patterns, repeated at random.
Surface repeated_tiles(uint32_t side) {
  std::vector<uint8_t> patterns(64 * 256);
  uint32_t seed = 99;
  for (uint8_t& v : patterns) {
    seed = seed * 1664525u + 1013904223u;
    v = uint8_t(seed >> 27);
  }
  std::vector<uint8_t> px(size_t(side) * side);
  const uint32_t cells = side / 16;
  std::vector<uint32_t> choice(size_t(cells) * cells);
  for (uint32_t& c : choice) {
    seed = seed * 1664525u + 1013904223u;
    c = seed >> 26;
  }
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      px[size_t(y) * side + x] =
          patterns[choice[(y / 16) * cells + x / 16] * 256 + (y % 16) * 16 + x % 16];
    }
  }
  return Surface::from_indexed(side, side, px);
}

Palette ramp() {
  Palette p{};
  for (size_t k = 0; k < 256; ++k) {
    p[3 * k] = uint8_t(k * 8);
    p[3 * k + 1] = uint8_t(k * 3);
    p[3 * k + 2] = uint8_t(255 - k);
  }
  return p;
}

void BM_TileLevelExact(benchmark::State& state) {
  const Surface picture = repeated_tiles(uint32_t(state.range(0)));
  const Palette palette = ramp();
  size_t tiles = 0;
  for (auto _ : state) {
    auto level = jeu::build_tile_level(picture, palette, 16, 0.0f, std::nullopt);
    tiles = level ? level->tiles.size() : 0;
    benchmark::DoNotOptimize(tiles);
  }
  state.counters["tiles"] = double(tiles);
}
BENCHMARK(BM_TileLevelExact)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

// The repeated tiles with noise in one pixel of three: nothing merges exactly, and the budget
// search merges them back by tolerance.
void BM_TileLevelTolerant(benchmark::State& state) {
  Surface picture = repeated_tiles(1024);
  uint32_t seed = 5;
  for (uint32_t y = 0; y < 1024; ++y) {
    for (uint32_t x = 0; x < 1024; ++x) {
      seed = seed * 1664525u + 1013904223u;
      if (seed >> 30 == 0) picture.set_index(x, y, uint8_t((picture.index_at(x, y) + 1) & 31));
    }
  }
  const Palette palette = ramp();
  size_t tiles = 0;
  float tolerance = 0.0f;
  for (auto _ : state) {
    auto level = jeu::build_tile_level(picture, palette, 16, 0.0f, size_t(state.range(0)));
    tiles = level ? level->tiles.size() : 0;
    tolerance = level ? level->tolerance : 0.0f;
  }
  state.counters["tiles"] = double(tiles);
  state.counters["tolerance"] = tolerance;
}
BENCHMARK(BM_TileLevelTolerant)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
