#pragma once
// The floating window "Convertir pour un jeu Amiga": modern pictures prepared as the assets of one
// game for an Amiga or Atari target by the game-conversion job.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/gui/job.hpp"
#include "app/state.hpp"
#include "core/retro/jeu.hpp"
#include "core/retro/target.hpp"
#include "platform/dialogs.hpp"

namespace pixoria::gui {

struct App;

// One picture of the list: its file and its wanted height in Amiga pixels (0: the common scale).
struct GameVisual {
  std::string path;
  uint32_t height = 0;
};

// Its values stay for the life of the window, across conversions and closings.
struct GameConvertWindowState {
  bool open = false;
  std::vector<GameVisual> visuals;            // the first one is the decor or level
  std::optional<std::string> forced_palette;  // IFF picture whose palette is imposed
  jeu::Cible target = jeu::Cible::Ecs;
  size_t colors = 32;
  float dither = 0.25f;  // 0 to 1
  bool auto_scale = true;
  float scale = 0.25f;  // 0.02 to 1, used while auto_scale is off
  bool transparent = true;
  bool width16 = false;
  bool crop = true;
  size_t copper = 0;  // 0 to 8, OCS/ECS only
  bool tiles16 = false;
  size_t max_tiles = 256;  // 16 to 1024
};

inline constexpr const char* kConvertJobName = "conversion pour jeu Amiga";
// The machine buttons, by target.
inline constexpr std::array<const char*, 4> kTargetButtons{"OCS / ECS · 12 bits", "AGA · 24 bits",
                                                           "Atari ST · 512", "Atari STE · 4096"};

// What the job is handed: copies of the list, the options, the forced palette and the folder.
struct GameConvertRequest {
  std::vector<std::string> paths;
  std::vector<uint32_t> heights;
  jeu::ConvertOptions options;
  std::optional<std::string> palette_from;
  std::string output_dir;
};

// The job as the App holds it: the shared state, the paths and heights in list order, the
// options, the forced palette and the output folder.
using GameConvertJob = std::function<JobResult(
    SharedState&, std::span<const std::string>, std::span<const uint32_t>, jeu::ConvertOptions,
    const std::optional<std::string>&, const std::string&)>;
// The worker's body: the job on the request's copies, its report or error as the result.
JobResult game_convert_thread(SharedState& shared, const GameConvertJob& job,
                              const GameConvertRequest& request);

std::vector<platform::dialogs::Filter> game_convert_picture_filters();
std::vector<platform::dialogs::Filter> forced_palette_filters();
// "+ Ajouter…": each chosen file appended with height 0, in the dialog's order.
void game_convert_add(GameConvertWindowState& state);
// "Palette imposée (IFF)…": the answer replaces the palette, so a cancel clears it.
void choose_forced_palette(GameConvertWindowState& state);
// A machine button's click: OCS/ECS lowers the registers to 32 at most, AGA raises exactly 32
// to 256, the Atari machines set 16.
void select_target(GameConvertWindowState& state, jeu::Cible target);
// The registers held to the target's most (every frame).
void hold_colors(GameConvertWindowState& state);
// The job's options: Copper only on OCS/ECS, tiles only with the 16×16 cut, the target's screen.
jeu::ConvertOptions game_convert_options(const GameConvertWindowState& state);
GameConvertRequest game_convert_request(const GameConvertWindowState& state,
                                        std::string output_dir);
// "Convertir…": the folder dialog, then the job in the slot. A cancelled dialog, a busy slot or
// an empty list starts nothing; a thread that cannot start leaves "<job> : <error>". Whether
// it started.
bool press_convert(App& app);

// The window's body and its sections.
void window_game_convert(App& app);
void game_convert_visuals(GameConvertWindowState& state);
void game_convert_add_clear(GameConvertWindowState& state);
// One row of the list; true when its "✖" was clicked.
bool game_convert_visual_row(GameVisual& visual, size_t index);
void game_convert_machine(GameConvertWindowState& state);
void game_convert_amiga_palette(GameConvertWindowState& state);
void game_convert_atari_palette(GameConvertWindowState& state);
void game_convert_scale(GameConvertWindowState& state);
void game_convert_forced_palette(GameConvertWindowState& state);
void game_convert_tips(GameConvertWindowState& state);

}  // namespace pixoria::gui
