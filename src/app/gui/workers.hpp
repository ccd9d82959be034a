#pragma once
// The window's worker threads. A worker is a detached thread that fulfils a promise; the App
// keeps the future and looks at it once a frame, so a running thread is never joined and a
// closing window never waits (it ends the process instead).
//
//   auto handle = start_worker([shared = app.shared, f = app.jobs.suggest] { return f(*shared); });
//   ...
//   if (finished(handle)) app.status = corrector_status(take_outcome(handle));
//
// The jobs themselves sit in the App as functions (the real ones by default), so that tests
// start workers with fakes that record what they were given.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/gui/job.hpp"
#include "app/gui/windows/game_convert.hpp"
#include "app/jobs/walk_cycle.hpp"
#include "app/state.hpp"
#include "core/engine/paint.hpp"
#include "core/retro/era.hpp"

namespace pixoria::gui {

struct App;

// The long jobs the window runs, with the arguments the jobs themselves take.
struct JobFunctions {
  std::function<JobResult(SharedState&, Era, const std::optional<std::string>&, float)> remaster;
  std::function<JobResult(SharedState&, const std::optional<std::string>&, float)> suggest;
  std::function<JobResult(SharedState&, const paint::Shape&, const std::string&, float, float)>
      generative_fill;
  std::function<JobResult(SharedState&, const jobs::WalkRequest&)> walk_cycle;
  std::function<JobResult(SharedState&, const std::string&, const std::string&, float, uint32_t,
                          uint32_t)>
      speedpaint;
  std::function<JobResult(SharedState&, const std::string&,
                          const std::optional<std::vector<float>>&, std::optional<float>,
                          std::optional<uint64_t>, uint64_t)>
      paint_from_reference;
  GameConvertJob game_convert;
};
// The real jobs, on the settings' workshop.
JobFunctions real_jobs();

using Work = std::function<JobResult()>;
// Starts `work` on a new detached thread; the system's text when no thread can be made. An
// exception that escapes `work` writes the crash report and leaves the future broken. `ended`
// runs on the thread once the future is ready (the window's wake: a job's last message may wake
// the window before its thread has handed over the result).
std::expected<JobHandle, std::string> try_start_worker(Work work,
                                                       std::function<void()> ended = {});
// The same from a menu or the era slider, where a thread that cannot start is fatal.
JobHandle start_worker(Work work, std::function<void()> ended = {});
// Calls the window's repaint hook of `shared`, for `ended` above.
std::function<void()> wake_window(std::shared_ptr<SharedState> shared);

// Whether the worker's thread has handed over its result (or died).
bool finished(const JobHandle& handle);
// What a finished worker left: its result, or nothing when it died.
using Outcome = std::optional<JobResult>;
Outcome take_outcome(JobHandle& handle);

// The last line of a report, without its "\n" or "\r\n"; "" for an empty text.
std::string last_line(std::string_view text);

// The status a finished worker leaves, slot by slot.
std::string job_slot_status(const std::string& name, const Outcome& outcome);
std::string remaster_status(const Outcome& outcome);
std::string walk_status(const Outcome& outcome);
std::string corrector_status(const Outcome& outcome);
// The reference painting's line (its report's first line, or its error), "peinture interrompue"
// when it died.
std::string painterly_status(const Outcome& outcome);

// Whether any worker of the window still runs (the walk cycle and the reference painting
// included).
bool workers_running(const App& app);

// ---- the workers of the menus, the era slider and the windows ----

// "correcteur : l'IA prépare une proposition…" and the art corrector on its thread.
void start_art_corrector(App& app);
// "remastérisation vers <label>…" and the remaster on its thread.
void start_remaster(App& app, Era target);
// "peinture en cours…", and the reference painting, whose line goes to the message list.
void start_paint_from_reference(App& app, const std::string& picture);
// The speedpaint and the colour-cycling import in the job slot.
void start_speedpaint(App& app, const std::string& picture, const std::string& video);
void start_auto_cycle(App& app, const std::string& picture);
// A job of a window's button in the job slot; when no thread can start, the slot stays empty
// and the status reads "<name> : <system error>". Whether it started.
bool start_slot_job(App& app, const std::string& name, Work work);

// The text the colour-cycling worker returns for the core's report or error.
JobResult auto_cycle_result(const CoreResult<std::vector<std::string>>& report);
// The line the reference painting posts: the first line of its report, or its error whole.
std::string paint_from_reference_line(const JobResult& result);

// ---- collection, once a frame of the drawing workspace ----
void collect_job_slot(App& app);
void collect_remaster(App& app);
void collect_walk(App& app);
void collect_corrector(App& app);
void collect_painterly(App& app);

}  // namespace pixoria::gui
