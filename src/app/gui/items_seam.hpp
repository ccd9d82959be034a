#pragma once
// For the window tests: PIXORIA_TEST_ITEMS names a file where the drawing workspace lists the
// items it drew in its last frame, one line "x0 y0 x1 y1 label" in window points, a disabled
// item's label after a "~". The file is rewritten only when the list changed. Only in builds with
// the test seams.
#include <string>
#include <vector>

#include "app/gui/menus.hpp"

namespace pixoria::gui {

#if PIXORIA_TEST_SEAMS
// The lines of the items, as the file holds them.
std::string drawn_items_text(const std::vector<DrawnItem>& items);
// Writes the last frame's items when the seam is on and they changed; nothing otherwise.
void write_drawn_items();
#endif

}  // namespace pixoria::gui
