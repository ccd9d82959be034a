/*
 * Keeps the window's song copy in step with the shared module slot, under the slot's lock. The
 * copy is refreshed at the start of a frame, and at the end the frame's queued edits are written
 * back.
 */
#include "app/tracker_ui/sync.hpp"

namespace pixoria::tracker_ui {

void take_copy(TrackerState& st, SharedState& shared) {
  // The edits and the opened song are cleared even when the copy is kept, so the list only holds
  // the edits of this frame.
  st.edits.clear();
  st.opened.reset();
  auto slot = shared.module.lock();
  if (st.copy_revision == slot->revision) return;
  st.copy = slot->song;
  st.copy_revision = slot->revision;
}

void write_back(TrackerState& st, SharedState& shared) {
  if (st.edits.empty()) return;
  {
    auto slot = shared.module.lock();
    if (st.copy_revision == slot->revision) {
      // No other writer bumped the revision, so the copy already holds exactly the shared song
      // plus this frame's edits.
      slot->song = st.copy;
    } else {
      // The edits are replayed on the newer song, and the copy is taken from the result so both
      // agree.
      for (const Edit& e : st.edits) apply_edit(slot->song, e);
      st.copy = slot->song;
    }
    // The new revision is stored in the copy, so the next take_copy sees no change and skips the
    // copy.
    st.copy_revision = ++slot->revision;
    // saved takes the opened song as it was before any later edits in this frame.
    if (st.opened) slot->saved = std::move(*st.opened);
  }
  st.edits.clear();
  st.opened.reset();
}

}  // namespace pixoria::tracker_ui
