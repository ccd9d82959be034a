// The window's workers and what their ends leave: the status of each slot, the IA menu's
// enabling and dialogs, the AI status bar, the ✨ remaster buttons and the reference painting's
// flag, with fake jobs that record their arguments.
#include "app/gui/workers.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/gui/era_slider.hpp"
#include "app/gui/headless.hpp"
#include "app/gui/menus.hpp"
#include "app/gui/status_bar.hpp"
#include "app/gui/windows/walk_cycle.hpp"
#include "support/wait.hpp"

namespace {

using namespace pixoria;
using gui::JobHandle;
using gui::JobResult;
using gui::Outcome;
using pixoria::test::eventually;
using pixoria::testing::PanelFrame;

// A worker that has not ended yet, and the means to end it.
struct Pending {
  std::promise<JobResult> promise;
  JobHandle handle() { return promise.get_future(); }
};

// A job function that waits for the test's word before it answers.
struct Gate {
  std::shared_ptr<std::promise<void>> open = std::make_shared<std::promise<void>>();
  std::shared_future<void> wait = open->get_future().share();
  void release() { open->set_value(); }
};

// Each pair holds what a status function returns and the text the slot shows. For successes,
// job_slot_status and walk_status keep the last non-empty line with its "\r" stripped, so "images
// : 12\r\nvidéo écrite\r\n" shows "vidéo écrite". Errors are prefixed with the slot name, except
// in walk_status, which keeps them whole. remaster_status keeps the text whole, newlines included.
TEST(WorkerResults, EachSlotMapsItsOutcome) {
  // A default-constructed Outcome carries no result, and every status function shows it as an
  // interrupted worker.
  const Outcome died;
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {gui::job_slot_status("speedpaint", JobResult("images : 12\r\nvidéo écrite\r\n")),
       "vidéo écrite"},
      {gui::job_slot_status("speedpaint", JobResult("une\ndeux")), "deux"},
      {gui::job_slot_status("speedpaint", JobResult("")), ""},
      {gui::job_slot_status("speedpaint", JobResult(std::unexpected("ffmpeg absent"))),
       "speedpaint : ffmpeg absent"},
      {gui::job_slot_status("cycle de couleurs", died), "cycle de couleurs : interrompu"},
      {gui::walk_status(JobResult(std::unexpected("ligne 1\nligne 2"))), "ligne 1\nligne 2"},
      {gui::walk_status(JobResult("8 poses\n12 images")), "12 images"},
      {gui::walk_status(died), "cycle de marche interrompu"},
      {gui::remaster_status(JobResult("a\nb")), "a\nb"},
      {gui::remaster_status(died), "remastérisation interrompue"},
      {gui::corrector_status(died), "correcteur interrompu"},
  };
  // The calls already ran while the table was built, so the loop only compares the two texts of
  // each pair.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Workers, AThrowingJobReadsAsInterruptedAndTheCorrectorShowsFantome) {
  pixoria::testing::Headless h;
  gui::App& app = *h.app;
  // Avant is set first so that the check at the end shows that the worker's end, and not the
  // start, switches the view to Fantome.
  app.art_corrector.ghost_view = gui::GhostView::Avant;
  // The fake throws instead of returning, so the thread ends with no JobResult at all.
  app.jobs.suggest = [](SharedState&, const std::optional<std::string>&, float) -> JobResult {
    throw std::runtime_error("boum");
  };
  gui::start_art_corrector(app);
  // The waiting status is set while starting, before the worker can have run.
  EXPECT_EQ(app.status, "correcteur : l'IA prépare une proposition…");
  // Each frame may collect the ended thread; the loop stops once the corrector slot is empty.
  ASSERT_TRUE(eventually([&] {
    h.frame();
    return !app.corrector_thread;
  }));
  // The exception reaches the window as the same interrupted status that a default Outcome gives.
  EXPECT_EQ(app.status, "correcteur interrompu");
  EXPECT_EQ(app.art_corrector.ghost_view, gui::GhostView::Fantome);
}

