// TrueType text: glyphs laid out and rasterised per second at size 32, the font loaded once, and
// the whole `text` operation (font found, read and parsed, mask written onto an RGBA page).
#include <benchmark/benchmark.h>

#include <string>

#include "core/engine/text.hpp"

namespace {

using namespace pixoria;

constexpr int kGlyphs = 1000;

// 20 lines of 50 characters (line feeds aside): 1,000 glyphs.
std::string thousand_glyphs() {
  const std::string words = "Orvanel paints pixels, copper bars and scrollers. ";
  std::string text;
  for (int line = 0; line < kGlyphs / 50; ++line) {
    if (line > 0) text += '\n';
    for (int k = 0; k < 50; ++k) text += words[size_t(line + k) % words.size()];
  }
  return text;
}

void BM_DrawText(benchmark::State& state) {
  auto font = text::load_font(std::string("arial"));
  if (!font) {
    state.SkipWithError("no font");
    return;
  }
  const std::string t = thousand_glyphs();
  for (auto _ : state) {
    text::TextMask mask = text::draw_text(*font, t, 32.0f);
    benchmark::DoNotOptimize(mask.coverage.data());
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
  state.SetLabel("glyphs/s");
}
BENCHMARK(BM_DrawText)->Unit(benchmark::kMillisecond);

void BM_TextOperation(benchmark::State& state) {
  const std::string t = thousand_glyphs();
  const Palette palette{};
  Surface page = Surface::new_rgba(1024, 768, color::rgba(0, 0, 0, 255));
  for (auto _ : state) {
    auto done = text::paint_text(page, palette, nullptr, 0.0f,
                                 Color::from_rgba(color::rgba(255, 200, 40, 255)), 4, 4, t, 32.0f,
                                 std::string("arial"));
    benchmark::DoNotOptimize(done);
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
  state.SetLabel("glyphs/s");
}
BENCHMARK(BM_TextOperation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
