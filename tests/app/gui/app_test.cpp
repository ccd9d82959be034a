// The window state: its start values, the workspace from ORV_ESPACE, run_ops and the repaint
// hook that wakes the window from any thread.
#include "app/gui/app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "app/gui/headless.hpp"
#include "core/ops/op.hpp"

namespace {

using pixoria::gui::Workspace;
using pixoria::gui::workspace_from_env;
using pixoria::testing::Headless;

// workspace_from_env accepts only the exact lowercase spellings "jeux" and "musique". A null or
// empty value, padding, other casing and "dessin" itself all give Dessin. The streamed text prints
// "(unset)" for the null case.
TEST(App, WorkspaceFromEnvironmentIsExactAndCaseSensitive) {
  struct Case {
    const char* value;
    Workspace want;
  } cases[] = {
      {nullptr, Workspace::Dessin},   {"jeux", Workspace::Jeux},    {"musique", Workspace::Musique},
      {"Jeux", Workspace::Dessin},    {" jeux", Workspace::Dessin}, {"jeux ", Workspace::Dessin},
      {"MUSIQUE", Workspace::Dessin}, {"", Workspace::Dessin},      {"dessin", Workspace::Dessin}};
  for (const auto& c : cases) {
    EXPECT_EQ(workspace_from_env(c.value), c.want) << (c.value ? c.value : "(unset)");
  }
}

TEST(App, EnvironmentIsReadAtConstruction) {
  // The variable must be set before Headless is built, because the workspace is read once at
  // construction. The inner scope destroys the Headless before unsetenv, so later tests start with
  // the variable cleared.
  setenv("ORV_ESPACE", "musique", 1);
  {
    Headless h;
    EXPECT_EQ(h.app->workspace, Workspace::Musique);
  }
  unsetenv("ORV_ESPACE");
}

TEST(App, FreshAppHasItsStartValues) {
  // Clears any ORV_ESPACE left in the process environment; otherwise the expected Dessin could
  // differ.
  unsetenv("ORV_ESPACE");
  Headless h;
  const auto& a = *h.app;
  EXPECT_EQ(a.workspace, Workspace::Dessin);
  EXPECT_EQ(a.tools.tool, pixoria::gui::Tool::Freehand);
  EXPECT_FLOAT_EQ(a.canvas.zoom, 3.0f);
  EXPECT_TRUE(a.canvas.zoom_fit_pending);
  EXPECT_EQ(a.status, "prêt — touches DPaint : d s v q r c e w f a b , u j x y z h Tab");
  EXPECT_EQ(a.arexx_console.script,
            "SETFGCOLOR 20\nRECT 20 20 60 40 FILL\nELLIPSE 160 128 200 160 FILL");
  EXPECT_EQ(a.text_window.text, "Deluxe Paint");
  EXPECT_EQ(a.text_window.font, "arial");
  EXPECT_EQ(a.generative_fill.prompt, "a ruined castle on the hill");
  EXPECT_EQ(a.send_amiga.target, "127.0.0.1:1234");
  // Both start at the largest 64-bit value, and ghost_palette starts at zero.
  EXPECT_EQ(a.textures.page_revision, ~uint64_t{0});
  EXPECT_EQ(a.textures.ghost_serial, ~uint64_t{0});
  EXPECT_EQ(a.textures.ghost_palette, 0u);
  // Only the order of these three start times is checked, not their values.
  EXPECT_LE(a.cycling.clock, a.strip.play_clock);
  EXPECT_LE(a.strip.play_clock, a.splash.start);
  EXPECT_EQ(a.screen_format.width, 1920u);
  EXPECT_EQ(a.screen_format.height, 1080u);
  EXPECT_EQ(a.import_page.colors, 256u);
  EXPECT_EQ(a.import_page.mode, pixoria::ScreenMode::PalLores);
  EXPECT_FLOAT_EQ(a.import_page.dither, 0.5f);
  EXPECT_FALSE(a.import_page.image.has_value());
  // horizon is converted to float so all six start values can be checked in one loop; the index is
  // printed on failure.
  const float perspective[] = {a.perspective.ax,   a.perspective.ay,
                               a.perspective.az,   float(a.perspective.horizon),
                               a.perspective.tile, a.perspective.angle};
  const float perspective_start[] = {55, 0, 0, 100, 40, 0};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(perspective[i], perspective_start[i]) << i;
  EXPECT_FALSE(a.walk_cycle.to_left);
  EXPECT_FALSE(a.walk_cycle.worker.has_value());
  EXPECT_FLOAT_EQ(a.text_window.size, 32.0f);
  EXPECT_TRUE(a.arexx_console.output.empty());
  EXPECT_EQ(a.walk_cycle.poses, 8u);
  EXPECT_EQ(a.send_amiga.baud, 38400u);
  EXPECT_EQ(a.tools.accept_brush_size, 12);
  EXPECT_EQ(a.art_corrector.ghost_view, pixoria::gui::GhostView::Fantome);
  EXPECT_FALSE(a.strip.playing);
  EXPECT_FALSE(a.strip.light_table);
  EXPECT_EQ(a.palette_window.register_index, 1);
  EXPECT_EQ(a.tools.airbrush_seed, 1u);
  EXPECT_FALSE(a.workshop.has_value());
  const auto& convert = a.game_convert;
  EXPECT_TRUE(convert.visuals.empty());
  EXPECT_FALSE(convert.forced_palette.has_value());
  EXPECT_EQ(convert.target, pixoria::jeu::Cible::Ecs);
  EXPECT_EQ(convert.colors, 32u);
  EXPECT_FLOAT_EQ(convert.dither, 0.25f);
  EXPECT_FLOAT_EQ(convert.scale, 0.25f);
  EXPECT_EQ(convert.copper, 0u);
  EXPECT_EQ(convert.max_tiles, 256u);
  // auto_scale, transparent, width16, crop, tiles16.
  const bool switches[5] = {true, true, false, true, false};
  // Read in the same order as the commented names above switches.
  const bool got[5] = {convert.auto_scale, convert.transparent, convert.width16, convert.crop,
                       convert.tiles16};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], switches[i]) << i;
}

