#pragma once
// The drawing window's keys in the manner of the classic Amiga paint programs: typed characters
// change the brush, the colour, the tool and the page; Tab switches colour cycling; F1 to F7
// choose the draw mode; Ctrl+Z and Ctrl+Y undo and redo. The rules are plain functions over the
// App and the document; the SDL events of a frame are gathered beside the ImGui backend.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/surface.hpp"

union SDL_Event;

namespace pixoria::document {
class Document;
}

namespace pixoria::gui {

struct App;

// The logical keys the handler looks at.
enum class ShortcutKey : uint8_t { Other, Tab, F1, F2, F3, F4, F5, F6, F7, Z, Y };

// One input event: the characters a key press typed (after the layout and Shift), a logical
// key going down (automatic repeats included) or up, or any key press as SDL reports it (its
// physical and logical key, modifiers and repeat flag; the tracker's keyboard reads these).
struct InputEvent {
  enum class Kind : uint8_t { Text, Key, Press };
  Kind kind = Kind::Text;
  std::string text;
  ShortcutKey key = ShortcutKey::Other;
  bool pressed = true;
  // Ctrl in the key event's own modifier state: a quick Ctrl+Z may be released before the
  // frame that reads it begins.
  bool ctrl = false;
  int scancode = 0;
  int keycode = 0;
  uint16_t mods = 0;
  bool repeat = false;
  static InputEvent typed(std::string text) { return {Kind::Text, std::move(text)}; }
  static InputEvent key_event(ShortcutKey key, bool pressed, bool ctrl = false) {
    return {Kind::Key, {}, key, pressed, ctrl};
  }
};

// One frame's input: its events in arrival order and whether Ctrl is held.
struct ShortcutInput {
  std::vector<InputEvent> events;
  bool ctrl = false;
};

// The draw mode of a function key F1..F7, none for another key.
std::optional<DrawMode> draw_mode_for_key(ShortcutKey key);

// Acts on one typed text as the single-key table says; the caller holds the document lock and
// moves the revision on afterwards.
void apply_typed_text(App& app, document::Document& doc, std::string_view text);

// The whole handler for one frame's input: text events one by one (each under its own lock and
// each moving the revision on), Tab, the function keys, then Ctrl+Z and Ctrl+Y.
void run_shortcuts(App& app, const ShortcutInput& input);

// Called by the window loop for every SDL event, beside the ImGui backend: keeps the text and key
// events that the next frame's handler reads. Text typed with Ctrl held is dropped.
void record_shortcut_event(const SDL_Event& event);
// The events recorded for the current frame (older ones are dropped) and the Ctrl state.
ShortcutInput take_shortcut_input();
// The events recorded for the current frame, left in place.
const std::vector<InputEvent>& pending_shortcut_events();
// Whether Escape went down just before the current frame, however briefly it was held (a press
// and release between two frames never shows in the toolkit's key state).
bool escape_pressed_this_frame();

// The handler as the frame calls it, only when no widget has the keyboard focus.
void shortcuts(App& app);

}  // namespace pixoria::gui
