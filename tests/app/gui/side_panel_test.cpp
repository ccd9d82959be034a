// The side panel's rules (register count, depth, cell size, labels, a register chosen), the
// toolbox's colour, mode and effect controls, the era slider's buttons and steps, and the panel
// drawn in a headless ImGui context.
#include "app/gui/side_panel.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>

#include "app/gui/colours.hpp"
#include "app/gui/era_slider.hpp"
#include "app/gui/headless.hpp"
#include "app/gui/page_view.hpp"
#include "app/live_link.hpp"

namespace {

using namespace pixoria;

// The page's facts scanned to the end in one call. The frame's bound on the scan is not what these
// tests look at, and on a loaded machine it would leave part of the page for the next call.
const gui::PageFacts& facts(gui::App& app) { return gui::page_facts(app, std::chrono::minutes(1)); }

TEST(SidePanel, RegisterCountAndDepthFollowThePage) {
  pixoria::testing::Headless h;
  const auto scan = [&] {
    const gui::PageFacts s = facts(*h.app);
    auto doc = h.shared->document.lock();
    return std::pair{gui::grid_register_count(doc->mode, s.indexed, s.high_registers),
                     gui::depth_class(doc->mode, s.indexed, s.high_registers)};
  };
  {
    auto doc = h.shared->document.lock();
    doc->page.set_index(10, 10, 31);
  }
  EXPECT_EQ(scan(), std::pair(32u, uint8_t(0)));
  {
    auto doc = h.shared->document.lock();
    doc->page.set_index(200, 100, 40);
    ++doc->revision;  // painting moves the revision on; the scan is redone only then
  }
  EXPECT_EQ(scan(), std::pair(256u, uint8_t(1)));
  EXPECT_STREQ(gui::depth_name(1), "AGA · 256");
  h.shared->document.lock()->new_page(ScreenMode::Pc, 64, 64);
  EXPECT_EQ(scan(), std::pair(256u, uint8_t(2)));
  EXPECT_STREQ(gui::depth_name(2), "2026 · libre");
  EXPECT_STREQ(gui::depth_name(0), "OCS · 32");
}

TEST(SidePanel, ScanIsCachedByRevision) {
  pixoria::testing::Headless h;
  EXPECT_FALSE(facts(*h.app).high_registers);
  h.shared->document.lock()->page.set_index(0, 0, 200);  // no revision step: still cached
  EXPECT_FALSE(facts(*h.app).high_registers);
  ++h.shared->document.lock()->revision;
  EXPECT_TRUE(facts(*h.app).high_registers);
  // Another state with the same revision is scanned on its own.
  pixoria::testing::Headless other;
  other.shared->document.lock()->revision = h.shared->document.lock()->revision;
  EXPECT_FALSE(facts(*other.app).high_registers);
}

TEST(SidePanel, CellSizeAndGridSize) {
  EXPECT_EQ(gui::palette_cell_size(271.0f), 16.0f);
  EXPECT_EQ(gui::palette_grid_size(16.0f, 256), std::pair(271.0f, 272.0f));
  EXPECT_EQ(gui::palette_grid_size(12.0f, 32), std::pair(207.0f, 26.0f));
  EXPECT_EQ(gui::palette_cell_size(218.0f), 12.0f);
  EXPECT_EQ(gui::palette_cell_size(100.0f), 8.0f);  // never below 8
  EXPECT_EQ(gui::palette_cell_size(-50.0f), 8.0f);
}

TEST(SidePanel, LabelsAndTooltips) {
  Palette p{};
  p[3 * 12] = 58;
  p[3 * 12 + 1] = 75;
  p[3 * 12 + 2] = 92;
  EXPECT_EQ(gui::register_tooltip(p, 12), "registre 12 · 3A4B5C");
  EXPECT_EQ(gui::color_label(p, Color::index(12)), "n° 12  #3a4b5c");
  EXPECT_EQ(gui::color_label(p, Color::from_rgba(color::rgba(255, 0, 0))), "#ff0000");
  EXPECT_EQ(gui::size_text(320, 256), "320 × 256");
  EXPECT_EQ(gui::zoom_text(3.0f), "300 %");
  EXPECT_EQ(gui::zoom_text(1.256f), "126 %");
  EXPECT_EQ(gui::frame_text(0, 1), "1 / 1");
  EXPECT_EQ(gui::cycles_text(0), "aucun");
  EXPECT_EQ(gui::cycles_text(2), "2 plage(s)");
  EXPECT_EQ(gui::pointer_text(std::nullopt), "—");
  EXPECT_EQ(gui::pointer_text(std::pair{12, -3}), "12, -3");
}

TEST(SidePanel, ChosenRegisterIsTheRegisterOrItsRgbaOnAPcPage) {
  Document doc(ScreenMode::PalLores, 32, 32);
  gui::apply_register_choice(doc, 40, false);
  gui::apply_register_choice(doc, 3, true);
  EXPECT_EQ(doc.fg, Color::index(40));
  EXPECT_EQ(doc.bg, Color::index(3));
  doc.new_page(ScreenMode::Pc, 16, 16);
  doc.cycles.push_back(CycleRange{32, 47, 10.0f, false, true});
  gui::apply_register_choice(doc, 40, false);
  // The document's own palette, never the cycled one.
  EXPECT_EQ(doc.fg, Color::from_rgba(color::register_rgba(doc.palette, 40)));
}

TEST(SidePanel, FactsShowCycledColoursWhileCycling) {
  pixoria::testing::Headless h;
  {
    auto doc = h.shared->document.lock();
    doc->cycles = {CycleRange{16, 31, 60.0f, false, true}, CycleRange{32, 40, 1.0f, false, true},
                   CycleRange{50, 60, 1.0f, false, false}};
  }
  h.app->cycling.clock = gui::Clock::now() - std::chrono::milliseconds(500);
  gui::SideFacts still = gui::side_facts(*h.app);
  EXPECT_EQ(still.shown, h.shared->document.lock()->palette);
  EXPECT_EQ(still.active_cycles, 2u);
  h.app->cycling.on = true;
  gui::SideFacts moving = gui::side_facts(*h.app);
  EXPECT_NE(moving.shown, h.shared->document.lock()->palette);
}

TEST(SidePanel, DrawsHeadlessAndClicksChooseAndOpen) {
  pixoria::testing::Headless h;
  ImGuiIO& io = ImGui::GetIO();
  const auto draw = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(258, 880));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
    ImGui::Begin("panneau", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PopStyleVar();
    gui::right_panel(*h.app);
    ImGui::End();
    ImGui::Render();
  };
  const auto click = [&](float x, float y, int button) {
    io.MousePos = ImVec2(x, y);
    draw();
    io.MouseDown[button] = true;
    draw();
    io.MouseDown[button] = false;
    draw();
  };
  draw();
  // 238 points inside the panel, 218 inside the card: cells of 12 points. Column 5's middle:
  const float x = 10 + 10 + 5 * 13 + 6;
  float hit = -1;
  for (float y = 0; y < 400 && hit < 0; y += 3) {
    click(x, y, 0);
    if (h.shared->document.lock()->fg != Color::index(1)) hit = y;
  }
  ASSERT_GE(hit, 0);
  EXPECT_EQ(h.shared->document.lock()->fg, Color::index(5));
  EXPECT_FALSE(h.app->palette_window.open);
  click(x + 13, hit, 1);  // secondary: background
  EXPECT_EQ(h.shared->document.lock()->bg, Color::index(6));
  click(x, hit + 13, 0);  // the next row
  EXPECT_EQ(h.shared->document.lock()->fg, Color::index(21));
  // A double click opens the palette window on that register.
  io.MousePos = ImVec2(x - 13, hit);
  for (int k = 0; k < 2; ++k) {
    io.MouseDown[0] = true;
    draw();
    io.MouseDown[0] = false;
    draw();
  }
  EXPECT_TRUE(h.app->palette_window.open);
  EXPECT_EQ(h.app->palette_window.register_index, 4);
}

