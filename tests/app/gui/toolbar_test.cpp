// The toolbar: zoom steps and the zoom field's text, undo and redo through the document's lists,
// clearing the page; and the toolbar drawn and clicked in a headless ImGui context.
#include "app/gui/toolbar.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <limits>
#include <optional>
#include <string>

#include "app/gui/headless.hpp"
#include "app/gui/menus.hpp"
#include "core/document/document.hpp"

namespace {

using namespace pixoria;
using pixoria::testing::Headless;

// A step multiplies or divides by 1.5 and then clamps to [0.1, 32]. For example, 3 becomes 4.5 or
// 2, 30 × 1.5 = 45 clamps to 32, and 0.12 / 1.5 = 0.08 clamps to 0.1. NaN clamps to the lower
// bound. Percent text is rounded, so 0.125 gives 12.5 and then "13 %".
TEST(ToolbarZoom, StepsStayWithinTheBounds) {
  EXPECT_FLOAT_EQ(gui::zoom_in(3.0f), 4.5f);
  EXPECT_FLOAT_EQ(gui::zoom_out(3.0f), 2.0f);
  EXPECT_FLOAT_EQ(gui::zoom_in(32.0f), 32.0f);
  EXPECT_FLOAT_EQ(gui::zoom_in(30.0f), 32.0f);
  EXPECT_FLOAT_EQ(gui::zoom_out(0.12f), 0.1f);  // 0.08 is below the bound
  EXPECT_EQ(gui::format_zoom_percent(gui::zoom_in(3.0f)), "450 %");
  EXPECT_EQ(gui::format_zoom_percent(gui::zoom_out(3.0f)), "200 %");
  EXPECT_EQ(gui::format_zoom_percent(3.0), "300 %");
  EXPECT_EQ(gui::format_zoom_percent(0.1), "10 %");
  EXPECT_EQ(gui::format_zoom_percent(0.125), "13 %");  // halves away from zero
  EXPECT_FLOAT_EQ(gui::clamp_zoom(0.05f), 0.1f);
  EXPECT_FLOAT_EQ(gui::clamp_zoom(40.0f), 32.0f);
  EXPECT_FLOAT_EQ(gui::clamp_zoom(std::numeric_limits<float>::quiet_NaN()), 0.1f);
}

// Surrounding spaces, a leading '+' and one or more trailing '%' (optionally after a space) are
// accepted, and the number is divided by 100. Parsing does not clamp, so "4000" gives 40. Anything
// after the '%', a gap inside the number, a letter, or a '%' before the number is rejected.
TEST(ToolbarZoom, TypedTextReadsAsAPercentage) {
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"250", 2.5},          {"250 %", 2.5},         {"250%%", 2.5},
      {"  250  ", 2.5},      {"12.5", 0.125},        {"5", 0.05},
      {"4000", 40.0},        {"+300", 3.0},          {"abc", std::nullopt},
      {"", std::nullopt},    {"%", std::nullopt},    {"250 % ", std::nullopt},
      {"25O", std::nullopt}, {"2 50", std::nullopt}, {"% 250", std::nullopt}};
  for (const auto& [text, want] : cases) {
    const std::optional<double> got = gui::parse_zoom_percent(text);
    // Presence is asserted before the value is read, so an empty result is never dereferenced.
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (want) {
      EXPECT_DOUBLE_EQ(*got, *want) << text;
    }
  }
}

// The document is a 32 × 16 PalLores page. page() returns the page by value under the lock, so
// each call is a snapshot for comparison. paint() checkpoints before writing a single pixel, so
// each call is one undo step.
struct DocFixture : ::testing::Test {
  std::shared_ptr<SharedState> shared = SharedState::create(Document(ScreenMode::PalLores, 32, 16));
  Surface page() { return shared->document.lock()->page; }
  void paint(uint32_t x, uint32_t y, uint8_t reg) {
    auto doc = shared->document.lock();
    doc->checkpoint();
    doc->page.put(int32_t(x), int32_t(y), Color::index(reg), doc->palette);
  }
};

TEST_F(DocFixture, UndoAndRedoWalkTheLists) {
  // With both lists empty, these calls change nothing and push nothing.
  gui::undo_step(*shared);  // empty lists: nothing
  gui::redo_step(*shared);
  EXPECT_TRUE(shared->document.lock()->undo_stack.empty());

  const Surface blank = page();
  paint(1, 1, 5);
  const Surface painted = page();
  gui::undo_step(*shared);
  EXPECT_EQ(page(), blank);
  gui::redo_step(*shared);
  EXPECT_EQ(page(), painted);
  // After one undo and one redo, the single step is back on the undo list.
  EXPECT_EQ(shared->document.lock()->undo_stack.size(), 1u);

  // A new drawing action after an undo leaves nothing to redo.
  gui::undo_step(*shared);
  paint(2, 2, 7);
  const Surface other = page();
  // Redo has nothing to apply here, so the page keeps the new stroke.
  gui::redo_step(*shared);
  EXPECT_EQ(page(), other);
}

