#pragma once
// A question with two answers, asked with the platform's native message box over the window
// ("Des modifications ne sont pas enregistrées. Quitter quand même ?" with "Quitter" and
// "Annuler"). Modal on the calling (window) thread; never ask while holding a lock.
#include <functional>
#include <string>

namespace pixoria::platform::question {

struct Question {
  std::string title;
  std::string text;
  std::string confirm;  // the button that goes on
  std::string cancel;   // the button that keeps everything as it was: Escape and Return
  bool operator==(const Question&) const = default;
};

// Whether the person chose `confirm`. The box stands over the registered main window
// (platform::desktop), transient for it. A box that cannot be shown answers `cancel`, so that
// nothing is lost without a question; why goes to standard error.
bool ask(const Question& question);

// Replaces the message box by `backend` (tests answer without a window); an empty function
// brings the native box back.
using Backend = std::function<bool(const Question&)>;
void set_backend(Backend backend);

}  // namespace pixoria::platform::question
