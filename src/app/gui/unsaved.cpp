#include "app/gui/unsaved.hpp"

#include <SDL_keycode.h>
#include <imgui.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "app/gui/items_seam.hpp"
#include "app/gui/menus.hpp"
#include "app/gui/shortcuts.hpp"

namespace pixoria::gui {

Question quit_question() {
  return {"Orvanel Studio", "Des modifications ne sont pas enregistrées. Quitter quand même ?",
          "Quitter", "Annuler"};
}

Question replace_song_question() {
  return {"Orvanel Studio", "La chanson n'est pas enregistrée. La remplacer quand même ?",
          "Remplacer", "Annuler"};
}

bool Asking::ask(Question question, OnConfirm then) {
  if (pending) return false;
  pending = PendingQuestion{std::move(question), then};
  return true;
}

std::optional<OnConfirm> Asking::answer(bool confirmed) {
  if (!pending) return std::nullopt;
  const OnConfirm then = pending->then;
  pending.reset();
  if (!confirmed) return std::nullopt;
  return then;
}

CloseStep request_close(SharedState& shared, Asking& asking) {
  if (asking.pending)
    return asking.pending->then == OnConfirm::Quit ? CloseStep::Asked : CloseStep::Later;
  if (!shared.has_unsaved_work()) return CloseStep::CloseNow;
  asking.ask(quit_question(), OnConfirm::Quit);
  return CloseStep::Asked;
}

bool may_replace_song_now(SharedState& shared, const tracker::Module& song) {
  auto slot = shared.module.lock();
  return !song_unsaved(song, slot->saved);
}

namespace {

std::mutex g_mutex;
Answerer g_answerer;

// Return, Enter or Escape went down since the last frame: presses and releases that come
// between two frames never show in the toolkit's key state, the window's own events do.
bool cancel_key_pressed() {
  if (escape_pressed_this_frame()) return true;
  for (const InputEvent& e : pending_shortcut_events()) {
    if (e.kind == InputEvent::Kind::Press && !e.repeat &&
        (e.keycode == SDLK_RETURN || e.keycode == SDLK_KP_ENTER || e.keycode == SDLK_ESCAPE))
      return true;
  }
  return false;
}

// The modal's controls in the window tests' list, by "question:" and their text: with the
// drawing workspace's items, and with those the other workspaces note.
void list_item(const std::string& label, bool noted) {
  const std::string item = "question:" + label;
  record_item(item);
  if (noted) note_item(item.c_str());
}

}  // namespace

void set_answerer(Answerer a) {
  std::lock_guard lock(g_mutex);
  g_answerer = std::move(a);
}

Answerer answerer() {
  std::lock_guard lock(g_mutex);
  return g_answerer;
}

std::optional<bool> question_frame(const PendingQuestion& pending, bool noted) {
  if (const Answerer a = answerer()) return a(pending.question);
  const Question& q = pending.question;
  // The title is shown; the id after "###" keeps one popup whatever the title.
  const std::string name = q.title + "###question";
  if (!ImGui::IsPopupOpen(name.c_str())) ImGui::OpenPopup(name.c_str());
  const ImGuiViewport* view = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(
      ImVec2(view->Pos.x + view->Size.x * 0.5f, view->Pos.y + view->Size.y * 0.5f),
      ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  std::optional<bool> answer;
  if (!ImGui::BeginPopupModal(name.c_str(), nullptr,
                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                  ImGuiWindowFlags_NoSavedSettings))
    return answer;
  ImGui::TextUnformatted(q.text.c_str());
  list_item(q.text, noted);
  ImGui::Spacing();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float confirm_w = ImGui::CalcTextSize(q.confirm.c_str()).x + style.FramePadding.x * 2;
  const float cancel_w = ImGui::CalcTextSize(q.cancel.c_str()).x + style.FramePadding.x * 2;
  // The two answers at the right, the one that keeps everything last.
  const float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::SetCursorPosX(
      std::max(ImGui::GetCursorPosX(), right - confirm_w - cancel_w - style.ItemSpacing.x));
  if (ImGui::Button(q.confirm.c_str())) answer = true;
  list_item(q.confirm, noted);
  ImGui::SameLine();
  if (ImGui::Button(q.cancel.c_str())) answer = false;
  list_item(q.cancel, noted);
  ImGui::SetItemDefaultFocus();
  if (!answer && cancel_key_pressed()) answer = false;
  if (answer) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return answer;
}

}  // namespace pixoria::gui
