/*
 * Draws the game-conversion window and turns its settings into a background job. The window's rows
 * edit one GameConvertWindowState: the picture list, the target machine with its register count,
 * dithering and scale, the forced IFF palette, and the Copper and tile options. On "Convertir…",
 * press_convert asks for an output folder and builds a GameConvertRequest through
 * game_convert_options. It then hands start_slot_job a lambda that owns that copy, so edits made
 * in the window afterwards do not reach a running job. The register count is held to the target's
 * most every frame before its slider is drawn.
 */
#include "app/gui/windows/game_convert.hpp"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "app/gui/app.hpp"
#include "app/gui/menus.hpp"
#include "app/gui/theme.hpp"
#include "app/gui/workers.hpp"
#include "app/jobs/game_convert.hpp"

namespace pixoria::gui {
namespace {

constexpr uint32_t kGrey = 0x8890a0;
constexpr uint32_t kOrange = 0xf08a3c;
constexpr CardStyle kSection{8.0f, 10.0f, 6.0f};

// Unpacks 0xRRGGBB into an opaque ImVec4. For example, 0x102030 gives 16/255, 32/255 and 48/255
// with alpha 1.
ImVec4 vec4(uint32_t rgb) {
  return ImVec4(float((rgb >> 16) & 255) / 255.0f, float((rgb >> 8) & 255) / 255.0f,
                float(rgb & 255) / 255.0f, 1.0f);
}

void grey_text(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, vec4(kGrey));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  record_item(text);
}

// A small "✖" with its hover text; `id` keeps the rows' buttons apart.
bool remove_button(const std::string& id) {
  ImGui::PushID(id.c_str());
  const bool clicked = ImGui::SmallButton("✖");
  ImGui::PopID();
  // IsItemHovered refers to the SmallButton just submitted. The text goes through "%s" so it is
  // never read as a format.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "retirer");
  record_item("✖ " + id);
  return clicked;
}

bool target_button(GameConvertWindowState& state, jeu::Cible target) {
  // kTargetButtons is indexed by the enumerator's value, so its order must follow jeu::Cible's.
  const char* label = kTargetButtons[size_t(target)];
  const bool clicked =
      ImGui::Selectable(label, state.target == target, 0, ImGui::CalcTextSize(label));
  record_item(label);
  // Clicking the target that is already selected still runs select_target. For example, AGA at 32
  // registers moves to 256 again.
  if (clicked) select_target(state, target);
  return clicked;
}

std::string file_name(const std::string& path) {
  // Cuts after the last slash or backslash, so both separators work: "a/b\c.png" gives "c.png". A
  // path without either comes back whole.
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::vector<platform::dialogs::Filter> game_convert_picture_filters() {
  return {{"Images", {"png", "jpg", "jpeg", "webp"}}};
}

std::vector<platform::dialogs::Filter> forced_palette_filters() {
  return {{"IFF ILBM", {"iff", "ilbm", "lbm", "pic"}}};
}

void game_convert_add(GameConvertWindowState& state) {
  for (const auto& path : platform::dialogs::open_files(game_convert_picture_filters())) {
    state.visuals.push_back(GameVisual{path.string(), 0});
  }
}

void choose_forced_palette(GameConvertWindowState& state) {
  const platform::dialogs::Answer path = platform::dialogs::open_file(forced_palette_filters());
  state.forced_palette = path ? std::optional(path->string()) : std::nullopt;
}

void select_target(GameConvertWindowState& state, jeu::Cible target) {
  state.target = target;
  // For example, switching ECS → AGA → ECS with 32 registers gives 32 → 256 → 32. From AGA with 16
  // registers, ECS keeps 16 and AGA does not raise it.
  switch (target) {
    case jeu::Cible::Ecs:
      state.colors = std::min<size_t>(state.colors, 32);
      break;
    case jeu::Cible::Aga:
      if (state.colors == 32) state.colors = 256;
      break;
    case jeu::Cible::AtariSt:
    case jeu::Cible::AtariSte:
      state.colors = 16;
      break;
  }
}

void hold_colors(GameConvertWindowState& state) {
  // This only ever lowers the value, never raises it. A count left high by the previous target is
  // pulled down before the slider reads it.
  state.colors = std::min(state.colors, jeu::facts(state.target).max_registers);
}

jeu::ConvertOptions game_convert_options(const GameConvertWindowState& state) {
  // Starting from the target's defaults keeps every field the window does not set at
  // convert_defaults' value.
  jeu::ConvertOptions o = jobs::convert_defaults(state.target);
  o.max_tiles = state.max_tiles;
  // nullopt asks the job for the automatic fit; the slider's scale is sent only while auto is off.
  o.scale = state.auto_scale ? std::nullopt : std::optional(state.scale);
  o.colors = state.colors;
  // The copper field survives a target change, so it is zeroed here for every target except
  // OCS/ECS.
  o.copper = state.target == jeu::Cible::Ecs ? state.copper : 0;
  o.copper_visual = 0;
  o.tiles_visual = 0;
  o.dither = state.dither;
  // 16 asks for the 16×16 cut and 0 for none; max_tiles is sent either way.
  o.tiles = state.tiles16 ? 16 : 0;
  o.tile_tolerance = 0.0f;
  o.transparent = state.transparent;
  o.width16 = state.width16;
  o.crop = state.crop;
  return o;
}

GameConvertRequest game_convert_request(const GameConvertWindowState& state,
                                        std::string output_dir) {
  GameConvertRequest r;
  // paths and heights are filled in step, so index i of one matches index i of the other, and
  // index 0 is the decor.
  for (const GameVisual& v : state.visuals) {
    r.paths.push_back(v.path);
    r.heights.push_back(v.height);
  }
  r.options = game_convert_options(state);
  r.palette_from = state.forced_palette;
  r.output_dir = std::move(output_dir);
  return r;
}

JobResult game_convert_thread(SharedState& shared, const GameConvertJob& job,
                              const GameConvertRequest& r) {
  return job(shared, r.paths, r.heights, r.options, r.palette_from, r.output_dir);
}

bool press_convert(App& app) {
  // A busy slot or an empty list returns before any dialog opens.
  if (app.job || app.game_convert.visuals.empty()) return false;
  const platform::dialogs::Answer folder =
      platform::dialogs::choose_folder(std::string("Dossier de sortie"));
  if (!folder) return false;
  // Everything is captured by value: the shared pointer, the job function and the request built
  // from the state as it is now. After this point the worker never reads the window state.
  return start_slot_job(app, kConvertJobName,
                        [shared = app.shared, f = app.jobs.game_convert,
                         request = game_convert_request(app.game_convert, folder->string())] {
                          return game_convert_thread(*shared, f, request);
                        });
}

// ---- the window's rows ----

void game_convert_add_clear(GameConvertWindowState& state) {
  if (window_button("+ Ajouter…")) game_convert_add(state);
  ImGui::SameLine();
  if (window_button("Vider", !state.visuals.empty())) state.visuals.clear();
}

bool game_convert_visual_row(GameVisual& visual, size_t index) {
  ImGui::PushID(int(index));
  // The stored height is clamped to 512 before narrowing, so a larger value shows as 512. A speed
  // of 0.25 means four units of mouse travel per pixel of height.
  int height = int(std::min<uint32_t>(visual.height, 512));
  ImGui::SetNextItemWidth(90.0f);
  if (ImGui::DragInt("##hauteur", &height, 0.25f, 0, 512, "%d px", ImGuiSliderFlags_AlwaysClamp)) {
    // Written back only when the drag changed it, clamped again to 0..512.
    visual.height = uint32_t(std::clamp(height, 0, 512));
  }
  ImGui::PopID();
  ImGui::SameLine();
  const std::string name = file_name(visual.path);
  ImGui::PushFont(theme::font(theme::TextStyle::Monospace));
  ImGui::TextUnformatted(name.c_str());
  ImGui::PopFont();
  record_item(name);
  // Only row 0 gets the "décor" chip, since the first visual is the level.
  if (index == 0) {
    ImGui::SameLine();
    chip("décor", kOrange);
    record_item("décor");
  }
  ImGui::SameLine();
  return remove_button(std::to_string(index));
}

void game_convert_visuals(GameConvertWindowState& state) {
  game_convert_add_clear(state);
  grey_text(state.visuals.empty() ? "Le premier visuel est le décor (ou le niveau)."
                                  : "hauteur en pixels Amiga — 0 : échelle commune");
  // Only the first clicked row is kept, and the erase waits until the loop ends, so the vector is
  // never resized while it is walked.
  std::optional<size_t> removed;
  for (size_t i = 0; i < state.visuals.size(); ++i) {
    if (game_convert_visual_row(state.visuals[i], i) && !removed) removed = i;
  }
  if (removed) state.visuals.erase(state.visuals.begin() + std::ptrdiff_t(*removed));
}

void game_convert_amiga_palette(GameConvertWindowState& state) {
  target_button(state, jeu::Cible::Ecs);
  ImGui::SameLine();
  target_button(state, jeu::Cible::Aga);
}

void game_convert_atari_palette(GameConvertWindowState& state) {
  target_button(state, jeu::Cible::AtariSt);
  ImGui::SameLine();
  target_button(state, jeu::Cible::AtariSte);
}

void game_convert_scale(GameConvertWindowState& state) {
  const jeu::TargetFacts& facts = jeu::facts(state.target);
  const std::string label = "Échelle auto (" + std::to_string(facts.screen_width) + "×" +
                            std::to_string(facts.screen_height) + ")";
  ImGui::Checkbox(label.c_str(), &state.auto_scale);
  record_item(label);
  if (state.auto_scale) return;
  ImGui::SameLine();
  ImGui::SliderFloat("échelle", &state.scale, 0.02f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
  record_item("échelle");
}

void game_convert_forced_palette(GameConvertWindowState& state) {
  if (window_button("Palette imposée (IFF)…")) choose_forced_palette(state);
  if (!state.forced_palette) return;
  ImGui::SameLine();
  const std::string name = file_name(*state.forced_palette);
  ImGui::TextUnformatted(name.c_str());
  record_item(name);
  ImGui::SameLine();
  if (remove_button("palette")) state.forced_palette.reset();
}

void checkbox(const char* label, bool& value) {
  ImGui::Checkbox(label, &value);
  record_item(label);
}

// An integer slider over a size_t field, held to [lo, hi].
void size_slider(const char* label, size_t& value, int lo, int hi, ImGuiSliderFlags flags = 0) {
  // The field is clamped before narrowing to int, so an out-of-range value shows as lo or hi. It
  // is written back only when the slider actually moves.
  int v = int(std::clamp<size_t>(value, size_t(lo), size_t(hi)));
  if (ImGui::SliderInt(label, &v, lo, hi, "%d", flags | ImGuiSliderFlags_AlwaysClamp)) {
    value = size_t(std::clamp(v, lo, hi));
  }
  record_item(std::string(label) + " " + std::to_string(lo) + ".." + std::to_string(hi));
}

void game_convert_machine(GameConvertWindowState& state) {
  game_convert_amiga_palette(state);
  game_convert_atari_palette(state);
  // Runs before the slider, so the slider's top is never below the current value.
  hold_colors(state);
  size_slider("registres", state.colors, 2, int(jeu::facts(state.target).max_registers));
  ImGui::SliderFloat("tramage", &state.dither, 0.0f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
  game_convert_scale(state);
  checkbox("Registre 0 transparent (sprites)", state.transparent);
  checkbox("Largeur multiple de 16 (BOB)", state.width16);
  checkbox("Rogner les marges transparentes", state.crop);
  game_convert_forced_palette(state);
}

void game_convert_tips(GameConvertWindowState& state) {
  // The Copper slider exists only for OCS/ECS; on other targets the value stays stored but
  // game_convert_options sends 0.
  if (state.target == jeu::Cible::Ecs) {
    size_slider("registres Copper", state.copper, 0, 8);
    grey_text("couleurs changées à chaque ligne, façon Elfmania");
  }
  checkbox("Découper en tuiles 16×16 (niveau + carte)", state.tiles16);
  if (!state.tiles16) return;
  // With a logarithmic scale, counts near 16 get more of the slider's travel than counts near
  // 1024.
  size_slider("tuiles au plus", state.max_tiles, 16, 1024, ImGuiSliderFlags_Logarithmic);
  grey_text("donner une hauteur au décor (ex. 256) garde sa largeur : niveau à défilement");
}

void window_game_convert(App& app) {
  GameConvertWindowState& state = app.game_convert;
  grey_text("Décors, sprites et objets d'un même jeu : même échelle, une seule palette.");
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  card(
      "Visuels", [&](float) { game_convert_visuals(state); }, kSection);
  card(
      "Machine et palette", [&](float) { game_convert_machine(state); }, kSection);
  card(
      "Astuces de la machine (décor)", [&](float) { game_convert_tips(state); }, kSection);
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
  // This is the same condition press_convert checks. When it is false, the button is disabled and
  // drawn in the darker colour.
  const bool enabled = !app.job && !state.visuals.empty();
  ImGui::PushStyleColor(ImGuiCol_Button, enabled ? vec4(0x964e1e) : vec4(0x2a2f3a));
  ImGui::PushStyleColor(ImGuiCol_Text, vec4(0xffffff));
  ImGui::PushFont(theme::gras_font(14.0f));
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = ImGui::Button("Convertir…", ImVec2(ImGui::GetContentRegionAvail().x, 32.0f));
  if (!enabled) ImGui::EndDisabled();
  ImGui::PopFont();
  // Pops both colours pushed above.
  ImGui::PopStyleColor(2);
  record_item("Convertir…", enabled);
  // Even after a click, nothing may start: press_convert still returns false if the folder dialog
  // is cancelled.
  if (pressed && enabled) press_convert(app);
}

}  // namespace pixoria::gui
