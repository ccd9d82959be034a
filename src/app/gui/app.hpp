#pragma once
// The whole state of the drawing window that is not in the shared document. Belongs to the
// window thread alone and is never locked; panels and windows read and change its fields.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/gui/canvas_tools.hpp"
#include "app/gui/textures.hpp"
#include "app/state.hpp"
#include "core/document/document.hpp"
#include "core/dpcmd/state.hpp"

namespace pixoria::gui {

using Clock = std::chrono::steady_clock;

// The three workspaces, shown as the tabs "Dessin", "Musique", "Jeux".
enum class Workspace : uint8_t { Dessin, Musique, Jeux };

// The workspace chosen by ORV_ESPACE: exactly "jeux" or "musique", anything else the drawing one.
Workspace workspace_from_env(const char* value);

// The tracker window's state, until the tracker window lands: the two fields the frame touches.
struct TrackerState {
  std::optional<std::pair<uint32_t, uint32_t>> cursor;  // cell edited (row, column)
  bool music_shown = false;
  static TrackerState make_new() { return {}; }
  // Stops the PC playback, if one runs.
  void stop_player() {}
};

// The game makers' workshop, built the first time the games workspace is shown.
struct WorkshopState {};

// The settings of the game-conversion window, with that window's start values.
struct ConvertState {
  std::vector<std::string> pictures;
  std::optional<std::string> output_folder;
  uint32_t target = 0;
  uint32_t tile_size = 32;
  uint32_t colours = 256;
  float strength_a = 0.25f;
  float strength_b = 0.25f;
  bool switches[6] = {true, true, false, true, false, false};
};

// What a job or worker thread leaves: its report, or an error text.
using JobResult = std::expected<std::string, std::string>;
using JobHandle = std::future<JobResult>;

// The one job slot of the menus and of three windows: the job's name and its thread.
struct Job {
  std::string name;
  JobHandle handle;
};

// The splash screen's progress: icon not loaded yet, loaded (its texture), or finished.
struct SplashIcon {
  enum class Stage : uint8_t { NotLoaded, Loaded, Finished };
  Stage stage = Stage::NotLoaded;
  std::optional<GuiTexture> texture;
};

enum class WalkDirection : uint8_t { Right, Left };  // "vers la droite →", "← vers la gauche"

// Facts about the page that take a scan, recomputed only when the revision moves on, never every
// frame under the lock: whether an indexed page uses a register of 32 or above.
struct PageFacts {
  uint64_t revision = ~uint64_t{0};
  bool indexed = true;
  bool high_registers = false;
};

inline constexpr const char* kStartStatus =
    "prêt — touches DPaint : d s v q r c e w f a b , u j x y z h Tab";
inline constexpr uint64_t kAllOnes = ~uint64_t{0};

// The tool fields (tool, filled, polygon_points, ...) are the ToolState base: the toolbox and the
// canvas tools work on them in place.
struct App : ToolState {
  // Builds the window state: stores `waker` as the shared repaint hook, installs the theme on
  // the current ImGui context, reads ORV_ESPACE. `waker` asks the window to draw a new frame and
  // may be called from any thread.
  App(std::shared_ptr<SharedState> shared, std::function<void()> waker);

  // Shared state and sub-states.
  std::shared_ptr<SharedState> shared;
  TrackerState tracker;
  std::optional<WorkshopState> workshop;
  dpcmd::DpcmdState console_state;
  ConvertState convert_state;
  Workspace workspace = Workspace::Dessin;

  // Texts.
  std::string status;
  std::string console_script;
  std::string console_output;
  std::string text_content;
  std::string text_font;
  std::string walk_prompt;
  std::string genfill_prompt;
  std::string link_address;
  std::optional<std::string> import_source;

  // Jobs and workers.
  std::optional<Job> job;
  std::optional<JobHandle> remaster_thread;
  std::optional<JobHandle> walk_thread;
  std::optional<JobHandle> corrector_thread;
  bool painterly_running = false;

  // Textures, clocks and splash. Draw them with gui::draw_texture (textures.hpp).
  std::optional<GuiTexture> page_texture;
  std::optional<GuiTexture> table_texture;
  std::optional<GuiTexture> ghost_texture;
  uint64_t page_texture_revision = kAllOnes;
  TimeKey page_texture_key;
  uint64_t table_texture_revision = kAllOnes;
  uint64_t table_texture_frame = kAllOnes;
  uint64_t ghost_texture_serial = kAllOnes;
  uint64_t ghost_texture_palette = 0;
  Clock::time_point cycle_clock;
  Clock::time_point anim_clock;
  Clock::time_point splash_start;
  SplashIcon splash_icon;

  // Canvas.
  float zoom = 3.0f;
  bool zoom_fit_pending = true;
  std::optional<std::pair<int32_t, int32_t>> hover_pixel;
  size_t brush_cell = 0;
  uint8_t ghost_view = 1;  // 0 "Avant", 1 "Fantôme", 2 "Après", 3 "Zones"
  uint8_t palette_register = 1;
  bool cycling = false;
  bool playing = false;
  bool light_table = false;

  // Window flags: each true while its window is shown.
  bool palette_open = false;
  bool console_open = false;
  bool format_open = false;
  bool perspective_open = false;
  bool import_open = false;
  bool walk_open = false;
  bool genfill_open = false;
  bool send_open = false;
  bool convert_open = false;

  // Window settings.
  ScreenMode format_mode = ScreenMode::PalLores;
  uint32_t format_width = 1920;
  uint32_t format_height = 1080;
  ScreenMode import_mode = ScreenMode::PalLores;
  uint32_t import_colours = 256;
  float import_dither = 0.5f;
  float text_size = 32.0f;
  float rotate_angle = 30.0f;
  float brush_tilt = 55.0f;
  float brush_pivot = 0.0f;
  float brush_roll = 0.0f;
  uint32_t floor_horizon = 100;
  float floor_tile = 40.0f;
  float floor_angle = 0.0f;
  uint32_t walk_frames = 8;
  WalkDirection walk_direction = WalkDirection::Right;
  uint32_t baud = 38400;

  PageFacts page_facts;
};

// Applies the list to the shared document as one undo step; on failure `status` takes the
// core's French message as it is. The document is locked only around the application.
void run_ops(App& app, std::vector<op::Op> ops);

// The page facts for the current revision, recomputed only when it moved on.
const PageFacts& page_facts(App& app);

}  // namespace pixoria::gui