// "● en direct" only while the link's thread runs: a link that ended (stopped, or on an error)
// stays in the slot until it is removed, and reads as off line.
TEST(SidePanel, AmigaCardIsLiveOnlyWhileTheLinkRuns) {
  pixoria::testing::PanelFrame panel(gui::amiga_section);
  const auto shown = [&] {
    panel.frame();
    return std::pair(panel.has("● en direct"), panel.has("○ hors ligne"));
  };
  EXPECT_EQ(shown(), std::pair(false, true));
  auto values = std::make_shared<serie::LiveShared>();
  values->stats.running = true;
  panel.h.shared->live.lock()->emplace(values, std::jthread());
  EXPECT_EQ(shown(), std::pair(true, false));
  {
    std::lock_guard lock(values->stats_mutex);
    values->stats.running = false;
    values->stats.error = "pas de réponse de l'Amiga";
  }
  EXPECT_EQ(shown(), std::pair(false, true));
}

TEST(Colours, SwapKeepsEachKind) {
  Document doc(ScreenMode::Pc, 8, 8);
  doc.fg = Color::index(20);
  doc.bg = Color::from_rgba(color::rgba(255, 0, 0));
  gui::swap_colours(doc);
  EXPECT_EQ(doc.fg, Color::from_rgba(color::rgba(255, 0, 0)));
  EXPECT_EQ(doc.bg, Color::index(20));
}

