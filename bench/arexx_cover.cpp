// Lines that redraw a page in Deluxe Paint V: the greedy rectangle cover of amiga_push beside a
// cover of one rectangle per run of each row (background first), on four kinds of picture.
//   arexx_cover CORPUS_SCRIPT PLASMA_PICTURE
// prints, per picture, both line counts, their ratio and the cover's time in ms.
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "app/amiga/arexx_lines.hpp"
#include "core/dpcmd/dpcmd.hpp"

using namespace pixoria;

namespace {

// Palette, preamble and background as page_to_arexx sends them, then each row's runs.
size_t per_row_runs(const Document& doc) {
  const uint32_t w = std::min(320u, doc.page.width()), h = std::min(256u, doc.page.height());
  const std::vector<uint8_t> regs = amiga::collect_registers(doc.page, doc.palette, w, h);
  std::array<uint64_t, 256> counts{};
  for (uint8_t r : regs) ++counts[r];
  int background = 0;
  for (int r = 0; r < 256; ++r) {
    if (counts[r] >= counts[background]) background = r;
  }
  size_t lines = 2 + 256 + 1 + 2;
  int current = background;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w;) {
      const uint8_t c = regs[size_t{y} * w + x];
      uint32_t end = x + 1;
      while (end < w && regs[size_t{y} * w + end] == c) ++end;
      if (c != background) {
        lines += 1 + (c != current);
        current = c;
      }
      x = end;
    }
  }
  return lines;
}

void report(const char* name, const Document& doc) {
  const auto start = std::chrono::steady_clock::now();
  const size_t greedy = amiga::page_to_arexx(doc, 320, 256).size();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const size_t runs = per_row_runs(doc);
  fmt::print("{:<22} rectangles {:>7}  runs par rangée {:>7}  rapport {:5.2f}  {:7.2f} ms{}\n",
             name, greedy, runs, double(runs) / double(greedy), ms,
             greedy > runs ? "  PLUS DE LIGNES" : "");
}

std::string slurp(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fmt::print(stderr, "usage : arexx_cover SCRIPT_DU_CORPUS IMAGE_PLASMA\n");
    return 2;
  }
  Document flat(ScreenMode::PalLores, 320, 256);
  dpcmd::DpcmdState state;
  dpcmd::run_script(state, flat, slurp(argv[1]));
  report("dessin du corpus", flat);

  // A ramp of 16 registers across the page, 4×4 ordered dither between neighbours.
  constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  Document ramp(ScreenMode::PalLores, 320, 256);
  for (uint32_t y = 0; y < 256; ++y) {
    for (uint32_t x = 0; x < 320; ++x) {
      const uint32_t level = x * 15 * 16 / 320;
      const uint32_t reg = level / 16 + (level % 16 > uint32_t(kBayer[y % 4][x % 4]) ? 1 : 0);
      ramp.page.set_index(x, y, static_cast<uint8_t>(16 + reg));
    }
  }
  report("dégradé tramé", ramp);

  Document plasma(ScreenMode::PalLores, 320, 256);
  if (auto done =
          plasma.import_image(std::string(argv[2]), ScreenMode::PalLores, std::nullopt, 256, 0.5f);
      !done) {
    fmt::print(stderr, "{} : {}\n", argv[2], done.error().text());
    return 1;
  }
  report("plasma 256 registres", plasma);

  Document noise(ScreenMode::PalLores, 320, 256);
  std::mt19937 random(1985);
  for (uint32_t y = 0; y < 256; ++y) {
    for (uint32_t x = 0; x < 320; ++x) noise.page.set_index(x, y, random() % 4);
  }
  report("bruit 4 registres", noise);
  return 0;
}
