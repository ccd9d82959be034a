// The game conversion window drawn in a headless ImGui context and clicked by its labels: the
// register count across the machine buttons, the options the job receives, the list built
// through the several-files dialog, the forced palette, and "Convertir…" with its folder dialog
// and a fake job that records what it was given.
#include "app/gui/windows/game_convert.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/gui/headless.hpp"
#include "app/gui/workers.hpp"
#include "platform/dialogs.hpp"

namespace {

using namespace pixoria;
using gui::GameConvertWindowState;
using jeu::Cible;
using pixoria::testing::PanelFrame;
namespace dialogs = platform::dialogs;

// Adapter that lets PanelFrame draw only the conversion window each frame.
void window(gui::App& app) { gui::window_game_convert(app); }

// The window at full height, with the dialogs answered from a queue (an empty list: cancelled)
// and every request remembered.
struct ConvertWindow : ::testing::Test {
  // PanelFrame draws the window into a 900-high panel; p.frame() lays it out again, and p.click
  // finds widgets by the labels of the last frame.
  PanelFrame p{window, 900};
  gui::App& app = *p.h.app;
  // This is a reference into the App, so edits the test makes here are what the window draws on
  // its next frame, and clicks show up here at once.
  GameConvertWindowState& state = app.game_convert;
  std::vector<dialogs::Answers> answers;
  std::vector<dialogs::Request> asked;

  // The backend is installed before the first frame so that every dialog a click opens goes
  // through the queue; the frame then lays out the labels the tests click.
  void SetUp() override {
    dialogs::set_list_backend([this](const dialogs::Request& r) {
      asked.push_back(r);
      // An empty queue gives default Answers, which the window reads as a cancel; that is how each
      // test cancels a dialog without setting anything.
      if (answers.empty()) return dialogs::Answers{};
      // Answers are handed out first in, first out: with two queued, the first request gets the
      // first answer.
      dialogs::Answers a = answers.front();
      answers.erase(answers.begin());
      return a;
    });
    p.frame();
  }
  // Resetting the backend keeps a later test from calling a lambda that captured this destroyed
  // fixture.
  void TearDown() override { dialogs::set_list_backend(nullptr); }

  // The labels drawn after `label`, up to the next row's height field.
  std::vector<std::string> after(const std::string& label, size_t n) const {
    // Works on the labels of the last frame in drawing order: it takes the first exact match and
    // returns at most n labels that follow it, fewer at the end of the list and none when the
    // label is missing.
    const auto all = p.labels();
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i] == label)
        return {all.begin() + i + 1, all.begin() + std::min(all.size(), i + 1 + n)};
    }
    return {};
  }
};

// Each case starts on one machine with a register count, presses another machine through
// select_target, and checks the count it ends on.
TEST(GameConvert, RegistersAcrossTheMachineButtons) {
  struct Case {
    Cible from;
    size_t colors;
    Cible click;
    size_t want;
  };
  // Rows read from, count, clicked, expected. For example, 100 on AGA clicked to ECS falls to 32,
  // and 256 clicked to Atari ST falls to 16. A count of 20 on ECS stays 20, 8 on ECS becomes 16 on
  // the STE, and 32 on ECS becomes 256 on AGA, while 16 on the ST stays 16 on AGA.
  const Case cases[] = {
      {Cible::Ecs, 32, Cible::Aga, 256},     {Cible::AtariSt, 16, Cible::Aga, 16},
      {Cible::Aga, 100, Cible::Aga, 100},    {Cible::Aga, 100, Cible::Ecs, 32},
      {Cible::Aga, 256, Cible::Ecs, 32},     {Cible::Ecs, 20, Cible::Ecs, 20},
      {Cible::Aga, 256, Cible::AtariSt, 16}, {Cible::Ecs, 8, Cible::AtariSte, 16},
  };
  for (const Case& c : cases) {
    // A fresh state per case keeps one case's result from leaking into the next.
    GameConvertWindowState s;
    s.target = c.from;
    s.colors = c.colors;
    gui::select_target(s, c.click);
    EXPECT_EQ(s.target, c.click);
    EXPECT_EQ(s.colors, c.want) << int(c.from) << " " << c.colors << " → " << int(c.click);
  }
}

