#include "app/gui/unsaved.hpp"

namespace pixoria::gui {

platform::question::Question quit_question() {
  return {"Orvanel Studio", "Des modifications ne sont pas enregistrées. Quitter quand même ?",
          "Quitter", "Annuler"};
}

platform::question::Question replace_song_question() {
  return {"Orvanel Studio", "La chanson n'est pas enregistrée. La remplacer quand même ?",
          "Remplacer", "Annuler"};
}

bool may_close(SharedState& shared) {
  if (!shared.has_unsaved_work()) return true;
  return platform::question::ask(quit_question());
}

bool may_replace_song(SharedState& shared, const tracker::Module& song) {
  bool unsaved = false;
  {
    auto slot = shared.module.lock();
    unsaved = song_unsaved(song, slot->saved);
  }
  return !unsaved || platform::question::ask(replace_song_question());
}

}  // namespace pixoria::gui
