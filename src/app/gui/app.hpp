#pragma once
// The whole state of the drawing window that is not in the shared document. Belongs to the
// window thread alone and is never locked; panels and windows read and change its fields.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/gui/canvas_tools.hpp"
#include "app/gui/jeux/moteur.hpp"
#include "app/gui/job.hpp"
#include "app/gui/page_view.hpp"
#include "app/gui/textures.hpp"
#include "app/gui/unsaved.hpp"
#include "app/gui/windows/animation_strip.hpp"
#include "app/gui/windows/arexx_console.hpp"
#include "app/gui/windows/art_corrector.hpp"
#include "app/gui/windows/game_convert.hpp"
#include "app/gui/windows/generative_fill.hpp"
#include "app/gui/windows/import_page.hpp"
#include "app/gui/windows/perspective.hpp"
#include "app/gui/windows/screen_format.hpp"
#include "app/gui/windows/send_amiga.hpp"
#include "app/gui/windows/text.hpp"
#include "app/gui/windows/walk_cycle.hpp"
#include "app/gui/workers.hpp"
#include "app/state.hpp"
#include "app/tracker_ui/state.hpp"
#include "core/document/document.hpp"
#include "core/dpcmd/state.hpp"

namespace pixoria::gui {

using Clock = std::chrono::steady_clock;

// The three workspaces, shown as the tabs "Dessin", "Musique", "Jeux".
enum class Workspace : uint8_t { Dessin, Musique, Jeux };

// The workspace chosen by ORV_ESPACE: exactly "jeux" or "musique", anything else the drawing one.
Workspace workspace_from_env(const char* value);

using tracker_ui::TrackerState;

// The splash screen's progress: icon not loaded yet, loaded (its texture), or finished.
struct SplashIcon {
  enum class Stage : uint8_t { NotLoaded, Loaded, Finished };
  Stage stage = Stage::NotLoaded;
  std::optional<GuiTexture> texture;
  bool holding = false;        // the press that ended it is still held
  bool clock_started = false;  // test builds start the clock at the first frame
};

// Facts about the page that take a scan, recomputed only when the revision moves on, never every
// frame under the lock: whether an indexed page uses a register of 32 or above.
struct PageFacts {
  uint64_t revision = ~uint64_t{0};
  bool indexed = true;
  bool high_registers = false;
};

// What the scan behind PageFacts knows of each tile of the last indexed page scanned: the
// tile's version when scanned and whether it held a register of 32 or above. A new revision
// scans only the tiles that changed, for a bounded time a frame; `pending` tells that tiles are
// left for the next frames (the facts then keep the answer known so far).
struct PageScan {
  uint32_t tiles_x = 0;
  std::vector<uint64_t> versions;
  std::vector<uint8_t> high;
  bool pending = false;
};

// The painting from a reference: nobody joins its worker, which sets `done` as it ends whatever
// the outcome; the window then clears `running`.
struct PainterlyJob {
  bool running = false;
  std::optional<JobHandle> worker;
};

inline constexpr uint64_t kAllOnes = ~uint64_t{0};

// The three textures the canvas draws ("page", "table" for the light table, "fantome" for the
// ghost layer), each with what it was built from, so that a frame rebuilds only what moved on.
struct CanvasTextures {
  std::optional<GuiTexture> page;
  uint64_t page_revision = kAllOnes;
  TimeKey page_key;
  std::chrono::nanoseconds page_upload_budget = kPageUploadBudget;
  std::optional<GuiTexture> table;
  uint64_t table_revision = kAllOnes;
  uint64_t table_frame = kAllOnes;
  std::optional<GuiTexture> ghost;
  uint64_t ghost_serial = kAllOnes;
  uint64_t ghost_palette = 0;
  uint64_t ghost_proposals = kAllOnes;
};

// Colour cycling of the shown page: whether it runs, and the clock its ticks count from.
struct ColourCycling {
  bool on = false;
  Clock::time_point clock;
};

// The splash card: when it started, and how far its icon went.
struct Splash {
  Clock::time_point start;
  SplashIcon icon;
};

// How the canvas shows the page: the magnification, whether the next frame fits the page to
// the panel, and the page pixel under the pointer.
struct CanvasView {
  float zoom = 3.0f;
  bool zoom_fit_pending = true;
  std::optional<raster::Point> hover_pixel;
};

// The brush controls outside the tools: the toolbox's brush-shape cell and the Brosse menu's
// free rotation, in degrees.
struct BrushChoices {
  size_t cell = 0;
  float rotate_angle = 30.0f;
};

// The palette window: whether it shows, and the register it edits.
struct PaletteWindowState {
  bool open = false;
  uint8_t register_index = 1;
};

// What page_facts answered last, and how far the scan behind that answer went.
struct PageFactsCache {
  PageFacts facts;
  PageScan scan;
};

inline constexpr const char* kStartStatus =
    "prêt — touches DPaint : d s v q r c e w f a b , u j x y z h Tab";

// The window state: the shared state's handle, the canvas and its tools, the textures, and one
// state record per floating window (each window is a function of its record and the shared
// state).
struct App {
  // Builds the window state: stores `waker` as the shared repaint hook, installs the theme on
  // the current ImGui context, reads ORV_ESPACE. `waker` asks the window to draw a new frame and
  // may be called from any thread.
  // `font_scale`: the pixels a point takes on screen, at which the fonts are drawn.
  App(std::shared_ptr<SharedState> shared, std::function<void()> waker, float font_scale = 1.0f);