// Every case starts from the same state (copper 5, 300 tiles, scale 0.5, 12 colors), so only
// target, tiles16 and auto_scale make the rows differ.
TEST(GameConvert, OptionsCopperOnlyOnEcsTilesOnlyWithTheCut) {
  struct Case {
    Cible target;
    bool tiles16, auto_scale;
    size_t copper, tiles;
    uint32_t width, height;
  };
  // Copper 5 reaches the options only on ECS, and tiles 16 only when tiles16 is set; the Amiga
  // targets get a 320×256 limit and the Atari ones 320×200.
  const Case cases[] = {
      {Cible::Ecs, false, true, 5, 0, 320, 256},
      {Cible::Ecs, true, false, 5, 16, 320, 256},
      {Cible::Aga, true, true, 0, 16, 320, 256},
      {Cible::AtariSt, false, false, 0, 0, 320, 200},
      {Cible::AtariSte, true, true, 0, 16, 320, 200},
  };
  for (const Case& c : cases) {
    GameConvertWindowState s;
    s.target = c.target;
    s.copper = 5;
    s.tiles16 = c.tiles16;
    s.max_tiles = 300;
    s.auto_scale = c.auto_scale;
    s.scale = 0.5f;
    s.colors = 12;
    s.width16 = true;
    const jeu::ConvertOptions o = gui::game_convert_options(s);
    SCOPED_TRACE(int(c.target));
    EXPECT_EQ(o.target, c.target);
    EXPECT_EQ(o.copper, c.copper);
    EXPECT_EQ(o.tiles, c.tiles);
    EXPECT_EQ(o.max_tiles, std::optional<size_t>(300));
    // With auto_scale the scale is left empty; otherwise the 0.5 from the state is passed on.
    EXPECT_EQ(o.scale, c.auto_scale ? std::nullopt : std::optional<float>(0.5f));
    EXPECT_EQ(o.max_width, c.width);
    EXPECT_EQ(o.max_height, c.height);
    EXPECT_EQ(o.colors, 12u);
    // These fields do not depend on the state set above: they hold the same values for every
    // target.
    EXPECT_FLOAT_EQ(o.dither, 0.25f);
    EXPECT_TRUE(o.transparent && o.width16 && o.crop);
    EXPECT_EQ(o.copper_visual, 0u);
    EXPECT_EQ(o.tiles_visual, 0u);
    EXPECT_EQ(o.tile_tolerance, 0.0f);
    EXPECT_TRUE(o.fixed_entries.empty());
  }
}

TEST_F(ConvertWindow, MachineButtonsSliderEndsScreenAndTheCopperAndTileRows) {
  // The first frame shows the 2..32 register range, the 320×256 auto scale and the Copper row, the
  // same labels the ECS button brings back later.
  EXPECT_TRUE(p.has("registres 2..32"));
  EXPECT_TRUE(p.has("Échelle auto (320×256)"));
  EXPECT_TRUE(p.has("registres Copper 0..8"));
  EXPECT_FALSE(p.has("tuiles au plus 16..1024"));
  ASSERT_TRUE(p.click("AGA · 24 bits"));
  EXPECT_EQ(state.target, Cible::Aga);
  EXPECT_EQ(state.colors, 256u);
  // A click changes the state at once, but the labels are those of the last frame, so a new frame
  // is drawn before the range is checked.
  p.frame();
  EXPECT_TRUE(p.has("registres 2..256"));
  EXPECT_FALSE(p.has("registres Copper 0..8"));
  ASSERT_TRUE(p.click("Atari ST · 512"));
  EXPECT_EQ(state.colors, 16u);
  p.frame();
  EXPECT_TRUE(p.has("registres 2..16"));
  EXPECT_TRUE(p.has("Échelle auto (320×200)"));
  // A count above the machine's is lowered on the next frame.
  ASSERT_TRUE(p.click("OCS / ECS · 12 bits"));
  state.colors = 200;
  p.frame();
  // The ECS limit is 32, so the 200 set after the click becomes 32.
  EXPECT_EQ(state.colors, 32u);
  ASSERT_TRUE(p.click("Découper en tuiles 16×16 (niveau + carte)"));
  EXPECT_TRUE(state.tiles16);
  p.frame();
  EXPECT_TRUE(p.has("tuiles au plus 16..1024"));
  EXPECT_TRUE(
      p.has("donner une hauteur au décor (ex. 256) garde sa largeur : niveau à défilement"));
  // While auto scale is on, no manual "échelle" field is drawn; unchecking it brings the field
  // back on the next frame.
  EXPECT_FALSE(p.has("échelle"));
  ASSERT_TRUE(p.click("Échelle auto (320×256)"));
  p.frame();
  EXPECT_TRUE(p.has("échelle"));
}

