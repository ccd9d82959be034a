/*
 * Applies tracker edits to a song. apply_edit hands an Edit variant to the Apply visitor, which
 * has one overload per edit kind and changes the module in place. edit applies the change to the
 * window's copy at once and queues it in st.edits, so write_back can apply it again to a song that
 * a tool has changed in the meantime.
 */
#include "app/tracker_ui/state.hpp"

#include <algorithm>

namespace pixoria::tracker_ui {
namespace {

// Gives null for a slot past the end of samples, so every sample edit on a missing slot does
// nothing.
tracker::Sample* slot_of(tracker::Module& song, size_t slot) {
  return slot < song.samples.size() ? &song.samples[slot] : nullptr;
}

struct Apply {
  tracker::Module& song;
  // An out-of-range pattern, row or channel drops the edit silently rather than growing the song.
  void operator()(const EditCell& e) const {
    if (e.pattern < song.patterns.size() && e.row < tracker::kRows &&
        e.channel < tracker::kChannels)
      song.patterns[e.pattern].rows[e.row][e.channel] = e.cell;
  }
  void operator()(const EditSampleName& e) const {
    if (auto* s = slot_of(song, e.slot)) s->name = e.name;
  }
  void operator()(const EditSampleVolume& e) const {
    if (auto* s = slot_of(song, e.slot)) s->volume = e.volume;
  }
  void operator()(const EditSampleFinetune& e) const {
    if (auto* s = slot_of(song, e.slot)) s->finetune = e.finetune;
  }
  void operator()(const EditSound& e) const {
    if (auto* s = slot_of(song, e.slot)) *s = e.sample;
  }
  void operator()(const EditTitle& e) const { song.title = e.title; }
  // The patterns grow so that every number in the order exists. For example, order {0, 3} on a
  // two-pattern song appends patterns 2 and 3. An empty order still leaves at least pattern 0.
  void operator()(const EditOrder& e) const {
    song.order = e.order;
    const size_t highest = e.order.empty() ? 0 : *std::max_element(e.order.begin(), e.order.end());
    while (highest >= song.patterns.size()) song.patterns.emplace_back();
  }
  void operator()(const EditAddPattern&) const {
    // A full song of 64 patterns ignores the request.
    if (song.patterns.size() < 64) song.patterns.emplace_back();
  }
  void operator()(const EditNewModule& e) const { song = e.module; }
};

}  // namespace

void TrackerState::stop_player() {
  if (!song_player) return;
  platform::sound::stop(song_player->process);
  song_player.reset();
}

void apply_edit(tracker::Module& song, const Edit& edit) { std::visit(Apply{song}, edit); }

void edit(TrackerState& st, Edit e) {
  apply_edit(st.copy, e);
  st.edits.push_back(std::move(e));
}

}  // namespace pixoria::tracker_ui