TEST(Workers, PaintingFlagClearsAfterAFailedJobAndItsErrorIsPostedWhole) {
  pixoria::testing::Headless h;
  gui::App& app = *h.app;
  struct Seen {
    std::string path;
    std::optional<uint64_t> delay;
    uint64_t seed = 0;
  };
  auto seen = std::make_shared<Seen>();
  // The fake records its arguments in a shared Seen, because the copy of the lambda that runs on
  // the worker thread outlives this scope's view of them.
  app.jobs.paint_from_reference = [seen](SharedState&, const std::string& path,
                                         const std::optional<std::vector<float>>& radii,
                                         std::optional<float> threshold,
                                         std::optional<uint64_t> delay, uint64_t seed) {
    // start_paint_from_reference passes no radii and no threshold, leaving both to the job's
    // defaults.
    EXPECT_FALSE(radii);
    EXPECT_FALSE(threshold);
    *seen = {path, delay, seed};
    // The error holds a newline so the checks below can show that it is posted and shown without
    // being cut.
    return JobResult(std::unexpected("référence illisible : a\nb"));
  };
  gui::start_paint_from_reference(app, "/tmp/ref.png");
  // The painting flag and the waiting status are both set before the start call returns.
  EXPECT_TRUE(app.painterly.running);
  EXPECT_EQ(app.status, "peinture en cours…");
  ASSERT_TRUE(eventually([&] {
    h.frame();
    return !app.painterly.running;
  }));
  EXPECT_EQ(seen->path, "/tmp/ref.png");
  // The delay of 15 and the seed of 1 are the fixed values the start call hands to the job.
  EXPECT_EQ(seen->delay, std::optional<uint64_t>(15));
  EXPECT_EQ(seen->seed, 1u);
  // The whole error, newline included, reaches the shared message log.
  EXPECT_EQ(h.shared->last_message(), "référence illisible : a\nb");
  EXPECT_EQ(app.status, "référence illisible : a\nb") << "the end replaces \"peinture en cours…\"";
  // This line function keeps the first line with "\r" stripped, unlike job_slot_status, which
  // keeps the last line.
  EXPECT_EQ(gui::paint_from_reference_line(JobResult("120 touches de pinceau en 3 s\r\nx")),
            "120 touches de pinceau en 3 s");
}

