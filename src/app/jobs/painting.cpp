/*
 * Paints the page stroke by stroke after a reference picture, either in place or as a speedpaint
 * video. Both turn the reference into a blurred copy per brush radius, get strokes for it from the
 * painterly engine, then paint them in short locked spans that each bump the document's revision
 * so the window redraws. paint_from_reference searches a copy of the page made under the lock;
 * speedpaint searches the live page under the lock. Speedpaint also refuses an output it cannot
 * replace, empties a private frame folder and resets the page to paper. It then writes a frame
 * after each span, repeats the last frame, and has ffmpeg write into an atomic temporary that is
 * committed only when the run succeeds.
 */
#include "app/jobs/painting.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>

#include "app/amiga/serie.hpp"
#include "app/settings.hpp"
#include "core/anim/painterly.hpp"
#include "core/engine/file_io.hpp"
#include "core/engine/numeric.hpp"
#include "core/engine/utf8.hpp"
#include "core/formats/codec.hpp"
#include "platform/paths.hpp"

namespace pixoria::jobs {

namespace {

using Clock = std::chrono::steady_clock;

// Strokes painted per lock in paint_from_reference; between batches the lock is released, the
// action logged and the optional pause taken.
constexpr size_t kBatch = 400;
// Threshold handed to layer_strokes when the caller gives none, and always used by speedpaint.
constexpr float kThreshold = 16.0f;
// Longer pauses than this are taken as this: the server answers nothing while the job sleeps.
constexpr uint64_t kLongestPauseMs = 10000;

// The passes of a speedpaint: radius divisor of L (0: the sketch) and share of the frames.
struct Pass {
  // The brush radius is the page's longer side divided by this; 0 marks the sketch pass, which has
  // no radius.
  float divisor;
  // Fraction of the requested frames given to this pass; the seven shares add up to 0.90.
  float share;
};
// The passes run in this order: the sketch, then radii from coarse to fine. For a longer side of
// 1280 the radii run from 1280/48 ≈ 26.7 px down to 1280/1480 ≈ 0.86, which is raised to 1.2.
constexpr std::array<Pass, 7> kPasses{{{0, 0.20f},
                                       {48, 0.08f},
                                       {96, 0.08f},
                                       {192, 0.12f},
                                       {384, 0.14f},
                                       {760, 0.14f},
                                       {1480, 0.14f}}};
// Matches the "-framerate 30" handed to ffmpeg, and converts the frame count into video seconds in
// the report.
constexpr uint32_t kFrameRate = 30;
// Copies of the last frame added at the end: 60 frames at 30 per second hold the finished picture
// for 2 s.
constexpr uint32_t kHoldFrames = 60;
// Fixed starting state of the speedpaint's random stream, unlike paint_from_reference, which takes
// its seed from the caller.
constexpr uint64_t kSpeedpaintSeed = 0x91778AED87EE5EB1ull;
constexpr uint32_t kPaper = color::rgba(236, 228, 212, 255);

// Only the finest pass has a floor, so any longer side under 1776 px (1.2 × 1480) gets 1.2 there:
// 1000 / 1480 ≈ 0.68 becomes 1.2.
float brush_radius(float longer, float divisor) {
  return divisor == 1480 ? std::max(longer / divisor, 1.2f) : longer / divisor;
}

// Ceiling of n / frames, at least 1, so n items fit in at most `frames` frames. For example, 1000
// strokes over 48 frames gives 21 per frame and 48 frames; 0 items gives 1.
uint64_t per_frame(size_t n, uint64_t frames) {
  return std::max<uint64_t>((n + frames - 1) / frames, 1);
}

}  // namespace

std::vector<float> default_radii(uint32_t width, uint32_t height) {
  const float m = float(std::max(width, height));
  std::vector<float> radii;
  for (const Pass& p : kPasses)
    if (p.divisor > 0) radii.push_back(brush_radius(m, p.divisor));
  return radii;
}

// The page size is read under a first lock, so the reference is loaded at that size. A reference
// that fails to load returns before the page or the undo stack changes.
std::expected<std::string, std::string> paint_from_reference(
    SharedState& state, const std::string& path, const std::optional<std::vector<float>>& radii,
    std::optional<float> threshold, std::optional<uint64_t> delay_ms, uint64_t seed) {
  uint32_t w = 0, h = 0;
  {
    auto doc = state.document.lock();
    w = doc->page.width();
    h = doc->page.height();
  }
  auto reference = painterly::load_reference(path, w, h);
  if (!reference) return std::unexpected("référence illisible : " + reference.error());
  serie::push_snapshot(state, path);
  const float m = float(std::max(w, h));
  // Radii passed in are used in the given order; an empty list paints nothing and the report ends
  // with "\n" instead of per-radius lines.
  const std::vector<float> list = radii ? *radii : default_radii(w, h);
  const float t = threshold.value_or(kThreshold);
  // One random stream serves both the stroke search and the painting of every pass, so the order
  // of calls decides the result.
  uint64_t rng = painterly::seed_state(seed);
  {
    auto doc = state.document.lock();
    // A single undo step covers the whole painting, pushed once before the first stroke.
    doc->push_undo(doc->snapshot(false));
  }
  const auto start = Clock::now();
  uint64_t total = 0;
  std::string lines;
  for (const float r : list) {
    // The reference is blurred at half the brush radius, no less than 0.6: r = 2 gives 1.0, r =
    // 1.2 gives 0.6.
    const auto blurred = painterly::blur_reference(*reference, std::max(r * 0.5f, 0.6f));
    // The search reads a copy of the page (its tiles shared, so the copy is cheap), made under
    // the lock and searched without it: a pass over a large page would otherwise keep the
    // window waiting far longer than a batch. The copy is dropped before painting, so the
    // batches do not have to unshare the tiles they paint.
    std::vector<painterly::Stroke> strokes;
    {
      Surface page;
      Palette palette{};
      {
        auto doc = state.document.lock();
        page = doc->page;
        palette = doc->palette;
      }
      strokes = painterly::layer_strokes(page, palette, blurred, r, t, rng);
    }
    lines += fmt::format("\npinceau {:.1f} px : {} touches", r, strokes.size());
    total += strokes.size();
    for (size_t done = 0; done < strokes.size();) {
      const size_t end = std::min(strokes.size(), done + kBatch);
      {
        auto doc = state.document.lock();
        const Palette palette = doc->palette;
        for (; done < end; ++done)
          painterly::paint_brush_stroke(doc->page, palette, strokes[done], rng);
        // One revision bump per batch, not per stroke, is what the window watches for.
        ++doc->revision;
      }
      log_action_owned(state, fmt::format("peinture : pinceau {:.0f} px", r));
      // A requested pause above the cap is shortened: 60000 ms sleeps 10000 ms.
      if (delay_ms)
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min(*delay_ms, kLongestPauseMs)));
      // Only coarse passes notify after every batch. With a longer side of 1280 the bound is 6.4
      // px: M/192 ≈ 6.7 notifies per batch, while M/384 ≈ 3.3 notifies only once after its pass.
      if (r >= m / 200) serie::notify_change(state);
    }
    serie::notify_change(state);
  }
  return fmt::format("{} touches de pinceau en {:.1f} s{}", total, seconds_since(start),
                     lines.empty() ? "\n" : lines);
}

