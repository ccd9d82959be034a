/*
 * Draws the "Envoyer vers l'Amiga" window and turns its button presses into serial work. A
 * one-shot send runs on a detached thread that fills the window's job slot through a promise,
 * while the live link is started, stopped and polled through the `serie` calls on the shared
 * state. `window_send_amiga` runs each frame: it reads the live status once and uses it both to
 * pick the buttons and to decide whether the window must keep repainting.
 */
#include "app/gui/windows/send_amiga.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <future>
#include <thread>

#include "app/amiga/serie.hpp"
#include "app/gui/menus.hpp"
#include "app/gui/workers.hpp"

namespace pixoria::gui {

JobResult amiga_send_thread(std::shared_ptr<SharedState> shared, std::string target,
                            uint32_t baud) {
  // The send runs on the worker thread, and its report or error text becomes the job's result.
  return serie::send_page(*shared, target, baud);
}

void press_send(const std::shared_ptr<SharedState>& shared, const SendAmigaWindowState& state,
                std::optional<Job>& job) {
  // Detached: the window polls the future and never waits for the send.
  std::promise<JobResult> done;
  // The slot is filled before the thread starts, so the same frame already sees the job as busy
  // and greys out both "Envoyer" and "● En direct".
  job.emplace(Job{kSendJobName, done.get_future()});
  // The lambda owns the promise, a copy of the shared pointer and copies of the target and speed,
  // so later edits in the window or a closed window don't reach a send in progress.
  std::thread([done = std::move(done), shared, target = state.target, baud = state.baud]() mutable {
    done.set_value(amiga_send_thread(shared, target, baud));
    // `wake_window` builds the repaint call and it runs at once, after the value is set, so the
    // next frame finds the future ready.
    wake_window(shared)();
  }).detach();
}

void press_live(SharedState& shared, const SendAmigaWindowState& state, std::string& status) {
  auto started = serie::start_live(shared, state.target, state.baud);
  // The status line gets either the text returned on success or the error text.
  status = started ? *started : started.error();
}

void press_stop_live(SharedState& shared, std::string& status) {
  // When `stop_live` returns no text, the status line is cleared to an empty string.
  status = serie::stop_live(shared).value_or(std::string());
}

void send_amiga_port_hint(SendAmigaWindowState& state) {
  ImGui::TextUnformatted("Port");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(200.0f);
  ImGui::InputText("##cible", &state.target);
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("%s",
                      "COM3 : vrai Amiga (câble null-modem)\n127.0.0.1:1234 : WinUAE, port série "
                      "en TCP");
  }
}

void baud_choice(SendAmigaWindowState& state) {
  ImGui::TextUnformatted("Débit");
  for (const uint32_t baud : kSendBauds) {
    ImGui::SameLine();
    const std::string label = std::to_string(baud);
    // Each button is only as wide as its number, so the five speeds fit on one row next to
    // "Débit".
    if (ImGui::Selectable(label.c_str(), state.baud == baud, 0,
                          ImGui::CalcTextSize(label.c_str()))) {
      state.baud = baud;
    }
    record_item(label);
  }
}

// A button drawn disabled when `enabled` is false; true when pressed.
bool button(const char* label, bool enabled) {
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = ImGui::Button(label);
  if (!enabled) ImGui::EndDisabled();
  record_item(label, enabled);
  // A click on a disabled button never counts, whatever ImGui reports.
  return pressed && enabled;
}

void send_amiga_buttons(const std::shared_ptr<SharedState>& shared, SendAmigaWindowState& state,
                        std::optional<Job>& job, std::string& status, bool live) {
  const bool job_free = !job.has_value();
  // "Envoyer" is refused while another job holds the slot and while the live link runs.
  if (button("Envoyer", job_free && !live)) press_send(shared, state, job);
  ImGui::SameLine();
  if (live) {
    if (button("■ Arrêter le direct", true)) press_stop_live(*shared, status);
    // While live, the only choice offered is stopping; the start button and its tooltip are
    // skipped.
    return;
  }
  const bool pressed = button("● En direct", job_free);
  // The flag lets the tooltip appear even when the button is greyed out because the job slot is
  // busy.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s",
                      "L'Amiga suit la page pendant que tu peins (ou que l'IA peint) : seules les "
                      "zones modifiées voyagent.");
  }
  if (pressed) press_live(*shared, state, status);
}

void window_send_amiga(const std::shared_ptr<SharedState>& shared, SendAmigaWindowState& state,
                       std::optional<Job>& job, std::string& status) {
  ImGui::TextUnformatted("Sur l'Amiga, lancer d'abord dans un Shell :  VUVezi 38400");
  send_amiga_port_hint(state);
  baud_choice(state);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
  ImGui::TextUnformatted(
      "L'image s'affiche en plein écran, cycles de couleurs animés par le chipset ; elle est "
      "aussi enregistrée dans RAM:IA.iff. Une page PC part en AGA 256 couleurs.");
  ImGui::PopTextWrapPos();
  // An empty result means no live link exists. Otherwise its `running` flag picks which set of
  // buttons is drawn.
  const auto stats = serie::live_status(*shared);
  send_amiga_buttons(shared, state, job, status, stats && stats->running);
  // The counters move on their own: a link that exists asks for a repaint soon.
  state.refresh = stats.has_value();
  if (stats) {
    const std::string text = serie::live_status_text(*stats);
    ImGui::TextUnformatted(text.c_str());
    record_item(text);
  }
}

}  // namespace pixoria::gui
