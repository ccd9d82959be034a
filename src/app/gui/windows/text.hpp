#pragma once
// The floating window "Texte": shown while the canvas's text tool has set an anchor, it writes a
// line (or a few) of text there as one `text` operation, in the foreground colour of the moment.
#include <optional>
#include <string>

#include "app/state.hpp"
#include "core/engine/color.hpp"
#include "core/engine/raster.hpp"

namespace pixoria::op {
struct Op;
}

namespace pixoria::gui {

// The window's state. It has no shown flag of its own: the window is shown while `anchor` is
// set; text, font and size stay from one use to the next.
struct TextWindowState {
  std::optional<raster::Point> anchor;  // page pixel where the text goes
  std::string text = "Deluxe Paint";
  std::string font = "arial";
  float size = 32.0f;  // page pixels, 6 to 400
};

// The one `text` operation the window puts at `anchor`.
op::Op text_operation(raster::Point anchor, const std::string& text, float size,
                      const std::string& font, Color foreground);

// The body: edits the text, the size and the font; sets `place` on "Poser le texte".
void window_text(TextWindowState& state, bool& place);
// Shows "Texte" while the anchor is set; puts the text (one undo step, an error goes to
// `status`) when asked and clears the anchor then, or when the window is closed.
void text_window(TextWindowState& state, SharedState& shared, std::string& status);

}  // namespace pixoria::gui
