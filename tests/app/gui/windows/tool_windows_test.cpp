// The import, screen-format and perspective windows drawn in a headless ImGui context and
// clicked by their labels: the fit request after a failed import, the size presets, and one
// operation per press with the horizon ending at the page height.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/gui/headless.hpp"
#include "app/gui/windows/import_page.hpp"
#include "app/gui/windows/perspective.hpp"
#include "app/gui/windows/screen_format.hpp"
#include "core/ops/op.hpp"
#include "platform/dialogs.hpp"

namespace {

using namespace pixoria;
using pixoria::testing::PanelFrame;
namespace fs = std::filesystem;

// Adapters that let PanelFrame draw one window each.
void import_window(gui::App& app) { gui::window_import_amiga_page(app); }
void format_window(gui::App& app) { gui::window_screen_format(app); }
void perspective_window(gui::App& app) { gui::window_perspective(app); }

// Locks the document only for the size read.
size_t undo_steps(SharedState& shared) { return shared.document.lock()->undo_stack.size(); }

TEST(ImportPageWindow, FitRequestedAfterAFailureAndAfterASuccess) {
  // The directory name carries the process id, so runs in parallel do not share it.
  const fs::path dir = fs::temp_directory_path() / ("import_window_" + std::to_string(getpid()));
  fs::create_directories(dir);
  PanelFrame p{import_window, 400};
  gui::App& app = *p.h.app;
  SharedState& shared = *p.h.shared;
  p.frame();
  EXPECT_TRUE(p.has("aucune"));
  // With no image chosen, "aucune" is shown and Convertir is disabled.
  EXPECT_FALSE(p.find("Convertir")->enabled);

  app.import_page.image = (dir / "absente.png").string();
  // Cleared first, so only the click can set it.
  app.canvas.zoom_fit_pending = false;
  const Surface before = shared.document.lock()->page;
  p.frame();
  EXPECT_TRUE(p.has("absente.png"));
  ASSERT_TRUE(p.click("Convertir"));
  EXPECT_TRUE(app.canvas.zoom_fit_pending);
  EXPECT_FALSE(app.status.empty());
  EXPECT_FALSE(app.status.starts_with("page Amiga"));
  // The failed import leaves an error in the status and the page unchanged, yet it still asks for
  // a fit.
  EXPECT_TRUE(shared.document.lock()->page == before);

  const std::string picture = (dir / "source.png").string();
  {
    auto doc = shared.document.lock();
    // Saves the current page as a real picture file for the import to read.
    ASSERT_TRUE(doc->save_file(picture, false, 1));
  }
  app.import_page.image = picture;
  app.canvas.zoom_fit_pending = false;
  p.frame();
  ASSERT_TRUE(p.click("64 EHB"));
  ASSERT_TRUE(p.click("Convertir"));
  EXPECT_EQ(app.status, "page Amiga : 64 couleurs");
  EXPECT_TRUE(app.canvas.zoom_fit_pending);

  // A cancelled picture dialog clears the choice.
  platform::dialogs::set_backend(
      [](const platform::dialogs::Request&) { return platform::dialogs::Answer(); });
  ASSERT_TRUE(p.click("Choisir l'image…"));
  platform::dialogs::set_backend(nullptr);
  EXPECT_FALSE(app.import_page.image);
  p.frame();
  EXPECT_FALSE(p.find("Convertir")->enabled);
  fs::remove_all(dir);
}

TEST(ScreenFormatWindow, PresetsOnlyForPcAndTheAmigaModesOwnSize) {
  PanelFrame p{format_window, 500};
  gui::App& app = *p.h.app;
  gui::ScreenFormatWindowState& state = app.screen_format;
  state.open = true;
  p.frame();
  // Before PC is chosen, no preset and no width field is drawn.
  EXPECT_FALSE(p.has("A4 300 dpi"));
  EXPECT_FALSE(p.has("largeur"));
  ASSERT_TRUE(p.click("PC (couleurs libres)"));
  p.frame();
  // Each preset click sets both fields, and the loop ends on the last preset.
  for (const gui::FormatPreset& preset : gui::kFormatPresets) {
    ASSERT_TRUE(p.click(preset.label)) << preset.label;
    EXPECT_EQ(state.width, preset.width) << preset.label;
    EXPECT_EQ(state.height, preset.height) << preset.label;
  }
  EXPECT_EQ(state.width, 2480u);  // "A4 300 dpi" comes last
  EXPECT_EQ(state.height, 3508u);

  ASSERT_TRUE(p.click("PAL Hires 640×256"));
  p.frame();
  // An Amiga mode has its own size, so no orientation choice is shown.
  EXPECT_FALSE(p.has("Portrait"));
  const size_t undo = undo_steps(*p.h.shared);
  // A new page closes the window, is 640×256, and adds one undo step.
  ASSERT_TRUE(p.click("Nouvelle page"));
  EXPECT_FALSE(state.open);
  {
    auto doc = p.h.shared->document.lock();
    EXPECT_EQ(doc->page.width(), 640u);
    EXPECT_EQ(doc->page.height(), 256u);
    EXPECT_EQ(doc->undo_stack.size(), undo + 1);
  }
  EXPECT_EQ(state.width, 2480u);  // the size fields keep their values
}

TEST(PerspectiveWindow, OneOperationPerPressAndTheHorizonEndsAtThePageHeight) {
  PanelFrame p{perspective_window, 500};
  gui::App& app = *p.h.app;
  SharedState& shared = *p.h.shared;
  p.frame();
  // The horizon limit follows the page height: 256 at first, 512 after a laced PAL page.
  EXPECT_TRUE(p.has("horizon max 256"));
  shared.document.lock()->new_page(ScreenMode::PalLoresLaced, 0, 0);
  p.frame();
  EXPECT_TRUE(p.has("horizon max 512"));

  gui::PerspectiveWindowState s;
  s.horizon = 80;
  s.tile = 12.0f;
  s.angle = -30.0f;
  const std::vector<op::Op> floor = gui::perspective_floor_ops(s);
  ASSERT_EQ(floor.size(), 1u);
  op::PerspectiveFloor want;
  want.horizon = 80;
  want.tile = 12.0f;
  want.angle = -30.0f;
  // The floor op carries horizon, tile and angle exactly as set.
  EXPECT_EQ(*floor[0].get_if<op::PerspectiveFloor>(), want);
  const std::vector<op::Op> turn = gui::brush_perspective_ops(s);
  ASSERT_EQ(turn.size(), 1u);
  // The test never sets the values of the turn op, so they come from the state's start values.
  EXPECT_EQ(*turn[0].get_if<op::BrushPerspective>(), (op::BrushPerspective{55.0f, 0.0f, 0.0f}));

  shared.document.lock()->undo_stack.clear();
  // Cleared so that each press must add exactly one step.
  ASSERT_TRUE(p.click("Paver le sol"));
  EXPECT_EQ(undo_steps(shared), 1u) << app.status;
  ASSERT_TRUE(p.click("Paver le sol"));
  EXPECT_EQ(undo_steps(shared), 2u) << app.status;
}

}  // namespace
