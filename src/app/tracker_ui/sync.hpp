#pragma once
// The window's copy of the shared song. The copy is taken again only when the slot's revision
// moved; the frame's edits go to the copy at once. At the write-back an unmoved revision lets the
// copy replace the song; a moved one means a tool changed the song meanwhile, and the edits are
// applied again to the song as it now is, so that neither change is lost (the person's wins on
// the same cell or field).
#include "app/state.hpp"
#include "app/tracker_ui/state.hpp"

namespace pixoria::tracker_ui {

// Frame step 3: brings the copy up to date under the module lock.
void take_copy(TrackerState& st, SharedState& shared);
// Frame step 9: writes the frame's edits back, if there are any, and forgets them.
void write_back(TrackerState& st, SharedState& shared);

}  // namespace pixoria::tracker_ui
