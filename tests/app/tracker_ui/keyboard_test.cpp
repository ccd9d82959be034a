// The pattern keyboard on SDL presses: notes by physical key, cursor moves, deletion, Escape.
#include "app/tracker_ui/keyboard.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace pixoria;
using tracker_ui::KeyPress;
using tracker_ui::TrackerState;

// Only the physical key and the modifiers are set: the logical key is 0, so the note comes from
// the scancode, whatever the keyboard layout.
KeyPress key(SDL_Scancode code, uint16_t mods = 0) { return {code, 0, mods, false}; }

// One row of the table: the tracker state before, the keys sent, then the cell and cursor expected
// afterwards.
struct KeyCase {
  const char* what;
  uint8_t octave;
  size_t step;
  size_t row, channel;
  std::vector<KeyPress> keys;
  tracker::Cell before;  // at (row, channel)
  size_t write_row;      // where the cell is looked at afterwards
  tracker::Cell want;
  // std::nullopt means no cursor is left at all, as after Escape.
  std::optional<std::pair<size_t, size_t>> cursor;
};

// Worked values: Q at octave 2 writes period 214 (C-3) and Z writes 428 (C-2), while Z at octave 1
// writes 856. The cursor moves down by `step` but stops at row 63, so row 62 plus 4 lands on 63.
// Backspace at row 5 with step 2 empties the cell and lands on row 7.
TEST(TrackerKeyboard, KeysOfTheTable) {
  const std::vector<KeyCase> cases = {
      {"Q at octave 2 is C-3", 2, 1, 0, 0, {key(SDL_SCANCODE_Q)}, {}, 0, {214, 3, 0, 0}, {{1, 0}}},
      {"Z at octave 2 is C-2", 2, 1, 1, 0, {key(SDL_SCANCODE_Z)}, {}, 1, {428, 3, 0, 0}, {{2, 0}}},
      {"I at octave 2 is past B-3", 2, 1, 0, 0, {key(SDL_SCANCODE_I)}, {}, 0, {}, {{0, 0}}},
      {"Z at octave 1 is C-1", 1, 1, 0, 0, {key(SDL_SCANCODE_Z)}, {}, 0, {856, 3, 0, 0}, {{1, 0}}},
      {"O at octave 1 is D-3", 1, 1, 0, 0, {key(SDL_SCANCODE_O)}, {}, 0, {190, 3, 0, 0}, {{1, 0}}},
      {"comma is the upper C",
       2,
       1,
       0,
       0,
       {key(SDL_SCANCODE_COMMA)},
       {},
       0,
       {214, 3, 0, 0},
       {{1, 0}}},
      {"the effect stays",
       2,
       1,
       0,
       0,
       {key(SDL_SCANCODE_E)},
       {428, 1, 0xC, 0x20},
       0,
       {170, 3, 0xC, 0x20},
       {{1, 0}}},
      {"step 0 stays on the row",
       2,
       0,
       4,
       2,
       {key(SDL_SCANCODE_Q)},
       {},
       4,
       {214, 3, 0, 0},
       {{4, 2}}},
      {"step 4 stops at row 63",
       2,
       4,
       62,
       0,
       {key(SDL_SCANCODE_Q)},
       {},
       62,
       {214, 3, 0, 0},
       {{63, 0}}},
      {"Ctrl plays nothing", 2, 1, 0, 0, {key(SDL_SCANCODE_Q, KMOD_LCTRL)}, {}, 0, {}, {{0, 0}}},
      {"Alt plays nothing", 2, 1, 0, 0, {key(SDL_SCANCODE_Q, KMOD_LALT)}, {}, 0, {}, {{0, 0}}},
      {"Shift does not matter",
       2,
       1,
       0,
       0,
       {key(SDL_SCANCODE_Q, KMOD_LSHIFT)},
       {},
       0,
       {214, 3, 0, 0},
       {{1, 0}}},
      {"Backspace empties and steps",
       2,
       2,
       5,
       0,
       {key(SDL_SCANCODE_BACKSPACE)},
       {428, 1, 1, 2},
       5,
       {},
       {{7, 0}}},
      {"Page Down stops at 63", 2, 1, 50, 0, {key(SDL_SCANCODE_PAGEDOWN)}, {}, 50, {}, {{63, 0}}},
      {"Page Up stops at 0", 2, 1, 10, 0, {key(SDL_SCANCODE_PAGEUP)}, {}, 10, {}, {{0, 0}}},
      {"Right stops at channel 3", 2, 1, 0, 3, {key(SDL_SCANCODE_RIGHT)}, {}, 0, {}, {{0, 3}}},
      {"Escape then arrows",
       2,
       1,
       3,
       1,
       {key(SDL_SCANCODE_ESCAPE), key(SDL_SCANCODE_DOWN)},
       {},
       3,
       {},
       std::nullopt},
      {"unknown physical key: the logical one",
       2,
       1,
       0,
       0,
       {KeyPress{SDL_SCANCODE_UNKNOWN, SDLK_w, 0, false}},
       {},
       0,
       {190, 3, 0, 0},
       {{1, 0}}},
  };
  // Each case starts from a fresh state, so no earlier case's cursor or cell can leak into the
  // next. Instrument 3 is why every written cell expects 3 in its second field.
  for (const KeyCase& c : cases) {
    TrackerState st;
    st.octave = c.octave;
    st.step = c.step;
    st.instrument = 3;
    st.cursor = {c.row, c.channel};
    st.copy.patterns[0].rows[c.row][c.channel] = c.before;
    // The keys act on st.copy, pattern 0, which is why `before` is planted there and the result is
    // read back from there.
    tracker_ui::keyboard_step(st, c.keys);
    EXPECT_EQ(st.copy.patterns[0].rows[c.write_row][c.channel], c.want) << c.what;
    EXPECT_EQ(st.cursor, c.cursor) << c.what;
  }
}

// Q writes C-3 at row 0 and steps to row 1, then W writes D-3 there and steps to row 2. There are
// two edits, one per note.
TEST(TrackerKeyboard, NotesAreEditsAndTheEditorShowsTheCursorCell) {
  TrackerState st;
  st.cursor = {0, 0};
  const std::vector<KeyPress> keys = {key(SDL_SCANCODE_Q), key(SDL_SCANCODE_W)};
  const auto out = tracker_ui::keyboard_step(st, keys);
  EXPECT_EQ(out.note, 190);  // the last note entered, D-3
  EXPECT_EQ(st.edits.size(), 2u);
  // The cursor now sits on the empty row 2, so the text shows an empty cell.
  EXPECT_EQ(st.cell_text, "--- .. ...");
  st.cursor = {0, 0};
  // Even an empty key list refreshes cell_text from the cell now under the cursor. That cell shows
  // instrument 01, since st.instrument was left at its default.
  tracker_ui::keyboard_step(st, {});
  EXPECT_EQ(st.cell_text, "C-3 01 ...");
}

// A note aimed at pattern 4, which st.copy does not have, records no edit at all.
TEST(TrackerKeyboard, WithoutThePatternKeysChangeNothing) {
  TrackerState st;
  st.cursor = {0, 0};
  st.pattern = 4;
  tracker_ui::keyboard_step(st, std::vector<KeyPress>{key(SDL_SCANCODE_Q)});
  EXPECT_TRUE(st.edits.empty());
}

}  // namespace
