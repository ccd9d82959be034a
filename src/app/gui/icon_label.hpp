#pragma once
// Labels that start with a glyph outside the toolkit's 16-bit range (🖌, 🚶): the glyph is
// painted as a small vector picture in its place, in the text colour, before the words.
#include <imgui.h>

#include <cstdint>

namespace pixoria::gui {

enum class Glyph : uint8_t { Brush, Walker };

// Paints `glyph` in a square of `side` points whose top-left corner is `at`.
void paint_glyph(ImDrawList* dl, Glyph glyph, ImVec2 at, float side, ImU32 ink);

// A button "<glyph> <words>"; `id` keeps it apart. Clicked and enabled.
bool glyph_button(const char* id, Glyph glyph, const char* words, bool enabled = true);
// A checkbox whose label is "<glyph> <words>".
bool glyph_checkbox(const char* id, Glyph glyph, const char* words, bool* value);

}  // namespace pixoria::gui
