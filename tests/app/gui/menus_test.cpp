// The top bar and its menus: the items' actions on the document (flips, spare page, brushes,
// palette, open and save through a fake file dialog), and the bar drawn in a headless ImGui
// context, each menu opened by a click and its items checked.
#include "app/gui/menus.hpp"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/gui/headless.hpp"
#include "app/gui/shortcuts.hpp"
#include "app/gui/toolbar.hpp"
#include "core/document/document.hpp"
#include "core/ops/op.hpp"

namespace {

using namespace pixoria;
using gui::Workspace;
using pixoria::testing::Headless;
namespace fs = std::filesystem;

struct MenusDoc : ::testing::Test {
  std::shared_ptr<SharedState> shared = SharedState::create(Document(ScreenMode::PalLores, 32, 16));
  // The process id in the name keeps test processes that run at the same time from sharing, or
  // removing, each other's directory.
  fs::path dir = fs::temp_directory_path() / ("menus_test_" + std::to_string(getpid()));
  // The fake backend set by answer() fills this, so a test can count how many dialogs a call
  // opened and check what each one was asked.
  std::vector<platform::dialogs::Request> asked;

  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override {
    // The backend lambda captures this fixture, so it is cleared here; otherwise it would outlive
    // the fixture it points into.
    platform::dialogs::set_backend(nullptr);
    fs::remove_all(dir);
  }
  // The dialogs answer `answer` and remember what they were asked.
  void answer(platform::dialogs::Answer a) {
    // Every request is recorded before the fixed answer is returned, so tests see both the
    // question and the reply.
    platform::dialogs::set_backend([this, a](const platform::dialogs::Request& r) {
      asked.push_back(r);
      return a;
    });
  }
  // Returns a Surface by value, taken under the lock, so comparisons made after later edits still
  // see the pixels of that moment.
  Surface page() { return shared->document.lock()->page; }
  void paint(int32_t x, int32_t y, uint8_t reg) {
    auto doc = shared->document.lock();
    // put takes the document's palette as well as the register, so the pixel is written against
    // the palette the document holds now.
    doc->page.put(x, y, Color::index(reg), doc->palette);
  }
};

// Round trip: save writes the file the fake dialog names, the page is cleared, and open must bring
// back the pixel painted at (3,4); the filters of both dialog kinds are checked along the way.
TEST_F(MenusDoc, SaveThenOpenReportThePathAndTheDialogsShowTheFilters) {
  paint(3, 4, 12);
  const fs::path file = dir / "dessin.png";
  answer(file);
  // A non-empty starting status shows that a success replaces it.
  std::string status = "avant";
  gui::save_picture(*shared, status);
  EXPECT_EQ(status, "enregistré : " + file.string());
  ASSERT_TRUE(fs::exists(file));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, platform::dialogs::Kind::Save);
  // The proposal is dessin.iff although the answered path ends in .png, so the proposed name does
  // not come from the answer.
  EXPECT_EQ(asked[0].proposed_name, std::optional<std::string>("dessin.iff"));
  EXPECT_FALSE(asked[0].title);
  EXPECT_EQ(asked[0].filters, gui::save_picture_filters());
  // Eight save formats, IFF first and QOI last, each filter naming its own extensions.
  ASSERT_EQ(asked[0].filters.size(), 8u);
  EXPECT_EQ(asked[0].filters[0].name, "IFF Amiga (Deluxe Paint)");
  EXPECT_EQ(asked[0].filters[7].extensions, std::vector<std::string>{"qoi"});
  const std::vector<std::string> names = {
      "IFF Amiga (Deluxe Paint)", "PNG", "JPEG", "WebP", "BMP", "GIF", "TIFF", "QOI"};
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(asked[0].filters[i].name, names[i]);
  // For opening, every readable extension goes into one "Images" filter, 15 in all, including tga
  // and ico, which have no save entry.
  const std::vector<std::string> readable = {"iff", "ilbm", "lbm",  "pi1", "png",
                                             "jpg", "jpeg", "webp", "bmp", "gif",
                                             "tif", "tiff", "qoi",  "tga", "ico"};
  EXPECT_EQ(gui::open_picture_filters(),
            (std::vector<platform::dialogs::Filter>{{"Images", readable}}));