TEST_F(ConvertWindow, SeveralFilesInTheDialogsOrderAndTheDecorTagFollowsTheFirst) {
  EXPECT_TRUE(p.has("Le premier visuel est le décor (ou le niveau)."));
  // With an empty list, both the clear and the convert buttons are disabled.
  EXPECT_FALSE(p.find("Vider")->enabled);
  EXPECT_FALSE(p.find("Convertir…")->enabled);
  // One answer carries two paths, and the rows take the order the dialog gave.
  answers = {{"/tmp/niveau-1.png", "/tmp/héros.png"}};
  ASSERT_TRUE(p.click("+ Ajouter…"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, dialogs::Kind::OpenMany);
  EXPECT_EQ(asked[0].filters,
            (std::vector<dialogs::Filter>{{"Images", {"png", "jpg", "jpeg", "webp"}}}));
  ASSERT_EQ(state.visuals.size(), 2u);
  EXPECT_EQ(state.visuals[1].path, "/tmp/héros.png");
  // A new row starts at height 0, which the row hint calls the common scale.
  EXPECT_EQ(state.visuals[1].height, 0u);
  p.frame();
  EXPECT_TRUE(p.has("hauteur en pixels Amiga — 0 : échelle commune"));
  // The first row carries the "décor" tag; the others carry a remove button labelled "✖" with
  // their index.
  EXPECT_EQ(after("niveau-1.png", 1), std::vector<std::string>{"décor"});
  EXPECT_EQ(after("héros.png", 1), std::vector<std::string>{"✖ 1"});
  EXPECT_TRUE(p.find("Convertir…")->enabled);
  ASSERT_TRUE(p.click("+ Ajouter…"));  // cancelled: nothing added
  EXPECT_EQ(state.visuals.size(), 2u);

  // Removing row 0 shifts héros.png to index 0, and after a frame that row carries the tag.
  ASSERT_TRUE(p.click("✖ 0"));
  ASSERT_EQ(state.visuals.size(), 1u);
  p.frame();
  EXPECT_EQ(after("héros.png", 1), std::vector<std::string>{"décor"});
  ASSERT_TRUE(p.click("Vider"));
  EXPECT_TRUE(state.visuals.empty());
}

TEST_F(ConvertWindow, ACancelledPaletteDialogClearsTheForcedPalette) {
  // The queue answers only the first click. The second click finds it empty and cancels, which
  // clears the palette. A third pick brings it back so the remove button can be checked.
  answers = {{"/tmp/jeu/palette.iff"}};
  ASSERT_TRUE(p.click("Palette imposée (IFF)…"));
  EXPECT_EQ(asked.back().filters,
            (std::vector<dialogs::Filter>{{"IFF ILBM", {"iff", "ilbm", "lbm", "pic"}}}));
  EXPECT_EQ(state.forced_palette, std::optional<std::string>("/tmp/jeu/palette.iff"));
  p.frame();
  EXPECT_TRUE(p.has("palette.iff"));
  ASSERT_TRUE(p.click("Palette imposée (IFF)…"));
  EXPECT_FALSE(state.forced_palette);
  answers = {{"/tmp/jeu/palette.iff"}};
  ASSERT_TRUE(p.click("Palette imposée (IFF)…"));
  p.frame();
  ASSERT_TRUE(p.click("✖ palette"));
  EXPECT_FALSE(state.forced_palette);
}

TEST_F(ConvertWindow, ConvertAsksTheFolderThenRunsTheJobOnCopies) {
  struct Seen {
    std::vector<std::string> paths;
    std::vector<uint32_t> heights;
    jeu::ConvertOptions options;
    std::optional<std::string> palette;
    std::string folder;
  };
  // Both seen and gate are shared, so the job on its own thread and the test each hold them for as
  // long as either needs them.
  auto seen = std::make_shared<Seen>();
  auto gate = std::make_shared<std::promise<void>>();
  // The job blocks on this future until gate->set_value(), so the test can look at the window
  // while the job is still running.
  std::shared_future<void> open = gate->get_future().share();
  app.jobs.game_convert = [seen, open](SharedState&, std::span<const std::string> paths,
                                       std::span<const uint32_t> heights, jeu::ConvertOptions o,
                                       const std::optional<std::string>& palette,
                                       const std::string& folder) {
    open.wait();
    *seen = {{paths.begin(), paths.end()}, {heights.begin(), heights.end()}, o, palette, folder};
    // Of this two-line CRLF result, the status later shows only "planche : 64x48", the last line
    // without its \r.
    return gui::JobResult("2 visuel(s) convertis\r\nplanche : 64x48\r\n");
  };
  state.visuals = {{"/tmp/a.png", 0}, {"/tmp/b.png", 48}};
  state.forced_palette = "/tmp/p.iff";
  state.target = Cible::Aga;
  // Copper 3 is set on AGA, so the job receives copper 0, as the options test shows for targets
  // other than ECS.
  state.copper = 3;
  state.open = true;
  p.frame();

  ASSERT_TRUE(p.click("Convertir…"));  // folder dialog cancelled: nothing starts
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, dialogs::Kind::Folder);
  EXPECT_EQ(asked[0].title, std::optional<std::string>("Dossier de sortie"));
  // The cancelled folder dialog leaves the job slot empty.
  EXPECT_FALSE(app.job);

  answers = {{"/tmp/sortie"}};
  ASSERT_TRUE(p.click("Convertir…"));
  // The second click gets "/tmp/sortie" from the queue and fills the slot.
  ASSERT_TRUE(app.job);
  EXPECT_EQ(app.job->name, "conversion pour jeu Amiga");
  // The list changed while the job runs: the job keeps what it was given.
  state.visuals.clear();
  p.frame();
  EXPECT_FALSE(p.find("Convertir…")->enabled);
  EXPECT_TRUE(state.open);  // the window stays
  gate->set_value();
  // Polls every 5 ms, for up to 10 s, until the job's thread has returned.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!gui::finished(app.job->handle) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The frame collects the job after its status bar was drawn, so it asks for another at once.
  const gui::FrameResult frame = p.h.frame();
  EXPECT_EQ(frame.repaint_after, std::optional<double>(0.0));
  EXPECT_FALSE(app.job);
  EXPECT_EQ(app.status, "planche : 64x48");
  // The job saw both paths and heights as they were at the click, although the list was cleared
  // while it was blocked.
  EXPECT_EQ(seen->paths, (std::vector<std::string>{"/tmp/a.png", "/tmp/b.png"}));
  EXPECT_EQ(seen->heights, (std::vector<uint32_t>{0, 48}));
  EXPECT_EQ(seen->options.target, Cible::Aga);
  EXPECT_EQ(seen->options.copper, 0u);
  EXPECT_EQ(seen->palette, std::optional<std::string>("/tmp/p.iff"));
  EXPECT_EQ(seen->folder, "/tmp/sortie");
}

}  // namespace
