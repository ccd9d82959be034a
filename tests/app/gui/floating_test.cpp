// The floating windows: the write-back rules of their shown flags, the table, the Texte
// window's operation and showing, and every window fitting what it holds, in a headless ImGui
// context.
#include "app/gui/floating.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "app/gui/headless.hpp"
#include "app/gui/windows/text.hpp"
#include "core/ops/op.hpp"

namespace {

using namespace pixoria;
using gui::WriteBack;

TEST(FloatingWindows, WriteBackRules) {
  struct Case {
    WriteBack rule;
    bool flag, local, want;
  };
  const Case cases[] = {
      {WriteBack::Keep, true, true, true},
      {WriteBack::Keep, false, true, true},
      {WriteBack::Keep, true, false, false},
      {WriteBack::And, false, true, false},
      {WriteBack::And, true, false, false},
      {WriteBack::And, true, true, true},
      {WriteBack::ClearWhenClosed, true, false, false},
      {WriteBack::ClearWhenClosed, false, true, false},
      {WriteBack::ClearWhenClosed, true, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gui::written_back(c.rule, c.flag, c.local), c.want)
        << int(c.rule) << c.flag << c.local;
  }
}

TEST(FloatingWindows, TableTitlesFlagsAndWidths) {
  pixoria::testing::Headless h;
  const auto& t = gui::floating_window_table();
  EXPECT_STREQ(t[2].title, "Convertir pour un jeu Amiga");
  EXPECT_EQ(t[2].default_width, 460.0f);
  EXPECT_EQ(t[2].write_back, WriteBack::And);
  EXPECT_NE(t[2].body, nullptr);
  EXPECT_STREQ(t[6].title, "Palette");
  EXPECT_EQ(&t[6].shown(*h.app), &h.app->palette_window.open);
  EXPECT_EQ(t[7].default_width, 520.0f);
  EXPECT_EQ(t[8].write_back, WriteBack::ClearWhenClosed);
}

TEST(TextWindow, ColourSpecOfTheForeground) {
  const op::Op red =
      gui::text_operation({0, 0}, "x", 12.0f, "arial", Color::from_rgba(color::rgba(255, 0, 0)));
  EXPECT_EQ(red.get_if<op::Text>()->color, ColorSpec::text("#ff0000"));
  const op::Op o = gui::text_operation({10, 20}, "Deluxe Paint", 32.0f, "arial", Color::index(3));
  const op::Text* t = o.get_if<op::Text>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(*t, (op::Text{10, 20, "Deluxe Paint", 32.0f, ColorSpec::index(3), "arial"}));
}

struct Frames {
  pixoria::testing::Headless h;
  void draw() {
    ImGui::NewFrame();
    gui::floating_windows(*h.app);
    ImGui::Render();
  }
  ImGuiIO& io = ImGui::GetIO();
};

TEST(TextWindow, ShownOnlyWhileAnAnchorIsSet) {
  Frames f;
  f.draw();
  EXPECT_EQ(ImGui::FindWindowByName("Texte"), nullptr);
  f.h.app->text_window.anchor = std::pair{4, 4};
  f.draw();
  EXPECT_NE(ImGui::FindWindowByName("Texte"), nullptr);
  EXPECT_TRUE(f.h.app->text_window.anchor);  // drawing alone puts nothing
  EXPECT_TRUE(f.h.shared->document.lock()->undo_stack.empty());
}

// ---- every floating window fits what it holds ----

// Frames as the window loop draws them without input: one, then more while a frame asks for the
// next at once. Whether the window stopped asking within a few frames.
bool settle(pixoria::testing::Headless& h) {
  for (int i = 0; i < 6; ++i) {
    const gui::FrameResult r = h.frame();
    if (!r.repaint_after || *r.repaint_after > 0.0) return true;
  }
  return false;
}

// The controls the window `title` drew on the last frame that lie outside the part of it that
// shows its inside, or the reason why none can be seen.
std::vector<std::string> out_of_sight(const std::string& title) {
  const ImGuiWindow* w = ImGui::FindWindowByName(title.c_str());
  if (w == nullptr || !w->Active || w->Hidden) return {"fenêtre non affichée"};
  std::vector<std::string> out;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  if (w->Pos.x < 0 || w->Pos.y < 0 || w->Pos.x + w->Size.x > display.x + 0.5f ||
      w->Pos.y + w->Size.y > display.y + 0.5f) {
    out.push_back("fenêtre hors de l'écran");
  }
  const ImRect inside = w->InnerClipRect;
  size_t seen = 0;
  for (const gui::DrawnItem& i : gui::drawn_items()) {
    if (i.window != title) continue;
    ++seen;
    if (i.x0 < inside.Min.x - 0.5f || i.y0 < inside.Min.y - 0.5f || i.x1 > inside.Max.x + 0.5f ||
        i.y1 > inside.Max.y + 0.5f) {
      out.push_back(i.label);
    }
  }
  if (seen == 0) out.push_back("aucun contrôle relevé");
  return out;
}

// Each window is opened, drawn until it settles, then given what makes it grow (a brush cut,
// the free PC format, more visuals or cycles), and must show all it holds once it settles again.
TEST(FloatingWindows, EachFitsWhatItHoldsAfterItGrew) {
  using Change = void (*)(gui::App&);
  struct Case {
    const char* title;
    Change open;
    Change grow;
    const char* last;  // a control at the bottom of the grown window
  };
  const auto cut = [](gui::App& app) { app.tools.cut_zone = ZoneRect{10, 20, 64, 48}; };
  const Case cases[] = {
      {"Remplissage génératif", [](gui::App& app) { app.generative_fill.open = true; }, cut,
       "Peindre"},
      {"Envoyer vers l'Amiga", [](gui::App& app) { app.send_amiga.open = true; }, [](gui::App&) {},
       "● En direct"},
      {"Convertir pour un jeu Amiga", [](gui::App& app) { app.game_convert.open = true; },
       [](gui::App& app) {
         for (const char* p : {"/tmp/decor.png", "/tmp/heros.png", "/tmp/ennemi.png"})
           app.game_convert.visuals.push_back({p, 0});
         app.game_convert.auto_scale = false;
       },
       "Convertir…"},
      {"Cycle de marche", [](gui::App& app) { app.walk_cycle.open = true; }, cut, "Lancer"},
      {"Perspective", [](gui::App& app) { app.perspective.open = true; }, [](gui::App&) {},
       "Paver le sol"},
      {"Importer en page Amiga", [](gui::App& app) { app.import_page.open = true; },
       [](gui::App& app) {
         app.import_page.image = "/tmp/une-image-au-nom-assez-long-pour-elargir.png";
       },
       "Convertir"},
      {"Palette", [](gui::App& app) { app.palette_window.open = true; },
       [](gui::App& app) {
         auto doc = app.shared->document.lock();
         for (int i = 0; i < 4; ++i) doc->cycles.push_back({16, 31, 10.0f, false, true});
       },
       "+ plage depuis la gamme"},
      {"Console DPaint (commandes ARexx de Deluxe Paint V)",
       [](gui::App& app) { app.arexx_console.open = true; }, [](gui::App&) {}, "rapport"},
      {"Format d'écran", [](gui::App& app) { app.screen_format.open = true; },
       [](gui::App& app) { app.screen_format.mode = ScreenMode::Pc; }, "Convertir la page"},
      {"Texte",
       [](gui::App& app) {
         app.text_window.anchor = std::pair{4, 4};
       },
       [](gui::App& app) { app.text_window.text = "Deluxe Paint\nsur deux lignes"; },
       "Poser le texte"},
      {"Correcteur d'art",
       [](gui::App& app) {
         auto doc = app.shared->document.lock();
         Surface proposal = doc->page;
         proposal.put(0, 0, Color::index(7), doc->palette);
         doc->set_suggestion(std::move(proposal), "bord");
       },
       [](gui::App&) {}, "✖ Refuser"},
  };
  for (const Case& c : cases) {
    pixoria::testing::Headless h;
    c.open(*h.app);
    EXPECT_TRUE(settle(h)) << c.title;
    c.grow(*h.app);
    EXPECT_TRUE(settle(h)) << c.title;
    EXPECT_EQ(out_of_sight(c.title), std::vector<std::string>{}) << c.title;
    // A window with a default width keeps at least that width while it fits its content.
    for (const gui::FloatingWindow& f : gui::floating_window_table()) {
      if (c.title != std::string(f.title) || f.default_width <= 0) continue;
      const ImGuiWindow* w = ImGui::FindWindowByName(f.title);
      ASSERT_NE(w, nullptr);
      EXPECT_GE(w->Size.x, f.default_width) << c.title;
    }
    bool last = false;
    for (const gui::DrawnItem& i : gui::drawn_items()) last = last || i.label == c.last;
    EXPECT_TRUE(last) << c.title << " : " << c.last;
  }
}

}  // namespace
