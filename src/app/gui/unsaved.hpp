#pragma once
// The questions asked before work that was not saved is dropped: the window's close while the
// page or the song changed since they were last saved or opened, and the music workspace's
// "Nouveau" and "Ouvrir…" over a song not saved. The window asks them itself, in a modal drawn
// over its page while the loop, the MCP server and the window manager's pings go on: a question
// is a pending record with what to do on "Quitter" or "Remplacer", answered a later frame.
#include <functional>
#include <optional>
#include <string>

#include "app/state.hpp"

namespace pixoria::gui {

// A question with two answers.
struct Question {
  std::string title;
  std::string text;
  std::string confirm;  // the button that goes on
  std::string cancel;   // the button that keeps everything as it was: Escape and Return
  bool operator==(const Question&) const = default;
};

// « Des modifications ne sont pas enregistrées. Quitter quand même ? », "Quitter", "Annuler".
Question quit_question();
// « La chanson n'est pas enregistrée. La remplacer quand même ? », "Remplacer", "Annuler".
Question replace_song_question();

// What the window does when the person confirms.
enum class OnConfirm : uint8_t { Quit, NewSong, OpenSong };

struct PendingQuestion {
  Question question;
  OnConfirm then = OnConfirm::Quit;
  bool operator==(const PendingQuestion&) const = default;
};

// The one question the window shows at a time.
struct Asking {
  std::optional<PendingQuestion> pending;

  // Shows `question` unless one is up already (questions never stack): whether it was taken.
  bool ask(Question question, OnConfirm then);
  // The person's answer to the question up: what to do when it was confirmed. The question is
  // gone either way; nothing when none was up.
  std::optional<OnConfirm> answer(bool confirmed);
};

// What a close request of the window manager or of SDL's quit leads to.
enum class CloseStep : uint8_t {
  CloseNow,  // nothing would be lost
  Asked,     // the quit question is up (asked now, or already up: a second one does not stack)
  Later,     // another question is up: the request waits for its answer
};
CloseStep request_close(SharedState& shared, Asking& asking);

// Whether the music workspace may replace `song` (its copy of the shared song, this frame's
// edits included) at once: it holds nothing unsaved. Otherwise the window asks first.
bool may_replace_song_now(SharedState& shared, const tracker::Module& song);

// Replaces the window's modal by `answerer` (the window tests answer without drawing); an empty
// function brings the modal back.
using Answerer = std::function<bool(const Question&)>;
void set_answerer(Answerer answerer);
// The installed answerer, empty when the window draws its modal.
Answerer answerer();

// Draws the pending question as a modal over the window, in the window's font and scale, or
// gives it to the answerer when one is installed. "Annuler" also on Return and Escape. Gives the
// person's answer on the frame it came; nothing while the question waits or when none is up.
// Between ImGui::NewFrame and ImGui::Render, outside any window. `noted`: the workspace shown
// lists its controls through note_item (the music and game workspaces), not only record_item.
std::optional<bool> question_frame(const PendingQuestion& pending, bool noted = false);

}  // namespace pixoria::gui
