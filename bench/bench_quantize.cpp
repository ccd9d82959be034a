// Palette quantization: the dithered remap of a 1280x1024 photo-like picture onto a 256-colour
// palette, the median cut of 1,000,000 pixels and the area resample of the picture import.
//
// The picture and the palette are made here unless PIXORIA_BENCH_PICTURE (a picture file) and
// PIXORIA_BENCH_PALETTE (a picture whose distinct colours, at most 256, are the palette) name
// them; PIXORIA_BENCH_OUT names a file that receives the remapped picture. The counter
// "mean_error" is the mean RGB distance between each source pixel and the colour it was given.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/formats/codec.hpp"
#include "core/retro/quantize.hpp"

namespace {

using pixoria::Palette;
using pixoria::quantize::Pixel;
namespace codec = pixoria::codec;
namespace quantize = pixoria::quantize;

// Pixels are stored row by row, width times height of them, each with three float channels read as
// [0], [1] and [2].
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<Pixel> pixels;
};

// Smooth shapes with fine texture and a little noise, like a photograph.
Picture photo_like(uint32_t w, uint32_t h) {
  Picture p{w, h, std::vector<Pixel>(size_t(w) * h)};
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // A 32-bit linear congruential step that wraps by unsigned overflow; the fixed seed gives
      // the same picture on every run.
      seed = seed * 1664525u + 1013904223u;
      // The top 8 bits, 0 to 255, map to -6 to +6: 0 gives -6 and 255 gives +6.
      const float noise = float(seed >> 24) / 255.0f * 12.0f - 6.0f;
      const float fx = float(x) / float(w), fy = float(y) / float(h);
      const float r = 128 + 100 * std::sin(6.0f * fx + 2.0f * fy) + 20 * std::sin(40.0f * fx * fy);
      const float g = 120 + 90 * std::cos(5.0f * fy - 3.0f * fx) + 25 * std::sin(31.0f * fy);
      const float b = 110 + 100 * std::sin(4.0f * (fx + fy)) * std::cos(9.0f * fx);
      // With the noise, the sine sums can leave 0..255: g can fall to 120 - 90 - 25 - 6 = -1,
      // which is clamped to 0.
      p.pixels[size_t(y) * w + x] = {std::clamp(r + noise, 0.0f, 255.0f),
                                     std::clamp(g + noise, 0.0f, 255.0f),
                                     std::clamp(b + noise, 0.0f, 255.0f)};
    }
  }
  return p;
}

const Picture& picture() {
  // Built once on the first call and shared by every benchmark and by palette().
  static const Picture p = [] {
    if (const char* path = std::getenv("PIXORIA_BENCH_PICTURE")) {
      if (auto img = codec::decode_file(path)) {
        Picture q{img->width, img->height, {}};
        // Decoded pixels are taken four bytes at a time with the fourth byte skipped; a trailing
        // group shorter than four bytes is dropped.
        for (size_t i = 0; i + 3 < img->pixels.size(); i += 4)
          q.pixels.push_back(
              {float(img->pixels[i]), float(img->pixels[i + 1]), float(img->pixels[i + 2])});
        return q;
      }
      // An unreadable file ends the process with status 1 instead of falling back to the made
      // picture.
      std::fprintf(stderr, "illisible : %s\n", path);
      std::exit(1);
    }
    return photo_like(1280, 1024);
  }();
  return p;
}

const Palette& palette() {
  static const Palette pal = [] {
    Palette out{};
    if (const char* path = std::getenv("PIXORIA_BENCH_PALETTE")) {
      auto img = codec::decode_file(path);
      if (!img) {
        std::fprintf(stderr, "illisible : %s\n", path);
        std::exit(1);
      }
      std::map<uint32_t, bool> seen;
      size_t n = 0;
      for (size_t i = 0; i + 3 < img->pixels.size() && n < 256; i += 4) {
        // The three bytes are packed into one key, so (10, 20, 30) gives 660,510. The map keeps
        // each distinct colour once, in order of first appearance, up to 256; entries past the
        // last colour found stay 0.
        const uint32_t key = img->pixels[i] << 16 | img->pixels[i + 1] << 8 | img->pixels[i + 2];
        if (seen.emplace(key, true).second) {
          for (int c = 0; c < 3; ++c) out[3 * n + c] = img->pixels[i + c];
          ++n;
        }
      }
      return out;
    }
    // Without a palette file the palette is the median cut of the picture, so picture() is built
    // first.
    const auto colours = quantize::median_cut(picture().pixels, 256);
    for (size_t i = 0; i < colours.size(); ++i)
      for (int c = 0; c < 3; ++c) out[3 * i + c] = colours[i][c];
    return out;
  }();
  return pal;
}

