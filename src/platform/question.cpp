/*
 * Asks a two-answer question through either a backend installed with set_backend or an SDL message
 * box over the main window. g_backend is shared and guarded by g_mutex. ask() copies it under the
 * lock and calls it after releasing the lock, so a backend may itself call set_backend.
 */
#include "platform/question.hpp"

#include <SDL.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "platform/desktop.hpp"

namespace pixoria::platform::question {
namespace {

std::mutex g_mutex;
Backend g_backend;

bool native(const Question& q, SDL_Window* parent) {
  constexpr int kConfirm = 1, kCancel = 0;
  // The cancel button takes both Return and Escape, so a keystroke never confirms.
  const std::array<SDL_MessageBoxButtonData, 2> buttons{{
      {0, kConfirm, q.confirm.c_str()},
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kCancel,
       q.cancel.c_str()},
  }};
  const SDL_MessageBoxData box{SDL_MESSAGEBOX_WARNING | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT,
                               parent,
                               q.title.c_str(),
                               q.text.c_str(),
                               int(buttons.size()),
                               buttons.data(),
                               nullptr};
  // Starts as cancel, so any answer other than the confirm id counts as no.
  int chosen = kCancel;
  if (SDL_ShowMessageBox(&box, &chosen) != 0) {
    const std::string line = "question : " + std::string(SDL_GetError()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    // A box that fails to show answers cancel.
    return false;
  }
  return chosen == kConfirm;  // a box closed by its title bar answers -1
}

}  // namespace

bool ask(const Question& question) {
  Backend backend;
  {
    std::lock_guard lock(g_mutex);
    backend = g_backend;
  }
  // An empty function tests false, so the native box is used.
  if (backend) return backend(question);
  return native(question, desktop::main_window());
}

void set_backend(Backend backend) {
  std::lock_guard lock(g_mutex);
  g_backend = std::move(backend);
}

}  // namespace pixoria::platform::question
