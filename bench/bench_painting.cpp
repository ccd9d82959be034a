// The painting jobs: the painterly search of each default radius on a 1024² reference against a
// naive error pass over the whole picture, and the speedpaint's frames of a 3840×2160 page (the
// lock hold, the frame rate, the default 24 s run).
//   bench_painting [benchmark options]
//   bench_painting --page-rgba OUT N     N copies of the frame benchmark's page as raw RGBA, for
//                                        the ffmpeg comparison (speedpaint_vs_ffmpeg.sh)
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/jobs/painting.hpp"
#include "core/anim/painterly.hpp"
#include "core/formats/codec.hpp"

using namespace pixoria;

namespace {

constexpr uint32_t kSide = 1024;
constexpr float kThreshold = 16.0f;

// A picture with edges and soft ramps: a diagonal gradient under rings and bands, as RGBA bytes.
std::vector<uint8_t> picture(uint32_t w, uint32_t h) {
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const float u = float(x) / float(w), v = float(y) / float(h);
      const float dx = u - 0.5f, dy = v - 0.45f;
      const bool ring = std::fmod(std::sqrt(dx * dx + dy * dy) * 9.0f, 1.0f) < 0.35f;
      const bool band = std::fmod(v * 7.0f + u * 2.0f, 1.0f) < 0.2f;
      uint8_t* p = out.data() + (size_t(y) * w + x) * 4;
      p[0] = uint8_t(40 + 180 * u);
      p[1] = uint8_t(ring ? 200 : 60 + 120 * v);
      p[2] = uint8_t(band ? 30 : 220 - 150 * u * v);
      p[3] = 255;
    }
  }
  return out;
}

painterly::PainterlyImage model_of(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
  painterly::PainterlyImage m;
  m.width = w;
  m.height = h;
  m.pixels.resize(size_t(w) * h);
  for (size_t i = 0; i < m.pixels.size(); ++i)
    m.pixels[i] = {float(rgba[4 * i]), float(rgba[4 * i + 1]), float(rgba[4 * i + 2])};
  return m;
}

// The pages the search sees: blank, then after each default pass painted as the job paints it.
struct Passes {
  painterly::PainterlyImage reference;
  std::vector<float> radii;
  std::vector<Surface> before;  // the page before pass i
  std::vector<uint64_t> rng;    // the random state at pass i
  std::vector<painterly::PainterlyImage> blurred;
  Palette palette{};
};

const Passes& passes() {
  static const Passes p = [] {
    Passes out;
    out.reference = model_of(picture(kSide, kSide), kSide, kSide);
    out.radii = jobs::default_radii(kSide, kSide);
    Document doc(ScreenMode::Pc, kSide, kSide);
    out.palette = doc.palette;
    Surface page = doc.page;
    uint64_t rng = painterly::seed_state(1);
    for (const float r : out.radii) {
      out.blurred.push_back(painterly::blur_reference(out.reference, std::max(r * 0.5f, 0.6f)));
      out.before.push_back(page);
      out.rng.push_back(rng);
      for (const auto& s :
           painterly::layer_strokes(page, out.palette, out.blurred.back(), r, kThreshold, rng))
        painterly::paint_brush_stroke(page, out.palette, s, rng);
    }
    return out;
  }();
  return p;
}

// The error samples the search takes at radius r: every d-th pixel both ways in each cell.
uint64_t samples_of(float r, uint32_t w, uint32_t h) {
  const uint64_t c = uint64_t(std::max(r, 1.0f));
  const uint64_t d = std::max<uint64_t>(c / 4, 1);
  uint64_t n = 0;
  for (uint64_t top = 0; top < h; top += c)
    for (uint64_t left = 0; left < w; left += c)
      n += ((std::min<uint64_t>(c, w - left) + d - 1) / d) *
           ((std::min<uint64_t>(c, h - top) + d - 1) / d);
  return n;
}