// A job that posts nothing still wakes the window once its thread has ended, and the frame after
// that wake collects it: a last message that woke the window just before the thread ended would
// otherwise leave the job shown as running until the next input. The reference painting wakes
// twice: its line, then its end.
TEST(Workers, EachWorkerWakesTheWindowOnceItsResultIsReady) {
  using Start = void (*)(gui::App&, const Gate&);
  using Running = bool (*)(const gui::App&);
  // The wakes field is how many window wakes must follow the gate's release before the worker
  // counts as done.
  struct Case {
    const char* name;
    Start start;
    Running running;
    int wakes;
  };
  // Every start function gets a fake that blocks on the gate. The worker therefore stays running
  // through the first frame, and the test chooses when it ends.
  const Case cases[] = {
      {"remaster",
       [](gui::App& app, const Gate& gate) {
         // The Gate is copied into the lambda; its shared promise lets the test's release reach
         // this copy.
         app.jobs.remaster = [gate](SharedState&, Era, const std::optional<std::string>&, float) {
           gate.wait.wait();
           return JobResult("fait");
         };
         gui::start_remaster(app, Era::Aga1993);
       },
       [](const gui::App& app) { return app.remaster_thread.has_value(); }, 1},
      {"corrector",
       [](gui::App& app, const Gate& gate) {
         app.jobs.suggest = [gate](SharedState&, const std::optional<std::string>&, float) {
           gate.wait.wait();
           return JobResult("fait");
         };
         gui::start_art_corrector(app);
       },
       [](const gui::App& app) { return app.corrector_thread.has_value(); }, 1},
      {"walk",
       [](gui::App& app, const Gate& gate) {
         app.jobs.walk_cycle = [gate](SharedState&, const jobs::WalkRequest&) {
           gate.wait.wait();
           return JobResult("fait");
         };
         gui::start_walk_cycle(app);
       },
       [](const gui::App& app) { return app.walk_cycle.worker.has_value(); }, 1},
      {"speedpaint",
       [](gui::App& app, const Gate& gate) {
         app.jobs.speedpaint = [gate](SharedState&, const std::string&, const std::string&, float,
                                      uint32_t, uint32_t) {
           gate.wait.wait();
           return JobResult("fait");
         };
         gui::start_speedpaint(app, "/tmp/a.png", "/tmp/a.mp4");
       },
       [](const gui::App& app) { return app.job.has_value(); }, 1},
      {"window button",
       [](gui::App& app, const Gate& gate) {
         // start_slot_job takes a slot name and a callable with no arguments, and uses the same
         // slot as speedpaint.
         gui::start_slot_job(app, "essai", [gate] {
           gate.wait.wait();
           return JobResult("fait");
         });
       },
       [](const gui::App& app) { return app.job.has_value(); }, 1},
      {"reference painting",
       [](gui::App& app, const Gate& gate) {
         app.jobs.paint_from_reference = [gate](SharedState&, const std::string&,
                                                const std::optional<std::vector<float>>&,
                                                std::optional<float>, std::optional<uint64_t>,
                                                uint64_t) {
           gate.wait.wait();
           return JobResult("3 touches de pinceau en 1 s");
         };
         gui::start_paint_from_reference(app, "/tmp/a.png");
       },
       [](const gui::App& app) { return app.painterly.running; }, 2},
  };
  // A fresh Headless for each case keeps the wake counter and the slots from carrying over between
  // cases.
  for (const Case& c : cases) {
    pixoria::testing::Headless h;
    Gate gate;
    c.start(*h.app, gate);
    // One frame with the gate still closed must leave the worker shown as running.
    h.frame();
    ASSERT_TRUE(c.running(*h.app)) << c.name;
    // The count is read before the release, so only wakes that come after it count toward c.wakes.
    const int before = h.wakes->load();
    gate.release();
    // The reference painting needs two wakes, one for its posted line and one for its end; every
    // other case needs one.
    EXPECT_TRUE(eventually([&] { return h.wakes->load() >= before + c.wakes; })) << c.name;
    // A single frame after the last wake must collect the worker, with no further input.
    h.frame();
    EXPECT_FALSE(c.running(*h.app)) << c.name;
  }
}

// ---- the IA menu ----

void ia_menu(gui::App& app) { gui::menu_ia(app); }

// The fixture draws the IA menu through a PanelFrame and scripts the platform dialogs, recording
// every request in the order it was asked.
struct MenuFixture : ::testing::Test {
  PanelFrame p{ia_menu, 600};
  gui::App& app = *p.h.app;
  std::vector<platform::dialogs::Request> asked;
  // The dialog backend is reset after each test, so a scripted answer cannot reach later tests.
  void TearDown() override { platform::dialogs::set_backend(nullptr); }
  // The n-th request gets answers[n]; requests past the end of the list, like an explicit nullopt,
  // read as a cancelled dialog.
  void answer(std::vector<platform::dialogs::Answer> answers) {
    platform::dialogs::set_backend([this, answers](const platform::dialogs::Request& r) {
      const size_t i = asked.size();
      asked.push_back(r);
      return i < answers.size() ? answers[i] : std::nullopt;
    });
  }
  // value() throws if no item with that label was drawn, which fails the test instead of reading a
  // missing item.
  bool enabled(const std::string& label) { return p.find(label).value().enabled; }
};

