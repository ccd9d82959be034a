#pragma once
// The animation strip, the bottom panel of the drawing workspace: step through the document's
// frames, add and delete them, play them at a rate, show the previous one as a light table,
// start the walk cycle and export the frames as an animated GIF. The frames, the current index
// and the rate live in the document; the strip keeps its own flags only.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/state.hpp"
#include "platform/dialogs.hpp"

namespace pixoria::gui {

struct App;

struct AnimationStripState {
  bool playing = false;
  // Start of playback: the frame shown is floor(seconds since then x rate) mod count.
  std::chrono::steady_clock::time_point play_clock = std::chrono::steady_clock::now();
  bool light_table = false;
  float height = 0.0f;  // what the strip's rows took on the last frame, in points
};

// The frame count as the strip counts it (an empty list is one frame) and the current index.
struct StripFrames {
  uint64_t count = 1;
  uint64_t current = 0;
};
StripFrames strip_frames(SharedState& shared);
// "3 / 5".
std::string strip_counter(const StripFrames& frames);

// "◀" and "▶": the previous and next frame, wrapping round.
void strip_step(SharedState& shared, bool forward);
// "+ Copie" and "+ Vide": one frame after the current one, shown; one undo step. A refusal of
// the frame budget leaves its French text in `status` and no undo step.
void strip_add(SharedState& shared, std::string& status, bool copy);
// "Supprimer": one undo step, the current frame deleted (the last one stays).
void strip_delete(SharedState& shared);
// The toggle "▶ Lecture" / "■ Stop": every click restarts the clock.
void strip_toggle_play(AnimationStripState& strip);
// The rate field's value kept within 0.5..60 (NaN to 0.5).
float clamp_fps(float fps);

// "GIF…": the save dialog's filter and proposed name, then the export; "GIF : <path>" or the
// error in `status`. A cancelled dialog changes nothing.
std::vector<platform::dialogs::Filter> gif_filters();
void export_strip_gif(SharedState& shared, std::string& status);

// The row of controls, laid out left to right and wrapped to the panel's width.
void animation_strip(App& app);
// The panel's body.
void animation_panel(App& app);

}  // namespace pixoria::gui