// Builds a Line operation drawn with palette index 5, so a painted pixel can later be recognised
// by that index.
pixoria::op::Op line_op(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  pixoria::op::Line l;
  l.x1 = x1;
  l.y1 = y1;
  l.x2 = x2;
  l.y2 = y2;
  l.color = pixoria::ColorSpec::index(5);
  return pixoria::op::Op{l};
}

TEST(App, RunOpsEmptyListSucceedsAndKeepsStatus) {
  Headless h;
  h.app->status = "avant";
  // An empty operation list must neither fail nor overwrite the status.
  pixoria::gui::run_ops(*h.app, {});
  EXPECT_EQ(h.app->status, "avant");
}

// The first line is valid and the second carries a colour text that the core rejects. The page
// must still equal the copy taken beforehand, so the first line was undone too. The status must
// hold a non-empty message that differs from kStartStatus.
TEST(App, RunOpsRollsBackTheWholeListAndShowsTheCoreMessage) {
  Headless h;
  const auto before = h.shared->document.lock()->page;
  pixoria::op::Op bad = line_op(0, 0, 10, 0);
  std::get<pixoria::op::Line>(bad.value).color = pixoria::ColorSpec::text("pas une couleur");
  std::vector<pixoria::op::Op> ops;
  ops.push_back(line_op(0, 0, 100, 100));
  ops.push_back(std::move(bad));
  pixoria::gui::run_ops(*h.app, std::move(ops));
  EXPECT_TRUE(h.shared->document.lock()->page == before);
  EXPECT_NE(h.app->status, pixoria::gui::kStartStatus);
  EXPECT_FALSE(h.app->status.empty());

  // The success path leaves the status untouched, raises the revision and paints (50, 0), which
  // lies on the line from (0, 0) to (100, 0), with index 5.
  std::vector<pixoria::op::Op> good;
  good.push_back(line_op(0, 0, 100, 0));
  const auto rev = h.shared->document.lock()->revision;
  h.app->status = "inchangé";
  pixoria::gui::run_ops(*h.app, std::move(good));
  EXPECT_EQ(h.app->status, "inchangé");
  // The lock guard is kept for the rest of the test, so both checks read one consistent document.
  auto doc = h.shared->document.lock();
  EXPECT_GT(doc->revision, rev);
  EXPECT_EQ(doc->page.index_at(50, 0), 5);
}

TEST(App, MessageFromAnotherThreadWakesTheWindow) {
  Headless h;
  const int before = h.wakes->load();
  // join before reading the counter ensures append_message has finished; exactly one wake is
  // expected per message.
  std::thread t([s = h.shared] { s->append_message("dessin : une ligne"); });
  t.join();
  EXPECT_EQ(h.wakes->load(), before + 1);
}

}  // namespace