// Seconds are held to 0..3600, and NaN fails the >= test so it counts as 0. For 60 s, f = 1800:
// the sketch gets 360 frames and the M/48 pass 144. Every pass gets at least 1 frame, even for 0
// s.
std::vector<uint64_t> speedpaint_budgets(float seconds) {
  const float s = seconds >= 0 ? std::min(seconds, 3600.0f) : 0.0f;
  const uint64_t f = numeric::saturate<uint64_t>(s * float(kFrameRate));
  std::vector<uint64_t> out;
  for (const Pass& p : kPasses)
    out.push_back(std::max<uint64_t>(numeric::saturate<uint64_t>(p.share * float(f)), 1));
  return out;
}

// A "%" in the folder is doubled so that ffmpeg's pattern reads it literally: "/tmp/a%b" gives
// "/tmp/a%%b/f%05d.png".
std::string frame_pattern(const std::filesystem::path& folder) {
  std::string text = folder.string();
  std::string escaped;
  for (const char c : text) escaped += c == '%' ? std::string("%%") : std::string(1, c);
  return escaped + "/f%05d.png";
}

std::string ffmpeg_missing(const std::string& error) {
  return fmt::format("ffmpeg introuvable : {}", error);
}

namespace {

// Builds the same "f%05d" name as frame_pattern, so the counter's frames are what ffmpeg reads.
std::filesystem::path frame_file(const std::filesystem::path& folder, uint64_t n) {
  return folder / fmt::format("f{:05d}.png", n);
}

// errno is saved straight after fwrite because fclose may overwrite it. A failing fclose reports
// its own errno; otherwise a short write reports the saved one.
std::expected<void, std::string> write_frame(const std::filesystem::path& path,
                                             std::span<const uint8_t> bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::unexpected(file_io::system_text(errno));
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int err = errno;
  if (std::fclose(f) != 0 || !ok) return std::unexpected(file_io::system_text(ok ? errno : err));
  return {};
}

}  // namespace