// Averages the Euclidean distance from each source pixel to the palette entry its index names:
// (10, 20, 30) given (13, 24, 30) counts 5. regs needs at least src.size() entries, and an empty
// source gives 0.
double mean_error(const std::vector<Pixel>& src, const std::vector<uint8_t>& regs,
                  const Palette& pal) {
  double sum = 0;
  for (size_t i = 0; i < src.size(); ++i) {
    double d2 = 0;
    for (int c = 0; c < 3; ++c) {
      const double d = double(src[i][c]) - pal[3 * regs[i] + c];
      d2 += d * d;
    }
    sum += std::sqrt(d2);
  }
  return src.empty() ? 0 : sum / double(src.size());
}

void BM_RemapDithered(benchmark::State& state) {
  const Picture& p = picture();
  const Palette& pal = palette();
  // range(0) is a percentage: Arg(100) gives strength 1.0 and Arg(0) gives 0.0.
  const float strength = float(state.range(0)) / 100.0f;
  // Declared outside the loop so the last pass's result is kept for the error and the optional
  // file, both worked out after timing stops.
  pixoria::Surface out;
  for (auto _ : state) {
    out = quantize::remap_dithered(p.pixels, p.width, p.height, pal, 256, strength);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * p.width * p.height);
  const std::vector<uint8_t> regs = out.indices();
  state.counters["mean_error"] = mean_error(p.pixels, regs, pal);
  if (const char* path = std::getenv("PIXORIA_BENCH_OUT")) {
    const auto rgba = pixoria::surface::indexed_to_rgba_bytes(out, pal);
    if (!codec::save_file(codec::ImageView(out.width(), out.height(), 4, rgba), path))
      std::fprintf(stderr, "écriture impossible : %s\n", path);
  }
}
BENCHMARK(BM_RemapDithered)->Arg(100)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_MedianCut(benchmark::State& state) {
  const Picture& p = picture();
  // Takes at most the first 1,000,000 pixels, viewed without copying; the made 1280x1024 picture
  // has 1,310,720.
  const size_t n = std::min<size_t>(1000000, p.pixels.size());
  const std::span<const Pixel> px(p.pixels.data(), n);
  std::vector<quantize::Rgb> colours;
  for (auto _ : state) {
    colours = quantize::median_cut(px, 256);
    benchmark::DoNotOptimize(colours);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
  Palette pal{};
  for (size_t i = 0; i < colours.size(); ++i)
    for (int c = 0; c < 3; ++c) pal[3 * i + c] = colours[i][c];
  // The error of the plain nearest-colour map, the pixels laid out 1000 a row.
  const std::vector<Pixel> first(px.begin(), px.begin() + std::ptrdiff_t(n / 1000 * 1000));
  // n / 1000 * 1000 keeps whole rows of 1000: 1,000,000 pixels make 1000 rows, and 999,999 would
  // make 999. The remap uses strength 0.0 and only colours.size() palette entries.
  const auto regs =
      quantize::remap_dithered(first, 1000, uint32_t(n / 1000), pal, colours.size(), 0.0f);
  state.counters["mean_error"] = mean_error(first, regs.indices(), pal);
}
BENCHMARK(BM_MedianCut)->Unit(benchmark::kMillisecond);

void BM_ResampleArea(benchmark::State& state) {
  const Picture& p = picture();
  for (auto _ : state) {
    // The made picture shrinks by exactly 4 on each axis to reach 320x256; items are counted as
    // source pixels.
    auto out = quantize::resample_area(p.pixels, p.width, p.height, 320, 256);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * p.width * p.height);
}
BENCHMARK(BM_ResampleArea)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
