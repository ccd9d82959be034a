#pragma once
// The page view: what the three textures of the document ("page", "table", "fantome") show and
// when they are rebuilt — the document's play requests, the ghost layer of a suggestion, the
// light table's previous frame, the page with colour cycling or an animated frame — and the
// timed repaint while colour cycling or animation runs.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/color.hpp"
#include "core/document/document.hpp"

namespace pixoria::gui {

struct App;

// 64-bit FNV-1a over the 256 registers taken as 24-bit words R + 256 G + 65536 B.
uint64_t palette_hash(const Palette& palette);

// What the page texture was built from besides the revision: the colour-cycling tick and the
// animated frame (kNoFrame when the page itself is shown), compared as a pair.
struct TimeKey {
  static constexpr uint64_t kNoFrame = ~uint64_t{0};
  uint64_t tick = ~uint64_t{0};
  uint64_t frame = ~uint64_t{0};
  bool operator==(const TimeKey&) const = default;
};

// The animated frame shown at `seconds` since the animation clock, when playing with n >= 2.
std::optional<uint64_t> animated_frame(bool playing, uint64_t frames, float seconds, float fps);
// Colour-cycling ticks (60 a second) since the cycling clock; 0 when cycling is off.
uint64_t cycle_ticks(bool cycling, double seconds);
// The light table's frame: the one before `current` (the last one before the first).
uint64_t previous_frame(uint64_t current, uint64_t frames);

// The delay before the next repaint while a clock runs, or nothing when none runs.
struct RepaintInput {
  bool playing = false;
  uint64_t frames = 0;
  float fps = 12.0f;
  double anim_seconds = 0.0;
  bool cycling = false;
  double cycle_seconds = 0.0;
  const std::vector<document::CycleRange>* cycles = nullptr;
};
std::optional<double> repaint_delay(const RepaintInput& in);

// How long a frame may spend sending the page's changed tiles: a job that repaints the whole of
// a large page between two frames would otherwise stall the frame for the whole upload.
inline constexpr std::chrono::microseconds kPageUploadBudget{1500};

// Brings the three textures up to date with the document (requests, ghost, light table, page).
// What they show is copied under one document lock (surfaces share their tiles) and uploaded
// after it is released, so that a large upload never keeps the MCP server waiting. The page's
// tiles are sent for at most `CanvasTextures::page_upload_budget` a frame; those left over are
// sent by the next frames, oldest first, from the page as it is then, and the repaint delay is 0
// meanwhile.
// `primary_down` tells whether the pointer's primary button is held.
void update_textures(App& app, bool primary_down);

// The first half of the timed repaint: the delay to the next change on screen, if a clock runs.
std::optional<double> repaint_timer_delay(App& app);

}  // namespace pixoria::gui
