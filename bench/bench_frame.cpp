// Page work of one window frame: a brush stroke step and the texture update that follows it, on
// a 1280x256 indexed page and a 4096x4096 RGBA page, and one colour-cycling tick; the frame with
// the art corrector open on a 16384x16384 proposal, and the window's whole frame while a
// reference painting paints a 4096x4096 page on its worker (own work; each wait for the document
// with the batches laid during it, and the longest batch), beside what that painting holds the
// document for when timed alone (a pass's stroke search, a batch of strokes). Run
// under a display (xvfb-run with LIBGL_ALWAYS_SOFTWARE=1) to include the GL uploads; without one
// only the CPU side is measured.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app/gui/app.hpp"
#include "app/gui/frame.hpp"
#include "app/gui/page_view.hpp"
#include "app/gui/textures.hpp"
#include "app/gui/windows/art_corrector.hpp"
#include "app/jobs/painting.hpp"
#include "core/anim/painterly.hpp"
#include "platform/gl.hpp"
#include "platform/threads.hpp"

namespace {

using pixoria::Document;
using pixoria::LockWatch;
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
    if (ImGui::GetCurrentContext() == nullptr) {
      ImGui::CreateContext();
      ImGui::GetIO().IniFilename = nullptr;
    }
    shared = pixoria::SharedState::create(Document(ScreenMode::Pc, page.width(), page.height()));
    shared->document.lock()->page = std::move(page);
    app = std::make_unique<pixoria::gui::App>(shared, [] {});
    // The whole page on the GPU before the measures: a frame sends it a part at a time.
    do {
      pixoria::gui::update_textures(*app, false);
    } while (app->textures.page->pending());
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
    uploaded += f.app->textures.page->last_upload_bytes();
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
  f.app->cycling.on = true;
  uint64_t uploaded = 0;
  for (auto _ : state) {
    f.app->cycling.clock -= std::chrono::microseconds(16667);  // one tick later
    pixoria::gui::update_textures(*f.app, false);
    finish();
    uploaded += f.app->textures.page->last_upload_bytes();
  }
  state.counters["bytes_per_tick"] = double(uploaded) / double(state.iterations());
  state.counters["gl"] = gl().ok ? 1 : 0;
}

using Steady = std::chrono::steady_clock;
double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time of the whole process (the GL driver's threads included), in milliseconds.
double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Processor time of the calling thread, in milliseconds: a frame's own work without the time
// the thread was kept off a core by the machine's load.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A headless toolkit frame around `body`.
template <class F>
void toolkit_frame(F&& body) {
  ImGuiIO& io = ImGui::GetIO();
  if (io.Fonts->TexID == nullptr) {
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    io.Fonts->SetTexID(ImTextureID(intptr_t(1)));
  }
  io.DisplaySize = ImVec2(1280, 900);
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  body();
  ImGui::Render();
}

// The corrector's part of a frame with a proposal on a 16384² page: the window (note and count)
// and the ghost texture's key check. The proposal changes a square of `side` pixels: 64 gives a
// few strokes' worth (one tile), 2048 a large correction (72 tiles).
void BM_CorrectorFrame16384(benchmark::State& state) {
  gl();
  Fixture f(Surface::new_indexed(16384, 16384, 0));
  const int32_t side = int32_t(state.range(0));
  {
    auto doc = f.shared->document.lock();
    Surface proposal = doc->page;
    for (int32_t y = 0; y < side; ++y) {
      proposal.for_row_index_mut(
          uint32_t(100 + y), 0, uint32_t(side - 1),
          [](uint8_t* row, uint32_t, uint32_t n) { std::fill(row, row + n, uint8_t(9)); });
    }
    doc->set_suggestion(std::move(proposal), "contraste");
  }
  auto& app = *f.app;
  const auto frame = [&] {
    const auto t0 = Steady::now();
    toolkit_frame([&] {
      pixoria::gui::art_corrector_window(app.art_corrector, app.tools, *f.shared, app.status);
    });
    pixoria::gui::update_textures(app, false);
    finish();
    return ms(Steady::now() - t0);
  };
  // The first frame counts the proposal and builds its ghost texture; the later ones only check
  // their keys. The toolkit builds its fonts on its own first frame, which is not measured.
  toolkit_frame([] {});
  const double cpu0 = process_cpu_ms();
  state.counters["first_frame_ms"] = frame();
  state.counters["first_frame_cpu_ms"] = process_cpu_ms() - cpu0;
  double longest = 0;
  for (auto _ : state) longest = std::max(longest, frame());
  state.counters["longest_ms"] = longest;
  state.counters["gl"] = gl().ok ? 1 : 0;
}

// A 4096² reference picture of blocks and a xor pattern, in the temporary folder; empty when it
// could not be written.
std::filesystem::path reference_picture() {
  const std::filesystem::path reference =
      std::filesystem::temp_directory_path() / "pixoria-bench-reference.png";
  Document pic(ScreenMode::Pc, 4096, 4096);
  for (uint32_t y = 0; y < 4096; ++y) {
    pic.page.for_row_rgba_mut(y, 0, 4095, [&](uint32_t* row, uint32_t x0, uint32_t n) {
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t x = x0 + i;
        row[i] = 0xff000000u | ((x / 16) & 255) | (((y / 16) & 255) << 8) | (((x ^ y) & 255) << 16);
      }
    });
  }
  if (!pic.save_file(reference.string(), false, 1)) return {};
  return reference;
}

