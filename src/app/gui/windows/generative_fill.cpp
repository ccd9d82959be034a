/*
 * Offers the last brush cut as the zone to repaint and starts the generative-fill job on it.
 * window_generative_fill shows the zone and the prompt, and its "Peindre" button calls
 * start_generative_fill. That function copies the prompt and the zone's rectangle into the job's
 * lambda, then closes the window only if the slot took the job.
 */
#include "app/gui/windows/generative_fill.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/gui/app.hpp"
#include "app/gui/menus.hpp"
#include "app/gui/workers.hpp"

namespace pixoria::gui {

std::string generative_fill_zone_label(const ZoneRect& z) {
  return "Zone : la dernière brosse découpée (" + std::to_string(z.w) + "×" + std::to_string(z.h) +
         " en " + std::to_string(z.x) + "," + std::to_string(z.y) + ")";
}

paint::Shape generative_fill_shape(const ZoneRect& z) {
  // The integer zone becomes a float rectangle of its corner and size; for example, 64×48 at 10,20
  // gives {10, 20, 64, 48}.
  return paint::Shape{paint::Rect{float(z.x), float(z.y), float(z.w), float(z.h)}};
}

void start_generative_fill(App& app) {
  if (!app.tools.cut_zone || app.job) return;
  const paint::Shape shape = generative_fill_shape(*app.tools.cut_zone);
  const bool started = start_slot_job(
      app, "remplissage génératif",
      [shared = app.shared, f = app.jobs.generative_fill, prompt = app.generative_fill.prompt,
       shape] { return f(*shared, shape, prompt, 0.35f, 0.45f); });
  // If the slot refused the job, the window stays open with its prompt.
  if (started) app.generative_fill.open = false;
}

void window_generative_fill(App& app) {
  if (!app.tools.cut_zone) {
    ImGui::TextUnformatted("Découpe d'abord la zone à repeindre avec l'outil Brosse (b).");
    return;
  }
  const std::string zone = generative_fill_zone_label(*app.tools.cut_zone);
  ImGui::TextUnformatted(zone.c_str());
  record_item(zone);
  ImGui::TextUnformatted("Quoi ?");
  record_item("Quoi ?");
  ImGui::SameLine();
  ImGui::InputText("##quoi", &app.generative_fill.prompt);
  record_item("quoi");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "en anglais de préférence");
  ImGui::TextUnformatted(
      "L'IA locale repeint la zone dans le style de l'image ; en mode Amiga, dans la palette "
      "(~40 s).");
  // free is false while any job holds the slot, whichever job it is.
  const bool free = !app.job.has_value();
  if (!free) ImGui::BeginDisabled();
  const bool clicked = ImGui::Button("Peindre");
  if (!free) ImGui::EndDisabled();
  record_item("Peindre", free);
  if (clicked && free) start_generative_fill(app);
}

}  // namespace pixoria::gui