TEST(Colours, ModeAndFillItems) {
  EXPECT_STREQ(gui::draw_mode_label(DrawMode::Blend), "Mélange");
  EXPECT_EQ(gui::mode_item_text(gui::toolbox_mode_items()[0]), "Couleur   F1");
  EXPECT_EQ(gui::mode_item_text(gui::toolbox_mode_items()[6]), "Lissage   F7");
  EXPECT_STREQ(gui::fill_label(FillKind::Pattern), "Motif (brosse)");
  EXPECT_EQ(gui::toolbox_fill_items().size(), 5u);
}

TEST(Colours, SymmetryKeepsItsCentreAndStartsAtTheMiddle) {
  Document doc(ScreenMode::PalLores, 320, 256);
  gui::SymmetryControls c = gui::symmetry_controls(doc);
  EXPECT_EQ(c.order, 6);
  c.on = true;
  gui::apply_symmetry(doc, c);
  EXPECT_EQ(doc.symmetry, (Symmetry{6, 160.0f, 128.0f, false}));
  c.order = 8;
  gui::apply_symmetry(doc, c);
  EXPECT_EQ(doc.symmetry, (Symmetry{8, 160.0f, 128.0f, false}));
  c.on = false;
  gui::apply_symmetry(doc, c);
  EXPECT_FALSE(doc.symmetry);
  c = gui::symmetry_controls(doc);
  c.on = true;
  gui::apply_symmetry(doc, c);
  EXPECT_EQ(doc.symmetry, (Symmetry{6, 160.0f, 128.0f, false}));
  doc.symmetry = Symmetry{3, 10.0f, 20.0f, false};  // set by an operation
  c = gui::symmetry_controls(doc);
  c.mirror = true;
  gui::apply_symmetry(doc, c);
  EXPECT_EQ(doc.symmetry, (Symmetry{3, 10.0f, 20.0f, true}));
}

TEST(Colours, GridStartsAtSixteenEveryTime) {
  Document doc(ScreenMode::PalLores, 320, 256);
  gui::GridControls g = gui::grid_controls(doc);
  g.on = true;
  gui::apply_grid(doc, g);
  EXPECT_EQ(doc.grid, (std::pair<uint32_t, uint32_t>{16, 16}));
  g.step = 10;
  gui::apply_grid(doc, g);
  EXPECT_EQ(doc.grid, (std::pair<uint32_t, uint32_t>{10, 10}));
  g.on = false;
  gui::apply_grid(doc, g);
  g = gui::grid_controls(doc);
  g.on = true;
  gui::apply_grid(doc, g);
  EXPECT_EQ(doc.grid, (std::pair<uint32_t, uint32_t>{16, 16}));
}

TEST(Colours, StencilProtectsOnlyTheCurrentForeground) {
  Document doc(ScreenMode::Pc, 8, 8);
  doc.fg = Color::from_rgba(color::rgba(255, 0, 0));
  gui::stencil_from_foreground(doc);
  doc.fg = Color::from_rgba(color::rgba(0, 0, 255));
  gui::stencil_from_foreground(doc);
  ASSERT_TRUE(doc.stencil);
  EXPECT_TRUE(doc.stencil->registers.empty());
  EXPECT_EQ(doc.stencil->colors, std::vector<uint32_t>{color::rgba(0, 0, 255)});
  doc.fg = Color::index(7);
  gui::stencil_from_foreground(doc);
  EXPECT_EQ(doc.stencil->registers, std::vector<uint8_t>{7});
  EXPECT_TRUE(doc.stencil->colors.empty());
}