// A job slot held by a promise that is never set keeps speedpaint shown as running for the whole
// test.
TEST_F(MenuFixture, WhileSpeedpaintRunsOnlyTheOtherSlotsItemsStayEnabled) {
  Pending running, correcting;
  app.job = gui::Job{"speedpaint", running.handle()};
  p.frame();
  // These three items share the job slot, so a running speedpaint disables all of them.
  for (const char* busy : {"Remplissage génératif…", "Speedpaint (vidéo de la peinture)…",
                           "Cycle de couleurs automatique…"}) {
    EXPECT_FALSE(enabled(busy)) << busy;
  }
  // These items use other slots (the painting flag, the walk worker and the corrector thread), so
  // they stay enabled.
  for (const char* free : {"Peindre d'après une image…", "Cycle de marche…",
                           "Correcteur d'art (proposition de l'IA)"}) {
    EXPECT_TRUE(enabled(free)) << free;
  }
  // Hover texts show on enabled items only.
  const auto fill = p.find("Remplissage génératif…").value();
  // The pointer rests on the item's centre for two frames, and the hover text is checked after the
  // second. The same is done again below with the slot freed.
  p.frame(ImVec2((fill.x0 + fill.x1) / 2, (fill.y0 + fill.y1) / 2));
  p.frame(ImVec2((fill.x0 + fill.x1) / 2, (fill.y0 + fill.y1) / 2));
  EXPECT_FALSE(p.has("hover:repeint la zone de la dernière brosse découpée"));
  // Once the slot is emptied, the same hover now shows the item's text.
  app.job.reset();
  p.frame(ImVec2((fill.x0 + fill.x1) / 2, (fill.y0 + fill.y1) / 2));
  p.frame(ImVec2((fill.x0 + fill.x1) / 2, (fill.y0 + fill.y1) / 2));
  EXPECT_TRUE(p.has("hover:repeint la zone de la dernière brosse découpée"));
  // The painting flag and the corrector thread are set together; each check below shows its own
  // item disabled.
  app.painterly.running = true;
  app.corrector_thread = correcting.handle();
  p.frame();
  EXPECT_FALSE(enabled("Peindre d'après une image…"));
  EXPECT_FALSE(enabled("Correcteur d'art (proposition de l'IA)"));
  // The slots are emptied here so that no handle stays tied to the local promises once they are
  // destroyed.
  app.corrector_thread.reset();
  app.painterly.running = false;
}

TEST_F(MenuFixture, CancelledDialogsStartNothingAndTheSecondSpeedpaintDialogCounts) {
  p.frame();
  // Each label gets one scripted cancellation; answer rebinds the backend, but asked keeps growing
  // across both clicks.
  for (const char* label : {"Peindre d'après une image…", "Cycle de couleurs automatique…"}) {
    answer({std::nullopt});
    ASSERT_TRUE(p.click(label));
    EXPECT_FALSE(app.job) << label;
    EXPECT_FALSE(app.painterly.running) << label;
  }
  // Exactly one dialog was opened per click, and the painting item asks with the reference-picture
  // filters.
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].filters, gui::reference_picture_filters());
  asked.clear();
  // The first dialog picks a picture, but cancelling the second one (where to save) still starts
  // nothing.
  answer({"/tmp/dessin.png", std::nullopt});
  ASSERT_TRUE(p.click("Speedpaint (vidéo de la peinture)…"));
  EXPECT_FALSE(app.job);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].title, std::optional<std::string>("Image à peindre en vidéo"));
  EXPECT_EQ(asked[1].kind, platform::dialogs::Kind::Save);
  EXPECT_EQ(asked[1].proposed_name, std::optional<std::string>("speedpaint.mp4"));
  EXPECT_EQ(asked[1].filters, (std::vector<platform::dialogs::Filter>{{"Vidéo MP4", {"mp4"}}}));

  // The arguments are stored as strings, so the float seconds appear as std::to_string writes
  // them: 24 becomes "24.000000".
  auto args = std::make_shared<std::vector<std::string>>();
  app.jobs.speedpaint = [args](SharedState&, const std::string& in, const std::string& out,
                               float seconds, uint32_t w, uint32_t h) {
    *args = {in, out, std::to_string(seconds), std::to_string(w), std::to_string(h)};
    return JobResult("vidéo : " + out);
  };
  asked.clear();
  answer({"/tmp/dessin.png", "/tmp/film.mp4"});
  ASSERT_TRUE(p.click("Speedpaint (vidéo de la peinture)…"));
  ASSERT_TRUE(app.job);
  EXPECT_EQ(app.job->name, "speedpaint");
  // The handle is polled directly and collected by hand, without drawing any frame.
  ASSERT_TRUE(eventually([&] { return gui::finished(app.job->handle); }));
  gui::collect_job_slot(app);
  EXPECT_EQ(app.status, "vidéo : /tmp/film.mp4");
  // The menu asks for a 24-second video at 3840×2160.
  EXPECT_EQ(*args, (std::vector<std::string>{"/tmp/dessin.png", "/tmp/film.mp4", "24.000000",
                                             "3840", "2160"}));
}

