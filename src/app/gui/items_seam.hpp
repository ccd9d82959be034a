#pragma once
// For the window tests: PIXORIA_TEST_ITEMS names a file where the window lists the controls it
// drew on its last frame, one line "x0 y0 x1 y1 label" in window points, a disabled control's
// label after a "~". The file is rewritten only when the list changed. The drawing workspace
// lists what `record_item` recorded; the music and game workspaces note their controls here.
// Only in builds with the test seams; elsewhere these do nothing.
#include <imgui.h>

#include <string>
#include <vector>

#include "app/gui/menus.hpp"

namespace pixoria::gui {

#if PIXORIA_TEST_SEAMS
// The lines of the items, as the file holds them.
std::string drawn_items_text(const std::vector<DrawnItem>& items);
// Writes the drawing workspace's items of the last frame when the seam is on and they changed.
void write_drawn_items();

void note_item(const char* label, ImVec2 a, ImVec2 b);
// The last item drawn.
void note_item(const char* label);
// The frame's noted list to the file, when it differs from the one written last.
void write_items();
#else
inline void note_item(const char*, ImVec2, ImVec2) {}
inline void note_item(const char*) {}
inline void write_items() {}
#endif

}  // namespace pixoria::gui
