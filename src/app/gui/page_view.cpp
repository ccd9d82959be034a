/*
 * Decides each frame what the page, light-table and ghost textures show and how soon the window
 * must repaint. update_textures takes the document lock once, consumes the play requests, drops an
 * outdated suggestion, and for each texture compares cached keys (suggestion serial, palette hash,
 * proposals, revision, previous frame, TimeKey) with the document. Only on a mismatch does it copy
 * the content, and it uploads after releasing the lock. repaint_timer_delay asks for an immediate
 * frame while page tiles remain to send or scan; otherwise repaint_delay gives the wait until the
 * next animation frame or colour-cycle step.
 */
#include "app/gui/page_view.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <span>

#include "app/gui/app.hpp"
#include "core/engine/numeric.hpp"
#include "core/document/suggestion.hpp"

namespace pixoria::gui {

uint64_t palette_hash(const Palette& palette) {
  // Each register is packed into one 24-bit word, xored in and multiplied, so a change to any
  // channel of any register changes the input.
  uint64_t h = 14695981039346656037ull;
  for (size_t r = 0; r < 256; ++r) {
    const uint64_t word = uint64_t(palette[r * 3]) | uint64_t(palette[r * 3 + 1]) << 8 |
                          uint64_t(palette[r * 3 + 2]) << 16;
    h ^= word;
    h *= 1099511628211ull;
  }
  return h;
}

std::optional<uint64_t> animated_frame(bool playing, uint64_t frames, float seconds, float fps) {
  // With fewer than two frames there is nothing to animate; e.g. 1.3 s at 12 fps gives frame 15,
  // and with 4 frames that is 3.
  if (!playing || frames < 2) return std::nullopt;
  const uint64_t f = numeric::floor_to<uint64_t>(seconds * fps);
  return f % frames;
}

uint64_t cycle_ticks(bool cycling, double seconds) {
  if (!cycling) return 0;
  // 60 ticks a second: 2.5 s gives 150.
  return numeric::floor_to<uint64_t>(seconds * 60.0);
}

uint64_t previous_frame(uint64_t current, uint64_t frames) {
  if (frames == 0) return 0;
  // Frames are added before subtracting so the unsigned value never wraps below zero: current 0 of
  // 5 gives (0 + 5 - 1) % 5 = 4.
  return (current % frames + frames - 1) % frames;
}

std::optional<double> repaint_delay(const RepaintInput& in) {
  std::optional<double> h;
  // Keeps the smallest wait seen.
  const auto consider = [&](double v) {
    if (std::isnan(v)) return;  // a NaN gives way to the next value
    h = h ? std::min(*h, v) : v;
  };
  bool running = false;
  if (in.playing && in.frames > 1) {
    running = true;
    // The floor of 0.5 fps keeps a zero rate from dividing by zero and caps the period at 2 s.
    const double period = 1.0 / std::max(double(in.fps), 0.5);
    // Time left to the next frame boundary: at 12 fps the period is about 0.083 s, so 0.05 s in
    // leaves about 0.033 s.
    consider(period - std::fmod(in.anim_seconds, period));
  }
  if (in.cycling && in.cycles != nullptr) {
    for (const auto& c : *in.cycles) {
      // Inactive ranges, empty ranges and a zero, negative or NaN rate do not run a clock.
      if (!c.active || c.high <= c.low || !(c.rate > 0.0f)) continue;
      running = true;
      const double q = 1.0 / double(c.rate);
      consider(q - std::fmod(in.cycle_seconds, q));
    }
  }
  if (!running) return std::nullopt;
  // The wait is never shorter than 1/30 s, or than one frame period when that is shorter.
  const double base =
      in.playing ? std::min(1.0 / std::max(double(in.fps), 0.5), 1.0 / 30.0) : 1.0 / 30.0;
  const double wait = h ? std::max(base, *h) : base;
  // Capped at one second; e.g. one range at rate 2 with 0.3 s elapsed leaves 0.2 s, above the 1/30
  // s floor, so 0.2.
  return std::min(1.0, wait);
}

namespace {

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace

void update_textures(App& app, bool primary_down) {
  // What the textures are to show, copied under the lock and uploaded after it.
  std::optional<std::vector<suggestion::GhostTile>> ghost;
  std::optional<Surface> table;
  std::optional<Surface> page;
  uint32_t width = 0, height = 0;
  Palette palette{};
  Palette shown_palette{};
  {
    auto doc = app.shared->document.lock();
    width = doc->page.width();
    height = doc->page.height();
    palette = doc->palette;
    // 1. Requests of the document.
    if (doc->play_animation) {
      doc->play_animation = false;
      app.strip.light_table = false;
      app.strip.playing = true;
      app.strip.play_clock = Clock::now();
    }
    if (doc->play_cycling) {
      doc->play_cycling = false;
      app.cycling.on = true;
      app.cycling.clock = Clock::now();
    }

    // 2. Ghost layer.
    if (!doc->suggestion || suggestion::is_stale(*doc)) {
      if (doc->suggestion) {
        // Proposed for another frame, size or kind: it can no longer be shown or taken.
        doc->suggestion.reset();
        ++doc->revision;
      }
      // Without a current suggestion the ghost texture and the accept-brush mode are dropped every
      // frame.
      app.textures.ghost.reset();
      app.tools.accept_brush_mode = false;
    } else {
      const uint64_t hash = palette_hash(doc->palette);
      const uint64_t serial = doc->suggestion->serial;
      const bool changed = serial != app.textures.ghost_serial ||
                           hash != app.textures.ghost_palette ||
                           doc->proposals != app.textures.ghost_proposals;
      // While a stroke accepts the ghost, a changed ghost is not rebuilt; the cache keys stay old,
      // so the rebuild happens once the button is released.
      const bool stroking = app.tools.accept_brush_mode && primary_down;
      if (!app.textures.ghost || (changed && !stroking)) {
        // Only the tiles that hold proposed pixels: a page-sized picture of a 16384² page
        // would be a gigabyte to compose and upload for a few strokes.
        ghost = suggestion::compose_tiles(*doc);
        app.textures.ghost_serial = serial;
        app.textures.ghost_palette = hash;
        app.textures.ghost_proposals = doc->proposals;
      }
    }

    // 3. Light table.
    const uint64_t n = doc->frames.size();
    // No light table while playing, with fewer than two frames, or when it is switched off.
    if (app.strip.playing || n < 2 || !app.strip.light_table) {
      app.textures.table.reset();
    } else {
      const uint64_t p = previous_frame(doc->frame_index, n);
      if (!(app.textures.table_revision == doc->revision && app.textures.table_frame == p &&
            app.textures.table)) {
        auto frames = doc->frame_list(0, n);
        // If the frame list fails or is shorter, nothing is copied and the cache keys stay as they
        // were, so the next frame tries again.
        if (frames && p < frames->size()) {
          table = (*frames)[p].get();
          app.textures.table_revision = doc->revision;
          app.textures.table_frame = p;
        }
      }
    }

    // 4. Page.
    const std::optional<uint64_t> anim =
        animated_frame(app.strip.playing, n, float(seconds_since(app.strip.play_clock)), doc->fps);
    const double cycle_seconds = seconds_since(app.cycling.clock);
    // The tick stays 0 while cycling is off and the frame is kNoFrame while not animating, so an
    // idle page keeps one key.
    const TimeKey key{cycle_ticks(app.cycling.on, cycle_seconds), anim ? *anim : TimeKey::kNoFrame};
    // A palette program that failed on first use leaves register textures that only RGBA can show.
    const bool stale =
        app.textures.page && app.textures.page->indexed() && palette_program_failed();
    // Tiles still waiting to be sent are sent from the page as it is now.
    const bool behind = app.textures.page && app.textures.page->pending();
    if (!(app.textures.page_revision == doc->revision && app.textures.page_key == key &&
          app.textures.page && !stale && !behind)) {
      // With cycling on, the palette is taken at the cycle clock's current time.
      shown_palette = app.cycling.on ? doc->palette_at(cycle_seconds) : doc->palette;
      const Surface* shown = &doc->page;
      if (anim) {
        const auto frames = doc->frame_list(0, n);
        if (frames && *anim < frames->size()) shown = &(*frames)[*anim].get();
      }
      page = *shown;
      // A zoom-to-fit is requested only when the page itself, not an animation frame, no longer
      // matches the texture's size.
      if (shown == &doc->page) {
        if (app.textures.page &&
            (app.textures.page->width() != width || app.textures.page->height() != height)) {
          app.canvas.zoom_fit_pending = true;
        }
      }
      app.textures.page_revision = doc->revision;
      app.textures.page_key = key;
    }
  }

  // Everything below runs after the lock is released.
  if (ghost) {
    std::vector<RgbaPatch> patches;
    patches.reserve(ghost->size());
    for (const auto& t : *ghost) patches.push_back({t.x, t.y, t.w, t.h, t.words});
    if (!app.textures.ghost) app.textures.ghost.emplace("fantome");
    app.textures.ghost->update_rgba_patches(width, height, patches);
  }
  if (table) {
    if (!app.textures.table) app.textures.table.emplace("table");
    app.textures.table->update(*table, palette);
  }
  if (page) {
    if (!app.textures.page) app.textures.page.emplace("page");
    // The upload stops at the budget; remaining tiles keep `pending()` true for the following
    // frames.
    app.textures.page->update(*page, shown_palette, app.textures.page_upload_budget);
  }
}

std::optional<double> repaint_timer_delay(App& app) {
  // Tiles of the page wait to be sent or scanned: the next frame goes on with them.
  if ((app.textures.page && app.textures.page->pending()) || app.page_facts_cache.scan.pending)
    return 0.0;
  // Filled under the lock, and the result computed before leaving the block, since `cycles` points
  // into the document.
  RepaintInput in;
  {
    auto doc = app.shared->document.lock();
    in.playing = app.strip.playing;
    in.frames = doc->frames.size();
    in.fps = doc->fps;
    in.anim_seconds = seconds_since(app.strip.play_clock);
    in.cycling = app.cycling.on;
    in.cycle_seconds = seconds_since(app.cycling.clock);
    in.cycles = &doc->cycles;
    return repaint_delay(in);
  }
}

}  // namespace pixoria::gui