// No fake is installed here, so the real colour-cycling job runs on a path that does not exist.
TEST_F(MenuFixture, ColourCyclingOfAnUnreadablePictureLeavesTheCoreErrorAndThePage) {
  // A copy of the page is taken first, so the check at the end shows that the failed job left it
  // untouched.
  const Surface before = p.h.shared->document.lock()->page;
  answer({"/nonexistent/eau.png"});
  p.frame();
  ASSERT_TRUE(p.click("Cycle de couleurs automatique…"));
  ASSERT_TRUE(app.job);
  EXPECT_EQ(app.job->name, "cycle de couleurs");
  ASSERT_TRUE(eventually([&] { return gui::finished(app.job->handle); }));
  gui::collect_job_slot(app);
  // Only the slot-name prefix is checked; the rest is the core's own error text.
  EXPECT_TRUE(app.status.starts_with("cycle de couleurs : ")) << app.status;
  EXPECT_EQ(p.h.shared->document.lock()->page, before);
  // The count in the message is the number of names passed in: two names give "2 zone(s)".
  EXPECT_EQ(gui::auto_cycle_result(std::vector<std::string>{"feu", "eau"}),
            JobResult("cycle de couleurs : 2 zone(s) animée(s)"));
}

// ---- the AI status bar ----

void status_bar(gui::App& app) { gui::ai_status_bar(app); }

// A status line and an MCP line too long for the bar are cut with "…" inside it, the status
// first; each is whole on hover.
TEST(StatusBar, LongTextsAreCutInsideTheBar) {
  PanelFrame p{status_bar};
  gui::App& app = *p.h.app;
  // Both texts are far wider than the bar: 200 repeated characters after their opening words.
  app.status = "la page a changé pendant la génération : " + std::string(200, 'x');
  p.h.shared->append_message("atelier : " + std::string(200, 'y') + " (ligne atelier=3)");
  p.frame();
  const auto labels = p.labels();
  // The three labels are the leading dot, the status and the MCP line.
  ASSERT_EQ(labels.size(), 3u);
  for (const std::string& l : {labels[1], labels[2]}) EXPECT_TRUE(l.ends_with("…")) << l;
  EXPECT_TRUE(labels[1].starts_with("la page a changé")) << labels[1];
  EXPECT_TRUE(labels[2].starts_with("MCP · atelier : ")) << labels[2];
  // Every drawn item's right edge stays at or below x 1280, so nothing spills past the bar.
  for (const auto& item : gui::drawn_items()) EXPECT_LE(item.x1, 1280.0f) << item.label;
}