  // Snapshot taken before clearing, so the check after opening compares against the saved page.
  const Surface saved = page();
  {
    auto doc = shared->document.lock();
    // Filling with register 0 wipes the painted pixel, so a match at (3,4) after opening can only
    // come from the file.
    doc->page.fill(Color::index(0), doc->palette);
  }
  gui::open_picture(*shared, status);
  EXPECT_EQ(status, "ouvert : " + file.string());
  EXPECT_EQ(page().index_at(3, 4), saved.index_at(3, 4));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].kind, platform::dialogs::Kind::Open);
  EXPECT_FALSE(asked[1].proposed_name);
  ASSERT_EQ(asked[1].filters.size(), 1u);
  EXPECT_EQ(asked[1].filters[0].name, "Images");
  EXPECT_EQ(asked[1].filters[0].extensions.size(), 15u);
  EXPECT_EQ(asked[1].filters[0].extensions.front(), "iff");
  EXPECT_EQ(asked[1].filters[0].extensions.back(), "ico");
}

TEST_F(MenusDoc, FailuresLeaveOnlyTheErrorTextAndCancelChangesNothing) {
  std::string status = "avant";
  // std::nullopt stands for a cancelled dialog: both calls must return without touching status,
  // which keeps "avant".
  answer(std::nullopt);
  gui::open_picture(*shared, status);
  gui::save_picture(*shared, status);
  EXPECT_EQ(status, "avant");

  // The answered file does not exist, so opening fails.
  answer(dir / "absent.png");
  gui::open_picture(*shared, status);
  {
    // A separate document loads the same missing path to get the expected text, so the test does
    // not spell out the core's message itself.
    Document fresh(ScreenMode::PalLores, 320, 256);
    const auto failed = fresh.load_file((dir / "absent.png").string());
    ASSERT_FALSE(failed);
    EXPECT_EQ(status, failed.error().text());  // the core's text, alone
  }

  // An unknown extension: saving must not report success and must create no file.
  answer(dir / "dessin.xyz");
  gui::save_picture(*shared, status);
  EXPECT_EQ(status.find("enregistré : "), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "dessin.xyz"));
}

TEST_F(MenusDoc, FlipsMirrorThePageOnlyAndTakeOneUndoStepEach) {
  paint(0, 0, 5);
  paint(319, 255, 6);  // the lores page is 320 by 256
  {
    auto doc = shared->document.lock();
    // Copying to the spare first lets the test show below that flipping leaves the spare as it
    // was.
    doc->copy_to_spare();
  }
  const Surface before = page();
  // revision counts document changes; one flip must raise it by exactly one.
  const uint64_t rev = shared->document.lock()->revision;
  gui::flip_page(*shared, true);
  // Horizontal flip (true) sends x to 319 - x, so (0,0) moves to (319,0) and (319,255) to (0,255).
  EXPECT_EQ(page().index_at(319, 0), 5);
  EXPECT_EQ(page().index_at(0, 255), 6);
  EXPECT_EQ(shared->document.lock()->revision, rev + 1);
  gui::flip_page(*shared, true);
  // Two horizontal flips give back the page but leave two undo steps, one per flip.
  EXPECT_EQ(page(), before);
  EXPECT_EQ(shared->document.lock()->undo_stack.size(), 2u);

  gui::flip_page(*shared, false);
  // The page is as before again, so the vertical flip moves register 5 from (0,0) to (0,255).
  EXPECT_EQ(page().index_at(0, 255), 5);
  EXPECT_EQ(shared->document.lock()->spare, before);  // the spare page is not mirrored
  // Undo removes only the last step, the vertical flip, so the page returns to before.
  gui::undo_step(*shared);
  EXPECT_EQ(page(), before);
}

TEST_F(MenusDoc, CopyToSpareThenSwapLeavesThePage) {
  paint(2, 2, 9);
  const Surface before = page();
  // After the copy, page and spare are equal, so the swap changes neither.
  gui::copy_page_to_spare(*shared);
  gui::swap_spare_page(*shared);
  EXPECT_EQ(page(), before);
  EXPECT_EQ(shared->document.lock()->spare, before);
  // Neither the copy nor the swap pushes an undo step.
  EXPECT_TRUE(shared->document.lock()->undo_stack.empty());
}

