#pragma once
// For the window tests: PIXORIA_TEST_ITEMS names a file where the window lists the controls it
// drew on its last frame as lines "x0 y0 x1 y1 label" (window points), rewritten when they
// changed. Only in builds with the test seams; elsewhere these do nothing.
#include <imgui.h>

namespace pixoria::gui {

#if PIXORIA_TEST_SEAMS
void note_item(const char* label, ImVec2 a, ImVec2 b);
// The last item drawn.
void note_item(const char* label);
// The frame's list to the file, when it differs from the one written last.
void write_items();
#else
inline void note_item(const char*, ImVec2, ImVec2) {}
inline void note_item(const char*) {}
inline void write_items() {}
#endif

}  // namespace pixoria::gui