// The baseline: the colour distance of the page to the model at every pixel, read as the
// search reads them.
float error_pass(const Surface& page, const painterly::PainterlyImage& reference) {
  float sum = 0;
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      const uint32_t w = page.rgba_at(x, y);
      const std::array<float, 3> c =
          color::alpha(w) == 0
              ? std::array<float, 3>{255, 255, 255}
              : std::array<float, 3>{float(color::red(w)), float(color::green(w)),
                                     float(color::blue(w))};
      const auto& m = reference.pixels[size_t(y) * kSide + x];
      const float dr = c[0] - m[0], dg = c[1] - m[1], db = c[2] - m[2];
      sum += std::sqrt(dr * dr + dg * dg + db * db);
    }
  }
  return sum;
}

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_FullPictureErrorPass(benchmark::State& state) {
  const Passes& p = passes();
  for (auto _ : state) benchmark::DoNotOptimize(error_pass(p.before[2], p.reference));
  // Seconds per pixel (t).
  state.counters["t"] =
      benchmark::Counter(double(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}
BENCHMARK(BM_FullPictureErrorPass)->Unit(benchmark::kMillisecond);

// One pass of the search (layer_strokes) at the i-th default radius. Its budget is worked out
// from the baseline timed in the same benchmark, just before it, on the same thread (CPU time),
// so that both see the same machine.
void BM_PainterlyPass(benchmark::State& state) {
  const Passes& p = passes();
  const size_t i = size_t(state.range(0));
  constexpr int kBaselineRuns = 5;
  benchmark::DoNotOptimize(error_pass(p.before[2], p.reference));
  const double b0 = thread_seconds();
  for (int k = 0; k < kBaselineRuns; ++k) benchmark::DoNotOptimize(error_pass(p.before[2], p.reference));
  const double t = (thread_seconds() - b0) / kBaselineRuns / (double(kSide) * kSide);
  size_t strokes = 0;
  const double s0 = thread_seconds();
  for (auto _ : state) {
    uint64_t rng = p.rng[i];
    strokes = painterly::layer_strokes(p.before[i], p.palette, p.blurred[i], p.radii[i], kThreshold,
                                       rng)
                  .size();
  }
  const double pass = (thread_seconds() - s0) / double(state.iterations());
  const uint64_t samples = samples_of(p.radii[i], kSide, kSide);
  const double budget_px = double(3 * samples + 200 * strokes);
  state.counters["radius"] = p.radii[i];
  state.counters["samples"] = double(samples);
  state.counters["strokes"] = double(strokes);
  // The budget t x (3 samples + 200 strokes), t the baseline's CPU time per pixel, and the
  // pass's CPU time as a share of it (at most 1 is within budget).
  state.counters["budget_px"] = budget_px;
  state.counters["t_ns"] = t * 1e9;
  state.counters["budget_ms"] = t * budget_px * 1e3;
  state.counters["of_budget"] = pass / (t * budget_px);
}
BENCHMARK(BM_PainterlyPass)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

constexpr uint32_t kFrameW = 3840, kFrameH = 2160;

std::shared_ptr<SharedState> frame_page() {
  auto state = SharedState::create(Document(ScreenMode::Pc, kFrameW, kFrameH));
  const auto rgba = picture(kFrameW, kFrameH);
  std::vector<uint32_t> words(size_t(kFrameW) * kFrameH);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = color::rgba(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], 255);
  state->document.lock()->page = Surface::from_rgba(kFrameW, kFrameH, words);
  return state;
}

std::filesystem::path scratch(const char* name) {
  const auto dir =
      std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// What the frame holds the document lock for: the copy of the page and palette.
void BM_SpeedpaintFrameLockHold(benchmark::State& state) {
  auto shared = frame_page();
  for (auto _ : state) {
    Surface page;
    Palette palette{};
    {
      auto doc = shared->document.lock();
      page = doc->page;
      palette = doc->palette;
    }
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_SpeedpaintFrameLockHold)->Unit(benchmark::kMicrosecond);

// A whole frame: copy, scale to 1280×720, PNG, file.
void BM_SpeedpaintFrame(benchmark::State& state) {
  auto shared = frame_page();
  const auto dir = scratch("pixoria-bench-frames-");
  uint64_t counter = 0;
  for (auto _ : state) {
    if (auto f = jobs::speedpaint_frame(*shared, dir, counter); !f)
      state.SkipWithError(f.error().c_str());
    if (counter == 100) counter = 0;
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SpeedpaintFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tool's default run: 24 s of video of a 3840×2160 page, ffmpeg included.
void BM_Speedpaint24Seconds(benchmark::State& state) {
  const auto dir = scratch("pixoria-bench-speedpaint-");
  const std::string ref = (dir / "reference.png").string();
  const auto rgba = picture(1920, 1080);
  if (!codec::save_file(codec::ImageView(1920, 1080, 4, rgba), ref)) {
    state.SkipWithError("reference not written");
    return;
  }
  for (auto _ : state) {
    auto shared = SharedState::create(Document(ScreenMode::Pc, 320, 256));
    auto r = jobs::speedpaint(*shared, ref, (dir / "v.mp4").string(), 24.0f, kFrameW, kFrameH);
    if (!r) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    state.SetLabel(*r);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Speedpaint24Seconds)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int write_page_rgba(const char* path, int copies) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 1;
  const auto rgba = picture(kFrameW, kFrameH);
  for (int i = 0; i < copies; ++i) std::fwrite(rgba.data(), 1, rgba.size(), f);
  return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--page-rgba")
    return write_page_rgba(argv[2], std::atoi(argv[3]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
