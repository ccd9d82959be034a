// One frame of the window in a headless ImGui context: the order of the steps, the workspaces
// and the music flag, and the keyboard kept from the page while a widget has it.
#include "app/gui/frame.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/gui/headless.hpp"
#include "app/gui/jeux/moteur.hpp"

namespace {

using pixoria::gui::FrameStep;
using pixoria::gui::last_frame_steps;
using pixoria::gui::Workspace;
using pixoria::testing::Headless;
using S = FrameStep;

TEST(Frame, DrawingWorkspaceRunsEveryStepInOrderWithSplashLast) {
  Headless h;
  h.frame();
  const std::vector<FrameStep> want = {
      S::MusicFlag, S::Shortcuts, S::TopBar,   S::StatusBar,    S::AnimationStrip, S::Toolbox,
      S::SidePanel, S::Workers,   S::Textures, S::CentralPanel, S::RepaintDelay,   S::Splash};
  EXPECT_EQ(last_frame_steps(), want);
  ASSERT_TRUE(h.app->textures.page.has_value());
  EXPECT_EQ(h.app->textures.page->width(), 320u);
}

TEST(Frame, GamesAndMusicWorkspacesStopAfterTheirViewAndLeaveTexturesAlone) {
  Headless h;
  h.app->workspace = Workspace::Jeux;
  h.app->tracker.cursor = std::make_pair(1u, 2u);
  h.frame();
  EXPECT_EQ(last_frame_steps(),
            (std::vector<FrameStep>{S::MusicFlag, S::Shortcuts, S::TopBar, S::StatusBar,
                                    S::GamesWorkspace, S::Splash}));
  ASSERT_TRUE(h.app->workshop.has_value());
  // The engines' jobs wake the window when they end.
  for (const auto& engine : h.app->workshop->moteurs) {
    const int before = h.wakes->load();
    ASSERT_TRUE(engine->etat().reveil);
    engine->etat().reveil();
    EXPECT_EQ(h.wakes->load(), before + 1);
  }
  EXPECT_FALSE(h.app->tracker.cursor.has_value());
  EXPECT_FALSE(h.app->textures.page.has_value());

  h.app->workspace = Workspace::Musique;
  h.app->tracker.cursor = std::make_pair(0u, 0u);
  h.frame();
  // The tracker edits a cell: the shortcuts do not run.
  EXPECT_EQ(last_frame_steps(), (std::vector<FrameStep>{S::MusicFlag, S::TopBar, S::StatusBar,
                                                        S::MusicWorkspace, S::Splash}));
  EXPECT_TRUE(h.app->tracker.music_shown);
  EXPECT_TRUE(h.app->tracker.cursor.has_value());
}

TEST(Frame, MusicMessageSwitchesToMusicOnTheNextFrameFromAnyWorkspace) {
  Headless h;
  h.app->workspace = Workspace::Jeux;
  h.frame();
  h.shared->append_message("musique : motif 0 écrit");
  h.frame();
  EXPECT_EQ(h.app->workspace, Workspace::Musique);
  EXPECT_TRUE(h.app->tracker.music_shown);
  EXPECT_FALSE(h.shared->take_show_music());  // consumed by the frame
  // Leaving it again: the flag is rewritten every frame.
  h.app->workspace = Workspace::Dessin;
  h.frame();
  EXPECT_FALSE(h.app->tracker.music_shown);
  EXPECT_EQ(h.app->workspace, Workspace::Dessin);
}

TEST(Frame, KeyboardHeldByAWidgetKeepsShortcutsAway) {
  Headless h;
  h.frame();
  // A text field of a floating window takes the keyboard.
  char buf[16] = "abc";
  for (int i = 0; i < 3; ++i) {
    ImGui::NewFrame();
    pixoria::gui::update(*h.app);
    ImGui::Begin("Texte");
    if (i == 0) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##t", buf, sizeof buf);
    ImGui::End();
    ImGui::Render();
  }
  ASSERT_TRUE(ImGui::GetIO().WantCaptureKeyboard);
  h.frame();
  for (auto s : last_frame_steps()) EXPECT_NE(s, S::Shortcuts);
}

TEST(Frame, CyclingAsksForATimedRepaint) {
  Headless h;
  EXPECT_FALSE(h.frame().repaint_after.has_value());
  {
    auto doc = h.shared->document.lock();
    doc->cycles.push_back({16, 31, 10.0f, false, true});
    doc->play_cycling = true;
  }
  h.frame();
  EXPECT_TRUE(h.app->cycling.on);
  auto r = h.frame();
  ASSERT_TRUE(r.repaint_after.has_value());
  EXPECT_GE(*r.repaint_after, 1.0 / 30.0 - 1e-9);
  EXPECT_LE(*r.repaint_after, 0.1 + 1e-9);
  EXPECT_EQ(last_frame_steps().back(), S::RepaintRequest);
}

// The rectangle of the recorded item `label` of the last frame that starts in [x0, x1), if any.
std::optional<pixoria::gui::DrawnItem> drawn(const std::string& label, float x0 = 0.0f,
                                             float x1 = 1e9f) {
  for (const auto& i : pixoria::gui::drawn_items()) {
    if (i.label == label && i.x0 >= x0 && i.x0 < x1) return i;
  }
  return std::nullopt;
}

TEST(Frame, TheToolboxShowsAllItsSectionsAtStartAt1280x900) {
  Headless h;
  h.frame();
  h.frame();
  // The toolbox's scroll area: everything fits, nothing waits below its bottom edge.
  const ImGuiWindow* box = nullptr;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (std::string_view(w->Name).find("boite_a_outils") != std::string_view::npos) box = w;
  }
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->ScrollMax.y, 0.0f) << "content " << box->ContentSize.y << " in " << box->Size.y;
  for (const char* heading : {"Outils", "Brosse", "Couleurs", "Mode", "Effets"}) {
    const auto item = drawn(heading, 0.0f, pixoria::gui::kToolboxWidth);
    ASSERT_TRUE(item.has_value()) << heading;
    EXPECT_GE(item->y0, box->InnerRect.Min.y) << heading;
    EXPECT_LE(item->y1, box->InnerRect.Max.y) << heading;
    EXPECT_LE(item->x1, box->InnerRect.Max.x) << heading;
  }
}