TEST_F(MenusDoc, BuiltinBrushesTakeNoUndoStepAndKeepTheRevision) {
  const uint64_t rev = shared->document.lock()->revision;
  // At size 1 both shapes give a 1×1 brush; choosing a brush is not counted as a document edit, so
  // the revision and the undo stack stay as they were.
  for (const bool round : {true, false}) {
    gui::set_builtin_brush(*shared, 1, round);
    auto doc = shared->document.lock();
    EXPECT_EQ(doc->brush.surface.width(), 1u);
    EXPECT_EQ(doc->brush.surface.height(), 1u);
    EXPECT_TRUE(doc->undo_stack.empty());
    EXPECT_EQ(doc->revision, rev);
  }
  gui::set_builtin_brush(*shared, 12, false);
  // The menu sets exactly the brush that Brush::builtin builds for the same size and shape.
  EXPECT_EQ(shared->document.lock()->brush, Brush::builtin(12, false));
  EXPECT_EQ(gui::builtin_label(12, true), "rond 12");
  EXPECT_EQ(gui::builtin_label(5, false), "carré 5");
}

TEST_F(MenusDoc, DefaultPaletteIsOneUndoStep) {
  Palette before;
  {
    auto doc = shared->document.lock();
    // Edits the palette so the reset has something to replace and the undo something to restore.
    doc->palette[3] = 200;
    doc->palette[767] = 1;
    before = doc->palette;
  }
  gui::reset_default_palette(*shared);
  EXPECT_EQ(shared->document.lock()->palette, document::default_palette());
  // Undoing the reset restores the edited palette, so the reset is one undo step that holds the
  // previous palette.
  gui::undo_step(*shared);
  EXPECT_EQ(shared->document.lock()->palette, before);
}

