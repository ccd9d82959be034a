/*
 * Turns one frame's key presses into cursor moves and cell edits on the tracker's working copy of
 * the song. Note keys are looked up by physical key in a fixed table of semitone offsets, and the
 * octave plus the offset picks a period from the tracker's table. Each note or erase goes through
 * edit() and then moves the cursor down by the state's step. Row and channel are clamped to the
 * pattern, and at the end the cursor cell's text is refreshed for the cell editor.
 */
#include "app/tracker_ui/keyboard.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>

#include "core/tracker/pattern_text.hpp"

namespace pixoria::tracker_ui {
namespace {

struct NoteKey {
  SDL_Scancode scancode;
  SDL_Keycode keycode;
  int offset;
};

// Two rows of note keys: the upper row runs from Q (0) to O (14) with the digit keys as sharps,
// and the lower row runs from Z (-12) to M (-1) with S, D, G, H and J as sharps. Comma plays 0
// again, the same note as Q.
constexpr std::array<NoteKey, 28> kNoteKeys = {{
    {SDL_SCANCODE_Q, SDLK_q, 0},   {SDL_SCANCODE_2, SDLK_2, 1},
    {SDL_SCANCODE_W, SDLK_w, 2},   {SDL_SCANCODE_3, SDLK_3, 3},
    {SDL_SCANCODE_E, SDLK_e, 4},   {SDL_SCANCODE_R, SDLK_r, 5},
    {SDL_SCANCODE_5, SDLK_5, 6},   {SDL_SCANCODE_T, SDLK_t, 7},
    {SDL_SCANCODE_6, SDLK_6, 8},   {SDL_SCANCODE_Y, SDLK_y, 9},
    {SDL_SCANCODE_7, SDLK_7, 10},  {SDL_SCANCODE_U, SDLK_u, 11},
    {SDL_SCANCODE_I, SDLK_i, 12},  {SDL_SCANCODE_9, SDLK_9, 13},
    {SDL_SCANCODE_O, SDLK_o, 14},  {SDL_SCANCODE_Z, SDLK_z, -12},
    {SDL_SCANCODE_S, SDLK_s, -11}, {SDL_SCANCODE_X, SDLK_x, -10},
    {SDL_SCANCODE_D, SDLK_d, -9},  {SDL_SCANCODE_C, SDLK_c, -8},
    {SDL_SCANCODE_V, SDLK_v, -7},  {SDL_SCANCODE_G, SDLK_g, -6},
    {SDL_SCANCODE_B, SDLK_b, -5},  {SDL_SCANCODE_H, SDLK_h, -4},
    {SDL_SCANCODE_N, SDLK_n, -3},  {SDL_SCANCODE_J, SDLK_j, -2},
    {SDL_SCANCODE_M, SDLK_m, -1},  {SDL_SCANCODE_COMMA, SDLK_COMMA, 0},
}};

// Cursor moves: the key, the row and channel steps.
struct Move {
  SDL_Scancode scancode;
  int rows, channels;
};
constexpr std::array<Move, 6> kMoves = {{{SDL_SCANCODE_DOWN, 1, 0},
                                         {SDL_SCANCODE_UP, -1, 0},
                                         {SDL_SCANCODE_LEFT, 0, -1},
                                         {SDL_SCANCODE_RIGHT, 0, 1},
                                         {SDL_SCANCODE_PAGEDOWN, 16, 0},
                                         {SDL_SCANCODE_PAGEUP, -16, 0}}};

// Works in signed arithmetic so that a step below zero stops at 0 instead of wrapping the unsigned
// index; for example, row 5 with Page Up (-16) gives 0.
size_t moved(size_t at, int by, size_t last) {
  return size_t(std::clamp<long>(long(at) + by, 0, long(last)));
}

bool is(const KeyPress& k, SDL_Scancode code) { return k.scancode == code; }

}  // namespace

std::optional<int> note_offset(int scancode, int keycode) {
  for (const NoteKey& k : kNoteKeys) {
    // When SDL reports no physical key, the logical keycode is matched instead; the first entry
    // that matches wins.
    if (scancode == SDL_SCANCODE_UNKNOWN ? keycode == k.keycode : scancode == k.scancode)
      return k.offset;
  }
  return std::nullopt;
}

std::optional<uint16_t> note_period(uint8_t octave, int offset) {
  // For example, octave 1 with offset 4 gives n = 16. Octave 0 with Z (-12) gives -12, and octave
  // 2 with O (14) gives 38; both are refused.
  const int n = int(octave) * 12 + offset;
  if (n < 0 || n > 35) return std::nullopt;
  return tracker::PERIODS[size_t(n)];
}

KeyOutcome keyboard_step(TrackerState& st, std::span<const KeyPress> keys) {
  KeyOutcome out;
  if (!st.cursor) return out;
  auto [row, channel] = *st.cursor;
  const size_t last_row = tracker::kRows - 1;
  for (const KeyPress& k : keys) {
    // Presses that hold Alt, Ctrl or the system key are skipped; Shift does not stop a press.
    if ((k.mods & (KMOD_ALT | KMOD_CTRL | KMOD_GUI)) != 0) continue;
    // Escape always gives the keys back, even when a tool has just removed the pattern.
    if (is(k, SDL_SCANCODE_ESCAPE)) {
      out.escaped = true;
      st.cursor.reset();
      return out;
    }
    // With the pattern gone, the remaining presses are dropped; the cursor is still written back
    // below, but the cell text is left as it was.
    if (st.pattern >= st.copy.patterns.size()) break;
    const auto move = std::find_if(kMoves.begin(), kMoves.end(),
                                   [&](const Move& m) { return is(k, m.scancode); });
    if (move != kMoves.end()) {
      row = moved(row, move->rows, last_row);
      channel = moved(channel, move->channels, tracker::kChannels - 1);
      continue;
    }
    if (is(k, SDL_SCANCODE_BACKSPACE) || is(k, SDL_SCANCODE_DELETE)) {
      // A default Cell clears the period, the sample and the effect alike.
      edit(st, EditCell{st.pattern, row, channel, {}});
      row = moved(row, int(st.step), last_row);
      continue;
    }
    const auto offset = note_offset(k.scancode, k.keycode);
    const auto period = offset ? note_period(st.octave, *offset) : std::nullopt;
    if (!period) continue;
    // Starts from the cell as it stands, so its effect and parameter survive and only the period
    // and the sample change.
    tracker::Cell cell = st.copy.patterns[st.pattern].rows[row][channel];
    cell.period = *period;
    cell.sample = uint8_t(st.instrument);
    edit(st, EditCell{st.pattern, row, channel, cell});
    row = moved(row, int(st.step), last_row);
    out.note = *period;
  }
  st.cursor = {row, channel};
  if (st.pattern < st.copy.patterns.size())
    st.cell_text = tracker::format_cell(st.copy.patterns[st.pattern].rows[row][channel]);
  return out;
}

}  // namespace pixoria::tracker_ui