TEST(Colours, TranslucencyPercent) {
  EXPECT_EQ(gui::translucency_percent(0.333f), 33);
  EXPECT_EQ(gui::translucency_percent(0.5f), 50);
  EXPECT_EQ(gui::translucency_percent(-0.2f), 0);
  EXPECT_EQ(gui::translucency_percent(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(EraSlider, ButtonsFollowThePageAndTheKeptSource) {
  using gui::era_buttons;
  auto b = era_buttons(Era::Ocs1985, Era::Ocs1985, false);
  EXPECT_EQ(b[0].text, "1985");
  EXPECT_TRUE(b[0].selected);
  EXPECT_EQ(b[1].text, "1993 ✨");
  EXPECT_EQ(b[2].text, "2026 ✨");
  EXPECT_EQ(b[2].tooltip, "2026 · peinture — l'IA remastérise (~40 s)");
  EXPECT_TRUE(b[1].enabled);
  b = era_buttons(Era::Aga1993, Era::Aga1993, false);
  EXPECT_TRUE(b[1].selected);
  EXPECT_EQ(b[1].text, "1993");
  EXPECT_EQ(b[2].text, "2026 ✨");
  b = era_buttons(Era::Today, Era::Today, false);
  for (const auto& e : b) EXPECT_FALSE(e.sparkle);
  EXPECT_EQ(b[0].tooltip, "1985 · OCS 32 couleurs");
  b = era_buttons(Era::Today, Era::Today, true);
  for (const auto& e : b) EXPECT_FALSE(e.enabled);
}

TEST(EraSlider, StepDownAndBackUpFromTheKeptSource) {
  pixoria::testing::Headless h;
  {
    auto doc = h.shared->document.lock();
    doc->page.set_index(5, 5, 200);
    ++doc->revision;
  }
  gui::PageFacts s = facts(*h.app);
  EXPECT_EQ(gui::page_era(s.indexed, s.high_registers), Era::Aga1993);
  gui::step_down_era(*h.app, Era::Ocs1985);
  EXPECT_EQ(h.app->status, "1985 · OCS 32 couleurs");
  s = facts(*h.app);
  const Era page = gui::page_era(s.indexed, s.high_registers);
  EXPECT_EQ(page, Era::Ocs1985);
  EXPECT_EQ(gui::reference_era(*h.shared->document.lock(), page), Era::Aga1993);
  EXPECT_FALSE(gui::era_buttons(page, Era::Aga1993, false)[1].sparkle);
  gui::step_down_era(*h.app, Era::Aga1993);
  EXPECT_EQ(h.app->status, "1993 · AGA 256 couleurs");  // from the kept source, no model
  // Above the analysed era: the core's French refusal.
  h.shared->document.lock()->new_page(ScreenMode::PalLores, 320, 256);
  gui::step_down_era(*h.app, Era::Today);
  EXPECT_NE(h.app->status.find("demande l'IA"), std::string::npos);
}

TEST(EraSlider, PcPageStepsDownAtOnce) {
  pixoria::testing::Headless h;
  h.shared->document.lock()->new_page(ScreenMode::Pc, 64, 48);
  const gui::PageFacts s = facts(*h.app);
  EXPECT_EQ(gui::page_era(s.indexed, s.high_registers), Era::Today);
  gui::step_down_era(*h.app, Era::Ocs1985);
  EXPECT_EQ(h.app->status, "1985 · OCS 32 couleurs");
  EXPECT_TRUE(h.shared->document.lock()->page.is_indexed());
}

// Each tile's answer is kept by its version: a tile painted back below 32 is scanned again, and
// a scan left unfinished by its time goes on at the next call, with a repaint asked meanwhile.
TEST(SidePanel, ScanFollowsTheChangedTilesAndGoesOnWhereItStopped) {
  pixoria::testing::Headless h;
  const auto paint = [&](uint32_t x, uint32_t y, uint8_t reg) {
    auto doc = h.shared->document.lock();
    doc->page.set_index(x, y, reg);
    ++doc->revision;
  };
  {
    auto doc = h.shared->document.lock();
    doc->page = Surface::new_indexed(1024, 512, 3);  // 4 x 2 tiles
    ++doc->revision;
  }
  EXPECT_FALSE(facts(*h.app).high_registers);
  paint(700, 300, 40);
  EXPECT_TRUE(facts(*h.app).high_registers);
  paint(700, 300, 31);
  EXPECT_FALSE(facts(*h.app).high_registers);
  // Every tile changed, the high register in the last one; no time to spare: one tile a call.
  {
    auto doc = h.shared->document.lock();
    doc->page = Surface::new_indexed(1024, 512, 5);
    doc->page.set_index(1000, 500, 200);
    ++doc->revision;
  }
  int calls = 1;
  for (; calls < 20; ++calls) {
    if (gui::page_facts(*h.app, std::chrono::nanoseconds(0)).high_registers) break;
    EXPECT_TRUE(h.app->page_facts_cache.scan.pending);
    EXPECT_EQ(gui::repaint_timer_delay(*h.app), 0.0);
  }
  EXPECT_EQ(calls, 8);
  EXPECT_FALSE(h.app->page_facts_cache.scan.pending);
}

}  // namespace
