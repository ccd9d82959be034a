// Picture codec: PNG to memory of a 4096 x 4096 page (the MCP view) and its compressor, PNG
// decoding, Lanczos3 resizing and GIF frames.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/document/document.hpp"
#include "core/formats/codec.hpp"
#include "core/formats/load_save.hpp"
#include "core/ops/op.hpp"
#include "platform/threads.hpp"

namespace {

using pixoria::codec::Image;

// A painted page: 32 colours in bands, discs and a dithered gradient strip.
Image page(uint32_t w, uint32_t h) {
  static constexpr int kBayer[4][4] = {
      {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  Image img{w, h, 4, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      int k = int((x / 300 + y / 200) % 8);
      const int dx = int(x % 512) - 256, dy = int(y % 512) - 256;
      if (dx * dx + dy * dy < 150 * 150) k = 8 + int((x / 512 + y / 512) % 8);
      if (y * 8 / h == 6) k = 16 + std::min(15, int(x * 16 / w) + (kBayer[y & 3][x & 3] > 8));
      uint8_t* p = &img.pixels[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(k * 53), p[1] = uint8_t(k * 97), p[2] = uint8_t(k * 151), p[3] = 255;
    }
  return img;
}

// A photograph-like picture: smooth gradients with fine noise.
Image photo(uint32_t w, uint32_t h) {
  Image img{w, h, 4, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t n = (x * 2654435761u ^ y * 40503u) >> 28;
      uint8_t* p = &img.pixels[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x * 255 / w + n), p[1] = uint8_t(y * 255 / h);
      p[2] = uint8_t((x + y) * 255 / (w + h) + n), p[3] = 255;
    }
  return img;
}

// On as many threads as the process has cores, as the MCP view encodes: the time is the wall
// clock's and the processor time that of every thread (the CSV's real_time and cpu_time).
void BM_PngFastPage4096(benchmark::State& state) {
  const Image img = state.range(0) ? photo(4096, 4096) : page(4096, 4096);
  const pixoria::codec::Workers cores{pixoria::platform::threads::usable_cores(),
                                      pixoria::platform::threads::run_side_by_side};
  size_t bytes = 0;
  for (auto _ : state) {
    auto png = pixoria::codec::encode_png_fast(img, &cores);
    bytes = png->size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["kB"] = double(bytes) / 1000;
  state.counters["cores"] = double(cores.count);
  state.SetLabel(state.range(0) ? "photo" : "page");
}
BENCHMARK(BM_PngFastPage4096)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The picture of the MCP view as bench/mcp_view.py asks for it: a 4096 x 4096 page painted with
// its three-colour gradient at 30 degrees, its rows made from the page as the view makes them.
void BM_PngViewGradient4096(benchmark::State& state) {
  pixoria::Document doc(pixoria::ScreenMode::Pc, 4096, 4096);
  const auto ops = pixoria::op::deserialize_list(pixoria::json::Value::parse(R"([{"op":"paint",
      "shape":{"type":"rect","x":0,"y":0,"w":4096,"h":4096},
      "gradient":{"colors":["#203040","#f0c060","#40a0e0"],"angle":30}}])"));
  if (!ops || doc.apply_ops(*ops).error) {
    state.SkipWithError("dégradé refusé");
    return;
  }
  const pixoria::codec::Workers cores{pixoria::platform::threads::usable_cores(),
                                      pixoria::platform::threads::run_side_by_side};
  size_t bytes = 0;
  for (auto _ : state) {
    auto png = pixoria::load_save::encode_page_png(doc.page, doc.palette, doc.mode, 4096, &cores);
    bytes = png.size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["kB"] = double(bytes) / 1000;
  state.counters["cores"] = double(cores.count);
}
BENCHMARK(BM_PngViewGradient4096)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The compressor of the fast PNG on one thread, on the rows of a page filtered Up as the fast
// writer filters them: zlib's raw deflate at level 1 with its default hash table and with the
// writer's small one, and libdeflate at levels 1 and 2; the compressed size beside the time.
void BM_DeflatePage4096(benchmark::State& state) {
  const Image img = state.range(1) ? photo(4096, 4096) : page(4096, 4096);
  const size_t stride = size_t(img.width) * 4;
  std::vector<uint8_t> rows(img.height * (stride + 1));
  for (uint32_t y = 0; y < img.height; ++y) {
    uint8_t* d = &rows[y * (stride + 1)];
    d[0] = 2;
    for (size_t i = 0; i < stride; ++i)
      d[1 + i] = uint8_t(img.pixels[y * stride + i] - (y ? img.pixels[(y - 1) * stride + i] : 0));
  }
  std::vector<uint8_t> out(rows.size() + rows.size() / 8 + 4096);
  static constexpr const char* kNames[] = {"zlib 1, memLevel 8", "zlib 1, memLevel 5",
                                           "libdeflate 1", "libdeflate 2"};
  const int kind = int(state.range(0));
  libdeflate_compressor* ld = kind >= 2 ? libdeflate_alloc_compressor(kind - 1) : nullptr;
  size_t bytes = 0;
  for (auto _ : state) {
    if (ld) {
      bytes = libdeflate_deflate_compress(ld, rows.data(), rows.size(), out.data(), out.size());
    } else {
      z_stream zs{};
      deflateInit2(&zs, 1, Z_DEFLATED, -15, kind == 0 ? 8 : 5, Z_DEFAULT_STRATEGY);
      zs.next_in = rows.data();
      zs.avail_in = uInt(rows.size());
      zs.next_out = out.data();
      zs.avail_out = uInt(out.size());
      deflate(&zs, Z_FINISH);
      bytes = zs.total_out;
      deflateEnd(&zs);
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (ld) libdeflate_free_compressor(ld);
  state.counters["kB"] = double(bytes) / 1000;
  state.SetLabel(std::string(kNames[kind]) + (state.range(1) ? ", photo" : ", page"));
}
BENCHMARK(BM_DeflatePage4096)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_PngFilePage4096(benchmark::State& state) {
  const Image img = page(4096, 4096);
  size_t bytes = 0;
  for (auto _ : state) {
    auto png = pixoria::codec::encode(img, pixoria::codec::Format::Png);
    bytes = png->size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["kB"] = double(bytes) / 1000;
}
BENCHMARK(BM_PngFilePage4096)->Unit(benchmark::kMillisecond);

void BM_DecodePngPage4096(benchmark::State& state) {
  const auto png = *pixoria::codec::encode_png_fast(page(4096, 4096));
  for (auto _ : state) benchmark::DoNotOptimize(pixoria::codec::decode(png));
}
BENCHMARK(BM_DecodePngPage4096)->Unit(benchmark::kMillisecond);

void BM_Lanczos3(benchmark::State& state) {
  const uint32_t from = uint32_t(state.range(0)), to = uint32_t(state.range(1));
  const Image img = photo(from, from);
  for (auto _ : state) benchmark::DoNotOptimize(pixoria::codec::resize(img, to, to));
  state.SetLabel(std::to_string(from) + " -> " + std::to_string(to));
}
BENCHMARK(BM_Lanczos3)->Args({4096, 1024})->Args({1024, 2048})->Unit(benchmark::kMillisecond);

// One 1280 x 1024 frame of an animated GIF: reduced from RGBA, or written from registers.
void BM_GifFrame(benchmark::State& state) {
  const bool indexed = state.range(0) == 1;
  const Image img = photo(1280, 1024);
  std::vector<uint8_t> regs(1280 * 1024);
  for (size_t i = 0; i < regs.size(); ++i)
    regs[i] = uint8_t(img.pixels[4 * i] ^ img.pixels[4 * i + 1]);
  pixoria::Palette pal{};
  for (int i = 0; i < 768; ++i) pal[i] = uint8_t(i * 7);
  for (auto _ : state) {
    std::vector<uint8_t> out;
    auto w = pixoria::codec::GifWriter::create_in_memory(&out);
    if (indexed)
      (void)w->add_indexed_frame(1280, 1024, regs, pal, {40, 1});
    else
      (void)w->add_frame(img, {40, 1});
    (void)w->finish();
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(indexed ? "indexed" : "rgba, reduced to 256");
}
BENCHMARK(BM_GifFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// `bench_codec --write page|photo FILE.pam` writes the benchmark's picture for the comparison
// script; anything else runs the benchmarks.
int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
    const Image img = std::strcmp(argv[2], "photo") == 0 ? photo(4096, 4096) : page(4096, 4096);
    std::FILE* f = std::fopen(argv[3], "wb");
    if (!f) return 1;
    std::fprintf(f, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                 img.width, img.height);
    const bool ok = std::fwrite(img.pixels.data(), 1, img.pixels.size(), f) == img.pixels.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
