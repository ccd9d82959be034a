// ILBM writing and reading in memory: a 24-plane 4096 x 4096 page and an 8-plane 1280 x 512 page.
// Throughput is counted as RGB picture data (3 bytes a pixel) so that it compares with netpbm's
// PPM conversions. With --ilbm=FILE, two more benchmarks map that file from disk and decode it, and
// encode the page it holds and write it back to disk (used by bench/iff_vs_netpbm.sh).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/formats/iff.hpp"

namespace {

using namespace pixoria;

// Smooth colour fields with a little noise: long runs in the high planes, noise in the low ones.
Surface true_colour_page(uint32_t w, uint32_t h) {
  std::mt19937 rng(1);
  std::vector<uint32_t> px(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t n = rng() & 0x030303;
      const uint32_t r = (x * 255 / w) & 0xFC, g = (y * 255 / h) & 0xFC,
                     b = ((x + y) / 64 * 16) & 0xFC;
      px[size_t(y) * w + x] = color::rgba(r, g, b) | n;
    }
  }
  return Surface::from_rgba(w, h, px);
}

Surface indexed_page(uint32_t w, uint32_t h) {
  std::mt19937 rng(2);
  std::vector<uint8_t> px(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Bands of a gradient with an ordered dither between neighbouring registers.
      const uint32_t v = (x * 3 + y * 2) % 1024;
      px[size_t(y) * w + x] = uint8_t(v / 4 + ((rng() & 3) == 0 ? 1 : 0));
    }
  }
  return Surface::from_indexed(w, h, px);
}

Palette grey_palette() {
  Palette p{};
  for (int i = 0; i < 256; ++i) p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = uint8_t(i);
  return p;
}

void write_bench(benchmark::State& state, const Surface& s) {
  const Palette pal = grey_palette();
  size_t size = 0;
  for (auto _ : state) {
    auto file = iff::write_ilbm(s, pal, {}, 1);
    size = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * s.width() * s.height() * 3);
  state.counters["file_MB"] = double(size) / 1e6;
}

void read_bench(benchmark::State& state, const Surface& s) {
  const auto file = iff::write_ilbm(s, grey_palette(), {}, 1);
  for (auto _ : state) {
    auto img = iff::read_ilbm(file);
    if (!img) state.SkipWithError(img.error().text().c_str());
    benchmark::DoNotOptimize(&*img);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * s.width() * s.height() * 3);
}

void BM_WriteIlbm24_4096(benchmark::State& state) {
  static const Surface s = true_colour_page(4096, 4096);
  write_bench(state, s);
}
void BM_ReadIlbm24_4096(benchmark::State& state) {
  static const Surface s = true_colour_page(4096, 4096);
  read_bench(state, s);
}
void BM_WriteIlbm8_1280x512(benchmark::State& state) {
  static const Surface s = indexed_page(1280, 512);
  write_bench(state, s);
}
void BM_ReadIlbm8_1280x512(benchmark::State& state) {
  static const Surface s = indexed_page(1280, 512);
  read_bench(state, s);
}
BENCHMARK(BM_WriteIlbm24_4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadIlbm24_4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteIlbm8_1280x512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadIlbm8_1280x512)->Unit(benchmark::kMillisecond);

std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(size_t(std::max<std::streamoff>(f.tellg(), 0)));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  return bytes;
}

// The file mapped from disk and decoded.
void file_read(benchmark::State& state, const std::string& path) {
  uint64_t pixels = 0;
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) {
      state.SkipWithError("fichier illisible");
      if (fd >= 0) close(fd);
      return;
    }
    const size_t size = size_t(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) {
      state.SkipWithError("mmap");
      return;
    }
    auto img = iff::read_ilbm(std::span(static_cast<const uint8_t*>(map), size));
    munmap(map, size);
    if (!img) {
      state.SkipWithError(img.error().text().c_str());
      return;
    }
    pixels = uint64_t(img->surface.width()) * img->surface.height();
    benchmark::DoNotOptimize(&*img);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * pixels * 3));
}

// The page of the file encoded and written to disk.
void file_write(benchmark::State& state, const std::string& path, const std::string& out) {
  auto img = iff::read_ilbm(slurp(path));
  if (!img) {
    state.SkipWithError(img.error().text().c_str());
    return;
  }
  for (auto _ : state) {
    const auto bytes = iff::write_ilbm(img->surface, img->palette, img->cycles, 1);
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  state.SetBytesProcessed(
      int64_t(state.iterations() * uint64_t(img->surface.width()) * img->surface.height() * 3));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string ilbm;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--ilbm=", 7) == 0) ilbm = argv[i] + 7;
  }
  if (!ilbm.empty()) {
    const std::string out = ilbm + ".written";
    benchmark::RegisterBenchmark("BM_FileReadIlbm", file_read, ilbm)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_FileWriteIlbm", file_write, ilbm, out)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!ilbm.empty()) std::remove((ilbm + ".written").c_str());
  return 0;
}
