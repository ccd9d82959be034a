#pragma once
// The floating windows of the drawing workspace: their table (title, shown flag, how the flag is
// written back, default width), the Texte window that puts a line of text on the page, and the
// per-frame pass that shows them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/color.hpp"

namespace pixoria::op {
struct Op;
}

namespace pixoria::gui {

struct App;

// How a window's shown flag is written back after the window was drawn: "keep" takes the local
// copy (cleared by the close button); "and" keeps the flag only while both it (which the body
// may clear) and the local copy are set; the last clears it when the local copy is clear.
enum class WriteBack : uint8_t { Keep, And, ClearWhenClosed };
bool written_back(WriteBack rule, bool flag, bool local);

struct FloatingWindow {
  const char* title;
  bool App::*flag;
  WriteBack write_back;
  float default_width;  // 0: the toolkit's default
  void (*body)(App&);   // none while the window's contents are not there yet
};
// The windows with a shown flag, in the order a frame shows them.
const std::array<FloatingWindow, 9>& floating_window_table();

// The one `text` operation the Texte window puts at `anchor`.
op::Op text_operation(std::pair<int32_t, int32_t> anchor, const std::string& text, float size,
                      const std::string& font, Color foreground);

// The body of "Texte": edits the text, the size and the font; sets `place` on "Poser le texte".
void window_text(std::string& text, float& size, std::string& font, bool& place);
// Shows "Texte" while `text_anchor` is set; puts the text (one undo step) when asked and clears
// the anchor then, or when the window is closed.
void text_window(App& app);

// One window of the table for this frame.
void show_floating(App& app, const FloatingWindow& window);
// The floating windows of one drawing-workspace frame, in their order.
void floating_windows(App& app);

}  // namespace pixoria::gui
