/*
 * Gathers each frame's SDL keyboard events into one buffer tagged with the ImGui frame count, and
 * turns them into changes to the App and the document. The window loop feeds record_shortcut_event
 * between frames. The next frame reads the batch either with take_shortcut_input, which moves it
 * out, or with pending_shortcut_events, which leaves it in place. run_shortcuts applies typed
 * characters through apply_typed_text under the document lock, then Tab, F1..F7, Ctrl+Z and
 * Ctrl+Y. Escape is tracked apart, so a press released before the frame still shows.
 */
#include "app/gui/shortcuts.hpp"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <utility>

#include "app/gui/app.hpp"
#include "app/gui/toolbox.hpp"
#include "core/document/document.hpp"
#include "core/engine/brush.hpp"

namespace pixoria::gui {
namespace {

// Pending events of the frame being gathered, tagged with the ImGui frame count they follow.
struct Pending {
  // -1 means nothing has been recorded yet; comparing this tag with the frame count separates the
  // current batch from a stale one.
  int frame = -1;
  std::vector<InputEvent> events;
};
Pending g_pending;
// -1 means no Escape press has been seen.
int g_escape_frame = -1;  // the frame count that the last Escape press followed

// SDL keycodes follow the keyboard layout, so Z and Y are the keys that type those letters, not
// fixed physical positions.
ShortcutKey key_of(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_TAB:
      return ShortcutKey::Tab;
    case SDLK_F1:
      return ShortcutKey::F1;
    case SDLK_F2:
      return ShortcutKey::F2;
    case SDLK_F3:
      return ShortcutKey::F3;
    case SDLK_F4:
      return ShortcutKey::F4;
    case SDLK_F5:
      return ShortcutKey::F5;
    case SDLK_F6:
      return ShortcutKey::F6;
    case SDLK_F7:
      return ShortcutKey::F7;
    case SDLK_z:
      return ShortcutKey::Z;
    case SDLK_y:
      return ShortcutKey::Y;
    default:
      return ShortcutKey::Other;
  }
}

// Any matching press counts, automatic repeats included, because the recorder keeps repeats as key
// events.
bool has_pressed(const ShortcutInput& input, ShortcutKey key) {
  return std::any_of(input.events.begin(), input.events.end(), [&](const InputEvent& e) {
    return e.kind == InputEvent::Kind::Key && e.key == key && e.pressed;
  });
}

// Ctrl+key: Ctrl held at the frame, or held when the key itself went down.
bool has_command(const ShortcutInput& input, ShortcutKey key) {
  return std::any_of(input.events.begin(), input.events.end(), [&](const InputEvent& e) {
    // Two Z presses in one frame still give a single undo, since only the existence of a match is
    // tested.
    return e.kind == InputEvent::Kind::Key && e.key == key && e.pressed && (input.ctrl || e.ctrl);
  });
}

}  // namespace

std::optional<DrawMode> draw_mode_for_key(ShortcutKey key) {
  switch (key) {
    case ShortcutKey::F1:
      return DrawMode::Color;
    case ShortcutKey::F2:
      return DrawMode::Matte;
    case ShortcutKey::F3:
      return DrawMode::Replace;
    case ShortcutKey::F4:
      return DrawMode::Blend;
    case ShortcutKey::F5:
      return DrawMode::Shade;
    case ShortcutKey::F6:
      return DrawMode::Cycle;
    case ShortcutKey::F7:
      return DrawMode::Smooth;
    default:
      return std::nullopt;
  }
}

// Only an exact match with a whole entry acts; text that matches no entry and no tool letter
// changes nothing.
void apply_typed_text(App& app, Document& doc, std::string_view text) {
  Brush& b = doc.brush;
  // The size is read before any change and feeds h, H, + and -; the new builtin brush sizes come
  // from the width alone.
  const uint32_t bw = b.surface.width(), bh = b.surface.height();
  if (text == "u") {
    doc.undo();
  } else if (text == "j") {
    doc.swap_spare();
  } else if (text == "x") {
    b.flip_x();
  } else if (text == "y") {
    b.flip_y();
  } else if (text == "z") {
    b.rot90();
  } else if (text == "h") {
    // Example: a 5 × 3 brush becomes 2 × 1.
    b.scale(int32_t(bw / 2), int32_t(bh / 2));  // a side of 0 becomes 1 there
  } else if (text == "H") {
    // Each side is capped at 1024: a 600 × 10 brush becomes 1024 × 20.
    b.scale(int32_t(std::min<uint32_t>(2 * bw, 1024)), int32_t(std::min<uint32_t>(2 * bh, 1024)));
  } else if (text == ".") {
    b = Brush::builtin(1, true);
  } else if (text == "+") {
    // A brush already 64 wide stays at 64.
    b = Brush::builtin(std::min<uint32_t>(bw + 1, 64), true);
  } else if (text == "-") {
    // A width of 1 or 2 both give 1, so the size never drops to 0.
    b = Brush::builtin(std::max<uint32_t>(bw, 2) - 1, true);
  } else if (text == "[") {
    // The uint8_t cast wraps the register: 0 goes to 255. An RGBA foreground is left unchanged.
    if (doc.fg.is_index()) doc.fg = Color::index(uint8_t(doc.fg.reg() - 1));
  } else if (text == "]") {
    // Wraps the other way: 255 goes to 0.
    if (doc.fg.is_index()) doc.fg = Color::index(uint8_t(doc.fg.reg() + 1));
  } else if (text == "K") {
    // The checkpoint is taken before the fill, so undo brings back the page as it was.
    doc.checkpoint();
    doc.page.fill(doc.bg, doc.palette);
  } else if (text == "m") {
    // Any zoom below 6 jumps to 8, and any zoom of 6 or more drops to 3: for example 1 → 8 and 8 →
    // 3.
    app.canvas.zoom = app.canvas.zoom < 6.0f ? 8.0f : 3.0f;
  } else if (const std::optional<Tool> tool = tool_from_letter(text)) {
    app.tools.tool = *tool;
    // A new tool drops any unfinished polygon or curve.
    app.tools.polygon_points.clear();
    app.tools.curve_chord.reset();
  }
}