// The page holds a pixel in register 9, and a stencil naming register 9 is set. Even so, every
// pixel becomes background register 4, so clearing ignores the stencil. The revision rises by
// exactly one, and one undo brings the painted page back.
TEST_F(DocFixture, ClearFillsEveryPixelWithTheBackgroundAndUndoes) {
  paint(3, 3, 9);
  {
    auto doc = shared->document.lock();
    doc->bg = Color::index(4);
    doc->stencil = Stencil{};
    doc->stencil->registers = {9, 0};
  }
  const Surface before = page();
  const uint64_t revision = shared->document.lock()->revision;
  gui::clear_page(*shared);
  const Surface cleared = page();
  for (uint32_t y = 0; y < cleared.height(); ++y) {
    for (uint32_t x = 0; x < cleared.width(); ++x) ASSERT_EQ(cleared.index_at(x, y), 4);
  }
  EXPECT_EQ(shared->document.lock()->revision, revision + 1);
  gui::undo_step(*shared);
  EXPECT_EQ(page(), before);
}

// new_page switches to an 8 × 8 Pc page, which stores RGBA. Clearing writes the background
// register's palette colour there with alpha 255.
TEST_F(DocFixture, ClearOfAnRgbaPageUsesTheRegisterColourOpaque) {
  {
    auto doc = shared->document.lock();
    doc->new_page(ScreenMode::Pc, 8, 8);
    doc->bg = Color::index(1);
  }
  gui::clear_page(*shared);
  auto doc = shared->document.lock();
  EXPECT_EQ(doc->page.rgba_at(5, 5), Color::index(1).as_rgba(doc->palette));
  EXPECT_EQ(doc->page.rgba_at(5, 5) >> 24, 255u);
}

// The toolbar alone in a headless window.
struct ToolbarFrame : pixoria::testing::PanelFrame {
  // click() draws a frame first so the toolbar's items and their positions exist before the label
  // is looked up and clicked.
  ToolbarFrame() : PanelFrame(gui::toolbar) {}
  void click(const std::string& label) {
    frame();
    ASSERT_TRUE(PanelFrame::click(label)) << label;
  }
};

// Clearing zoom_fit_pending first lets the test show that the zoom steps never set it. From the
// starting zoom, " + " gives 4.5, and two presses of " − " give 4.5 / 1.5 / 1.5 = 2. "Effacer"
// then adds one undo step, and "Annuler" moves it to the redo list.
TEST(ToolbarWindow, GroupsInOrderAndButtonsAct) {
  ToolbarFrame t;
  t.frame();
  std::vector<std::string> labels;
  for (const auto& i : gui::drawn_items()) labels.push_back(i.label);
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Annuler", "Rétablir", "Rechange", "🗑 Effacer", " − ",
                                      "zoom", " + ", "⛶ Ajuster", "Format…", "Console ARexx…",
                                      "1985", "1993 ✨", "2026 ✨"}));
  t.h.app->canvas.zoom_fit_pending = false;
  t.click(" + ");
  EXPECT_FLOAT_EQ(t.h.app->canvas.zoom, 4.5f);
  t.click(" − ");
  t.click(" − ");
  EXPECT_FLOAT_EQ(t.h.app->canvas.zoom, 2.0f);
  EXPECT_FALSE(t.h.app->canvas.zoom_fit_pending);  // zoom steps leave the fit alone
  t.click("⛶ Ajuster");
  EXPECT_TRUE(t.h.app->canvas.zoom_fit_pending);

  // "Annuler" with an empty list changes nothing and stays enabled.
  t.click("Annuler");
  EXPECT_TRUE(t.find("Annuler")->enabled);
  t.click("🗑 Effacer");
  EXPECT_EQ(t.h.shared->document.lock()->undo_stack.size(), 1u);
  t.click("Annuler");
  EXPECT_EQ(t.h.shared->document.lock()->undo_stack.size(), 0u);
  EXPECT_EQ(t.h.shared->document.lock()->redo_stack.size(), 1u);
}

TEST(ToolbarWindow, TheZoomFieldClampsAndReadsTypedText) {
  ToolbarFrame t;
  // The first frame clamps a zoom of 100 to the upper bound of 32.
  t.h.app->canvas.zoom = 100.0f;  // brought to the bound when shown
  t.frame();
  EXPECT_FLOAT_EQ(t.h.app->canvas.zoom, 32.0f);

  ImGuiIO& io = ImGui::GetIO();
  // Key index 13 is mapped to Enter, so setting KeysDown[13] reaches the text field as Enter.
  io.KeyMap[ImGuiKey_Enter] = 13;
  const auto type = [&](const char* text) {
    for (int i = 0; i < 30; ++i) t.frame();  // apart from the last double click
    const auto f = t.find("zoom");
    ASSERT_TRUE(f.has_value());
    const ImVec2 at((f->x0 + f->x1) / 2, (f->y0 + f->y1) / 2);
    // A double click opens the text edit.
    t.frame(at, true);
    t.frame(at, false);
    t.frame(at, true);
    t.frame(at, false);
    t.frame();
    t.frame();
    io.AddInputCharactersUTF8(text);
    t.frame();
    // Enter is held for one frame and then released, which commits the typed text.
    io.KeysDown[13] = true;
    t.frame();
    io.KeysDown[13] = false;
    t.frame();
  };
  // Select all then type replaces the text.
  type("250%%");
  // "250%%" gives 2.5, and "abc" is rejected, so the zoom stays 2.5. "5" parses to 0.05 and is
  // clamped to 0.1, and "4000" parses to 40 and is clamped to 32.
  EXPECT_FLOAT_EQ(t.h.app->canvas.zoom, 2.5f);
  type("abc");
  EXPECT_FLOAT_EQ(t.h.app->canvas.zoom, 2.5f);
  type("5");
  EXPECT_FLOAT_EQ(t.h.app->canvas.zoom, 0.1f);
  type("4000");
  EXPECT_FLOAT_EQ(t.h.app->canvas.zoom, 32.0f);
}

}  // namespace