// Copies the page and palette under the lock, then converts, scales and encodes without it. The
// counter advances only after the file is written, so a failed frame leaves no gap in the
// numbering.
std::expected<void, std::string> speedpaint_frame(SharedState& state,
                                                  const std::filesystem::path& folder,
                                                  uint64_t& counter) {
  Surface page;
  Palette palette{};
  {
    auto doc = state.document.lock();
    page = doc->page;
    palette = doc->palette;
  }
  std::vector<uint8_t> rgba = surface::to_rgba_bytes(page, palette);
  const codec::ImageView view(page.width(), page.height(), 4, rgba);
  // Drops the page copy as soon as its bytes are taken, so the next painting span does not have to
  // unshare the tiles it paints.
  page = {};
  auto scaled = codec::resize(view, 1280, 720, codec::Filter::Triangle);
  if (!scaled) return std::unexpected(scaled.error().text());
  rgba = {};
  auto png = codec::encode_png_fast(codec::to_rgb(*scaled));
  if (!png) return std::unexpected(png.error().text());
  if (auto written = write_frame(frame_file(folder, counter), *png); !written) return written;
  ++counter;
  return {};
}

std::expected<std::string, std::string> speedpaint(SharedState& state, const std::string& path,
                                                   const std::string& output, float seconds,
                                                   uint32_t width, uint32_t height,
                                                   const Runner& run) {
  // Refused before the page changes: ffmpeg would block for ever opening a FIFO.
  if (auto ok = file_io::check_replaceable(output); !ok) return std::unexpected(ok.error().text());
  // Both sides are clamped before the page and the reference are made, so the two have the same
  // size.
  width = Surface::clamp_side(width);
  height = Surface::clamp_side(height);
  auto temp = platform::paths::private_temp_dir();
  if (!temp) return std::unexpected(temp.error());
  // Named by process id: two processes never share a folder, but successive runs in one process
  // reuse it.
  const auto folder = *temp / fmt::format("pixoria-speedpaint-{}", ::getpid());
  std::error_code ec;
  // Frames of an earlier run past this run's last one would join the video.
  std::filesystem::remove_all(folder, ec);
  if (ec) return std::unexpected(file_io::system_text(ec.value()));
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(file_io::system_text(ec.value()));

  {
    auto doc = state.document.lock();
    doc->new_page(ScreenMode::Pc, width, height);
    doc->page.fill(Color::from_rgba(kPaper), doc->palette);
    ++doc->revision;
  }
  auto reference = painterly::load_reference(path, width, height);
  if (!reference) return std::unexpected(reference.error());
  serie::push_snapshot(state, path);

  const float longer = float(std::max(width, height));
  uint64_t rng = kSpeedpaintSeed, frame = 0, total = 0;
  // Frame 0 is the bare paper, written before any stroke.
  if (auto f = speedpaint_frame(state, folder, frame); !f) return std::unexpected(f.error());
  const auto start = Clock::now();
  const std::vector<uint64_t> budgets = speedpaint_budgets(seconds);

  for (size_t p = 0; p < kPasses.size(); ++p) {
    if (kPasses[p].divisor == 0) {
      const auto blurred = painterly::blur_reference(*reference, longer / 900);
      const auto lines = painterly::sketch_strokes(blurred, longer / 260, rng);
      const uint64_t k = per_frame(lines.size(), budgets[p]);
      for (size_t j = 0; j < lines.size(); ++j) {
        {
          auto doc = state.document.lock();
          const Palette palette = doc->palette;
          painterly::paint_plain_stroke(doc->page, palette, lines[j]);
          if (j % k != 0) continue;
          ++doc->revision;
        }
        if (auto f = speedpaint_frame(state, folder, frame); !f) return std::unexpected(f.error());
        log_action(state, "speedpaint : esquisse");
        serie::notify_change(state);
      }
      // The total counts sketch lines and brush strokes together.
      total += lines.size();
      continue;
    }
    const float r = brush_radius(longer, kPasses[p].divisor);
    const auto blurred = painterly::blur_reference(*reference, std::max(r * 0.5f, 0.6f));
    std::vector<painterly::Stroke> strokes;
    {
      auto doc = state.document.lock();
      strokes = painterly::layer_strokes(doc->page, doc->palette, blurred, r, kThreshold, rng);
    }
    const uint64_t k = per_frame(strokes.size(), budgets[p]);
    for (size_t done = 0; done < strokes.size();) {
      // k strokes per frame, so the pass uses at most its frame budget.
      const size_t end = size_t(std::min<uint64_t>(strokes.size(), done + k));
      {
        auto doc = state.document.lock();
        const Palette palette = doc->palette;
        for (; done < end; ++done)
          painterly::paint_brush_stroke(doc->page, palette, strokes[done], rng);
        ++doc->revision;
      }
      if (auto f = speedpaint_frame(state, folder, frame); !f) return std::unexpected(f.error());
      log_action_owned(state, fmt::format("speedpaint : pinceau {:.0f} px", r));
      if (r >= longer / 200) serie::notify_change(state);
    }
    total += strokes.size();
  }

  // frame is at least 1 here because frame 0 was written before the passes, so frame - 1 names the
  // last painted frame.
  const auto last = frame_file(folder, frame - 1);
  for (uint32_t i = 0; i < kHoldFrames; ++i, ++frame) {
    std::filesystem::copy_file(last, frame_file(folder, frame),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(file_io::system_text(ec.value()));
  }

  // ffmpeg writes a temporary beside the output, renamed over it once the video is whole: a
  // failed run leaves an earlier video as it was. It keeps the output's extension, from which
  // ffmpeg takes the format.
  auto video =
      file_io::AtomicFile::create(output, std::filesystem::path(output).extension().string());
  if (!video) {
    std::filesystem::remove_all(folder, ec);
    return std::unexpected(video.error().text());
  }
  const std::string& written = video->temporary_path();
  const std::vector<std::string> args{"ffmpeg", "-y", "-loglevel", "error", "-framerate", "30",
                                      "-i", frame_pattern(folder), "-c:v", "libx264", "-pix_fmt",
                                      "yuv420p", "-crf", "18", "-preset", "medium",
                                      // Read as a file whatever it looks like ("-x.mp4", "pipe:1").
                                      "file:" + written};
  const auto limit = settings::time_limit(settings::RunKind::Ffmpeg);
  auto ran = [&] {
    if (run) return run(args, limit);
    platform::process::Options options;
    options.time_limit = limit;
    return platform::process::run(args, options);
  }();
  if (!ran) return std::unexpected(ffmpeg_missing(ran.error()));
  // The frames are removed as soon as ffmpeg has ended, before its outcome is checked.
  std::filesystem::remove_all(folder, ec);
  if (ran->timed_out) return std::unexpected(platform::process::over_time("ffmpeg", limit));
  if (!ran->succeeded()) {
    // ffmpeg names the file it was given; the user knows the output's name.
    std::string text = utf8::lossy(ran->err);
    // After each replacement the search resumes past the inserted output name, so a name that
    // contains the temporary's path is not replaced again.
    for (size_t at = text.find(written); at != std::string::npos;
         at = text.find(written, at + output.size()))
      text.replace(at, written.size(), output);
    return std::unexpected("ffmpeg : " + text);
  }
  // Only a successful encode is renamed over the output.
  if (auto placed = video->commit(); !placed) return std::unexpected(placed.error().text());
  // The image count includes the paper frame and the 60 held frames.
  return fmt::format(
      "speedpaint : {} images ({:.1f} s de vidéo), {} traits et touches, fabriqué en {:.0f} s → {}",
      frame, double(frame) / kFrameRate, total, seconds_since(start), output);
}

}  // namespace pixoria::jobs