void run_shortcuts(App& app, const ShortcutInput& input) {
  for (const InputEvent& e : input.events) {
    if (e.kind != InputEvent::Kind::Text) continue;
    auto doc = app.shared->document.lock();
    apply_typed_text(app, *doc, e.text);
    // The revision moves on for every text event, even one that matched nothing.
    ++doc->revision;
  }
  for (const InputEvent& e : input.events) {
    if (e.kind == InputEvent::Kind::Key && e.key == ShortcutKey::Tab && e.pressed) {
      // Each press toggles, so two Tab presses in one frame cancel out.
      app.cycling.on = !app.cycling.on;
    }
  }
  // When several function keys arrive in one frame, the last in this list wins (F7 over F1),
  // whatever order they were pressed in.
  for (ShortcutKey key : {ShortcutKey::F1, ShortcutKey::F2, ShortcutKey::F3, ShortcutKey::F4,
                          ShortcutKey::F5, ShortcutKey::F6, ShortcutKey::F7}) {
    if (!has_pressed(input, key)) continue;
    auto doc = app.shared->document.lock();
    doc->draw_mode = *draw_mode_for_key(key);
  }
  // Z is checked before Y, so both in one frame undo and then redo.
  if (has_command(input, ShortcutKey::Z)) {
    auto doc = app.shared->document.lock();
    doc->undo();
  }
  if (has_command(input, ShortcutKey::Y)) {
    auto doc = app.shared->document.lock();
    doc->redo();
  }
}

void record_shortcut_event(const SDL_Event& event) {
  // Without a context there is no frame count to tag the event with, so the event is dropped.
  if (ImGui::GetCurrentContext() == nullptr) return;
  // Events arrive between two frames: they belong to the frame after the last one begun.
  const int frame = ImGui::GetFrameCount();
  // The first event after a new frame began throws away whatever the previous frame left untaken.
  if (g_pending.frame != frame) {
    g_pending.events.clear();
    g_pending.frame = frame;
  }
  if (event.type == SDL_TEXTINPUT) {
    // Ctrl+letter is a command, never a typed letter.
    if ((SDL_GetModState() & KMOD_CTRL) != 0) return;
    g_pending.events.push_back(InputEvent::typed(event.text.text));
  } else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
    if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) g_escape_frame = frame;
    // Every key down, repeats included, is also kept as a Press for other readers; key ups are
    // not.
    if (event.type == SDL_KEYDOWN) {
      InputEvent press;
      press.kind = InputEvent::Kind::Press;
      press.scancode = event.key.keysym.scancode;
      press.keycode = event.key.keysym.sym;
      press.mods = event.key.keysym.mod;
      press.repeat = event.key.repeat != 0;
      g_pending.events.push_back(std::move(press));
    }
    const ShortcutKey key = key_of(event.key.keysym.sym);
    if (key != ShortcutKey::Other) {
      g_pending.events.push_back(InputEvent::key_event(key, event.type == SDL_KEYDOWN,
                                                       (event.key.keysym.mod & KMOD_CTRL) != 0));
    }
  }
}

ShortcutInput take_shortcut_input() {
  ShortcutInput input;
  input.ctrl = ImGui::GetIO().KeyCtrl;
  // Events recorded while the count was 7 are taken once NewFrame has raised it to 8; an older
  // batch is dropped.
  if (g_pending.frame == ImGui::GetFrameCount() - 1) input.events = std::move(g_pending.events);
  // The buffer is cleared either way, so no event is handed out twice.
  g_pending.events.clear();
  return input;
}

const std::vector<InputEvent>& pending_shortcut_events() {
  // A static empty list lets the function return a reference when no batch matches.
  static const std::vector<InputEvent> none;
  if (ImGui::GetCurrentContext() == nullptr || g_pending.frame != ImGui::GetFrameCount() - 1)
    return none;
  return g_pending.events;
}

bool escape_pressed_this_frame() {
  return ImGui::GetCurrentContext() != nullptr && g_escape_frame == ImGui::GetFrameCount() - 1;
}

// The batch is moved out here, so pending_shortcut_events returns an empty list for the rest of
// this frame.
void shortcuts(App& app) { run_shortcuts(app, take_shortcut_input()); }

}  // namespace pixoria::gui