TEST(MenuTexts, RangeLabelAndRotationBounds) {
  EXPECT_EQ(gui::range_label(16, 31), "gamme : registres 16 à 31");
  EXPECT_EQ(gui::range_label(0, 255), "gamme : registres 0 à 255");
  // Angles are held to [-360, 360], and NaN becomes 0 instead of passing through.
  EXPECT_FLOAT_EQ(gui::clamp_rotate_angle(400.0f), 360.0f);
  EXPECT_FLOAT_EQ(gui::clamp_rotate_angle(-361.0f), -360.0f);
  EXPECT_FLOAT_EQ(gui::clamp_rotate_angle(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  // Each extension becomes a case-insensitive pattern with one bracket pair per letter: png gives
  // *.[pP][nN][gG].
  EXPECT_EQ(platform::dialogs::glob_patterns({"PNG", {"png", "tif"}}),
            (std::vector<std::string>{"*.[pP][nN][gG]", "*.[tT][iI][fF]"}));
}

TEST(BrushOps, TransformsRotationsAndShearsAreUndoSteps) {
  Headless h;
  auto& app = *h.app;
  // Every transform is one operation, one undo step.
  size_t steps = 0;
  for (const auto& t : gui::kBrushTransformItems) {
    // Each menu item maps to a single BrushTransform op carrying that item's transform.
    const auto ops = gui::brush_transform_ops(t.transform);
    ASSERT_EQ(ops.size(), 1u);
    ASSERT_NE(ops[0].get_if<op::BrushTransform>(), nullptr);
    EXPECT_EQ(ops[0].get_if<op::BrushTransform>()->transform, t.transform);
    // run_ops applies the ops to the app's document; the undo stack grows by one per item, and a
    // failure names the item's label.
    gui::run_ops(app, ops);
    EXPECT_EQ(h.shared->document.lock()->undo_stack.size(), ++steps) << t.label;
  }
  // A rotation by 0 or a whole turn still runs and still makes an undo step.
  for (const float angle : {0.0f, 360.0f, -360.0f}) {
    gui::run_ops(app, gui::brush_rotate_ops(angle));
    EXPECT_EQ(h.shared->document.lock()->undo_stack.size(), ++steps) << angle;
  }
  // A shear by the negated amount is one more step.
  gui::run_ops(app, gui::brush_shear_ops(-gui::kShearAmount));
  EXPECT_EQ(h.shared->document.lock()->undo_stack.size(), ++steps);
  // None of these operations changes the status from its starting text.
  EXPECT_EQ(app.status, gui::kStartStatus);
}

// The top bar in a headless window, with clicks by the items' recorded rectangles.
struct BarFrame : pixoria::testing::PanelFrame {
  // PanelFrame draws gui::top_bar in a headless ImGui context each frame and records where each
  // label was drawn.
  BarFrame() : PanelFrame(gui::top_bar) {}
  // The test fails, naming the label, when PanelFrame::click returns false.
  void click(const std::string& label) { ASSERT_TRUE(PanelFrame::click(label)) << label; }
  // Opens a menu of the bar and returns the labels of its body (what follows its button).
  std::vector<std::string> open(const std::string& menu) {
    // One frame records the button's rectangle, then the click, then two frames before the labels
    // are read.
    frame();
    click(menu);
    frame();
    frame();
    const std::vector<std::string> all = labels();
    // labels() lists everything drawn in draw order; the body is what follows the menu's own
    // button.
    const auto at = std::find(all.begin(), all.end(), menu);
    EXPECT_NE(at, all.end()) << menu;
    std::vector<std::string> body;
    for (auto i = at + 1; i != all.end(); ++i) {
      // "Annuler" is the toolbar's first label, so stopping there leaves the toolbar row out.
      if (*i == "Annuler") break;  // the toolbar row
      bool is_menu = false;
      // Other menu buttons drawn after the open one are skipped, so only the popup's items stay;
      // "-" separators are kept.
      for (const char* m : {"Brosse", "Mode", "Remplissage", "Couleurs", "IA", "Commandes"}) {
        if (*i == m) is_menu = true;
      }
      if (!is_menu) body.push_back(*i);
    }
    return body;
  }
  void close() {
    // A press and a release at a fixed point, then a plain frame, end the open menu before the
    // next open().
    frame(ImVec2(640, 110), true);
    frame(ImVec2(640, 110), false);
    frame();
  }
};

TEST(TopBar, NameTabsMenusAndToolbarInOrder) {
  BarFrame b;
  b.frame();
  const std::vector<std::string> head = {
      "Orvanel", "Studio",      "Dessin",   "Musique", "Jeux",      "Image",  "Brosse",
      "Mode",    "Remplissage", "Couleurs", "IA",      "Commandes", "Annuler"};
  const auto all = b.labels();
  ASSERT_GE(all.size(), head.size());
  // In order: the name, five tabs, six menus, then the toolbar's first button.
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + head.size()), head);

  // Music and games: the name and the tabs only; a click on "Dessin" brings everything back.
  for (const char* tab : {"Musique", "Jeux"}) {
    // On Musique and Jeux only the name and the five tabs are drawn: no menus, no toolbar.
    b.click(tab);
    b.frame();
    EXPECT_EQ(b.labels(),
              (std::vector<std::string>{"Orvanel", "Studio", "Dessin", "Musique", "Jeux"}));
  }
  EXPECT_EQ(b.h.app->workspace, Workspace::Jeux);
  // A click on the tab already selected keeps the workspace.
  b.click("Jeux");  // the selected tab: nothing changes
  EXPECT_EQ(b.h.app->workspace, Workspace::Jeux);
  b.click("Dessin");
  EXPECT_TRUE(b.has("Commandes"));
  EXPECT_TRUE(b.has("Annuler"));
  EXPECT_EQ(b.h.app->workspace, Workspace::Dessin);
}