  // Shared state and sub-states.
  std::shared_ptr<SharedState> shared;
  TrackerState tracker;
  std::optional<jeux::Atelier> workshop;  // built the first time the games workspace is shown
  Workspace workspace = Workspace::Dessin;

  std::string status;
  // The question over the window, while one is up.
  Asking asking;

  // Jobs and workers (the walk cycle's worker is in its window's record).
  std::optional<Job> job;
  std::optional<JobHandle> remaster_thread;
  std::optional<JobHandle> corrector_thread;
  PainterlyJob painterly;
  JobFunctions jobs = real_jobs();

  // The canvas's textures: page_view.hpp keeps them up to date; draw them with
  // gui::draw_texture (textures.hpp).
  CanvasTextures textures;

  ColourCycling cycling;
  Splash splash;

  // Canvas and tools.
  ToolState tools;
  CanvasView canvas;
  BrushChoices brush;

  // Floating windows.
  PaletteWindowState palette_window;
  TextWindowState text_window;
  ScreenFormatWindowState screen_format;
  ImportPageWindowState import_page;
  WalkCycleWindowState walk_cycle;
  GenerativeFillWindowState generative_fill;
  SendAmigaWindowState send_amiga;
  ArexxConsoleState arexx_console;
  GameConvertWindowState game_convert;
  PerspectiveWindowState perspective;
  ArtCorrectorState art_corrector;
  AnimationStripState strip;

  PageFactsCache page_facts_cache;

  // Frames in a row that asked for the next one because the last had not settled (frame.cpp).
  uint32_t settle_frames = 0;

  // How the toolbar's five groups flowed on the last frame: their widths, and the rows they took
  // where the window is too narrow for one (toolbar.cpp, top_bar_height).
  struct ToolbarFlow {
    std::array<float, 5> widths{};
    int rows = 1;
    bool operator==(const ToolbarFlow&) const = default;
  };
  ToolbarFlow toolbar_flow;
  // The toolbox was taller than its panel on the last frame: the panel is then wider by its
  // scroll bar, which stands beside the tools (frame.cpp).
  bool toolbox_scrolls = false;
};

// Applies the list to the shared document as one undo step; on failure `status` takes the
// core's French message as it is. The document is locked only around the application.
void run_ops(SharedState& shared, std::string& status, std::vector<op::Op> ops);
void run_ops(App& app, std::vector<op::Op> ops);

// How long one call of page_facts may scan changed tiles: a job that repaints a large page all
// over between two frames would otherwise cost each frame a scan of the whole page.
inline constexpr std::chrono::microseconds kPageScanBudget{1000};

// The page facts for the current revision, recomputed only when it moved on, from the tiles
// that changed; at least one changed tile is scanned per call, the others while `budget` lasts.
const PageFacts& page_facts(App& app, std::chrono::nanoseconds budget = kPageScanBudget);

}  // namespace pixoria::gui
