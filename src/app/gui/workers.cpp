/*
 * Starts detached worker threads and collects their results into the status line. Each start
 * builds a promise; the thread fills it with the work's result or with an exception that escaped,
 * then calls the window's repaint hook. The collect functions run each frame: each checks its own
 * slot with `finished` without blocking, moves the handle out and empties the slot, and only then
 * reads the outcome once through `take_outcome`. `App` has five slots, and `workers_running`
 * reports whether any of them is busy.
 */
#include "app/gui/workers.hpp"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "app/crash.hpp"
#include "app/gui/app.hpp"
#include "app/jobs/game_convert.hpp"
#include "app/jobs/model_jobs.hpp"
#include "app/jobs/painting.hpp"
#include "core/anim/cycling.hpp"

namespace pixoria::gui {
namespace {

// The report of an exception that left a worker, in the words the terminate handler uses.
std::string escaped_text() {
  try {
    // Rethrows the exception that is being handled so it can be sorted by type. It is called only
    // from inside the catch block below.
    throw;
  } catch (const std::exception& e) {
    return fmt::format("panicked in a worker thread:\n{}", e.what());
  } catch (...) {
    return "panicked in a worker thread:\nunknown exception";
  }
}

// Hands the work's result, or its escaped exception after the crash report, to the future, then
// says so.
void run_and_signal(const Work& work, std::promise<JobResult>& promise,
                    const std::function<void()>& ended) {
  try {
    promise.set_value(work());
  } catch (...) {
    // The crash report is written before the exception is stored, so it exists even though the
    // exception never reaches the window.
    crash::write_panic_report(escaped_text());
    promise.set_exception(std::current_exception());
  }
  // The hook runs after both success and failure, so the window always wakes to collect the
  // result.
  if (ended) ended();
}

}  // namespace

JobFunctions real_jobs() {
  // Each field forwards its arguments unchanged to the matching `jobs` function.
  JobFunctions f;
  f.remaster = [](SharedState& s, Era e, const std::optional<std::string>& d, float dither) {
    return jobs::remaster(s, e, d, dither);
  };
  f.suggest = [](SharedState& s, const std::optional<std::string>& i, float dither) {
    return jobs::suggest_ai(s, i, dither);
  };
  f.generative_fill = [](SharedState& s, const paint::Shape& shape, const std::string& prompt,
                         float margin, float dither) {
    return jobs::generative_fill(s, shape, prompt, margin, dither);
  };
  f.walk_cycle = [](SharedState& s, const jobs::WalkRequest& r) { return jobs::walk_cycle(s, r); };
  f.speedpaint = [](SharedState& s, const std::string& in, const std::string& out, float seconds,
                    uint32_t w, uint32_t h) { return jobs::speedpaint(s, in, out, seconds, w, h); };
  f.paint_from_reference = [](SharedState& s, const std::string& path,
                              const std::optional<std::vector<float>>& radii,
                              std::optional<float> threshold, std::optional<uint64_t> delay,
                              uint64_t seed) {
    return jobs::paint_from_reference(s, path, radii, threshold, delay, seed);
  };
  f.game_convert = [](SharedState& s, std::span<const std::string> paths,
                      std::span<const uint32_t> heights, jeu::ConvertOptions o,
                      const std::optional<std::string>& palette, const std::string& folder) {
    return jobs::game_convert(s, paths, heights, std::move(o), palette, folder);
  };
  return f;
}

std::function<void()> wake_window(std::shared_ptr<SharedState> shared) {
  return [shared = std::move(shared)] {
    auto hook = shared->repaint.lock();
    // When no repaint hook is installed, the call does nothing; the shared hook is read under its
    // lock.
    if (*hook) (*hook)();
  };
}

std::expected<JobHandle, std::string> try_start_worker(Work work, std::function<void()> ended) {
  std::promise<JobResult> promise;
  // The future is taken before the promise moves into the thread, because a moved-from promise
  // can't give it.
  JobHandle handle = promise.get_future();
  try {
    std::thread([work = std::move(work), promise = std::move(promise),
                 ended = std::move(ended)]() mutable {
      // The thread is prepared for crash reporting before any work runs.
      crash::prepare_thread();
      run_and_signal(work, promise, ended);
    }).detach();
  } catch (const std::system_error& e) {
    // The thread constructor throws when no thread can be started. Its message becomes the error,
    // and the work never runs.
    return std::unexpected(std::string(e.what()));
  }
  return handle;
}

JobHandle start_worker(Work work, std::function<void()> ended) {
  auto handle = try_start_worker(std::move(work), std::move(ended));
  // Where the caller can't report a failure, a failed start ends the program.
  if (!handle) crash::fatal("failed to spawn thread: " + handle.error());
  return std::move(*handle);
}

bool finished(const JobHandle& handle) {
  // An empty handle counts as not finished. The zero wait only checks readiness and never blocks
  // the frame.
  return handle.valid() &&
         handle.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

Outcome take_outcome(JobHandle& handle) {
  try {
    // `get` consumes the future. An exception stored by `run_and_signal` turns into an empty
    // outcome, which the status functions show as "interrompu".
    return handle.get();
  } catch (...) {
    return std::nullopt;
  }
}

std::string last_line(std::string_view text) {
  // At most one trailing "\n" and then one "\r" are dropped. For example, "a\nb\r\n" becomes
  // "a\nb", and the result is "b".
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  const size_t cut = text.rfind('\n');
  if (cut != std::string_view::npos) text.remove_prefix(cut + 1);
  return std::string(text);
}

std::string job_slot_status(const std::string& name, const Outcome& outcome) {
  // There are three cases. An escaped exception gives "name : interrompu", an error gives "name :
  // " plus its text, and success gives the last line of the report.
  if (!outcome) return name + " : interrompu";
  if (!*outcome) return name + " : " + outcome->error();
  return last_line(**outcome);
}

std::string remaster_status(const Outcome& outcome) {
  if (!outcome) return "remastérisation interrompue";
  return *outcome ? **outcome : outcome->error();
}

std::string walk_status(const Outcome& outcome) {
  if (!outcome) return "cycle de marche interrompu";
  return *outcome ? last_line(**outcome) : outcome->error();
}

std::string corrector_status(const Outcome& outcome) {
  if (!outcome) return "correcteur interrompu";
  return *outcome ? **outcome : outcome->error();
}

bool workers_running(const App& app) {
  // True while any of the five slots is busy.
  return app.job || app.remaster_thread || app.corrector_thread || app.walk_cycle.worker ||
         app.painterly.running;
}

void start_art_corrector(App& app) {
  app.status = "correcteur : l'IA prépare une proposition…";
  // The suggestion runs with no instruction and a dithering of 0.4.
  app.corrector_thread = start_worker(
      [shared = app.shared, f = app.jobs.suggest] { return f(*shared, std::nullopt, 0.4f); },
      wake_window(app.shared));
}

void start_remaster(App& app, Era target) {
  app.status = "remastérisation vers " + std::string(era::label(target)) + "…";
  app.remaster_thread = start_worker(
      [shared = app.shared, f = app.jobs.remaster, target] {
        // The remaster runs with no description and a dithering of 0.25.
        return f(*shared, target, std::nullopt, 0.25f);
      },
      wake_window(app.shared));
}

std::string paint_from_reference_line(const JobResult& result) {
  if (!result) return result.error();
  const std::string_view text = *result;
  const size_t end = text.find('\n');
  std::string_view first = text.substr(0, end);
  // Only the first line is kept, without its "\r". For example, "fini\r\nsuite" gives "fini", and
  // text with no newline is returned whole.
  if (end != std::string_view::npos && first.ends_with('\r')) first.remove_suffix(1);
  return std::string(first);
}

void start_paint_from_reference(App& app, const std::string& picture) {
  // The flag is raised before the thread starts and is lowered only by `collect_painterly`.
  app.painterly.running = true;
  app.status = "peinture en cours…";
  // The line it posts is its result, in the message list and, once collected, in the status.
  app.painterly.worker = start_worker(
      [shared = app.shared, f = app.jobs.paint_from_reference, picture] {
        // This passes no radii, no threshold, a delay of 15 and a seed of 1.
        JobResult result = f(*shared, picture, std::nullopt, std::nullopt, uint64_t{15}, 1);
        // The worker posts its own line to the message list before returning, so the line appears
        // before the result is collected.
        shared->append_message(paint_from_reference_line(result));
        return result;
      },
      wake_window(app.shared));
}

void start_speedpaint(App& app, const std::string& picture, const std::string& video) {
  app.job = Job{"speedpaint",
                start_worker(
                    [shared = app.shared, f = app.jobs.speedpaint, picture, video] {
                      // The speedpaint takes the job slot and asks for 24 seconds at 3840×2160.
                      return f(*shared, picture, video, 24.0f, 3840, 2160);
                    },
                    wake_window(app.shared))};
}

JobResult auto_cycle_result(const CoreResult<std::vector<std::string>>& report) {
  if (!report) return std::unexpected(report.error().text());
  // For example, three zones give "cycle de couleurs : 3 zone(s) animée(s)".
  return fmt::format("cycle de couleurs : {} zone(s) animée(s)", report->size());
}

void start_auto_cycle(App& app, const std::string& picture) {
  app.job = Job{"cycle de couleurs", start_worker([shared = app.shared, picture] {
                  const auto zones = cycling::default_zones();
                  // The document stays locked for the whole import on the worker thread, so the
                  // windows that lock it each frame wait until it ends.
                  auto doc = shared->document.lock();
                  return auto_cycle_result(doc->import_image_cycling(picture, ScreenMode::PalLores,
                                                                     zones, 256, 0.4f));
                }, wake_window(app.shared))};
}

bool start_slot_job(App& app, const std::string& name, Work work) {
  auto handle = try_start_worker(std::move(work), wake_window(app.shared));
  if (!handle) {
    // On failure, the status names the job, the slot is left as it was and false is returned.
    app.status = name + " : " + handle.error();
    return false;
  }
  app.job = Job{name, std::move(*handle)};
  return true;
}

void collect_job_slot(App& app) {
  if (!app.job || !finished(app.job->handle)) return;
  // The slot is emptied before the outcome is read, so the same frame can already start another
  // job.
  Job job = std::move(*app.job);
  app.job.reset();
  app.status = job_slot_status(job.name, take_outcome(job.handle));
}

void collect_remaster(App& app) {
  if (!app.remaster_thread || !finished(*app.remaster_thread)) return;
  JobHandle h = std::move(*app.remaster_thread);
  app.remaster_thread.reset();
  app.status = remaster_status(take_outcome(h));
}

void collect_walk(App& app) {
  auto& worker = app.walk_cycle.worker;
  if (!worker || !finished(*worker)) return;
  JobHandle h = std::move(*worker);
  worker.reset();
  app.status = walk_status(take_outcome(h));
}

void collect_corrector(App& app) {
  if (!app.corrector_thread || !finished(*app.corrector_thread)) return;
  JobHandle h = std::move(*app.corrector_thread);
  app.corrector_thread.reset();
  app.status = corrector_status(take_outcome(h));
  // After a suggestion is collected, success or not, the art-corrector view switches to `Fantome`.
  app.art_corrector.ghost_view = GhostView::Fantome;
}

std::string painterly_status(const Outcome& outcome) {
  if (!outcome) return "peinture interrompue";
  return paint_from_reference_line(*outcome);
}

void collect_painterly(App& app) {
  auto& worker = app.painterly.worker;
  if (!worker || !finished(*worker)) return;
  JobHandle h = std::move(*worker);
  worker.reset();
  // The running flag drops in the same frame that the result is taken.
  app.painterly.running = false;
  app.status = painterly_status(take_outcome(h));
}

}  // namespace pixoria::gui
