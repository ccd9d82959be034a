// The art corrector, the generative-fill and walk-cycle windows and the animation strip, drawn
// in a headless ImGui context and clicked by their labels, with fake jobs that record their
// arguments.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/gui/headless.hpp"
#include "app/gui/theme.hpp"
#include "app/gui/windows/animation_strip.hpp"
#include "app/gui/windows/art_corrector.hpp"
#include "app/gui/windows/generative_fill.hpp"
#include "app/gui/windows/walk_cycle.hpp"
#include "app/gui/workers.hpp"
#include "core/document/document.hpp"
#include "support/wait.hpp"

namespace {

using namespace pixoria;
using gui::JobResult;
using pixoria::test::eventually;
using pixoria::testing::PanelFrame;

// A proposal that changes `n` pixels of the first row to register 7.
void propose(SharedState& shared, uint32_t n, const std::string& note) {
  // The document lock is held from the copy of the page through set_suggestion, so the proposal is
  // built from the page it replaces.
  auto doc = shared.document.lock();
  Surface proposal = doc->page;
  // x runs from 0 to n-1 on row 0, so n=5 changes (0,0) through (4,0).
  for (uint32_t x = 0; x < n; ++x) proposal.put(int32_t(x), 0, Color::index(7), doc->palette);
  doc->set_suggestion(std::move(proposal), note);
}

// Adapter that draws the corrector with the App's own state, tools, shared document and status
// line.
void corrector(gui::App& app) {
  gui::art_corrector_window(app.art_corrector, app.tools, *app.shared, app.status);
}

TEST(ArtCorrector, CountAcceptAllRefuseAndANewProposalBetweenTwoFrames) {
  PanelFrame p{corrector};
  gui::App& app = *p.h.app;
  SharedState& shared = *p.h.shared;
  p.frame();
  EXPECT_FALSE(p.has("✔ Tout accepter"));  // no proposal, no window

  propose(shared, 5, "plus de contraste");
  p.frame();
  EXPECT_TRUE(p.has("5 pixels proposés — rien n'est appliqué sans ton accord"));
  // Taken before the accept, so the check below proves that accepting all adds exactly one undo
  // step.
  const size_t undo = shared.document.lock()->undo_stack.size();
  ASSERT_TRUE(p.click("✔ Tout accepter"));
  EXPECT_EQ(app.status, "5 pixels acceptés");
  {
    auto doc = shared.document.lock();
    EXPECT_EQ(doc->undo_stack.size(), undo + 1);
    // (4,0) is the last of the five changed pixels; undo puts register 0 back there.
    EXPECT_EQ(doc->page.get(4, 0), Color::index(7));
    EXPECT_TRUE(doc->undo());
    EXPECT_EQ(doc->page.get(4, 0), Color::index(0));
  }
  p.frame();
  // Accepting all leaves no suggestion, so the window is gone on the next frame.
  EXPECT_FALSE(p.has("✔ Tout accepter"));

  propose(shared, 3, "a");
  p.frame();
  const size_t before_refusal = shared.document.lock()->undo_stack.size();
  ASSERT_TRUE(p.click("✖ Refuser"));
  EXPECT_EQ(app.status, "suggestion refusée");
  // A refusal records no undo step and removes the suggestion.
  EXPECT_EQ(shared.document.lock()->undo_stack.size(), before_refusal);
  EXPECT_FALSE(shared.document.lock()->suggestion);

  // Refused and proposed again between two frames: both have serial 0, and the window counts
  // the new one.
  propose(shared, 3, "a");
  p.frame();
  EXPECT_TRUE(p.has("3 pixels proposés — rien n'est appliqué sans ton accord"));
  gui::refuse(shared, app.status);
  propose(shared, 9, "a");
  // The new proposal reuses serial 0, so the window cannot tell it from the refused one by serial;
  // the count of 9 shows it counted again.
  EXPECT_EQ(shared.document.lock()->suggestion->serial, 0u);
  p.frame();
  EXPECT_TRUE(p.has("9 pixels proposés — rien n'est appliqué sans ton accord"));
}

TEST(ArtCorrector, TheCountFollowsBrushStrokesAcrossATileBorder) {
  PanelFrame p{corrector};
  SharedState& shared = *p.h.shared;
  {
    auto doc = shared.document.lock();
    Surface proposal = doc->page;
    // Columns 250 to 261 of the first row: six on each side of the border at 256.
    for (int32_t x = 250; x < 262; ++x) proposal.put(x, 0, Color::index(7), doc->palette);
    doc->set_suggestion(std::move(proposal), "bord");
  }
  p.frame();
  EXPECT_TRUE(p.has("12 pixels proposés — rien n'est appliqué sans ton accord"));
  struct Stroke {
    AcceptDisc disc;
    const char* label;
  };
  // Read as centre and radius, the first disc covers columns 253 to 257, five changed pixels
  // across the border, which takes the count from 12 to 7. The second covers 257 to 265 and takes
  // 258 to 261, from 7 to 3. The third lies away from row 0 and leaves 3.
  for (const Stroke& s :
       {Stroke{{255, 0, 2}, "7 pixels proposés — rien n'est appliqué sans ton accord"},
        Stroke{{261, 0, 4}, "3 pixels proposés — rien n'est appliqué sans ton accord"},
        Stroke{{0, 100, 9}, "3 pixels proposés — rien n'est appliqué sans ton accord"}}) {
    // Each stroke is accepted directly on the document, and the window recounts on the next frame.
    shared.document.lock()->accept_suggestion(s.disc);
    p.frame();
    EXPECT_TRUE(p.has(s.label)) << s.label;
  }
}

TEST(ArtCorrector, TheGhostTextureFollowsARefusalAndANewProposal) {
  // Headless draws the whole app, which is where the ghost texture of the proposal is built.
  pixoria::testing::Headless h;
  propose(*h.shared, 3, "a");
  h.frame();
  ASSERT_TRUE(h.app->textures.ghost);
  const uint64_t first = h.app->textures.ghost_proposals;
  gui::refuse(*h.shared, h.app->status);
  propose(*h.shared, 9, "a");
  h.frame();
  ASSERT_TRUE(h.app->textures.ghost);
  // The serial is 0 both times, yet the proposal counter moved by one, so the texture followed the
  // new proposal.
  EXPECT_EQ(h.app->textures.ghost_proposals, first + 1);
  EXPECT_EQ(h.app->textures.ghost_serial, 0u);
}

// ---- generative fill ----

void fill_window(gui::App& app) { gui::window_generative_fill(app); }

TEST(GenerativeFill, ZoneLabelTheJobsArgumentsAndTheBusySlot) {
  PanelFrame p{fill_window, 300};
  gui::App& app = *p.h.app;
  p.frame();
  // The window starts closed and draws nothing.
  EXPECT_EQ(p.labels(), std::vector<std::string>{});
  EXPECT_FALSE(p.has("Peindre"));
  // The last cut brush zone, 64×48 at 10,20, is the area the fill receives as its shape.
  app.tools.cut_zone = ZoneRect{10, 20, 64, 48};
  app.generative_fill.open = true;
  app.generative_fill.prompt = "";
  struct Seen {
    paint::Shape shape;
    // The start value is "?", so a job that never ran cannot pass the empty-prompt check below.
    std::string prompt = "?";
    float margin = 0, dither = 0;
  };
  auto seen = std::make_shared<Seen>();
  app.jobs.generative_fill = [seen](SharedState&, const paint::Shape& shape,
                                    const std::string& prompt, float margin, float dither) {
    *seen = {shape, prompt, margin, dither};
    // Only the last line of this result reaches the status, as checked below.
    return JobResult("zone repeinte\nremplissage génératif : 64×48");
  };
  p.frame();
  EXPECT_TRUE(p.has("Zone : la dernière brosse découpée (64×48 en 10,20)"));
  ASSERT_TRUE(p.click("Peindre"));
  ASSERT_TRUE(app.job);
  EXPECT_EQ(app.job->name, "remplissage génératif");
  // Pressing Peindre starts the job and closes the window in the same click.
  EXPECT_FALSE(app.generative_fill.open);
  p.frame();
  // The button is disabled while the job holds the slot.
  EXPECT_FALSE(p.find("Peindre").value().enabled);
  ASSERT_TRUE(eventually([&] { return gui::finished(app.job->handle); }));
  // The collect is called by hand once the future is ready, to move the result into the status.
  gui::collect_job_slot(app);
  EXPECT_EQ(app.status, "remplissage génératif : 64×48");
  EXPECT_EQ(seen->shape, (paint::Shape{paint::Rect{10, 20, 64, 48}}));
  EXPECT_EQ(seen->prompt, "");
  // The test never sets margin or dither, so these values come from the window itself.
  EXPECT_FLOAT_EQ(seen->margin, 0.35f);
  EXPECT_FLOAT_EQ(seen->dither, 0.45f);
}

// ---- walk cycle ----

TEST(WalkCycle, RequestFromTheWindowsState) {
  gui::WalkCycleWindowState s;
  // A description that is blank after trimming is not sent at all.
  s.description = "  \t ";
  s.poses = 5;
  s.to_left = true;
  // Without a zone, the region is the whole 320×256 page.
  const jobs::WalkRequest whole = gui::walk_request(s, std::nullopt, 320, 256);
  EXPECT_EQ(whole.region, (std::array<int32_t, 4>{0, 0, 320, 256}));
  EXPECT_FALSE(whole.description);
  EXPECT_EQ(whole.poses, 5u);
  EXPECT_TRUE(whole.left);
  EXPECT_FALSE(whole.advance);
  EXPECT_FLOAT_EQ(whole.dither, 0.25f);
  s.description = " a goblin ";
  // A zone of width 0 gives width 1 in the region: {4, 6, 0, 30} becomes {4, 6, 1, 30}.
  const jobs::WalkRequest cut = gui::walk_request(s, ZoneRect{4, 6, 0, 30}, 320, 256);
  EXPECT_EQ(cut.region, (std::array<int32_t, 4>{4, 6, 1, 30}));
  // The description is sent trimmed.
  EXPECT_EQ(cut.description, std::optional<std::string>("a goblin"));
  EXPECT_EQ(gui::walk_cycle_zone_label(std::nullopt),
            "Découpe d'abord le personnage avec l'outil Brosse (b) — sinon toute la page");
}

void walk_window(gui::App& app) { gui::window_walk_cycle(app); }

TEST(WalkCycle, LancerClosesTheWindowAndDisablesItUntilTheEnd) {
  PanelFrame p{walk_window, 400};
  gui::App& app = *p.h.app;
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> wait = gate->get_future().share();
  // The job blocks until the gate opens, then fails; its error text is what the status should end
  // on.
  app.jobs.walk_cycle = [wait](SharedState&, const jobs::WalkRequest&) {
    wait.wait();
    return JobResult(std::unexpected("cycle de marche : échec\ndétail"));
  };
  app.walk_cycle.open = true;
  p.frame();
  ASSERT_TRUE(p.click("Lancer"));
  // The click closes the window and puts a working message in the status before the job ends.
  EXPECT_FALSE(app.walk_cycle.open);
  EXPECT_EQ(app.status, "cycle de marche : l'IA travaille…");
  p.frame();
  EXPECT_FALSE(p.find("Lancer").value().enabled);
  gate->set_value();
  ASSERT_TRUE(eventually([&] {
    // collect_walk is what clears the worker, so it is called on each poll.
    gui::collect_walk(app);
    return !app.walk_cycle.worker;
  }));
  // Unlike the successful jobs, whose status keeps only the last line, both lines of the failure
  // are kept whole.
  EXPECT_EQ(app.status, "cycle de marche : échec\ndétail");
}

// ---- animation strip ----

void strip(gui::App& app) { gui::animation_strip(app); }

TEST(AnimationStrip, CopyOnThreeOfFiveGivesFourOfSixWithOneUndo) {
  PanelFrame p{strip};
  SharedState& shared = *p.h.shared;
  {
    auto doc = shared.document.lock();
    // Four added frames make five; goto_frame(2) is the third, shown as "3 / 5".
    ASSERT_TRUE(doc->add_frames(4, true));
    doc->goto_frame(2);
    // Cleared so the copy's undo step is the only one on the stack.
    doc->undo_stack.clear();
  }
  p.frame();
  EXPECT_TRUE(p.has("3 / 5"));
  ASSERT_TRUE(p.click("+ Copie"));
  p.frame();
  // The copy goes in after frame 3 and becomes current: 4 of 6.
  EXPECT_TRUE(p.has("4 / 6"));
  {
    auto doc = shared.document.lock();
    EXPECT_EQ(doc->undo_stack.size(), 1u);
    // One undo removes the copy and brings back five frames.
    EXPECT_TRUE(doc->undo());
    EXPECT_EQ(doc->frames.size(), 5u);
  }
  p.frame();
  EXPECT_TRUE(p.has("3 / 5"));
  // Wrapping round both ways.
  shared.document.lock()->goto_frame(4);
  ASSERT_TRUE(p.click("▶"));
  EXPECT_EQ(shared.document.lock()->frame_index, 0u);
  ASSERT_TRUE(p.click("◀"));
  EXPECT_EQ(shared.document.lock()->frame_index, 4u);
}

TEST(AnimationStrip, RefusedFrameLeavesTheTextAndNoUndoStep) {
  pixoria::testing::Headless h;
  {
    auto doc = h.shared->document.lock();
    // 16384 × 16384 pixels × 4 bytes is 1 GiB per frame.
    doc->page = Surface::new_rgba(16384, 16384, 0);
    doc->undo_stack.clear();
  }
  std::string status;
  // Frames of a 16384² RGBA page soon pass the budget.
  for (int i = 0; i < 64 && status.empty(); ++i) gui::strip_add(*h.shared, status, true);
  EXPECT_TRUE(status.starts_with("add_frames : trop d'images pour la mémoire")) << status;
  auto doc = h.shared->document.lock();
  // Each accepted frame left one undo step and the refused one left none, so the step count equals
  // the frames minus the first.
  EXPECT_EQ(doc->undo_stack.size(), doc->frames.size() - 1);
}

TEST(AnimationStrip, RateClampedWithoutRevisionAndToggleRestartsTheClock) {
  // Rates are clamped to the range 0.5 to 60.
  EXPECT_FLOAT_EQ(gui::clamp_fps(0.1f), 0.5f);
  EXPECT_FLOAT_EQ(gui::clamp_fps(99.0f), 60.0f);
  EXPECT_FLOAT_EQ(gui::clamp_fps(12.0f), 12.0f);
  PanelFrame p{strip};
  SharedState& shared = *p.h.shared;
  const uint64_t revision = shared.document.lock()->revision;
  p.frame();
  const auto field = p.find("im/s").value();
  // The centre of the "im/s" field, where the drag starts.
  const ImVec2 at((field.x0 + field.x1) / 2, (field.y0 + field.y1) / 2);
  // The first frame hovers and the second presses. Then 40 frames move right 40 px each, 1600 px
  // in all, and the last frame releases.
  p.frame(at, false);
  p.frame(at, true);
  for (int i = 1; i <= 40; ++i) p.frame(ImVec2(at.x + 40.0f * float(i), at.y), true);
  p.frame(ImVec2(at.x + 1600.0f, at.y), false);
  // The drag pushes the rate to the ceiling of 60 without moving the document revision.
  EXPECT_FLOAT_EQ(shared.document.lock()->fps, 60.0f);
  EXPECT_EQ(shared.document.lock()->revision, revision);

  gui::AnimationStripState s;
  // Each toggle, starting or stopping, sets play_clock anew.
  const auto start = s.play_clock;
  // The 2 ms sleep makes the new clock strictly later than the one before.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  gui::strip_toggle_play(s);
  EXPECT_TRUE(s.playing);
  EXPECT_GT(s.play_clock, start);
  const auto second = s.play_clock;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  gui::strip_toggle_play(s);
  EXPECT_FALSE(s.playing);
  EXPECT_GT(s.play_clock, second);
}

void narrow_strip(gui::App& app) {
  // A child 400 wide by 110 high, narrower than the panel, forces the strip to wrap.
  ImGui::BeginChild("##etroit", ImVec2(400, 110));
  gui::animation_strip(app);
  ImGui::EndChild();
}

// The heading is listed once, as the text drawn: capitals, 1.2 points between the glyphs.
TEST(AnimationStrip, TheHeadingIsDrawnAndListedInCapitals) {
  PanelFrame p{strip};
  p.frame();
  const auto labels = p.labels();
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "ANIMATION"), 1);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "Animation"), 0);
  const gui::DrawnItem heading = p.find("ANIMATION").value();
  const std::string text = "ANIMATION";
  // Width of the glyphs plus 1.2 points for each of the 8 gaps between 9 letters, 9.6 in all; the
  // drawn item must match within 1 point.
  const float drawn = theme::gras_font(11.0f)->CalcTextSizeA(11.0f, 1e9f, 0.0f, text.c_str()).x +
                      1.2f * float(text.size() - 1);
  EXPECT_NEAR(heading.x1 - heading.x0, drawn, 1.0f);
}

TEST(AnimationStrip, WrapsOntoMoreRowsWhenNarrow) {
  float wide_height = 0;
  {
    PanelFrame wide{strip};
    wide.frame();
    // At full width, the GIF button sits on the ◀ row.
    EXPECT_EQ(wide.find("GIF…").value().y0, wide.find("◀").value().y0);
    wide_height = wide.h.app->strip.height;
  }
  PanelFrame narrow{narrow_strip};
  narrow.frame();
  // In 400 px the GIF button moves to a lower row and stays inside the child, and the strip
  // records a greater height.
  EXPECT_GT(narrow.find("GIF…").value().y0, narrow.find("◀").value().y0);
  EXPECT_LE(narrow.find("GIF…").value().x1, 400.0f);
  EXPECT_GT(narrow.h.app->strip.height, wide_height);
}

}  // namespace