TEST(TopBar, EachMenuShowsItsItems) {
  BarFrame b;
  EXPECT_EQ(
      b.open("Image"),
      (std::vector<std::string>{
          "Nouvelle page / format d'écran…", "Ouvrir…", "Enregistrer…", "Importer en page Amiga…",
          "-", "Page de rechange (J)", "Copier vers la rechange", "Retourner horizontalement",
          "Retourner verticalement", "-", "Envoyer vers l'Amiga (port série)…",
          "Convertir des visuels pour un jeu Amiga…", "Musique (tracker ProTracker)…"}));
  b.close();
  EXPECT_EQ(b.open("Brosse"), (std::vector<std::string>{"Retourner X (x)",
                                                        "Retourner Y (y)",
                                                        "Rotation 90° (z)",
                                                        "Moitié (h)",
                                                        "Double (H)",
                                                        "Perspective…",
                                                        "angle",
                                                        "Rotation libre",
                                                        "Cisailler ⟋",
                                                        "Cisailler ⟍",
                                                        "-",
                                                        "rond 1",
                                                        "carré 1",
                                                        "rond 2",
                                                        "carré 2",
                                                        "rond 3",
                                                        "carré 3",
                                                        "rond 5",
                                                        "carré 5",
                                                        "rond 8",
                                                        "carré 8",
                                                        "rond 12",
                                                        "carré 12"}));
  b.close();
  EXPECT_EQ(b.open("Mode"),
            (std::vector<std::string>{"Couleur (F1)", "Matte (F2)", "Remplacer (F3)",
                                      "Mélange (F4)", "Ombre (F5)", "Cycle (F6)", "Lissage (F7)"}));
  b.close();
  EXPECT_EQ(
      b.open("Remplissage"),
      (std::vector<std::string>{"Uni", "Dégradé vertical", "Dégradé horizontal", "Dégradé radial",
                                "Motif (brosse)", "tramage", "gamme : registres 16 à 31"}));
  b.close();
  EXPECT_EQ(b.open("Couleurs"), (std::vector<std::string>{"Palette…", "Cycle de couleurs (Tab)",
                                                          "Palette par défaut"}));
  b.close();
  EXPECT_EQ(b.open("IA"), (std::vector<std::string>{
                              "Peindre", "Peindre d'après une image…", "Remplissage génératif…",
                              "Speedpaint (vidéo de la peinture)…", "-", "Animer",
                              "Cycle de couleurs automatique…", "Cycle de marche…", "-",
                              "Retoucher", "Correcteur d'art (proposition de l'IA)",
                              "Remastériser : boutons ✨ du curseur d'époque", "-",
                              "Les IA branchées en MCP ont les mêmes outils."}));
  b.close();
  EXPECT_EQ(b.open("Commandes"), (std::vector<std::string>{"Console DPaint (ARexx)…",
                                                           "Charger une macro .dprx / .rexx…"}));
}

TEST(TopBar, MenuClicksActOnTheDocumentAndTheApp) {
  BarFrame b;
  b.open("Mode");
  b.click("Mélange (F4)");
  EXPECT_EQ(b.h.shared->document.lock()->draw_mode, DrawMode::Blend);
  b.close();

  b.open("Brosse");
  // Angle 0 still makes an undo step (see BrushOps), so the count is exactly one.
  b.h.app->brush.rotate_angle = 0.0f;
  b.click("Rotation libre");  // the menu stays open
  EXPECT_EQ(b.h.shared->document.lock()->undo_stack.size(), 1u);
  EXPECT_TRUE(b.has("carré 3"));
  b.click("carré 3");
  EXPECT_EQ(b.h.shared->document.lock()->brush, Brush::builtin(3, false));
  // Choosing a built-in brush adds no undo step; the count stays at one.
  EXPECT_EQ(b.h.shared->document.lock()->undo_stack.size(), 1u);
  b.close();

  b.open("Couleurs");
  b.click("Cycle de couleurs (Tab)");
  EXPECT_TRUE(b.h.app->cycling.on);
  b.frame();
  EXPECT_FALSE(b.has("Palette par défaut"));  // the checkbox closed the menu

  b.open("Image");
  b.click("Retourner verticalement");
  // The flip is the second undo step, after the rotation.
  EXPECT_EQ(b.h.shared->document.lock()->undo_stack.size(), 2u);
  b.frame();
  EXPECT_FALSE(b.has("Retourner horizontalement"));  // closed

  // Disabled doors of windows still to come.
  b.open("Image");
  EXPECT_TRUE(b.find("Importer en page Amiga…")->enabled);
  EXPECT_TRUE(b.find("Convertir des visuels pour un jeu Amiga…")->enabled);
  EXPECT_TRUE(b.find("Ouvrir…")->enabled);
  // "Musique…": the rest of the bar is drawn in that frame, the toolbar row already is not.
  const auto music = b.find("Musique (tracker ProTracker)…");
  ASSERT_TRUE(music);
  // The item's centre is clicked by hand instead of with click(), so each frame can be checked on
  // its own.
  const ImVec2 at((music->x0 + music->x1) / 2, (music->y0 + music->y1) / 2);
  b.frame(at, false);
  b.frame(at, true);
  b.frame(at, false);  // menu items act on release
  EXPECT_EQ(b.h.app->workspace, Workspace::Musique);
  // In the frame where the item acts, the rest of the bar is still drawn but the toolbar row is
  // already gone.
  EXPECT_TRUE(b.has("Commandes"));
  EXPECT_FALSE(b.has("Annuler"));
  b.frame();
  // One frame later the bar shows the music workspace: the menus are gone and the tabs remain.
  EXPECT_FALSE(b.has("Image"));
  EXPECT_TRUE(b.has("Musique"));
}

