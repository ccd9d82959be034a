// Page work of one window frame: a brush stroke step and the texture update that follows it, on
// a 1280x256 indexed page and a 4096x4096 RGBA page, and one colour-cycling tick. Run under a
// display (xvfb-run with LIBGL_ALWAYS_SOFTWARE=1) to include the GL uploads; without one only
// the CPU side is measured.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/gui/app.hpp"
#include "app/gui/textures.hpp"
#include "platform/gl.hpp"

namespace {

using pixoria::Document;
using pixoria::ScreenMode;
using pixoria::Surface;

struct Gl {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool ok = false;
  Gl() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
    window = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr) return;
    context = SDL_GL_CreateContext(window);
    if (context == nullptr) return;
    ok = pixoria::platform::gl::load([](const char* n) { return SDL_GL_GetProcAddress(n); });
    if (ok) pixoria::gui::init_gl();
  }
};

Gl& gl() {
  static Gl g;
  return g;
}

struct Fixture {
  std::shared_ptr<pixoria::SharedState> shared;
  std::unique_ptr<pixoria::gui::App> app;
  explicit Fixture(Surface page) {
    if (ImGui::GetCurrentContext() == nullptr) ImGui::CreateContext();
    shared = pixoria::SharedState::create(Document(ScreenMode::Pc, page.width(), page.height()));
    shared->document.lock()->page = std::move(page);
    app = std::make_unique<pixoria::gui::App>(shared, [] {});
    pixoria::gui::update_textures(*app, false);
  }
};

void finish() {
  if (gl().ok) glFinish();
}

void stroke(benchmark::State& state, Surface page) {
  gl();
  Fixture f(std::move(page));
  const auto brush = pixoria::Brush::builtin(8, true);
  const int32_t w = int32_t(f.shared->document.lock()->page.width());
  const int32_t h = int32_t(f.shared->document.lock()->page.height());
  int32_t x = 0, y = h / 2;
  uint64_t uploaded = 0;
  for (auto _ : state) {
    {
      auto doc = f.shared->document.lock();
      std::vector<pixoria::raster::Point> pts;
      for (int i = 0; i < 6; ++i) pts.push_back({(x + i) % w, y});
      doc->stamp_points(pixoria::Color::index(5), brush, pts);
      ++doc->revision;
    }
    x = (x + 6) % w;
    pixoria::gui::update_textures(*f.app, false);
    finish();
    uploaded += f.app->page_texture->last_upload_bytes();
  }
  state.counters["bytes_per_frame"] = double(uploaded) / double(state.iterations());
  state.counters["gl"] = gl().ok ? 1 : 0;
}

void BM_StrokeFrameIndexed1280x256(benchmark::State& state) {
  stroke(state, Surface::new_indexed(1280, 256, 0));
}
void BM_StrokeFrameRgba4096(benchmark::State& state) {
  stroke(state, Surface::new_rgba(4096, 4096, 0xff000000u));
}

void BM_CyclingTick(benchmark::State& state) {
  gl();
  Fixture f(Surface::new_indexed(1280, 256, 20));
  f.shared->document.lock()->cycles = {{16, 31, 60.0f, false, true}};
  f.app->cycling = true;
  uint64_t uploaded = 0;
  for (auto _ : state) {
    f.app->cycle_clock -= std::chrono::microseconds(16667);  // one tick later
    pixoria::gui::update_textures(*f.app, false);
    finish();
    uploaded += f.app->page_texture->last_upload_bytes();
  }
  state.counters["bytes_per_tick"] = double(uploaded) / double(state.iterations());
  state.counters["gl"] = gl().ok ? 1 : 0;
}

BENCHMARK(BM_StrokeFrameIndexed1280x256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeFrameRgba4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CyclingTick)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
