// The floating windows: the write-back rules of their shown flags, the table, and the Texte
// window's operation and showing in a headless ImGui context.
#include "app/gui/floating.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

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
  EXPECT_EQ(&t[6].shown(*h.app), &h.app->palette_open);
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

}  // namespace