TEST(Frame, ALowWindowScrollsTheToolboxBesideItsTools) {
  // 1024 x 700 (a maximised laptop screen is lower still): the toolbox is taller than its panel.
  Headless h;
  ImGui::GetIO().DisplaySize = ImVec2(1024, 700);
  for (int i = 0; i < 4; ++i) h.frame();
  const ImGuiWindow* box = nullptr;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (std::string_view(w->Name).find("boite_a_outils") != std::string_view::npos) box = w;
  }
  ASSERT_NE(box, nullptr);
  ASSERT_GT(box->ScrollMax.y, 0.0f) << "the toolbox fits: the case is not shown";
  ASSERT_TRUE(box->ScrollbarY);
  // The tools keep the width they have in a window tall enough: two columns of 52 points with 4
  // between them, and the brushes' rows, with the scroll bar to their right.
  const float inner = pixoria::gui::kToolboxWidth - pixoria::gui::kToolboxFrame.left -
                      pixoria::gui::kToolboxFrame.right;
  EXPECT_EQ(box->InnerRect.GetWidth(), inner);
  const ImRect bar = ImGui::GetWindowScrollbarRect(const_cast<ImGuiWindow*>(box), ImGuiAxis_Y);
  EXPECT_GE(bar.Min.x, box->InnerRect.Min.x + 2 * 52.0f + 4.0f);
  // The canvas gives up the bar's width, the toolbox's frame keeps its margins.
  const ImGuiWindow* centre = ImGui::FindWindowByName("##centre");
  ASSERT_NE(centre, nullptr);
  EXPECT_EQ(centre->Pos.x, pixoria::gui::kToolboxWidth + ImGui::GetStyle().ScrollbarSize);
  EXPECT_LE(bar.Max.x, centre->Pos.x - pixoria::gui::kToolboxFrame.right + 0.5f);
  // Back at full height, the toolbox is as it always was.
  ImGui::GetIO().DisplaySize = ImVec2(1280, 900);
  for (int i = 0; i < 4; ++i) h.frame();
  EXPECT_FALSE(box->ScrollbarY);
  EXPECT_EQ(centre->Pos.x, pixoria::gui::kToolboxWidth);
}

TEST(Frame, ANarrowWindowFlowsTheToolbarOntoMoreRows) {
  Headless h;
  const auto era_buttons_shown = [&](float width) {
    for (const char* label : {"1985", "1993 ✨", "2026 ✨", "Annuler", "Console ARexx…"}) {
      const auto item = drawn(label);
      if (!item) {
        ADD_FAILURE() << label << " at " << width;
        return false;
      }
      EXPECT_LE(item->x1, width - pixoria::gui::kTopBarFrame.right) << label << " at " << width;
      // Inside the top bar, above the toolbox and the canvas.
      const ImGuiWindow* bar = ImGui::FindWindowByName("##barre_haut");
      EXPECT_LE(item->y1, bar->Pos.y + bar->Size.y) << label << " at " << width;
    }
    return true;
  };
  for (int i = 0; i < 4; ++i) h.frame();
  ASSERT_TRUE(era_buttons_shown(1280));
  const ImGuiWindow* bar = ImGui::FindWindowByName("##barre_haut");
  const float one_row = bar->Size.y;
  ImGui::GetIO().DisplaySize = ImVec2(800, 600);
  for (int i = 0; i < 4; ++i) h.frame();
  ASSERT_TRUE(era_buttons_shown(800));
  EXPECT_GT(bar->Size.y, one_row);
  const ImGuiWindow* box = ImGui::FindWindowByName("##boite_outils");
  EXPECT_EQ(box->Pos.y, bar->Size.y);  // the toolbox starts below the taller bar
  ImGui::GetIO().DisplaySize = ImVec2(1280, 900);
  for (int i = 0; i < 4; ++i) h.frame();
  EXPECT_EQ(bar->Size.y, one_row);
}

TEST(Frame, ThePaletteHintIsWrappedInsideItsCard) {
  Headless h;
  h.frame();
  h.frame();
  const auto hint = drawn("clic : 1er plan · droit : fond · double : éditer");
  ASSERT_TRUE(hint.has_value());
  // The card's inner edge: the side panel's right border, less its padding and the card margin.
  const float inner_right = 1280.0f - pixoria::gui::kSideFrame.right - 10.0f;
  EXPECT_LE(hint->x1, inner_right + 0.5f);
  EXPECT_GT(hint->y1 - hint->y0, ImGui::GetTextLineHeight() * 1.5f);  // more than one line
}

}  // namespace