// The window's whole frame (every panel, the textures, the repaint delay) while
// paint_from_reference paints a 4096² page on a worker thread, with a pause of `state.range(0)`
// ms between batches (0 as the MCP tool may, 15 as the window's worker does); one frame every
// 16 ms, from the first batch on the page to the painting's end. A frame takes the document
// several times: each take's wait is measured, with the job's holds that ended during it (its
// batches of 400 strokes, and one page copy per pass for the stroke search), and the job's
// longest hold, which is its longest batch. Own work is the frame's time less its waits; its
// processor time beside it tells the frame's work from the time the machine's load took.
void BM_FrameDuringReferencePainting4096(benchmark::State& state) {
  gl();
  Fixture f(Surface::new_rgba(4096, 4096, 0xffffffffu));
  f.app->splash.icon.stage = pixoria::gui::SplashIcon::Stage::Finished;
  const std::filesystem::path reference = reference_picture();
  if (reference.empty()) {
    state.SkipWithError("reference picture not written");
    return;
  }
  std::atomic<bool> done{false};
  LockWatch job;
  std::thread painter([&] {
    f.shared->document.watch(&job);
    pixoria::jobs::paint_from_reference(*f.shared, reference.string(), std::nullopt, std::nullopt,
                                        uint64_t(state.range(0)), 1);
    f.shared->document.watch(nullptr);
    done = true;
  });
  const uint64_t start_revision = f.shared->document.lock()->revision;
  while (!done && f.shared->document.lock()->revision == start_revision)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The window has drawn its panels many times before a job starts: the toolkit's first frames
  // (fonts, window records) are not measured.
  toolkit_frame([&] { pixoria::gui::update(*f.app); });
  toolkit_frame([&] { pixoria::gui::update(*f.app); });
  LockWatch frame;
  f.shared->document.watch(&frame);
  double own_total = 0, own_longest = 0, frame_wait_longest = 0, cpu_total = 0, cpu_longest = 0;
  uint64_t frames = 0, takes = 0, most_holds_in_a_frame = 0, over = 0, cpu_over = 0;
  for (auto _ : state) {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
      const LockWatch before = frame;
      const double cpu0 = thread_cpu_ms();
      const auto t0 = Steady::now();
      toolkit_frame([&] { pixoria::gui::update(*f.app); });
      finish();
      const double waited = ms(frame.waited - before.waited);
      const double own = ms(Steady::now() - t0) - waited;
      const double cpu = thread_cpu_ms() - cpu0;
      own_total += own;
      own_longest = std::max(own_longest, own);
      cpu_total += cpu;
      cpu_longest = std::max(cpu_longest, cpu);
      over += own >= 4.0 ? 1 : 0;
      cpu_over += cpu >= 4.0 ? 1 : 0;
      frame_wait_longest = std::max(frame_wait_longest, waited);
      most_holds_in_a_frame =
          std::max(most_holds_in_a_frame, frame.holds_during_waits - before.holds_during_waits);
      takes += frame.takes - before.takes;
      ++frames;
    }
  }
  painter.join();
  f.shared->document.watch(nullptr);
  std::filesystem::remove(reference);
  state.counters["own_ms"] = frames ? own_total / double(frames) : 0;
  state.counters["own_longest_ms"] = own_longest;
  state.counters["own_cpu_ms"] = frames ? cpu_total / double(frames) : 0;
  state.counters["own_cpu_longest_ms"] = cpu_longest;
  state.counters["frames_own_4ms_or_more"] = double(over);
  state.counters["frames_cpu_4ms_or_more"] = double(cpu_over);
  state.counters["longest_wait_ms"] = ms(frame.longest_wait);
  state.counters["batches_per_wait"] = double(frame.most_holds_in_a_wait);
  state.counters["frame_longest_wait_ms"] = frame_wait_longest;
  state.counters["batches_per_frame"] = double(most_holds_in_a_frame);
  state.counters["longest_batch_ms"] = ms(job.longest_hold);
  state.counters["takes_per_frame"] = frames ? double(takes) / double(frames) : 0;
  state.counters["frames"] = double(frames);
  state.counters["cores"] = pixoria::platform::threads::usable_cores();
  state.counters["gl"] = gl().ok ? 1 : 0;
}

