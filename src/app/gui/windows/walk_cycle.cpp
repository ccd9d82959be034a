#include "app/gui/windows/walk_cycle.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/gui/app.hpp"
#include "app/gui/menus.hpp"
#include "app/gui/workers.hpp"

namespace pixoria::gui {
namespace {

// Cuts the blank characters from both ends. For example, " \tgoblin \n" gives "goblin", and a
// string of blanks only gives an empty view.
std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  const size_t a = s.find_first_not_of(kBlanks);
  if (a == std::string_view::npos) return {};
  // The length runs from the first to the last non-blank character, both included.
  return s.substr(a, s.find_last_not_of(kBlanks) - a + 1);
}

}  // namespace

std::string walk_cycle_zone_label(const std::optional<ZoneRect>& z) {
  if (!z) return "Découpe d'abord le personnage avec l'outil Brosse (b) — sinon toute la page";
  return "Personnage : la dernière brosse découpée (" + std::to_string(z->w) + "×" +
         std::to_string(z->h) + " en " + std::to_string(z->x) + "," + std::to_string(z->y) + ")";
}

jobs::WalkRequest walk_request(const WalkCycleWindowState& state,
                               const std::optional<ZoneRect>& zone, uint32_t page_width,
                               uint32_t page_height) {
  jobs::WalkRequest r;
  // Without a cut zone the whole page is used, from 0,0 at full width and height.
  const ZoneRect z = zone.value_or(ZoneRect{0, 0, page_width, page_height});
  // The sides are clamped to 1 to INT32_MAX. A zero side becomes 1, and an unsigned side too large
  // for a signed int cannot wrap to a negative.
  r.region = {z.x, z.y, int32_t(std::clamp<uint32_t>(z.w, 1, INT32_MAX)),
              int32_t(std::clamp<uint32_t>(z.h, 1, INT32_MAX))};
  r.poses = std::clamp<uint32_t>(state.poses, 2, 8);
  r.left = state.to_left;
  const std::string_view who = trimmed(state.description);
  // A blank description is left unset rather than sent empty.
  if (!who.empty()) r.description = std::string(who);
  r.dither = 0.25f;
  return r;
}

void start_walk_cycle(App& app) {
  // A second press while a worker already exists does nothing.
  if (app.walk_cycle.worker) return;
  uint32_t w = 0, h = 0;
  {
    // The page size is read under the lock, which is released before the worker starts.
    auto doc = app.shared->document.lock();
    w = doc->page.width();
    h = doc->page.height();
  }
  const jobs::WalkRequest request = walk_request(app.walk_cycle, app.tools.cut_zone, w, h);
  // The worker owns copies of the shared pointer, the job function and the request, and never
  // touches `App`.
  auto handle = try_start_worker(
      [shared = app.shared, f = app.jobs.walk_cycle, request] { return f(*shared, request); },
      wake_window(app.shared));
  if (!handle) {
    app.status = "cycle de marche : " + handle.error();
    // When the thread can't start, the window stays open and no worker is kept.
    return;
  }
  app.status = "cycle de marche : l'IA travaille…";
  app.walk_cycle.worker = std::move(*handle);
  app.walk_cycle.open = false;
}

void window_walk_cycle(App& app) {
  WalkCycleWindowState& state = app.walk_cycle;
  const std::string zone = walk_cycle_zone_label(app.tools.cut_zone);
  ImGui::TextUnformatted(zone.c_str());
  record_item(zone);
  // The stored count is clamped before it is shown, so a value outside 2 to 8 appears as its
  // nearest bound.
  int poses = int(std::clamp<uint32_t>(state.poses, 2, 8));
  if (ImGui::SliderInt("poses", &poses, 2, 8, "%d", ImGuiSliderFlags_AlwaysClamp)) {
    state.poses = uint32_t(std::clamp(poses, 2, 8));
  }
  if (ImGui::Selectable("vers la droite →", !state.to_left, 0,
                        ImGui::CalcTextSize("vers la droite →"))) {
    state.to_left = false;
  }
  ImGui::SameLine();
  if (ImGui::Selectable("← vers la gauche", state.to_left, 0,
                        ImGui::CalcTextSize("← vers la gauche"))) {
    state.to_left = true;
  }
  ImGui::TextUnformatted("Qui est-ce ?");
  ImGui::SameLine();
  ImGui::InputTextWithHint("##qui", "en anglais de préférence, ex. « a goblin with a sword »",
                           &state.description);
  ImGui::TextUnformatted(
      "L'IA locale efface le personnage du décor, le dessine de profil puis pose par pose "
      "(~2 min).");
  // "Lancer" is greyed out from the moment a worker starts until its result is collected.
  const bool free = !state.worker.has_value();
  if (!free) ImGui::BeginDisabled();
  const bool clicked = ImGui::Button("Lancer");
  if (!free) ImGui::EndDisabled();
  record_item("Lancer", free);
  if (clicked && free) start_walk_cycle(app);
}

}  // namespace pixoria::gui
