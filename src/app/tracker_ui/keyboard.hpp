#pragma once
// The pattern keyboard: keys played by their physical position (named as on a US keyboard, so
// that AZERTY and QWERTY play the same notes), arrows and page keys move the cursor, Backspace
// and Delete empty the cell, Escape gives the keys back to the drawing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "app/tracker_ui/state.hpp"

namespace pixoria::tracker_ui {

// One key press of the frame, from SDL: its physical key, its logical key (used only when the
// physical one is unknown), the modifiers held and whether it is an automatic repeat.
struct KeyPress {
  int scancode = 0;
  int keycode = 0;
  uint16_t mods = 0;
  bool repeat = false;
};

// The semitone offset of a note key from the C of the upper row, none for another key.
std::optional<int> note_offset(int scancode, int keycode);
// The period of the note of `offset` at `octave`, none outside C-1..B-3.
std::optional<uint16_t> note_period(uint8_t octave, int offset);

struct KeyOutcome {
  std::optional<uint16_t> note;  // the period of the last note entered
  bool escaped = false;
};

// Applies the frame's presses to the copy of the song through edits (st.cursor must be set) and
// then shows the cursor cell in the cell editor.
KeyOutcome keyboard_step(TrackerState& st, std::span<const KeyPress> keys);

}  // namespace pixoria::tracker_ui