// What the reference painting holds the document for on a 4096² page, timed on the job's own
// steps without the lock: each pass's search for strokes, and each batch of 400 strokes.
void BM_ReferencePaintingHolds4096(benchmark::State& state) {
  const std::filesystem::path reference = reference_picture();
  if (reference.empty()) {
    state.SkipWithError("reference picture not written");
    return;
  }
  const auto model = pixoria::painterly::load_reference(reference.string(), 4096, 4096);
  std::filesystem::remove(reference);
  if (!model) {
    state.SkipWithError(model.error().c_str());
    return;
  }
  double longest_batch = 0, longest_search = 0;
  for (auto _ : state) {
    Document doc(ScreenMode::Pc, 4096, 4096);
    doc.page = Surface::new_rgba(4096, 4096, 0xffffffffu);
    uint64_t rng = pixoria::painterly::seed_state(1);
    for (const float r : pixoria::jobs::default_radii(4096, 4096)) {
      const auto blurred = pixoria::painterly::blur_reference(*model, std::max(r * 0.5f, 0.6f));
      const auto t0 = Steady::now();
      const auto strokes =
          pixoria::painterly::layer_strokes(doc.page, doc.palette, blurred, r, 16.0f, rng);
      longest_search = std::max(longest_search, ms(Steady::now() - t0));
      for (size_t done = 0; done < strokes.size();) {
        const size_t end = std::min(strokes.size(), done + 400);
        const auto t1 = Steady::now();
        for (; done < end; ++done)
          pixoria::painterly::paint_brush_stroke(doc.page, doc.palette, strokes[done], rng);
        longest_batch = std::max(longest_batch, ms(Steady::now() - t1));
      }
    }
  }
  state.counters["longest_batch_ms"] = longest_batch;
  state.counters["longest_search_ms"] = longest_search;
}

BENCHMARK(BM_StrokeFrameIndexed1280x256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeFrameRgba4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CyclingTick)->Unit(benchmark::kMillisecond);
// Fixed iterations: each run of the case builds its 16384² page and proposal again.
BENCHMARK(BM_CorrectorFrame16384)
    ->Arg(64)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);
BENCHMARK(BM_FrameDuringReferencePainting4096)
    ->Arg(0)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ReferencePaintingHolds4096)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
