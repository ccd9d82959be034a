/*
 * Implements the shared state's message list, music-view flag and unsaved-work check. A message
 * first raises the flag when it begins with "musique", then goes into a queue capped at
 * kMaxMessages under the messages lock, and only after that lock is dropped is the repaint hook
 * taken and called.
 */
#include "app/state.hpp"

#include "app/crash.hpp"

namespace pixoria::state {

void poisoned_lock() {
  crash::fatal("un verrou de l'état partagé a été abandonné par un fil en échec");
}

std::shared_ptr<SharedState> SharedState::create(Document start) {
  return std::make_shared<SharedState>(std::move(start));
}

SharedState::SharedState(Document start)
    : messages(),
      document(std::move(start)),
      repaint(),
      live(),
      module() {}

void SharedState::append_message(std::string text) {
  if (text.starts_with("musique")) show_music.store(true, std::memory_order_relaxed);
  {
    auto list = messages.lock();
    list->push_back(std::move(text));
    while (list->size() > kMaxMessages) list->pop_front();
  }
  // The messages guard is already gone here, so a hook that reads the messages does not wait on a
  // lock this thread still holds.
  auto hook = repaint.lock();
  if (*hook) (*hook)();
}

std::string SharedState::last_message() {
  auto list = messages.lock();
  return list->empty() ? std::string() : list->back();
}

bool SharedState::take_show_music() { return show_music.exchange(false); }

bool song_unsaved(const tracker::Module& song, const tracker::Module& saved) {
  return song != saved && song != tracker::Module::make_new();
}

bool SharedState::has_unsaved_work() {
  // The document guard is a temporary that ends with this statement, so the module lock is taken
  // only after it is released and the two are never held together.
  if (document.lock()->has_unsaved_changes()) return true;
  auto slot = module.lock();
  return song_unsaved(slot->song, slot->saved);
}

void log_action(SharedState& state, std::string_view text) {
  state.append_message(std::string(text));
}

void log_action_owned(SharedState& state, std::string text) {
  state.append_message(std::move(text));
}

}  // namespace pixoria::state
