// The splash card: when it ends, how it fades and scrolls, and the input it keeps from the page.
#include "app/gui/splash.hpp"

#include <gtest/gtest.h>

#include "app/gui/headless.hpp"

namespace {

using namespace pixoria;

TEST(Splash, EndsAfterThreeSecondsOrOnALatePress) {
  const struct {
    float t;
    bool pressed, ends;
  } cases[] = {{0.2f, true, false},
               {0.4f, true, true},
               {2.9f, false, false},
               {3.01f, false, true},
               {0.31f, false, false}};
  for (const auto& c : cases) EXPECT_EQ(gui::splash_ends(c.t, c.pressed), c.ends) << c.t;
}

TEST(Splash, FadesInItsLastHalfSecondWithStraightAlpha) {
  EXPECT_EQ(gui::splash_opacity(0.0f), 1.0f);
  EXPECT_EQ(gui::splash_opacity(2.5f), 1.0f);
  EXPECT_FLOAT_EQ(gui::splash_opacity(2.75f), 0.5f);
  EXPECT_EQ(gui::splash_opacity(3.2f), 0.0f);
  EXPECT_EQ(gui::splash_colour(0x191c23, 0.5f), IM_COL32(25, 28, 35, 128));
  EXPECT_EQ(gui::splash_colour(0xffffff, 1.0f), IM_COL32(255, 255, 255, 255));
}

TEST(Splash, TheBandScrollsThroughTheTable) {
  EXPECT_EQ(gui::splash_stripe_index(0, 0.0f), 0u);
  EXPECT_EQ(gui::splash_stripe_index(3, 0.0f), 1u);
  EXPECT_EQ(gui::splash_stripe_index(23, 0.0f), 7u);
  // 0.35 t = 0.5: half a turn.
  EXPECT_EQ(gui::splash_stripe_index(0, 0.5f / 0.35f), 4u);
  EXPECT_EQ(gui::splash_stripe_index(0, 1.0f / 0.35f), 0u);
}

TEST(Splash, ShowsInEveryWorkspaceAndKeepsClicksFromThePage) {
  pixoria::testing::Headless h;
  h.app->splash.icon.stage = gui::SplashIcon::Stage::NotLoaded;
  h.app->workspace = gui::Workspace::Musique;
  const auto r = h.frame();
  EXPECT_EQ(h.app->splash.icon.stage, gui::SplashIcon::Stage::Loaded);
  ASSERT_TRUE(r.repaint_after.has_value());
  EXPECT_DOUBLE_EQ(*r.repaint_after, gui::kSplashRepaint);
  // A press on the drawing page ends the card after 0.3 s and paints nothing.
  h.app->workspace = gui::Workspace::Dessin;
  h.app->splash.start = gui::Clock::now() - std::chrono::milliseconds(400);
  const uint64_t revision = h.shared->document.lock()->revision;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(640, 450);
  io.MouseDown[0] = true;
  h.frame();
  EXPECT_EQ(h.app->splash.icon.stage, gui::SplashIcon::Stage::Finished);
  h.frame();  // still held
  io.MouseDown[0] = false;
  h.frame();
  h.frame();
  EXPECT_EQ(h.shared->document.lock()->revision, revision);
  EXPECT_FALSE(h.shared->document.lock()->undo());  // no stroke left an undo step
}

}  // namespace