// Escape closes whichever menu is open (the window runs without keyboard navigation), also when
// it went down and up between two frames, where only the window's events saw it.
TEST(TopBar, EscapeClosesTheOpenMenu) {
  BarFrame b;
  ImGuiIO& io = ImGui::GetIO();
  constexpr int kEscape = 41;  // any free index stands for the key
  // Maps ImGui's Escape to that index, so setting KeysDown[kEscape] reads as an Escape press in
  // the frame.
  io.KeyMap[ImGuiKey_Escape] = kEscape;
  // Two menus are closed by an Escape ImGui sees in a frame, two by a press and release recorded
  // only as SDL events between frames.
  const std::pair<const char*, bool> cases[] = {
      {"Image", false}, {"Couleurs", false}, {"Commandes", true}, {"Mode", true}};
  for (const auto& [menu, between_frames] : cases) {
    const std::vector<std::string> body = b.open(menu);
    ASSERT_FALSE(body.empty()) << menu;
    if (between_frames) {
      // Both down and up are recorded before any frame, so ImGui's key state never shows Escape;
      // only the recorded shortcut events can close the menu.
      SDL_Event e{};
      e.type = SDL_KEYDOWN;
      e.key.keysym.sym = SDLK_ESCAPE;
      gui::record_shortcut_event(e);
      e.type = SDL_KEYUP;
      gui::record_shortcut_event(e);
      b.frame();
    } else {
      // Held for exactly one frame, then released.
      io.KeysDown[kEscape] = true;
      b.frame();
      io.KeysDown[kEscape] = false;
    }
    // One more frame so the closed menu shows in the labels.
    b.frame();
    // The first item of the body is gone and the menu's button is still there.
    EXPECT_FALSE(b.has(body.front())) << menu;
    EXPECT_TRUE(b.has(menu));
  }
}

TEST(TopBar, RemplissageSliderStaysWithinItsRange) {
  BarFrame b;
  // Starting at 8, a drag far right keeps 8 and a drag far left gives 0, so the slider holds the
  // value inside 0 to 8.
  b.h.shared->document.lock()->fill_dither = 8;
  b.open("Remplissage");
  const auto s = b.find("tramage");
  ASSERT_TRUE(s);
  // Drag far right, then far left.
  const float y = (s->y0 + s->y1) / 2;
  // Press just inside the slider's left edge, drag 5000 pixels right while held, then release.
  b.frame(ImVec2(s->x0 + 5, y), true);
  b.frame(ImVec2(s->x0 + 5000, y), true);
  b.frame(ImVec2(s->x0 + 5000, y), false);
  EXPECT_EQ(b.h.shared->document.lock()->fill_dither, 8);
  b.frame(ImVec2(s->x0 + 5, y), true);
  b.frame(ImVec2(s->x0 - 5000, y), true);
  b.frame(ImVec2(s->x0 - 5000, y), false);
  EXPECT_EQ(b.h.shared->document.lock()->fill_dither, 0);
}

}  // namespace

