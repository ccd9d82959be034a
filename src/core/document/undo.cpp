// Undo and redo by whole-state snapshots, and the page-level changes that take their own undo
// step: spare page, conversion to another screen mode, new page.
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "core/document/document.hpp"

namespace pixoria::document {

namespace {

constexpr size_t kUndoLimit = 64;

// The word of a layer's blank pixel: transparent black.
constexpr uint32_t kLayerBlank = 0;

// An RGBA colour as the nearest register, a register as itself.
uint8_t as_register(Color c, const Palette& palette) {
  return c.is_index() ? c.reg() : color::nearest_register(palette, c.word());
}

// Crops or extends from the top-left; a surface already of that size keeps its shared tiles.
void resize_to(Surface& s, uint32_t width, uint32_t height, Color fill, const Palette& palette) {
  if (s.width() != width || s.height() != height) s.resized_canvas(width, height, fill, palette);
}

// The surfaces a state holds, for the byte count of the step below it.
struct Held {
  const Surface* page;
  const std::vector<Surface>* layers;
  const std::vector<Surface>* frames;  // null when the step holds none
};

Held held(const Snapshot& s) { return {&s.page, &s.layers, s.frames ? &*s.frames : nullptr}; }
Held held(const Document& d) { return {&d.page, &d.layers, &d.frames}; }

const Surface* at(const std::vector<Surface>* v, uint64_t i) {
  return v != nullptr && i < v->size() ? &(*v)[i] : nullptr;
}

// The tiles of step `s` that `next` does not hold where `s` does. A page put under a layer
// stays in the layer stack; a state without frames of its own is compared by the document's
// frames, which keep the frames of `s` that nothing changed since.
size_t step_bytes(const Snapshot& s, Held next, const std::vector<Surface>& doc_frames) {
  const std::vector<Surface>* next_frames = next.frames ? next.frames : &doc_frames;
  const Surface* page_others[] = {next.page, at(next_frames, s.frame_index),
                                  at(next.layers, s.layers.size())};
  size_t total = s.page.unshared_bytes(page_others);
  for (size_t i = 0; i < s.layers.size(); ++i) {
    const Surface* others[] = {at(next.layers, i), i == next.layers->size() ? next.page : nullptr};
    total += s.layers[i].unshared_bytes(others);
  }
  if (s.frames) {
    for (size_t i = 0; i < s.frames->size(); ++i) {
      // The current frame is the page, counted above.
      const Surface* others[] = {at(next_frames, i), i == s.frame_index ? &s.page : nullptr};
      total += (*s.frames)[i].unshared_bytes(others);
    }
  }
  return total;
}

// Puts a step on a stack, the step below it now counted against it.
void stack_onto(const Document& d, UndoStack& stack, Snapshot snap) {
  if (!stack.empty()) stack.back().bytes = step_bytes(stack.back(), held(snap), d.frames);
  stack.push_back(std::move(snap));
}

// The tiles held by both stacks and not by the document: each step counted against its
// neighbour towards the live state, which holds what it shares with both tops.
size_t stacked_bytes(const Document& d) {
  size_t total = 0;
  for (const UndoStack* stack : {&d.undo_stack, &d.redo_stack}) {
    if (stack->empty()) continue;
    for (size_t i = 0; i + 1 < stack->size(); ++i) total += (*stack)[i].bytes;
    total += step_bytes(stack->back(), held(d), d.frames);
  }
  return total;
}

// Drops the oldest undo steps beyond the step limit and the byte budget; the newest stays. Undo
// and redo only move steps between the stacks and the page, so only a new step is checked.
void keep_within_bounds(Document& d) {
  UndoStack& stack = d.undo_stack;
  size_t total = stacked_bytes(d);
  while (stack.size() > 1 && (stack.size() > kUndoLimit || total > d.undo_budget)) {
    total -= std::min(total, stack.front().bytes);
    stack.pop_front();
  }
}

}  // namespace

size_t default_undo_budget() {
  static const size_t budget = [] {
    constexpr size_t kMost = size_t(2) << 30;
    const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return kMost;
    return std::min(kMost, size_t(pages) / 4 * size_t(page_size));
  }();
  return budget;
}

Snapshot Document::snapshot(bool with_frames) {
  Snapshot s;
  if (with_frames) {
    if (!frames.empty()) store_frame();
    s.frames = frames;
  }
  // Surface copies share their tiles: a snapshot costs only what is painted after it.
  s.page = page;
  s.cycles = cycles;
  s.palette = palette;
  s.frame_index = frame_index;
  s.fg = fg;
  s.bg = bg;
  s.mode = mode;
  s.layers = layers;
  return s;
}

void Document::push_undo(Snapshot snap) {
  redo_stack.clear();
  stack_onto(*this, undo_stack, std::move(snap));
  keep_within_bounds(*this);
}

void Document::checkpoint() { push_undo(snapshot(false)); }

void Document::checkpoint_frames() { push_undo(snapshot(true)); }

Snapshot Document::restore(Snapshot snap) {
  // A snapshot without frames does not hold the other frames: go back to its frame first, so
  // that the frame painted since is stored where it belongs.
  if (!snap.frames && snap.frame_index != frame_index && snap.frame_index < frames.size()) {
    goto_frame(snap.frame_index);
  }
  Snapshot replaced = snapshot(snap.frames.has_value());
  if (snap.frames) frames = std::move(*snap.frames);
  page = std::move(snap.page);
  palette = snap.palette;
  mode = snap.mode;
  cycles = std::move(snap.cycles);
  fg = snap.fg;
  bg = snap.bg;
  frame_index = snap.frame_index;
  layers = std::move(snap.layers);
  if (!frames.empty()) frame_index = std::min<uint64_t>(frame_index, frames.size() - 1);
  suggestion.reset();
  ++revision;
  return replaced;
}

bool Document::undo() {
  if (undo_stack.empty()) return false;
  Snapshot snap = std::move(undo_stack.back());
  undo_stack.pop_back();
  stack_onto(*this, redo_stack, restore(std::move(snap)));
  return true;
}

bool Document::redo() {
  if (redo_stack.empty()) return false;
  Snapshot snap = std::move(redo_stack.back());
  redo_stack.pop_back();
  stack_onto(*this, undo_stack, restore(std::move(snap)));
  return true;
}

void Document::swap_spare() {
  std::swap(page, spare);
  if (page.width() != spare.width() || page.height() != spare.height() ||
      page.kind() != spare.kind()) {
    spare = page;
  }
  ++revision;
}

void Document::copy_to_spare() { spare = page; }

void Document::convert_page(ScreenMode to, uint32_t width, uint32_t height) {
  checkpoint_frames();
  const auto [w, h] = screen_mode_size(to, width, height);
  const bool to_indexed = is_amiga(to);
  const Color fill = to_indexed ? Color::index(0) : Color::from_rgba(bg.as_rgba(palette));
  const auto follow = [&](Surface& s) {
    s = s.converted(to_indexed, palette);
    resize_to(s, w, h, fill, palette);
  };
  // A layer stays RGBA whatever the mode (an indexed layer would merge nothing): it only
  // follows the size, its new area blank.
  const auto follow_layer = [&](Surface& s) {
    if (!s.is_rgba()) return follow(s);
    resize_to(s, w, h, Color::from_rgba(kLayerBlank), palette);
  };
  for (size_t i = 0; i < layers.size(); ++i) {
    // The bottom of the stack is the real page; the others are outer layers.
    if (i == 0) {
      follow(layers[i]);
    } else {
      follow_layer(layers[i]);
    }
  }
  if (layers.empty()) {
    follow(page);
  } else {
    follow_layer(page);
  }
  follow(spare);
  for (Surface& f : frames) follow(f);
  if (to_indexed) {
    fg = Color::index(as_register(fg, palette));
    bg = Color::index(as_register(bg, palette));
  } else {
    fg = Color::from_rgba(fg.as_rgba(palette));
    bg = Color::from_rgba(bg.as_rgba(palette));
  }
  mode = to;
  ++revision;
}

void Document::new_page(ScreenMode to, uint32_t width, uint32_t height) {
  checkpoint_frames();
  const auto [w, h] = screen_mode_size(to, width, height);
  const bool to_indexed = is_amiga(to);
  const Surface blank = to_indexed ? Surface::new_indexed(w, h, as_register(bg, palette))
                                   : Surface::new_rgba(w, h, bg.as_rgba(palette));
  // Frames and the pages under open layers keep their pictures, converted and resized as
  // convert_page does, so that every frame and layer keeps the page's size and kind.
  const Color fill = to_indexed ? Color::index(0) : Color::from_rgba(bg.as_rgba(palette));
  const auto follow = [&](Surface& s) {
    s = s.converted(to_indexed, palette);
    resize_to(s, w, h, fill, palette);
  };
  for (size_t i = 0; i < layers.size(); ++i) {
    if (i == 0 || !layers[i].is_rgba()) {
      follow(layers[i]);
    } else {
      resize_to(layers[i], w, h, Color::from_rgba(kLayerBlank), palette);
    }
  }
  for (Surface& f : frames) follow(f);
  // While a layer is open the page is that layer: it becomes a blank layer, still RGBA.
  page = layers.empty() ? blank : Surface::new_rgba(w, h, kLayerBlank);
  if (is_amiga(mode) && !to_indexed) {
    fg = Color::from_rgba(fg.as_rgba(palette));
    bg = Color::from_rgba(bg.as_rgba(palette));
  } else if (!is_amiga(mode) && to_indexed) {
    fg = Color::index(1);
    bg = Color::index(0);
  }
  mode = to;
  spare = blank;
  ++revision;
}

}  // namespace pixoria::document
