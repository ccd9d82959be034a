#pragma once
// The questions asked before work that was not saved is dropped: the window's close while the
// page or the song changed since they were last saved or opened, and the music workspace's
// "Nouveau" and "Ouvrir…" over a song not saved.
#include "app/state.hpp"
#include "platform/question.hpp"

namespace pixoria::gui {

// « Des modifications ne sont pas enregistrées. Quitter quand même ? », "Quitter", "Annuler".
platform::question::Question quit_question();
// « La chanson n'est pas enregistrée. La remplacer quand même ? », "Remplacer", "Annuler".
platform::question::Question replace_song_question();

// Whether the window may close now: nothing would be lost, or the person chose "Quitter". Asks
// with no lock held.
bool may_close(SharedState& shared);
// Whether the music workspace may replace `song` (its copy of the shared song, this frame's
// edits included): it holds nothing unsaved, or the person chose to replace it.
bool may_replace_song(SharedState& shared, const tracker::Module& song);

}  // namespace pixoria::gui