TEST(StatusBar, JobsInOrderIdleDotPointerAndLastMcpLine) {
  PanelFrame p{status_bar};
  gui::App& app = *p.h.app;
  app.status = "prêt";
  p.frame();
  // With no job running, the bar shows only the dot and the status.
  EXPECT_EQ(p.labels(), (std::vector<std::string>{"●", "prêt"}));

  // Four never-set promises, plus the painting flag, make all five jobs look busy at once.
  Pending a, b, c, d;
  app.job = gui::Job{"speedpaint", a.handle()};
  app.walk_cycle.worker = b.handle();
  app.corrector_thread = c.handle();
  app.remaster_thread = d.handle();
  app.painterly.running = true;
  app.canvas.hover_pixel = raster::Point{12, 34};
  p.h.shared->append_message("IA : 3 opérations");
  p.frame();
  // The names follow a fixed slot order, not the order in which the slots were filled. The pointer
  // reads "x 12  y 34", with two spaces between the coordinates.
  EXPECT_EQ(p.labels(),
            (std::vector<std::string>{
                "IA : speedpaint, cycle de marche, correcteur, remastérisation, peinture", "prêt",
                "MCP · IA : 3 opérations", "x 12  y 34"}));
  app.job.reset();
  app.corrector_thread.reset();
  app.painterly.running = false;
  app.canvas.hover_pixel.reset();
  // In the Musique workspace, the bar shows the remaining jobs and the MCP line but not the status
  // text.
  app.workspace = gui::Workspace::Musique;
  p.frame();
  EXPECT_EQ(p.labels(), (std::vector<std::string>{"IA : cycle de marche, remastérisation",
                                                  "MCP · IA : 3 opérations"}));
  // Both slots are emptied before the Pending values are destroyed.
  app.walk_cycle.worker.reset();
  app.remaster_thread.reset();
}

// ---- the ✨ buttons ----

void era_group(gui::App& app) { gui::toolbar_era(app); }

TEST(EraSlider, SparkleStartsTheRemasterAndGreysAllThree) {
  PanelFrame p{era_group};
  gui::App& app = *p.h.app;
  Gate gate;
  // target and dither are shared pointers, so the copy of the lambda on the worker thread writes
  // values the test reads after the thread ends.
  auto target = std::make_shared<std::optional<Era>>();
  auto dither = std::make_shared<float>(0.0f);
  app.jobs.remaster = [gate, target, dither](SharedState&, Era e,
                                             const std::optional<std::string>& instruction,
                                             float d) {
    // The ✨ button passes no instruction to the remaster job.
    EXPECT_FALSE(instruction);
    *target = e;
    *dither = d;
    gate.wait.wait();
    return JobResult("remastérisée");
  };
  p.frame();
  ASSERT_TRUE(p.find("1993 ✨").value().enabled);
  ASSERT_TRUE(p.click("1993 ✨"));
  // The status names the target era before the worker runs.
  EXPECT_EQ(app.status, "remastérisation vers 1993 · AGA 256 couleurs…");
  ASSERT_TRUE(app.remaster_thread);
  p.frame();
  // While the remaster runs, all three era buttons are disabled, including the plain "1985".
  for (const char* b : {"1985", "1993 ✨", "2026 ✨"}) EXPECT_FALSE(p.find(b).value().enabled) << b;
  gate.release();
  // collect_remaster is polled directly until it empties the slot; no frame is drawn.
  ASSERT_TRUE(eventually([&] {
    gui::collect_remaster(app);
    return !app.remaster_thread;
  }));
  EXPECT_EQ(app.status, "remastérisée");
  EXPECT_EQ(*target, std::optional<Era>(Era::Aga1993));
  // The 1993 button asks for a dither of 0.25.
  EXPECT_FLOAT_EQ(*dither, 0.25f);
  p.frame();
  // After collection, the buttons are enabled again.
  EXPECT_TRUE(p.find("2026 ✨").value().enabled);
}

}  // namespace