namespace {

// Presses `key` in this process's dialog once it shows, from a helper thread (the dialog blocks
// the test's thread). Tries for about ten seconds.
std::thread press_in_dialog(const char* key) {
  // The process id narrows xdotool's window search to this process's own windows.
  const std::string pid = std::to_string(getpid());
  // Up to 40 tries 0.25 s apart, about ten seconds; once a visible window of this process shows,
  // it waits 0.5 s, focuses it and sends the key.
  const std::string cmd = "for i in $(seq 40); do w=$(xdotool search --onlyvisible --pid " + pid +
                          " 2>/dev/null | head -1); if [ -n \"$w\" ]; then sleep 0.5; "
                          "xdotool windowfocus $w key " +
                          key + "; exit 0; fi; sleep 0.25; done";
  // The shell's result is ignored; the test judges by what the dialog answers.
  return std::thread([cmd] { (void)std::system(cmd.c_str()); });
}

// The real GTK dialogs, where a display is there (for example under xvfb-run).
TEST(NativeDialogs, CancelAnswersNothingAndSaveProposesTheName) {
  // Skipped when there is no X display or no xdotool on the PATH.
  if (std::getenv("DISPLAY") == nullptr || std::system("command -v xdotool >/dev/null") != 0) {
    GTEST_SKIP() << "no display";
  }
  // With no fake backend, open_file and save_file show the real dialogs this test drives.
  platform::dialogs::set_backend(nullptr);
  {
    // The key thread starts before open_file blocks the test's thread; Escape cancels, so the
    // answer is empty.
    std::thread keys = press_in_dialog("Escape");
    EXPECT_FALSE(platform::dialogs::open_file(gui::open_picture_filters()));
    keys.join();
  }
  const fs::path dir = fs::temp_directory_path() / ("menus_dialog_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path cwd = fs::current_path();
  // The expected answer is dir / dessin.iff, so the save dialog is taken to start in the current
  // directory, which is set to dir here.
  fs::current_path(dir);
  std::thread keys = press_in_dialog("Return");
  const platform::dialogs::Answer saved = platform::dialogs::save_file(
      gui::save_picture_filters(), std::string(gui::kSaveProposedName));
  keys.join();
  // The working directory is restored before dir is removed.
  fs::current_path(cwd);
  fs::remove_all(dir);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, dir / "dessin.iff");
}

}  // namespace

TEST(TopBar, CommandesOpenTheConsoleAndLoadAMacroIntoIt) {
  const fs::path file =
      fs::temp_directory_path() / ("menus_macro_" + std::to_string(getpid()) + ".dprx");
  { std::ofstream(file, std::ios::binary) << "MOVETO 1 2\r\nGETCOORD Y\r\n"; }
  std::vector<platform::dialogs::Request> asked;
  // The lambda captures asked by reference, so the backend is cleared at the end while asked still
  // exists.
  platform::dialogs::set_backend([&](const platform::dialogs::Request& r) {
    asked.push_back(r);
    return platform::dialogs::Answer(file);
  });
  BarFrame b;
  b.open("Commandes");
  EXPECT_TRUE(b.find("Console DPaint (ARexx)…")->enabled);
  b.click("Console DPaint (ARexx)…");
  EXPECT_TRUE(b.h.app->arexx_console.open);
  // The console is closed by hand so the check after loading shows that the load opened it again.
  b.h.app->arexx_console.open = false;
  b.close();
  b.open("Commandes");
  b.click("Charger une macro .dprx / .rexx…");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, platform::dialogs::Kind::Open);
  EXPECT_EQ(asked[0].filters, gui::macro_filters());
  // The script equals the file's bytes exactly, carriage returns included.
  EXPECT_EQ(b.h.app->arexx_console.script, "MOVETO 1 2\r\nGETCOORD Y\r\n");
  EXPECT_TRUE(b.h.app->arexx_console.open);
  platform::dialogs::set_backend(nullptr);
  fs::remove(file);
}
